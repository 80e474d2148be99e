// The state of the simulated desktop behind the framework-shaped calls of frameworks/
// (foundation.h, privacy.h, appkit.h, security.h, text_input.h, ...): the running bundle, privacy
// permissions, code signatures, the keyboard, the scene and the typed world, under one lock.
// Internal to the simulator.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "platform/sim/world/keyboard.h"
#include "platform/sim/world/world.h"

namespace platform::sim {

// A privacy permission's state. `grantOnPrompt` is not granted yet; the person grants it when
// the system prompts.
enum class Access { granted, denied, grantOnPrompt };
enum class HidAccess { granted, denied, unknown };

struct BundleInfo {
  std::optional<std::string> identifier;
  std::optional<std::string> name;
  std::string bundlePath;
  std::string executablePath;
};

struct Desktop {
  BundleInfo bundle;
  Access accessibility = Access::denied;
  Access screenRecording = Access::denied;
  HidAccess inputMonitoring = HidAccess::unknown;
  std::vector<std::string> prompts;     // permission prompts shown, in order
  std::vector<std::string> openedUrls;  // URLs opened through the workspace, in order
  std::vector<Signature> signatures;
  ActivationPolicy activationPolicy = ActivationPolicy::regular;
  Keyboard keyboard;
  json::Value scene = json::Value::object();
  std::optional<std::string> sceneError;
  World world;
};

// The desktop under its lock; the scene is loaded on first use.
class DesktopLock {
 public:
  DesktopLock();
  Desktop* operator->() { return desktop_; }
  Desktop& operator*() { return *desktop_; }

 private:
  std::unique_lock<std::mutex> lock_;
  Desktop* desktop_;
};

}  // namespace platform::sim
