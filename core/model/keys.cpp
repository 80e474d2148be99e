#include "core/model/keys.h"

#include <array>
#include <optional>
#include <utility>

#include "core/base/text.h"

namespace keys {

namespace {

// Splits at every "+", keeping empty pieces.
std::vector<std::string_view> split_plus(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    std::size_t plus = text.find('+', start);
    if (plus == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, plus - start));
    start = plus + 1;
  }
}

// The number of an F key after its "f": an optional "+", then decimal digits of a value up to 255.
std::optional<unsigned> f_number(std::string_view digits) {
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > 255) return std::nullopt;
  }
  return value;
}

std::optional<ChordKey> named_key(std::string_view key) {
  static constexpr std::pair<std::string_view, NamedKey::Kind> kNamed[] = {
      {"enter", NamedKey::Return},     {"return", NamedKey::Return},   {"kp_enter", NamedKey::Return},
      {"esc", NamedKey::Escape},       {"escape", NamedKey::Escape},   {"tab", NamedKey::Tab},
      {"backspace", NamedKey::Backspace}, {"del", NamedKey::Delete},   {"delete", NamedKey::Delete},
      {"space", NamedKey::Space},      {"home", NamedKey::Home},       {"end", NamedKey::End},
      {"prior", NamedKey::PageUp},     {"pageup", NamedKey::PageUp},   {"page_up", NamedKey::PageUp},
      {"next", NamedKey::PageDown},    {"pagedown", NamedKey::PageDown}, {"page_down", NamedKey::PageDown},
      {"up", NamedKey::Up},            {"down", NamedKey::Down},       {"left", NamedKey::Left},
      {"right", NamedKey::Right},
  };
  static constexpr std::pair<std::string_view, char32_t> kPunctuation[] = {
      {"plus", U'+'},      {"minus", U'-'},        {"equal", U'='},        {"comma", U','},
      {"period", U'.'},    {"slash", U'/'},        {"backslash", U'\\'},   {"semicolon", U';'},
      {"apostrophe", U'\''}, {"grave", U'`'},      {"bracketleft", U'['},  {"bracketright", U']'},
  };
  const std::string lower = text::ascii_lower(key);
  for (const auto& [name, kind] : kNamed)
    if (lower == name) return ChordKey::of(NamedKey{kind, 0});
  for (const auto& [name, c] : kPunctuation)
    if (lower == name) return ChordKey::of(c);
  if (lower.size() >= 2 && lower.front() == 'f') {
    auto n = f_number(std::string_view(lower).substr(1));
    if (n && *n >= 1 && *n <= 20) return ChordKey::of(NamedKey{NamedKey::F, static_cast<std::uint8_t>(*n)});
  }
  return std::nullopt;
}

// The single scalar value of a valid one-character text.
std::optional<char32_t> single_char(std::string_view key) {
  if (key.empty() || !text::is_valid_utf8(key)) return std::nullopt;
  std::size_t at = 0;
  char32_t c = text::next_code_point(key, at);
  if (at != key.size()) return std::nullopt;
  return c;
}

}  // namespace

bool modifier(std::string_view name, Modifiers& modifiers) {
  static constexpr std::pair<std::string_view, bool Modifiers::*> kNames[] = {
      {"shift", &Modifiers::shift},     {"ctrl", &Modifiers::control},   {"control", &Modifiers::control},
      {"alt", &Modifiers::option},      {"opt", &Modifiers::option},     {"option", &Modifiers::option},
      {"cmd", &Modifiers::command},     {"command", &Modifiers::command}, {"meta", &Modifiers::command},
      {"super", &Modifiers::command},   {"win", &Modifiers::command},    {"fn", &Modifiers::function},
  };
  if (name.empty() || name.size() > 7) return false;
  const std::string lower = text::ascii_lower(name);
  for (const auto& [n, flag] : kNames) {
    if (lower == n) {
      modifiers.*flag = true;
      return true;
    }
  }
  return false;
}

Result<Modifiers, KeyError> parse_modifiers(std::string_view text) {
  Modifiers modifiers;
  for (std::string_view piece : split_plus(text))
    if (!modifier(text::trim(piece), modifiers))
      return err(KeyError{text::quote(piece) + " is not a modifier (shift, ctrl, alt, super)"});
  return modifiers;
}

Result<Chord, KeyError> parse_chord(std::string_view text) {
  const std::string_view chord = text::trim(text);
  if (chord.empty()) return err(KeyError{"no key given"});

  std::string_view modifier_part;
  std::string_view key_part;
  if (chord == "+") {
    key_part = chord;
  } else if (chord.ends_with("++")) {
    modifier_part = chord.substr(0, chord.size() - 2);
    key_part = chord.substr(chord.size() - 1);
  } else if (std::size_t plus = chord.rfind('+'); plus != std::string_view::npos) {
    modifier_part = chord.substr(0, plus);
    key_part = chord.substr(plus + 1);
  } else {
    key_part = chord;
  }

  Chord result;
  if (!modifier_part.empty()) {
    for (std::string_view piece : split_plus(modifier_part))
      if (!modifier(text::trim(piece), result.modifiers))
        return err(KeyError{"unknown modifier " + text::quote(piece) + " in " + text::quote(chord)});
  }

  const std::string_view key = text::trim(key_part);
  if (modifier(key, result.modifiers)) return result;  // modifiers only
  if (key.empty()) return err(KeyError{"unknown key " + text::quote(key)});
  if (auto c = single_char(key)) {
    if (text::is_control(*c) || text::is_white_space(*c)) return err(KeyError{text::quote(key) + " is not a key"});
    result.key = ChordKey::of(*c);
    return result;
  }
  auto named = named_key(key);
  if (!named) return err(KeyError{"unknown key " + text::quote(key)});
  result.key = *named;
  return result;
}

Result<std::vector<Chord>, KeyError> parse_chords(std::string_view text) {
  constexpr std::size_t kMaxChords = 16;
  std::vector<Chord> chords;
  for (std::string_view piece : text::split_white_space(text)) {
    auto chord = parse_chord(piece);
    if (!chord.ok()) return err(std::move(chord).error());
    chords.push_back(*chord);
  }
  if (chords.empty()) return err(KeyError{"no key given"});
  if (chords.size() > kMaxChords) return err(KeyError{"at most 16 chords at once"});
  return chords;
}

}  // namespace keys
