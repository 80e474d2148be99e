// Quartz events of the simulated desktop: event sources, creating pointer, scroll-wheel and
// keyboard events, posting them at the HID event tap or to one process, and the HID system
// state's seconds since the last event of a type. What the system does with a posted event (it
// stamps the posting process and hands it to the window server, which delivers it to a window,
// the hot keys or a process) is the world's: world/events.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>


namespace platform::sim::cg {

using EventType = std::uint32_t;
using EventFlags = std::uint64_t;
using EventField = std::uint32_t;
using MouseButton = std::uint32_t;
using EventSourceStateID = std::int32_t;

inline constexpr EventType kEventNull = 0;
inline constexpr EventType kEventLeftMouseDown = 1;
inline constexpr EventType kEventLeftMouseUp = 2;
inline constexpr EventType kEventRightMouseDown = 3;
inline constexpr EventType kEventRightMouseUp = 4;
inline constexpr EventType kEventMouseMoved = 5;
inline constexpr EventType kEventLeftMouseDragged = 6;
inline constexpr EventType kEventRightMouseDragged = 7;
inline constexpr EventType kEventKeyDown = 10;
inline constexpr EventType kEventKeyUp = 11;
inline constexpr EventType kEventFlagsChanged = 12;
inline constexpr EventType kEventScrollWheel = 22;
inline constexpr EventType kEventOtherMouseDown = 25;
inline constexpr EventType kEventOtherMouseUp = 26;
inline constexpr EventType kEventOtherMouseDragged = 27;

// Event flags of the modifier keys held.
inline constexpr EventFlags kEventFlagMaskShift = 0x20000;
inline constexpr EventFlags kEventFlagMaskControl = 0x40000;
inline constexpr EventFlags kEventFlagMaskAlternate = 0x80000;
inline constexpr EventFlags kEventFlagMaskCommand = 0x100000;

inline constexpr EventSourceStateID kEventSourceStatePrivate = -1;
inline constexpr EventSourceStateID kEventSourceStateCombinedSessionState = 0;
inline constexpr EventSourceStateID kEventSourceStateHIDSystemState = 1;

inline constexpr EventField kMouseEventClickState = 1;
inline constexpr EventField kKeyboardEventKeycode = 9;
inline constexpr EventField kScrollWheelEventDeltaAxis1 = 11;
inline constexpr EventField kScrollWheelEventDeltaAxis2 = 12;
inline constexpr EventField kScrollWheelEventDeltaAxis3 = 13;
inline constexpr EventField kEventSourceUnixProcessID = 41;
inline constexpr EventField kEventSourceStateID = 45;
inline constexpr EventField kScrollWheelEventIsContinuous = 88;

inline constexpr std::uint32_t kScrollEventUnitPixel = 0;
inline constexpr std::uint32_t kScrollEventUnitLine = 1;

enum class EventTapLocation { hid, session, annotatedSession };

struct EventSource {
  EventSourceStateID stateID = kEventSourceStateCombinedSessionState;
};
using EventSourceRef = std::shared_ptr<const EventSource>;

// A point in global display coordinates (top-left origin, y downwards).
struct EventPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const EventPoint&, const EventPoint&) = default;
};

struct Event {
  EventType type = kEventNull;
  EventPoint location;
  EventFlags flags = 0;
  MouseButton button = 0;
  bool keyDown = false;
  std::map<EventField, std::int64_t> fields;  // an absent field reads 0
  std::u16string unicode;                     // the text a keyboard event carries
  std::optional<EventSource> source;          // none: created without a source
};
using EventRef = std::shared_ptr<Event>;

// A new source with its own state table (private) or sharing a system one.
EventSourceRef eventSourceCreate(EventSourceStateID state);

// An event of no particular type at the pointer's current location.
EventRef eventCreate(const EventSource* source);
EventRef eventCreateMouseEvent(const EventSource* source, EventType type, EventPoint at,
                               MouseButton button);
EventRef eventCreateKeyboardEvent(const EventSource* source, std::uint16_t virtualKey, bool keyDown);
// `wheelCount` of 1 to 3 wheels; the later wheels' values follow.
EventRef eventCreateScrollWheelEvent2(const EventSource* source, std::uint32_t units,
                                      std::uint32_t wheelCount, std::int32_t wheel1,
                                      std::int32_t wheel2, std::int32_t wheel3);

EventType eventGetType(const Event& event);
EventPoint eventGetLocation(const Event& event);
void eventSetFlags(Event& event, EventFlags flags);
EventFlags eventGetFlags(const Event& event);
void eventSetIntegerValueField(Event& event, EventField field, std::int64_t value);
std::int64_t eventGetIntegerValueField(const Event& event, EventField field);
// The text a keyboard event carries: at most kMaxUnicodeStringLength units are kept, the rest
// are dropped without notice, as the system does.
inline constexpr std::size_t kMaxUnicodeStringLength = 20;
void eventKeyboardSetUnicodeString(Event& event, const char16_t* units, std::size_t length);

// Posts at a tap: at the HID tap the event counts in the HID system state (it moves the pointer
// and sets the last-event time of its type), as the person's hardware input does.
void eventPost(EventTapLocation tap, const Event& event);
// Posts to one process only; the HID system state does not see it. A pid that names no process
// loses the event.
void eventPostToPid(std::int32_t pid, const Event& event);

// Seconds since the last event of the type in a source state. Only the HID system state (and the
// combined session state, which shares it) keeps times; a type never seen there reads as the
// system's uptime.
double eventSourceSecondsSinceLastEventType(EventSourceStateID state, EventType type);

// Pauses the calling thread: a virtual clock is moved on instead of waited for.
void sleepFor(std::chrono::nanoseconds duration);

}  // namespace platform::sim::cg
