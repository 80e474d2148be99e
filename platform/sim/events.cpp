#include "platform/sim/events.h"

#include <mutex>
#include <thread>

#include "platform/sim/clock.h"
#include "platform/sim/desktop.h"

namespace platform::sim::cg {

namespace {

// The pointer lives in the world (the scene places it); the rest here, under its own mutex,
// never held together with the desktop's lock.
struct EventSystem {
  std::mutex mutex;
  std::map<EventType, double> hidLast;  // uptime of the last event of each type seen by HID
  std::vector<events::Delivered> delivered;
  std::optional<int> creationsLeft;
};

EventSystem& system() {
  static EventSystem s;
  return s;
}

EventPoint readPointer() {
  DesktopLock d;
  return {d->world.cursorX, d->world.cursorY};
}

void movePointer(EventPoint to) {
  DesktopLock d;
  d->world.cursorX = to.x;
  d->world.cursorY = to.y;
}

bool isPointerType(EventType type) {
  switch (type) {
    case kEventLeftMouseDown: case kEventLeftMouseUp: case kEventRightMouseDown:
    case kEventRightMouseUp: case kEventMouseMoved: case kEventLeftMouseDragged:
    case kEventRightMouseDragged: case kEventOtherMouseDown: case kEventOtherMouseUp:
    case kEventOtherMouseDragged:
      return true;
    default:
      return false;
  }
}

// A new event from a source, or null when creation is set to fail.
EventRef make(const EventSource* source, EventType type) {
  {
    EventSystem& s = system();
    std::lock_guard lock(s.mutex);
    if (s.creationsLeft) {
      if (*s.creationsLeft <= 0) return nullptr;
      --*s.creationsLeft;
    }
  }
  auto event = std::make_shared<Event>();
  event->type = type;
  event->location = readPointer();
  if (source) event->source = *source;
  event->fields[kEventSourceStateID] =
      source ? source->stateID : kEventSourceStateCombinedSessionState;
  return event;
}

bool movesPointer(EventType type) { return isPointerType(type) || type == kEventScrollWheel; }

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
  event.unicode.assign(units, length);
}

void eventPost(EventTapLocation tap, const Event& event) {
  double now = Clock::shared().uptime();
  if (tap == EventTapLocation::hid && movesPointer(event.type)) movePointer(event.location);
  EventSystem& s = system();
  std::lock_guard lock(s.mutex);
  if (tap == EventTapLocation::hid) s.hidLast[event.type] = now;
  s.delivered.push_back(
      {event, tap == EventTapLocation::hid ? events::Target::hidTap : events::Target::sessionTap, 0,
       now});
}

void eventPostToPid(std::int32_t pid, const Event& event) {
  double now = Clock::shared().uptime();
  EventSystem& s = system();
  std::lock_guard lock(s.mutex);
  s.delivered.push_back({event, events::Target::process, pid, now});
}

double eventSourceSecondsSinceLastEventType(EventSourceStateID state, EventType type) {
  double now = Clock::shared().uptime();
  if (state != kEventSourceStateHIDSystemState && state != kEventSourceStateCombinedSessionState)
    return now;
  EventSystem& s = system();
  std::lock_guard lock(s.mutex);
  auto it = s.hidLast.find(type);
  return it == s.hidLast.end() ? now : now - it->second;
}

void sleepFor(std::chrono::nanoseconds duration) {
  Clock& clock = Clock::shared();
  if (clock.isVirtual())
    clock.advance(std::chrono::duration_cast<Clock::duration>(duration));
  else
    std::this_thread::sleep_for(duration);
}

namespace events {

void hardware(EventType type, EventPoint at) {
  Event event;
  event.type = type;
  event.location = at;
  event.fields[kEventSourceStateID] = kEventSourceStateHIDSystemState;
  event.fields[kEventSourceUnixProcessID] = 0;
  double now = Clock::shared().uptime();
  if (movesPointer(type))
    movePointer(at);
  else
    event.location = readPointer();
  EventSystem& s = system();
  std::lock_guard lock(s.mutex);
  s.hidLast[type] = now;
  s.delivered.push_back({event, Target::hardware, 0, now});
}

EventPoint pointer() { return readPointer(); }

std::vector<Delivered> delivered() {
  EventSystem& s = system();
  std::lock_guard lock(s.mutex);
  return s.delivered;
}

void failCreationAfter(std::optional<int> successes) {
  EventSystem& s = system();
  std::lock_guard lock(s.mutex);
  s.creationsLeft = successes;
}

void reset() {
  movePointer({});
  EventSystem& s = system();
  std::lock_guard lock(s.mutex);
  s.hidLast.clear();
  s.delivered.clear();
  s.creationsLeft.reset();
}

}  // namespace events

}  // namespace platform::sim::cg
