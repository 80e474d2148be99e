#include "platform/sim/frameworks/events.h"

#include <algorithm>
#include <thread>

#include "platform/sim/frameworks/process_info.h"
#include "platform/sim/world/clock.h"
#include "platform/sim/world/events.h"

namespace platform::sim::cg {

namespace {

// A new event from a source, or null when creation is set to fail.
EventRef make(const EventSource* source, EventType type) {
  if (!events::mayCreate()) return nullptr;
  auto event = std::make_shared<Event>();
  event->type = type;
  event->location = events::pointer();
  if (source) event->source = *source;
  event->fields[kEventSourceStateID] =
      source ? source->stateID : kEventSourceStateCombinedSessionState;
  return event;
}

}  // namespace

EventSourceRef eventSourceCreate(EventSourceStateID state) {
  return std::make_shared<const EventSource>(EventSource{state});
}

EventRef eventCreate(const EventSource* source) { return make(source, kEventNull); }

EventRef eventCreateMouseEvent(const EventSource* source, EventType type, EventPoint at,
                               MouseButton button) {
  EventRef event = make(source, type);
  if (!event) return nullptr;
  event->location = at;
  event->button = button;
  event->fields[kMouseEventClickState] = 1;
  return event;
}

EventRef eventCreateKeyboardEvent(const EventSource* source, std::uint16_t virtualKey, bool keyDown) {
  EventRef event = make(source, keyDown ? kEventKeyDown : kEventKeyUp);
  if (!event) return nullptr;
  event->keyDown = keyDown;
  event->fields[kKeyboardEventKeycode] = virtualKey;
  return event;
}

EventRef eventCreateScrollWheelEvent2(const EventSource* source, std::uint32_t units,
                                      std::uint32_t wheelCount, std::int32_t wheel1,
                                      std::int32_t wheel2, std::int32_t wheel3) {
  if (wheelCount < 1 || wheelCount > 3 || units > kScrollEventUnitLine) return nullptr;
  EventRef event = make(source, kEventScrollWheel);
  if (!event) return nullptr;
  event->fields[kScrollWheelEventDeltaAxis1] = wheel1;
  event->fields[kScrollWheelEventDeltaAxis2] = wheelCount >= 2 ? wheel2 : 0;
  event->fields[kScrollWheelEventDeltaAxis3] = wheelCount >= 3 ? wheel3 : 0;
  event->fields[kScrollWheelEventIsContinuous] = units == kScrollEventUnitPixel ? 1 : 0;
  return event;
}

EventType eventGetType(const Event& event) { return event.type; }
EventPoint eventGetLocation(const Event& event) { return event.location; }
void eventSetFlags(Event& event, EventFlags flags) { event.flags = flags; }
EventFlags eventGetFlags(const Event& event) { return event.flags; }

void eventSetIntegerValueField(Event& event, EventField field, std::int64_t value) {
  event.fields[field] = value;
}

std::int64_t eventGetIntegerValueField(const Event& event, EventField field) {
  auto it = event.fields.find(field);
  return it == event.fields.end() ? 0 : it->second;
}

void eventKeyboardSetUnicodeString(Event& event, const char16_t* units, std::size_t length) {
  event.unicode.assign(units, std::min(length, kMaxUnicodeStringLength));
}

void eventPost(EventTapLocation tap, const Event& event) {
  events::postAs(selfPid(), tap, event);
}

void eventPostToPid(std::int32_t pid, const Event& event) {
  events::postToPidAs(selfPid(), pid, event);
}

double eventSourceSecondsSinceLastEventType(EventSourceStateID state, EventType type) {
  if (state != kEventSourceStateHIDSystemState && state != kEventSourceStateCombinedSessionState)
    return Clock::shared().uptime();
  return events::hidSecondsSinceLast(type);
}

void sleepFor(std::chrono::nanoseconds duration) {
  Clock& clock = Clock::shared();
  if (clock.isVirtual())
    clock.advance(std::chrono::duration_cast<Clock::duration>(duration));
  else
    std::this_thread::sleep_for(duration);
}

}  // namespace platform::sim::cg
