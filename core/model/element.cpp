#include "core/model/element.h"

#include <algorithm>
#include <cmath>

#include "core/base/text.h"

namespace {

// An array of exactly four numbers, read from the first.
json::Read<Rect> read_four(const json::Node& n) {
  if (n.kind != json::Kind::Array) return err(json::invalid_type(n, "an array of length 4"));
  double v[4] = {};
  for (std::size_t i = 0; i < n.size() && i < 4; ++i) {
    auto d = json::read_f64(n.item(i));
    if (!d.ok()) return err(std::move(d).error());
    v[i] = *d;
  }
  if (n.size() < 4) return err(json::invalid_length(n.size(), "an array of length 4", n.end));
  if (n.size() > 4) return err(json::invalid_length(n.size(), "4 elements in sequence", n.end));
  return Rect{v[0], v[1], v[2], v[3]};
}

std::vector<char32_t> code_points(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  for (std::size_t at = 0; at < s.size();) out.push_back(text::next_code_point(s, at));
  return out;
}

// Whether the Levenshtein distance of a and b is at most `limit`. One row of counters over b,
// computed only within `limit` of the diagonal: no path outside that band can stay within the
// limit, so long titles cost length x (2 limit + 1), not length squared.
bool within_edits(const std::vector<char32_t>& a, const std::vector<char32_t>& b, std::size_t limit) {
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  if ((n > m ? n - m : m - n) > limit) return false;
  const std::size_t over = limit + 1;  // any count above the limit
  std::vector<std::size_t> row(m + 1);
  for (std::size_t j = 0; j <= m; ++j) row[j] = std::min(j, over);
  for (std::size_t i = 1; i <= n; ++i) {
    const std::size_t lo = i > limit ? i - limit : 1;
    const std::size_t hi = std::min(m, i + limit);
    std::size_t diagonal = row[lo - 1];
    row[lo - 1] = lo == 1 ? std::min(i, over) : over;  // left of the band
    for (std::size_t j = lo; j <= hi; ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1), over});
      diagonal = above;
    }
  }
  return row[m] <= limit;
}

// Whether two titles are close enough: the normalised titles differ by at most a fifth of the
// longer one's characters, and at most three edits.
bool titles_match(const std::vector<char32_t>& a, std::string_view candidate_title) {
  const std::string normal = element::normal(candidate_title);
  if (a.empty()) return normal.empty();
  if (normal.empty()) return false;
  const std::vector<char32_t> b = code_points(normal);
  const std::size_t longer = std::max(a.size(), b.size());
  return within_edits(a, b, std::min<std::size_t>(longer / 5, 3));
}

std::optional<std::uint64_t> read_hex64(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    unsigned digit;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    else return std::nullopt;
    if (value >> 60) return std::nullopt;  // another digit would pass 2^64
    value = value << 4 | digit;
  }
  return value;
}

}  // namespace

json::Read<Element> Element::read(const json::Node& node) {
  static constexpr json::Field kFields[] = {
      {"identifier", false}, {"role", true},  {"subrole", false}, {"title", false}, {"path", false},
      {"window", false},     {"index", false}, {"frame", true},   {"secret", false},
  };
  Element e;
  VELK_TRY(json::read_record(node, "struct Element", kFields, [&](std::size_t f, const json::Node& v) -> json::Read<void> {
    switch (f) {
      case 0:
        if (v.kind == json::Kind::Null) return {};
        return json::keep(json::read_string(v), e.identifier);
      case 1: return json::keep(json::read_string(v), e.role);
      case 2:
        if (v.kind == json::Kind::Null) return {};
        return json::keep(json::read_string(v), e.subrole);
      case 3: return json::keep(json::read_string(v), e.title);
      case 4: return json::keep(json::read_seq(v, json::read_string), e.path);
      case 5: return json::keep(json::read_string(v), e.window);
      case 6: return json::keep(json::read_u32(v), e.index);
      case 7: return json::keep(read_four(v), e.frame);
      default: return json::keep(json::read_bool(v), e.secret);
    }
  }));
  return e;
}

Result<Element, std::string> Element::deserialize(const json::Value& value) {
  return json::read_value(value, Element::read);
}

json::Value Element::serialize() const {
  json::Value out = json::Value::object();
  if (identifier) out["identifier"] = *identifier;
  out["role"] = role;
  if (subrole) out["subrole"] = *subrole;
  out["title"] = title;
  out["path"] = path;
  out["window"] = window;
  out["index"] = index;
  out["frame"] = json::Value::array({frame.x, frame.y, frame.width, frame.height});
  out["secret"] = secret;
  return out;
}

Point Element::point(Point fraction) const {
  const double fx = std::clamp(fraction.x, 0.0, 1.0);
  const double fy = std::clamp(fraction.y, 0.0, 1.0);
  return {std::fma(fx, frame.width, frame.x), std::fma(fy, frame.height, frame.y)};
}

Point Element::fraction(Point at) const {
  const double fx = frame.width > 0 ? std::clamp((at.x - frame.x) / frame.width, 0.0, 1.0) : 0.5;
  const double fy = frame.height > 0 ? std::clamp((at.y - frame.y) / frame.height, 0.0, 1.0) : 0.5;
  return {fx, fy};
}

namespace element {

std::string normal(std::string_view title) {
  std::string s = text::unicode_lower(text::trim(title));
  for (;;) {
    if (s.ends_with(':')) s.pop_back();
    else if (s.ends_with("\u2026")) s.resize(s.size() - 3);
    else break;
  }
  while (s.ends_with("...")) s.resize(s.size() - 3);
  std::string out;
  for (std::string_view piece : text::split_white_space(s)) {
    if (!out.empty()) out += ' ';
    out += piece;
  }
  return out;
}

std::optional<unsigned> hash_distance(std::string_view a, std::string_view b) {
  auto x = read_hex64(a);
  if (!x) return std::nullopt;
  auto y = read_hex64(b);
  if (!y) return std::nullopt;
  return static_cast<unsigned>(__builtin_popcountll(*x ^ *y));
}

FindOutcome find(const Element& target, std::span<const Element> candidates, double tolerance) {
  const bool by_identifier = target.identifier && !target.identifier->empty();
  const std::vector<char32_t> title = by_identifier ? std::vector<char32_t>{} : code_points(normal(target.title));
  auto same = [&](const Element& c) {
    if (c.role != target.role) return false;
    if (by_identifier) return c.identifier == target.identifier;
    return c.subrole == target.subrole && c.path == target.path && titles_match(title, c.title);
  };

  std::vector<const Element*> kept;
  for (const Element& c : candidates)
    if (same(c)) kept.push_back(&c);

  // While two or more remain: keeps those that pass, if any pass (or, with `exactly_one`, if
  // exactly one does); otherwise the list stays as it was.
  auto narrow = [&](auto keep, bool exactly_one) {
    if (kept.size() < 2) return;
    std::vector<const Element*> passing;
    for (const Element* c : kept)
      if (keep(*c)) passing.push_back(c);
    if (exactly_one ? passing.size() == 1 : !passing.empty()) kept = std::move(passing);
  };
  narrow([&](const Element& c) { return c.index == target.index; }, false);
  narrow([&](const Element& c) { return c.window == target.window; }, false);
  narrow([&](const Element& c) {
    return std::hypot(c.frame.x - target.frame.x, c.frame.y - target.frame.y) <= tolerance;
  }, true);

  if (kept.empty()) return {FindOutcome::None{}};
  if (kept.size() == 1) return {FindOutcome::One{*kept.front()}};
  return {FindOutcome::Many{kept.size()}};
}

}  // namespace element
