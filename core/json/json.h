// JSON values for everything that crosses the helper's edges: shell lines, bridge requests and
// replies, events and stored records. Outside text is parsed only through these functions.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/result.h"

namespace json {

// The dynamic value: objects keep one member per key, sorted by key in byte order.
using Value = nlohmann::json;
// A value whose object members keep the order they were added in (records written in their
// declared member order).
using Ordered = nlohmann::ordered_json;

// Deepest nesting of arrays and objects accepted from outside text.
inline constexpr std::size_t kMaxDepth = 128;

// Why a text did not parse. `offset` is the byte count where the reader stopped.
struct ParseError {
  std::string message;
  std::size_t offset = 0;
};

// Parses one JSON text (surrounding JSON white space allowed) into a dynamic value.
// Refuses a byte-order mark, invalid UTF-8, nesting deeper than kMaxDepth, numbers that
// overflow a double and trailing characters. A later repeated key replaces the earlier value.
// Integers without fraction or exponent are u64 when they fit, i64 when negative and fit, else
// double; "-0" is the double -0.0.
Result<Value, ParseError> parse(std::string_view text);

// Compact text with sorted keys. Never throws: invalid UTF-8 in strings is replaced by U+FFFD,
// non-finite numbers are written as null.
std::string write(const Value& value);
// The same for a value that keeps its members in insertion order: a stored record. None when the
// text could not be made (memory ran out), so that no caller stores or reports a record it lost.
std::optional<std::string> write(const Ordered& value);

// A parsed value that keeps what typed reading reports on: members in text order, repeated
// keys, and byte offsets into the text (kNoOffset for values built from a dynamic value).
enum class Kind : std::uint8_t { Null, Bool, Uint, Int, Float, String, Array, Object };

inline constexpr std::uint32_t kNoOffset = std::numeric_limits<std::uint32_t>::max();

struct Node {
  Kind kind = Kind::Null;
  bool boolean = false;
  std::uint64_t uint = 0;
  std::int64_t sint = 0;
  double real = 0;
  std::string text;                  // String
  std::vector<Node> items;           // Array elements; Object member values
  std::vector<std::string> keys;     // Object member keys, parallel to items
  std::vector<std::uint32_t> key_ends;  // offset just after each member's key
  std::uint32_t begin = kNoOffset;   // offset just before the value
  std::uint32_t end = kNoOffset;     // offset just after the value

  bool is_number() const { return kind == Kind::Uint || kind == Kind::Int || kind == Kind::Float; }
};

// Parses a text into a Node tree with positions, under the same rules as parse().
Result<Node, ParseError> parse_tree(std::string_view text);
// The tree of a dynamic value: members in ascending key order, no positions.
Node to_node(const Value& value);
// The dynamic value of a tree (a later repeated key wins).
Value to_value(const Node& node);

// "line L column C" of a byte offset, counted as the reader does: lines from 1, the column is the
// number of bytes since the last line feed.
struct Position {
  std::size_t line = 1;
  std::size_t column = 0;
};
Position position(std::string_view text, std::size_t offset);

}  // namespace json
