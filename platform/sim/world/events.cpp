#include "platform/sim/world/events.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include "platform/sim/frameworks/process_info.h"
#include "platform/sim/world/clock.h"
#include "platform/sim/world/desktop.h"
#include "platform/sim/world/window_server.h"

namespace platform::sim::cg::events {

namespace {

// The pointer lives in the world (the scene places it); the rest here, under its own mutex,
// never held together with the desktop's lock.
struct EventSystem {
  std::mutex mutex;
  std::map<EventType, double> hidLast;  // uptime of the last event of each type seen by HID
  // The same per origin: what the system cannot tell apart, the desktop can.
  std::map<std::pair<InputOrigin, EventType>, double> originLast;
  std::deque<Delivered> delivered;  // the latest kDeliveredLimit events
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

bool movesPointer(EventType type) { return isPointerType(type) || type == kEventScrollWheel; }

// Who posted an event, by the posting process: none is the hardware.
InputOrigin originOf(std::int32_t poster) {
  if (poster == 0) return InputOrigin::person;
  return poster == selfPid() ? InputOrigin::helper : InputOrigin::program;
}

void record(Delivered delivered) {
  EventSystem& s = system();
  std::lock_guard lock(s.mutex);
  if (s.delivered.size() >= kDeliveredLimit) s.delivered.pop_front();
  s.delivered.push_back(std::move(delivered));
}

// An event reaching the system at a tap, or from the hardware: the system stamps the posting
// process, the HID system state (hardware and the HID tap) moves the pointer and times the
// event's type, and the window server hands it on. Runs without any lock held.
void post(std::int32_t poster, Target target, const Event& event) {
  Event stamped = event;
  stamped.fields[kEventSourceUnixProcessID] = poster;
  InputOrigin origin = originOf(poster);
  double now = Clock::shared().uptime();
  bool hid = target == Target::hidTap || target == Target::hardware;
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

double hidSecondsSinceLast(EventType type) {
  double now = Clock::shared().uptime();
  EventSystem& s = system();
  std::lock_guard lock(s.mutex);
  auto it = s.hidLast.find(type);
  return it == s.hidLast.end() ? now : now - it->second;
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

bool mayCreate() {
  EventSystem& s = system();
  std::lock_guard lock(s.mutex);
  if (!s.creationsLeft) return true;
  if (*s.creationsLeft <= 0) return false;
  --*s.creationsLeft;
  return true;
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

}  // namespace platform::sim::cg::events
