// The simulated desktop for the harnesses of the platform layer: a private home folder, a fresh
// desktop for every input, and bridge calls whose replies are checked.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bridge/bridge.h"
#include "core/base/json.h"
#include "core/base/read.h"
#include "fuzz/fuzz.h"
#include "platform/services/Apps.h"
#include "platform/sim/frameworks/appkit_screens.h"
#include "platform/sim/frameworks/keychain.h"
#include "platform/sim/frameworks/main_queue.h"
#include "platform/sim/world/clock.h"
#include "platform/sim/world/events.h"
#include "platform/sim/world/person.h"
#include "platform/sim/world/scene.h"
#include "platform/ui/Hotkeys.h"
#include "platform/ui/Overlay.h"
#include "platform/ui/Pairing.h"
#include "platform/ui/Panels.h"

namespace fuzz {

namespace sim = platform::sim;

// Makes HOME a folder of this process's own, removed when it ends, so that nothing the desktop
// stores (the keychain) reaches the real home or outlives the run. Call once, before anything
// reads HOME. The desktop's clock is frozen: only `freshDesktop` moves it, so every input sees
// the same times.
inline void privateHome() {
  // Never destroyed: the exit handler that removes the folder reads it.
  static const std::string* const home = [] {
    auto* made = new std::string((std::filesystem::temp_directory_path() / "velk-fuzz-home-XXXXXX").string());
    if (::mkdtemp(made->data()) == nullptr) fail("no private home folder");
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(*home, ignored);
    });
    return made;
  }();
  ::setenv("HOME", home->c_str(), 1);
  ::unsetenv("VELK_SIM_SCENE");
  ::unsetenv("VELK_SIM_CONTROL");
  sim::Clock::shared().useVirtual();
}

// The built-in scene, read once (reading it is a good part of loading it).
inline const json::Value& builtInScene() {
  static const json::Value scene = json::parse(sim::defaultScene()).value();
  return scene;
}

// Brings the desktop back to how a new process finds it, with `scene` loaded: the helper's
// windows closed and their delayed work done, the stop keys and the display assertion released,
// the keychain emptied, input state forgotten. Runs on the main thread.
inline void freshDesktop(const json::Value& scene = builtInScene()) {
  using namespace platform;
  if (const auto& token = Panel::shared().token()) (void)Panel::shared().close(std::string(*token));
  if (const auto& token = ScreenPanel::shared().token()) (void)ScreenPanel::shared().close(std::string(*token));
  if (const auto& id = PairPanel::shared().pairingId()) (void)PairPanel::shared().close(std::string(*id));
  (void)Indicator::shared().update({{"on", false}});
  (void)Indicator::shared().thumbnails(false);
  (void)Overlay::shared().cue({{"kind", "off"}});
  (void)Hotkeys::shared().update({{"on", false}});
  (void)Apps::shared().displayAwake(false);
  // Longer than any delay the windows use (the indicator's 3 s, the overlay's fade).
  sim::Clock::shared().advance(std::chrono::minutes(1));
  sim::MainQueue::shared().drain();

  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(::getenv("HOME")) / "Library", ignored);
  sim::keychain::control::restart();
  (void)sim::loadScene(scene);
  sim::cg::events::reset();
  sim::person::reset();
  sim::resetScreens();
}

// One bridge request; the reply must be one JSON object with a boolean "ok", and the main
// thread's queue is served after it, as the application loop would.
inline json::Value bridge(const char* request) {
  char* reply = velk_cu_call(request);
  check(reply != nullptr, "no reply");
  auto value = json::parse(reply);
  velk_cu_free(reply);
  check(value.ok() && value->is_object(), "a reply that is not a JSON object");
  check(json::bool_member(*value, "ok").has_value(), "a reply without \"ok\"");
  sim::MainQueue::shared().drain();
  return std::move(value).value();
}

inline json::Value bridge(const json::Value& request) { return bridge(json::write(request).c_str()); }

inline bool ok(const json::Value& reply) { return json::bool_member(reply, "ok") == true; }

}  // namespace fuzz
