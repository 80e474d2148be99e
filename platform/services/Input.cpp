// Synthetic input: every event comes from the helper's one private event source. Pointer,
// scroll-wheel and release events go to the HID event tap and their times are kept per event
// type, so the idle probe can tell the helper's own input from the person's; key and text
// events go to one process only.
#include "platform/services/Input.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "core/base/text.h"
#include "platform/sim/frameworks/events.h"
#include "platform/sim/frameworks/process_info.h"

namespace platform::Input {

namespace cg = sim::cg;

namespace {

constexpr std::chrono::milliseconds kPause{8};
constexpr std::uint16_t kReturnKey = 36;
constexpr std::uint16_t kTabKey = 48;

const cg::EventSource* source() {
  static const cg::EventSourceRef created = cg::eventSourceCreate(cg::kEventSourceStatePrivate);
  return created.get();  // null: events are created without a source
}

// The uptime at which the helper last posted each event type at the HID tap. The stand-in for
// the unfair lock guards every read and write.
struct LastPosted {
  std::mutex lock;
  std::map<cg::EventType, double> times;
};

LastPosted& lastPosted() {
  static LastPosted table;
  return table;
}

void send(const cg::Event& event) {
  cg::eventPost(cg::EventTapLocation::hid, event);
  double now = sim::ProcessInfo::processInfo().systemUptime();
  LastPosted& table = lastPosted();
  std::lock_guard guard(table.lock);
  table.times[cg::eventGetType(event)] = now;
}

struct Button {
  cg::MouseButton button;
  cg::EventType down;
  cg::EventType up;
  cg::EventType dragged;
};

Bridged<Button> button(const std::string& name) {
  if (name == "left")
    return Button{0, cg::kEventLeftMouseDown, cg::kEventLeftMouseUp, cg::kEventLeftMouseDragged};
  if (name == "right")
    return Button{1, cg::kEventRightMouseDown, cg::kEventRightMouseUp, cg::kEventRightMouseDragged};
  if (name == "middle")
    return Button{2, cg::kEventOtherMouseDown, cg::kEventOtherMouseUp, cg::kEventOtherMouseDragged};
  return err(BridgeError::invalid("unknown button " + name));
}

cg::EventFlags flagsOf(const json::Value& request) {
  static const std::map<std::string, cg::EventFlags, std::less<>> table = {
      {"shift", 0x20000}, {"control", 0x40000}, {"option", 0x80000},
      {"command", 0x100000}, {"function", 0x800000},
  };
  auto names = field(request, "modifiers", as::texts);
  if (!names.ok()) return 0;
  cg::EventFlags flags = 0;
  for (const std::string& name : *names) {
    auto found = table.find(name);
    if (found != table.end()) flags |= found->second;
  }
  return flags;
}

// An integer member within [low, high]; out of range reads as mistyped.
Bridged<std::int64_t> ranged(const json::Value& request, std::string_view key, std::int64_t low,
                             std::int64_t high) {
  auto value = field(request, key, as::integer);
  if (!value.ok()) return value;
  if (*value < low || *value > high) return err(BridgeError::invalid("missing " + std::string(key)));
  return value;
}

// An optional member: the default when absent or of another type.
template <class Kind>
typename Kind::type optional(const json::Value& request, std::string_view key, Kind kind,
                             typename Kind::type fallback) {
  auto value = field(request, key, kind);
  return value.ok() ? std::move(*value) : fallback;
}

// A wheel's amount: 0 when absent or not an integer; outside the 32-bit range it is refused.
Bridged<std::int32_t> wheel(const json::Value& request, std::string_view key) {
  auto value = field(request, key, as::integer);
  if (!value.ok()) return 0;
  if (*value < std::numeric_limits<std::int32_t>::min() ||
      *value > std::numeric_limits<std::int32_t>::max())
    return err(BridgeError::invalid("missing " + std::string(key)));
  return static_cast<std::int32_t>(*value);
}

BridgeError noEvent() { return BridgeError::failed("no event"); }

Bridged<void> tap(std::uint16_t code, std::int32_t pid) {
  for (bool down : {true, false}) {
    cg::EventRef event = cg::eventCreateKeyboardEvent(source(), code, down);
    if (!event) return err(noEvent());
    cg::eventPostToPid(pid, *event);
    cg::sleepFor(kPause);
  }
  return {};
}

bool isLeadSurrogate(char16_t unit) { return (unit & 0xFC00) == 0xD800; }

Bridged<void> type(const std::string& text, std::int32_t pid) {
  for (const std::u16string& character : text::grapheme_units(text)) {
    if (character == u"\n" || character == u"\r") {
      VELK_TRY(tap(kReturnKey, pid));
      continue;
    }
    if (character == u"\t") {
      VELK_TRY(tap(kTabKey, pid));
      continue;
    }
    // An event carries at most kMaxUnicodeStringLength units; a longer character goes in
    // consecutive pairs of events, never parting a surrogate pair.
    for (std::u16string_view rest = character; !rest.empty();) {
      std::size_t length = std::min(rest.size(), cg::kMaxUnicodeStringLength);
      if (length < rest.size() && isLeadSurrogate(rest[length - 1])) --length;
      for (bool down : {true, false}) {
        cg::EventRef event = cg::eventCreateKeyboardEvent(source(), 0, down);
        if (!event) return err(noEvent());
        cg::eventKeyboardSetUnicodeString(*event, rest.data(), length);
        cg::eventPostToPid(pid, *event);
        cg::sleepFor(kPause);
      }
      rest.remove_prefix(length);
    }
  }
  return {};
}

Bridged<void> postMove(const json::Value& request, cg::EventFlags flags) {
  auto x = field(request, "x", as::number);
  if (!x.ok()) return err(x.error());
  auto y = field(request, "y", as::number);
  if (!y.ok()) return err(y.error());
  bool dragging = optional(request, "dragging", as::boolean, false);
  cg::EventRef event = cg::eventCreateMouseEvent(
      source(), dragging ? cg::kEventLeftMouseDragged : cg::kEventMouseMoved, {*x, *y}, 0);
  if (!event) return err(noEvent());
  cg::eventSetFlags(*event, flags);
  send(*event);
  return {};
}

Bridged<void> postButton(const json::Value& request, cg::EventFlags flags) {
  auto x = field(request, "x", as::number);
  if (!x.ok()) return err(x.error());
  auto y = field(request, "y", as::number);
  if (!y.ok()) return err(y.error());
  auto name = field(request, "button", as::text);
  if (!name.ok()) return err(name.error());
  auto which = button(*name);
  if (!which.ok()) return err(which.error());
  auto down = field(request, "down", as::boolean);
  if (!down.ok()) return err(down.error());
  std::int64_t count = optional(request, "count", as::integer, std::int64_t{1});
  cg::EventRef event = cg::eventCreateMouseEvent(source(), *down ? which->down : which->up,
                                                 {*x, *y}, which->button);
  if (!event) return err(noEvent());
  cg::eventSetIntegerValueField(*event, cg::kMouseEventClickState, count);
  cg::eventSetFlags(*event, flags);
  send(*event);
  return {};
}

Bridged<void> postScroll(const json::Value& request, cg::EventFlags flags) {
  auto x = field(request, "x", as::number);
  if (!x.ok()) return err(x.error());
  auto y = field(request, "y", as::number);
  if (!y.ok()) return err(y.error());
  if (cg::EventRef move = cg::eventCreateMouseEvent(source(), cg::kEventMouseMoved, {*x, *y}, 0))
    send(*move);
  auto dy = wheel(request, "dy");
  if (!dy.ok()) return err(dy.error());
  auto dx = wheel(request, "dx");
  if (!dx.ok()) return err(dx.error());
  cg::EventRef event =
      cg::eventCreateScrollWheelEvent2(source(), cg::kScrollEventUnitLine, 2,
                                       *dy, *dx, 0);
  if (!event) return err(noEvent());
  cg::eventSetFlags(*event, flags);
  send(*event);
  return {};
}

Bridged<void> postKey(const json::Value& request, cg::EventFlags flags) {
  auto pid = field(request, "pid", as::int32);
  if (!pid.ok()) return err(pid.error());
  auto code = ranged(request, "code", 0, std::numeric_limits<std::uint16_t>::max());
  if (!code.ok()) return err(code.error());
  auto down = field(request, "down", as::boolean);
  if (!down.ok()) return err(down.error());
  cg::EventRef event =
      cg::eventCreateKeyboardEvent(source(), static_cast<std::uint16_t>(*code), *down);
  if (!event) return err(noEvent());
  cg::eventSetFlags(*event, flags);
  cg::eventPostToPid(*pid, *event);
  return {};
}

Bridged<void> postText(const json::Value& request) {
  auto pid = field(request, "pid", as::int32);
  if (!pid.ok()) return err(pid.error());
  auto text = field(request, "text", as::text);
  if (!text.ok()) return err(text.error());
  return type(*text, *pid);
}

}  // namespace

Bridged<void> post(const json::Value& request) {
  auto kind = field(request, "kind", as::text);
  if (!kind.ok()) return err(kind.error());
  cg::EventFlags flags = flagsOf(request);
  if (*kind == "move") return postMove(request, flags);
  if (*kind == "button") return postButton(request, flags);
  if (*kind == "scroll") return postScroll(request, flags);
  if (*kind == "key") return postKey(request, flags);
  if (*kind == "text") return postText(request);
  return err(BridgeError::invalid("unknown input " + *kind));
}

Bridged<void> release(const json::Value& request) {
  std::vector<std::string> buttons = optional(request, "buttons", as::texts, {});
  // A code outside the virtual key range is skipped, not the whole list.
  std::vector<std::uint16_t> keys;
  for (std::int64_t code : optional(request, "keys", as::integers, {}))
    if (code >= 0 && code <= std::numeric_limits<std::uint16_t>::max())
      keys.push_back(static_cast<std::uint16_t>(code));
  const Bridged<Point> where = cursor();
  const Point at = where.ok() ? *where : Point{};
  for (const std::string& name : buttons) {
    auto which = button(name);
    if (!which.ok()) return err(which.error());
    if (cg::EventRef event =
            cg::eventCreateMouseEvent(source(), which->up, {at.x, at.y}, which->button))
      send(*event);
  }
  for (std::uint16_t code : keys)
    if (cg::EventRef event = cg::eventCreateKeyboardEvent(source(), code, false)) send(*event);
  return {};
}

Bridged<Point> cursor() {
  cg::EventRef event = cg::eventCreate(nullptr);
  if (!event) return Point{};
  cg::EventPoint at = cg::eventGetLocation(*event);
  return Point{at.x, at.y};
}

std::optional<double> posted(std::uint32_t type) {
  std::optional<double> at;
  {
    LastPosted& table = lastPosted();
    std::lock_guard guard(table.lock);
    auto found = table.times.find(type);
    if (found != table.times.end()) at = found->second;
  }
  if (!at) return std::nullopt;
  return sim::ProcessInfo::processInfo().systemUptime() - *at;
}

}  // namespace platform::Input
