#include "platform/sim/events.h"

#include <unistd.h>

#include <algorithm>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/sim/clock.h"
#include "platform/sim/desktop.h"
#include "platform/sim/process_info.h"
#include "platform/sim/window_server.h"

namespace platform::sim::cg {

namespace {

// The pointer lives in the world (the scene places it); the rest here, under its own mutex,
// never held together with the desktop's lock.
struct EventSystem {
  std::mutex mutex;
  std::map<EventType, double> hidLast;  // uptime of the last event of each type seen by HID
  // The same per origin: what the system cannot tell apart, the desktop can.
  std::map<std::pair<InputOrigin, EventType>, double> originLast;
  std::deque<events::Delivered> delivered;  // the latest kDeliveredLimit events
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

// Who posted an event, by the posting process: none is the hardware.
InputOrigin originOf(std::int32_t poster) {
  if (poster == 0) return InputOrigin::person;
  return poster == selfPid() ? InputOrigin::helper : InputOrigin::program;
}

void record(events::Delivered delivered) {
  EventSystem& s = system();
  std::lock_guard lock(s.mutex);
  if (s.delivered.size() >= events::kDeliveredLimit) s.delivered.pop_front();
  s.delivered.push_back(std::move(delivered));
}

// An event reaching the system at a tap, or from the hardware: the system stamps the posting
// process, the HID system state (hardware and the HID tap) moves the pointer and times the
// event's type, and the window server hands it on. Runs without any lock held.
void post(std::int32_t poster, events::Target target, const Event& event) {
  Event stamped = event;
  stamped.fields[kEventSourceUnixProcessID] = poster;
  InputOrigin origin = originOf(poster);
  double now = Clock::shared().uptime();
  bool hid = target == events::Target::hidTap || target == events::Target::hardware;
  if (hid && movesPointer(stamped.type)) movePointer(stamped.location);
  if (hid) {
    EventSystem& s = system();
    std::lock_guard lock(s.mutex);
    s.hidLast[stamped.type] = now;
    s.originLast[{origin, stamped.type}] = now;
  }
  windowserver::Receiver to = windowserver::route(stamped, origin);
  record({stamped, target, to.pid, now, origin, to.window});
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

void postAs(std::int32_t poster, EventTapLocation tap, const Event& event) {
  post(poster, tap == EventTapLocation::hid ? Target::hidTap : Target::sessionTap, event);
}

void postToPidAs(std::int32_t poster, std::int32_t pid, const Event& event) {
  Event stamped = event;
  stamped.fields[kEventSourceUnixProcessID] = poster;
  InputOrigin origin = originOf(poster);
  double now = Clock::shared().uptime();
  windowserver::toProcess(pid, stamped, origin);
  record({stamped, Target::process, pid, now, origin, 0});
}

void hardware(EventType type, EventPoint at) {
  Event event;
  event.type = type;
  event.location = at;
  hardware(event);
}

void hardware(const Event& event) {
  Event stamped = event;
  if (!movesPointer(stamped.type)) stamped.location = readPointer();
  stamped.source = EventSource{kEventSourceStateHIDSystemState};
  stamped.fields[kEventSourceStateID] = kEventSourceStateHIDSystemState;
  post(0, Target::hardware, stamped);
}

double secondsSinceLast(InputOrigin origin, EventType type) {
  double now = Clock::shared().uptime();
  EventSystem& s = system();
  std::lock_guard lock(s.mutex);
  auto it = s.originLast.find({origin, type});
  return it == s.originLast.end() ? now : now - it->second;
}

double secondsSinceLast(InputOrigin origin) {
  double now = Clock::shared().uptime();
  double since = now;
  EventSystem& s = system();
  std::lock_guard lock(s.mutex);
  for (const auto& [key, at] : s.originLast)
    if (key.first == origin) since = std::min(since, now - at);
  return since;
}

EventPoint pointer() { return readPointer(); }

std::vector<Delivered> delivered() {
  EventSystem& s = system();
  std::lock_guard lock(s.mutex);
  return {s.delivered.begin(), s.delivered.end()};
}

void failCreationAfter(std::optional<int> successes) {
  EventSystem& s = system();
  std::lock_guard lock(s.mutex);
  s.creationsLeft = successes;
}

void reset() {
  movePointer({});
  windowserver::reset();
  EventSystem& s = system();
  std::lock_guard lock(s.mutex);
  s.hidLast.clear();
  s.originLast.clear();
  s.delivered.clear();
  s.creationsLeft.reset();
}

}  // namespace events

}  // namespace platform::sim::cg
