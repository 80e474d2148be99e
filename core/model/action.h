// The actions a session can ask for, how they are read from JSON, their limits, and what they
// touch, click and press.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/json.h"
#include "core/base/read.h"
#include "core/base/result.h"
#include "core/model/button.h"
#include "core/model/element.h"
#include "core/model/frame.h"
#include "core/model/keys.h"

// A scroll direction.
enum class Direction : std::uint8_t { Up, Down, Left, Right };

// "up", "down", "left", "right".
std::string_view direction_name(Direction d);
// A direction's name, or an object whose one member is the name holding null or {}.
json::Read<Direction> read_direction(const json::Node& node);

// A screen point and the remembered difference hash of the square around it.
struct Crop {
  double x = 0;
  double y = 0;
  std::string hash;

  // {"x", "y", "hash"} or [x, y, hash].
  static json::Read<Crop> read(const json::Node& node);

  friend bool operator==(const Crop&, const Crop&) = default;
};

// One point an action touches: a pixel of the session's last screenshot, or the pointer's
// position when the action runs.
struct Touch {
  struct At {
    double x = 0;
    double y = 0;
    friend bool operator==(const At&, const At&) = default;
  };
  struct AtCursor {
    friend bool operator==(const AtCursor&, const AtCursor&) = default;
  };

  std::variant<At, AtCursor> where;

  Touch(At at) : where(at) {}
  Touch(AtCursor at) : where(at) {}

  bool at_cursor() const { return std::holds_alternative<AtCursor>(where); }
  // The pixel, when the touch has one.
  std::optional<Point> pixel() const;

  friend bool operator==(const Touch&, const Touch&) = default;
};

// The points an action touches, in order, and whether it sends keystrokes to the frontmost app.
struct Touches {
  std::vector<Touch> points;
  bool typing = false;
  friend bool operator==(const Touches&, const Touches&) = default;
};

// The mouse press of a click: the button, how many successive clicks (left only; right and
// middle press once) and the modifiers held.
struct Click {
  Button button = Button::Left;
  std::uint32_t count = 1;
  Modifiers modifiers;
  friend bool operator==(const Click&, const Click&) = default;
};

struct Action {
  // Coordinates are screenshot pixels, or grid units before `from_grid`. A "text" beside a
  // pointer action names the modifiers held during it.
  struct Screenshot {
    std::optional<std::uint32_t> display;
    friend bool operator==(const Screenshot&, const Screenshot&) = default;
  };
  struct Zoom {
    Region region;
    friend bool operator==(const Zoom&, const Zoom&) = default;
  };
  struct LeftClick {
    std::optional<Point> coordinate;
    std::optional<std::string> text;
    friend bool operator==(const LeftClick&, const LeftClick&) = default;
  };
  struct RightClick {
    std::optional<Point> coordinate;
    std::optional<std::string> text;
    friend bool operator==(const RightClick&, const RightClick&) = default;
  };
  struct MiddleClick {
    std::optional<Point> coordinate;
    std::optional<std::string> text;
    friend bool operator==(const MiddleClick&, const MiddleClick&) = default;
  };
  struct DoubleClick {
    std::optional<Point> coordinate;
    std::optional<std::string> text;
    friend bool operator==(const DoubleClick&, const DoubleClick&) = default;
  };
  struct TripleClick {
    std::optional<Point> coordinate;
    std::optional<std::string> text;
    friend bool operator==(const TripleClick&, const TripleClick&) = default;
  };
  struct LeftClickDrag {
    Point start_coordinate;
    Point coordinate;
    std::optional<std::string> text;
    friend bool operator==(const LeftClickDrag&, const LeftClickDrag&) = default;
  };
  struct MouseMove {
    Point coordinate;
    friend bool operator==(const MouseMove&, const MouseMove&) = default;
  };
  struct LeftMouseDown {
    friend bool operator==(const LeftMouseDown&, const LeftMouseDown&) = default;
  };
  struct LeftMouseUp {
    friend bool operator==(const LeftMouseUp&, const LeftMouseUp&) = default;
  };
  struct CursorPosition {
    friend bool operator==(const CursorPosition&, const CursorPosition&) = default;
  };
  struct Scroll {
    std::optional<Point> coordinate;
    Direction scroll_direction = Direction::Up;
    std::uint32_t scroll_amount = 0;
    std::optional<std::string> text;
    friend bool operator==(const Scroll&, const Scroll&) = default;
  };
  struct Type {
    std::string text;
    friend bool operator==(const Type&, const Type&) = default;
  };
  struct Key {
    std::string text;  // chords separated by white space
    std::optional<std::uint32_t> repeat;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct HoldKey {
    std::string text;  // exactly one chord
    double duration = 0;
    friend bool operator==(const HoldKey&, const HoldKey&) = default;
  };
  struct Wait {
    double duration = 0;
    friend bool operator==(const Wait&, const Wait&) = default;
  };
  struct ReadClipboard {
    friend bool operator==(const ReadClipboard&, const ReadClipboard&) = default;
  };
  struct ReadUi {
    std::optional<std::string> app;
    friend bool operator==(const ReadUi&, const ReadUi&) = default;
  };
  struct WriteClipboard {
    std::string text;
    friend bool operator==(const WriteClipboard&, const WriteClipboard&) = default;
  };
  struct Match {
    std::string app;
    std::optional<Element> target;
    std::optional<Point> at;    // fractions of the target's frame
    std::optional<Crop> crop;   // screen points, never grid units
    friend bool operator==(const Match&, const Match&) = default;
  };

  // In the order of the vocabulary: the index is the variant number.
  using Kind = std::variant<Screenshot, Zoom, LeftClick, RightClick, MiddleClick, DoubleClick,
                            TripleClick, LeftClickDrag, MouseMove, LeftMouseDown, LeftMouseUp,
                            CursorPosition, Scroll, Type, Key, HoldKey, Wait, ReadClipboard, ReadUi,
                            WriteClipboard, Match>;
  static constexpr std::size_t kKinds = std::variant_size_v<Kind>;

  Kind kind;

  template <class T, class = std::enable_if_t<std::is_constructible_v<Kind, T&&>>>
  Action(T&& value) : kind(std::forward<T>(value)) {}

  template <class T>
  bool is() const { return std::holds_alternative<T>(kind); }
  template <class T>
  const T* as() const { return std::get_if<T>(&kind); }

  // The JSON tag of the kind: "left_click", "read_ui", ...
  std::string_view tag() const;

  // Reads the "action" member of a request: an object with the member "action" naming the kind,
  // or an array whose first element names it and whose others are the fields in order. The
  // tag is judged before any field. The failure is one complete text.
  static Result<Action, std::string> deserialize(const json::Value& value);
  static json::Read<Action> read(const json::Node& node);

  // The limits of each kind; the first failing check's text.
  Result<void, std::string> validate() const;

  // The action with its screenshot coordinates mapped from grid units onto a screenshot of
  // width x height pixels: (v / grid) x size.
  Action from_grid(std::uint32_t width, std::uint32_t height, double grid) const;

  // The points the action touches, in order, and whether it types.
  Touches touches() const;

  // The press of the five clicks (none for every other kind), or the modifiers' error.
  Result<std::optional<Click>, KeyError> click() const;

  // The chords of key (1 to 16) and hold_key (exactly one); empty for every other kind.
  Result<std::vector<Chord>, KeyError> chords() const;

  friend bool operator==(const Action&, const Action&) = default;
};

// The JSON tags in the order of the vocabulary.
inline constexpr std::string_view kActionTags[] = {
    "screenshot",   "zoom",         "left_click",      "right_click",   "middle_click",
    "double_click", "triple_click", "left_click_drag", "mouse_move",    "left_mouse_down",
    "left_mouse_up", "cursor_position", "scroll",      "type",          "key",
    "hold_key",     "wait",         "read_clipboard",  "read_ui",       "write_clipboard",
    "match",
};
static_assert(std::size(kActionTags) == Action::kKinds);
