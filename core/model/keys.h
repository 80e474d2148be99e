// Key chords as sessions write them: modifier lists (‹cmd+shift›), one chord (‹cmd+shift+t›) and
// chord lists separated by white space (‹cmd+c enter›).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.h"

// Modifier keys, in the order they are named and pressed.
struct Modifiers {
  bool shift = false;
  bool control = false;
  bool option = false;
  bool command = false;
  bool function = false;
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

// A key that has a name; F keys carry their number, 1 to 20.
struct NamedKey {
  enum Kind : std::uint8_t {
    Return, Escape, Tab, Backspace, Delete, Space, Home, End, PageUp, PageDown, Up, Down, Left, Right, F,
  };
  Kind kind = Return;
  std::uint8_t number = 0;  // F only

  friend bool operator==(const NamedKey&, const NamedKey&) = default;
};

// The key of a chord: a named key, one character (case kept), or none (modifiers only).
struct ChordKey {
  enum Kind : std::uint8_t { None, Named, Char };
  Kind kind = None;
  NamedKey named{};  // Named only
  char32_t ch = 0;   // Char only

  static ChordKey none() { return {}; }
  static ChordKey of(NamedKey key) { return {Named, key, 0}; }
  static ChordKey of(char32_t c) { return {Char, {}, c}; }

  friend bool operator==(const ChordKey&, const ChordKey&) = default;
};

struct Chord {
  ChordKey key;
  Modifiers modifiers;
  friend bool operator==(const Chord&, const Chord&) = default;
};

// Why a key text does not read: the complete message.
struct KeyError {
  std::string message;
  const std::string& text() const { return message; }
  friend bool operator==(const KeyError&, const KeyError&) = default;
};

namespace keys {

// Sets the flag a modifier name (ASCII case ignored, matched whole) stands for and answers true;
// answers false and changes nothing for any other name.
bool modifier(std::string_view name, Modifiers& modifiers);

// Modifier names joined by "+", each trimmed: ‹cmd+shift›.
Result<Modifiers, KeyError> parse_modifiers(std::string_view text);

// One chord: modifiers joined to a key by "+", or modifiers alone.
Result<Chord, KeyError> parse_chord(std::string_view text);

// 1 to 16 chords separated by white space, in text order.
Result<std::vector<Chord>, KeyError> parse_chords(std::string_view text);

}  // namespace keys
