// Focus probes: whether typing would go into a secure field, and how long the person has left
// mouse and keyboard alone, the helper's own input left out.
#include "platform/services/Focus.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <variant>

#include "platform/services/Input.h"
#include "platform/sim/frameworks/accessibility.h"
#include "platform/sim/frameworks/events.h"
#include "platform/sim/frameworks/text_input.h"

namespace platform::Focus {

namespace cg = sim::cg;

namespace {

// The event types that count as the person's input.
constexpr cg::EventType kPersonEventTypes[] = {
    cg::kEventMouseMoved,     cg::kEventLeftMouseDown, cg::kEventRightMouseDown,
    cg::kEventOtherMouseDown, cg::kEventScrollWheel,   cg::kEventKeyDown,
    cg::kEventFlagsChanged,   cg::kEventLeftMouseDragged,
};

// A system event less than 0.1 s from the helper's own post of the same type is taken to be it.
// The distance is compared in whole nanoseconds, the clock's unit: both times are differences of
// uptimes in floating-point seconds, off by far less than a nanosecond, and without the rounding
// an event exactly 0.1 s away would be taken for the helper's or not by the luck of that error.
constexpr double kOwnPostWindowNs = 100'000'000;

}  // namespace

Bridged<bool> secureInput() {
  if (sim::carbon::isSecureEventInputEnabled()) return true;
  auto focused = sim::ax::copyAttributeValue(sim::ax::createSystemWide(), "AXFocusedUIElement");
  if (!focused.ok()) return false;
  const auto* element = std::get_if<sim::ax::Element>(&*focused);
  if (element == nullptr) return false;
  auto subrole = sim::ax::copyAttributeValue(*element, "AXSubrole");
  if (!subrole.ok()) return false;
  const auto* text = std::get_if<std::string>(&*subrole);
  return text != nullptr && *text == "AXSecureTextField";
}

Bridged<double> personIdleSeconds() {
  double idle = std::numeric_limits<double>::infinity();
  for (cg::EventType type : kPersonEventTypes) {
    double system =
        cg::eventSourceSecondsSinceLastEventType(cg::kEventSourceStateHIDSystemState, type);
    std::optional<double> own = Input::posted(type);
    if (own && std::round(std::fabs(system - *own) * 1e9) < kOwnPostWindowNs) continue;
    idle = std::min(idle, system);
  }
  // A reply carries only finite numbers; an unreadable time counts as the person being active.
  if (!std::isfinite(idle)) return 0.0;
  return idle;
}

}  // namespace platform::Focus
