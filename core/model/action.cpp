#include "core/model/action.h"

#include <array>
#include <cmath>
#include <tuple>
#include <utility>
#include <type_traits>

#include "core/base/text.h"

namespace {

constexpr std::string_view kDirectionNames[] = {"up", "down", "left", "right"};

// An array of exactly N numbers, each read as f64 from the first; extra elements are refused
// after the N are read.
template <std::size_t N>
json::Read<std::array<double, N>> read_numbers(const json::Node& n) {
  static const std::string kShape = "an array of length " + std::to_string(N);
  if (n.kind != json::Kind::Array) return err(json::invalid_type(n, kShape));
  std::array<double, N> v{};
  for (std::size_t i = 0; i < n.size() && i < N; ++i) {
    auto d = json::read_f64(n.item(i));
    if (!d.ok()) return err(std::move(d).error());
    v[i] = *d;
  }
  if (n.size() < N) return err(json::invalid_length(n.size(), kShape, n.end));
  if (n.size() > N) return err(json::invalid_length(n.size(), json::elements_in_sequence(N), n.end));
  return v;
}

json::Read<Point> read_point(const json::Node& n) {
  auto v = read_numbers<2>(n);
  if (!v.ok()) return err(std::move(v).error());
  return Point{(*v)[0], (*v)[1]};
}

json::Read<Region> read_region(const json::Node& n) {
  auto v = read_numbers<4>(n);
  if (!v.ok()) return err(std::move(v).error());
  return Region{(*v)[0], (*v)[1], (*v)[2], (*v)[3]};
}

// Readers of one field's value, by the field's type.
json::Read<void> field(const json::Node& v, Point& p) { return json::keep(read_point(v), p); }
json::Read<void> field(const json::Node& v, Region& r) { return json::keep(read_region(v), r); }
json::Read<void> field(const json::Node& v, std::uint32_t& u) { return json::keep(json::read_u32(v), u); }
json::Read<void> field(const json::Node& v, double& d) { return json::keep(json::read_f64(v), d); }
json::Read<void> field(const json::Node& v, std::string& s) { return json::keep(json::read_string(v), s); }
json::Read<void> field(const json::Node& v, Direction& d) { return json::keep(read_direction(v), d); }
json::Read<void> field(const json::Node& v, Crop& c) { return json::keep(Crop::read(v), c); }
json::Read<void> field(const json::Node& v, Element& e) { return json::keep(Element::read(v), e); }
template <class T>
json::Read<void> field(const json::Node& v, std::optional<T>& o) {
  if (v.kind == json::Kind::Null) {
    o.reset();
    return {};
  }
  T value{};
  VELK_TRY(field(v, value));
  o = std::move(value);
  return {};
}

template <class T>
constexpr bool kOptional = false;
template <class T>
constexpr bool kOptional<std::optional<T>> = true;

// The fields of each kind in declaration order: their JSON keys and their members.
template <class T> struct Fields { static constexpr auto list = std::make_tuple(); };
#define VELK_FIELDS(Kind, ...) \
  template <> struct Fields<Action::Kind> { static constexpr auto list = std::make_tuple(__VA_ARGS__); }
#define VELK_F(Kind, name) std::pair<std::string_view, decltype(&Action::Kind::name)>{#name, &Action::Kind::name}
VELK_FIELDS(Screenshot, VELK_F(Screenshot, display));
VELK_FIELDS(Zoom, VELK_F(Zoom, region));
VELK_FIELDS(LeftClick, VELK_F(LeftClick, coordinate), VELK_F(LeftClick, text));
VELK_FIELDS(RightClick, VELK_F(RightClick, coordinate), VELK_F(RightClick, text));
VELK_FIELDS(MiddleClick, VELK_F(MiddleClick, coordinate), VELK_F(MiddleClick, text));
VELK_FIELDS(DoubleClick, VELK_F(DoubleClick, coordinate), VELK_F(DoubleClick, text));
VELK_FIELDS(TripleClick, VELK_F(TripleClick, coordinate), VELK_F(TripleClick, text));
VELK_FIELDS(LeftClickDrag, VELK_F(LeftClickDrag, start_coordinate), VELK_F(LeftClickDrag, coordinate),
            VELK_F(LeftClickDrag, text));
VELK_FIELDS(MouseMove, VELK_F(MouseMove, coordinate));
VELK_FIELDS(Scroll, VELK_F(Scroll, coordinate), VELK_F(Scroll, scroll_direction), VELK_F(Scroll, scroll_amount),
            VELK_F(Scroll, text));
VELK_FIELDS(Type, VELK_F(Type, text));
VELK_FIELDS(Key, VELK_F(Key, text), VELK_F(Key, repeat));
VELK_FIELDS(HoldKey, VELK_F(HoldKey, text), VELK_F(HoldKey, duration));
VELK_FIELDS(Wait, VELK_F(Wait, duration));
VELK_FIELDS(ReadUi, VELK_F(ReadUi, app));
VELK_FIELDS(WriteClipboard, VELK_F(WriteClipboard, text));
VELK_FIELDS(Match, VELK_F(Match, app), VELK_F(Match, target), VELK_F(Match, at), VELK_F(Match, crop));
#undef VELK_F
#undef VELK_FIELDS

// The names of the variants as the array form's messages write them.
constexpr std::string_view kVariantNames[] = {
    "Screenshot", "Zoom",       "LeftClick",     "RightClick",  "MiddleClick",    "DoubleClick", "TripleClick",
    "LeftClickDrag", "MouseMove", "LeftMouseDown", "LeftMouseUp", "CursorPosition", "Scroll",    "Type",
    "Key",        "HoldKey",    "Wait",          "ReadClipboard", "ReadUi",       "WriteClipboard", "Match",
};
static_assert(std::size(kVariantNames) == Action::kKinds);

// Reads the fields of kind I from `fields`: the object itself (its tag member is no field and is
// skipped) or the array's elements after the tag.
template <std::size_t I>
json::Read<Action> read_kind(const json::Node& fields) {
  using T = std::variant_alternative_t<I, Action::Kind>;
  T value{};
  constexpr auto list = Fields<T>::list;
  constexpr std::size_t count = std::tuple_size_v<decltype(list)>;
  std::array<json::Field, count> declared{};
  std::apply([&](auto... f) {
    std::size_t i = 0;
    ((declared[i++] = json::Field{f.first, !kOptional<std::remove_reference_t<decltype(value.*(f.second))>>}), ...);
  }, list);
  const std::string name = "struct variant Action::" + std::string(kVariantNames[I]);
  VELK_TRY(json::read_record(fields, name, declared, [&](std::size_t index, const json::Node& v) -> json::Read<void> {
    json::Read<void> result;
    std::apply([&](auto... f) {
      std::size_t i = 0;
      ((i++ == index ? (void)(result = field(v, value.*(f.second))) : (void)0), ...);
    }, list);
    return result;
  }));
  return Action(std::move(value));
}

template <std::size_t... I>
json::Read<Action> read_kind(std::size_t kind, const json::Node& fields, std::index_sequence<I...>) {
  using Reader = json::Read<Action> (*)(const json::Node&);
  static constexpr Reader kReaders[] = {&read_kind<I>...};
  return kReaders[kind](fields);
}

json::Read<std::size_t> read_tag(const json::Node& n) {
  if (n.kind != json::Kind::String) return err(json::invalid_type(n, "variant identifier"));
  for (std::size_t i = 0; i < Action::kKinds; ++i)
    if (kActionTags[i] == n.text) return i;
  return err(json::unknown_variant(n.text, kActionTags, n.end));
}

bool valid_duration(double seconds) { return std::isfinite(seconds) && seconds > 0 && seconds <= 300; }

Result<void, std::string> modifiers_of(const std::optional<std::string>& text) {
  if (!text) return {};
  auto m = keys::parse_modifiers(*text);
  if (!m.ok()) return err(std::move(m).error().message);
  return {};
}

Result<Modifiers, KeyError> held(const std::optional<std::string>& text) {
  if (!text) return Modifiers{};
  return keys::parse_modifiers(*text);
}

}  // namespace

std::string_view direction_name(Direction d) { return kDirectionNames[static_cast<std::size_t>(d)]; }

json::Read<Direction> read_direction(const json::Node& node) {
  auto index = json::read_enum(node, kDirectionNames, true);
  if (!index.ok()) return err(std::move(index).error());
  return static_cast<Direction>(*index);
}

json::Read<Crop> Crop::read(const json::Node& node) {
  static constexpr json::Field kFields[] = {{"x", true}, {"y", true}, {"hash", true}};
  Crop crop;
  VELK_TRY(json::read_record(node, "struct Crop", kFields, [&](std::size_t f, const json::Node& v) -> json::Read<void> {
    if (f == 0) return json::keep(json::read_f64(v), crop.x);
    if (f == 1) return json::keep(json::read_f64(v), crop.y);
    return json::keep(json::read_string(v), crop.hash);
  }));
  return crop;
}

std::optional<Point> Touch::pixel() const {
  if (const auto* at = std::get_if<At>(&where)) return Point{at->x, at->y};
  return std::nullopt;
}

std::string_view Action::tag() const { return kActionTags[kind.index()]; }

json::Read<Action> Action::read(const json::Node& node) {
  if (node.kind == json::Kind::Object) {
    // The tag first: a failing tag wins over any failing field.
    std::optional<json::Node> tag;
    for (const json::Member& m : node.members())
      if (m.key == "action") {
        tag = m.value;
        break;
      }
    if (!tag) return err(json::missing_field("action", node.end));
    auto kind = read_tag(*tag);
    if (!kind.ok()) return err(std::move(kind).error());
    return read_kind(*kind, node, std::make_index_sequence<kKinds>{});
  }
  if (node.kind == json::Kind::Array) {
    if (node.empty()) return err(json::missing_field("action", node.end));
    auto kind = read_tag(node.item(0));
    if (!kind.ok()) return err(std::move(kind).error());
    return read_kind(*kind, node.tail(1), std::make_index_sequence<kKinds>{});
  }
  return err(json::invalid_type(node, "internally tagged enum Action"));
}

Result<Action, std::string> Action::deserialize(const json::Value& value) {
  return json::read_value(value, Action::read);
}

Result<void, std::string> Action::validate() const {
  return std::visit([](const auto& a) -> Result<void, std::string> {
    using T = std::decay_t<decltype(a)>;
    if constexpr (std::is_same_v<T, LeftClick> || std::is_same_v<T, RightClick> ||
                  std::is_same_v<T, MiddleClick> || std::is_same_v<T, DoubleClick> ||
                  std::is_same_v<T, TripleClick> || std::is_same_v<T, LeftClickDrag>) {
      return modifiers_of(a.text);
    } else if constexpr (std::is_same_v<T, Scroll>) {
      if (a.scroll_amount < 1 || a.scroll_amount > 50) return err(std::string("scroll_amount is 1 to 50 wheel clicks"));
      return modifiers_of(a.text);
    } else if constexpr (std::is_same_v<T, Type>) {
      constexpr std::size_t kMaxChars = 10000;
      std::size_t chars = 0;
      bool control = false;
      for (std::size_t at = 0; at < a.text.size();) {
        const char32_t c = text::next_code_point(a.text, at);
        ++chars;
        if (text::is_control(c) && c != U'\t' && c != U'\n') control = true;
      }
      if (chars < 1 || chars > kMaxChars) return err(std::string("type needs text, at most 10000 characters"));
      if (control) return err(std::string("type's text has control characters: press keys with key"));
      return {};
    } else if constexpr (std::is_same_v<T, Key>) {
      auto chords = keys::parse_chords(a.text);
      if (!chords.ok()) return err(std::move(chords).error().message);
      if (a.repeat && (*a.repeat < 1 || *a.repeat > 100)) return err(std::string("repeat is 1 to 100"));
      return {};
    } else if constexpr (std::is_same_v<T, HoldKey>) {
      auto chord = keys::parse_chord(a.text);
      if (!chord.ok()) return err(std::move(chord).error().message);
      if (!valid_duration(a.duration))
        return err(std::string("hold_key's duration is seconds, more than 0 and at most 300"));
      return {};
    } else if constexpr (std::is_same_v<T, Wait>) {
      if (!valid_duration(a.duration)) return err(std::string("wait's duration is seconds, more than 0 and at most 300"));
      return {};
    } else if constexpr (std::is_same_v<T, WriteClipboard>) {
      constexpr std::size_t kMaxBytes = 100000;
      if (a.text.size() > kMaxBytes) return err(std::string("write_clipboard copies at most 100000 bytes"));
      return {};
    } else {
      return {};
    }
  }, kind);
}

Action Action::from_grid(std::uint32_t width, std::uint32_t height, double grid) const {
  const double w = width;
  const double h = height;
  auto map = [&](Point p) { return Point{(p.x / grid) * w, (p.y / grid) * h}; };
  Action mapped = *this;
  std::visit([&](auto& a) {
    using T = std::decay_t<decltype(a)>;
    if constexpr (std::is_same_v<T, LeftClick> || std::is_same_v<T, RightClick> ||
                  std::is_same_v<T, MiddleClick> || std::is_same_v<T, DoubleClick> ||
                  std::is_same_v<T, TripleClick> || std::is_same_v<T, Scroll>) {
      if (a.coordinate) a.coordinate = map(*a.coordinate);
    } else if constexpr (std::is_same_v<T, LeftClickDrag>) {
      a.start_coordinate = map(a.start_coordinate);
      a.coordinate = map(a.coordinate);
    } else if constexpr (std::is_same_v<T, MouseMove>) {
      a.coordinate = map(a.coordinate);
    } else if constexpr (std::is_same_v<T, Zoom>) {
      const Point top_left = map({a.region.x0, a.region.y0});
      const Point bottom_right = map({a.region.x1, a.region.y1});
      a.region = {top_left.x, top_left.y, bottom_right.x, bottom_right.y};
    }
  }, mapped.kind);
  return mapped;
}

Touches Action::touches() const {
  return std::visit([](const auto& a) -> Touches {
    using T = std::decay_t<decltype(a)>;
    auto at = [](const std::optional<Point>& p) -> Touch {
      if (p) return Touch::At{p->x, p->y};
      return Touch::AtCursor{};
    };
    if constexpr (std::is_same_v<T, LeftClick> || std::is_same_v<T, RightClick> ||
                  std::is_same_v<T, MiddleClick> || std::is_same_v<T, DoubleClick> ||
                  std::is_same_v<T, TripleClick> || std::is_same_v<T, Scroll>) {
      return {{at(a.coordinate)}, false};
    } else if constexpr (std::is_same_v<T, LeftClickDrag>) {
      return {{Touch::At{a.start_coordinate.x, a.start_coordinate.y}, Touch::At{a.coordinate.x, a.coordinate.y}}, false};
    } else if constexpr (std::is_same_v<T, MouseMove>) {
      return {{Touch::At{a.coordinate.x, a.coordinate.y}}, false};
    } else if constexpr (std::is_same_v<T, LeftMouseDown> || std::is_same_v<T, LeftMouseUp>) {
      return {{Touch::AtCursor{}}, false};
    } else if constexpr (std::is_same_v<T, Type> || std::is_same_v<T, Key> || std::is_same_v<T, HoldKey>) {
      return {{}, true};
    } else {
      return {{}, false};
    }
  }, kind);
}

Result<std::optional<Click>, KeyError> Action::click() const {
  auto press = [](Button button, std::uint32_t count,
                  const std::optional<std::string>& text) -> Result<std::optional<Click>, KeyError> {
    auto modifiers = held(text);
    if (!modifiers.ok()) return err(std::move(modifiers).error());
    return std::optional<Click>(Click{button, count, *modifiers});
  };
  if (const auto* a = as<LeftClick>()) return press(Button::Left, 1, a->text);
  if (const auto* a = as<RightClick>()) return press(Button::Right, 1, a->text);
  if (const auto* a = as<MiddleClick>()) return press(Button::Middle, 1, a->text);
  if (const auto* a = as<DoubleClick>()) return press(Button::Left, 2, a->text);
  if (const auto* a = as<TripleClick>()) return press(Button::Left, 3, a->text);
  return std::optional<Click>();
}

Result<std::vector<Chord>, KeyError> Action::chords() const {
  if (const auto* a = as<Key>()) return keys::parse_chords(a->text);
  if (const auto* a = as<HoldKey>()) {
    auto chord = keys::parse_chord(a->text);
    if (!chord.ok()) return err(std::move(chord).error());
    return std::vector<Chord>{*chord};
  }
  return std::vector<Chord>{};
}
