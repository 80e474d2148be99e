// The global stop keys while a session holds control: Escape and the stop shortcut, registered
// as system-wide hot keys. A press emits {"event": "stop", "by": "escape" or "shortcut"}; an
// Escape that a program posted is swallowed, so only the person's Escape stops a session.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/base/json.h"
#include "platform/services/Bridge.h"
#include "platform/sim/frameworks/carbon.h"

namespace platform {

class Hotkeys {
 public:
  // The identity of the helper's hot keys.
  static constexpr sim::carbon::OSType kSignature = sim::carbon::fourCharCode("VCU1");
  static constexpr std::uint32_t kEscapeId = 1;
  static constexpr std::uint32_t kShortcutId = 2;
  static constexpr std::uint32_t kEscapeKeyCode = 53;

  static Hotkeys& shared();

  // The body of the bridge operation "hotkeys": {"on": Boolean, "stop": {"code": key code,
  // "modifiers": [names]}}. Every update starts from no keys; "on" registers Escape and, when
  // "stop" gives a usable code, the shortcut.
  Bridged<void> update(const json::Value& request);

  // Whether a program other than the window server posted this key event.
  static bool postedByProgram(const sim::cg::Event& event);

  // The hot keys registered now, in registration order.
  const std::vector<sim::carbon::EventHotKeyRef>& refs() const { return refs_; }

 private:
  Hotkeys() = default;
  Bridged<void> registerKey(std::uint32_t id, std::uint32_t code, std::uint32_t modifiers);
  void installHandler();
  static sim::carbon::OSStatus handle(sim::carbon::EventHandlerCallRef next, sim::carbon::EventRef event,
                                      void* userData);

  std::vector<sim::carbon::EventHotKeyRef> refs_;
  std::optional<sim::carbon::EventHandlerRef> handler_;
};

}  // namespace platform
