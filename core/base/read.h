// Typed reading of JSON records with exact failure texts:
//   "invalid type: {found}, expected {what}", "invalid value: {found}, expected {what}",
//   "invalid length {n}, expected {what}", "missing field `{key}`", "duplicate field `{key}`",
//   "unknown variant `{name}`, expected one of {list}".
// Readers work on a Node: from a text (members in text order, repeated keys kept, positions) or
// from a dynamic value (members in key order, no positions). Reading from a text adds
// " at line {line} column {column}" to the message.
//
// Also here: lenient member access on dynamic values, for shell messages and bridge replies,
// where a member of another type counts as absent.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/base/json.h"
#include "core/base/result.h"

namespace json {

struct ReadError {
  std::string message;
  std::uint32_t at = kNoOffset;  // where the reader stopped, for messages from a text
};

template <class T>
using Read = Result<T, ReadError>;

// {found}: null, boolean `true`, integer `42`, floating point `2.5` / `3.0`, string "a\"b",
// sequence, map.
std::string found(const Node& n);

ReadError invalid_type(const Node& n, std::string_view expected);
ReadError invalid_value(const Node& n, std::string_view expected);
ReadError invalid_length(std::size_t n, std::string_view expected, std::uint32_t at);
ReadError missing_field(std::string_view key, std::uint32_t at);
ReadError duplicate_field(std::string_view key, std::uint32_t at);
// {list}: every name between backticks, joined by ", ".
ReadError unknown_variant(std::string_view name, std::span<const std::string_view> names,
                          std::uint32_t at);
// Where a failure about this whole value is reported: before a container, after a scalar.
std::uint32_t type_error_at(const Node& n);

// "{n} elements in sequence" / "1 element in sequence".
std::string elements_in_sequence(std::size_t n);

Read<bool> read_bool(const Node& n);               // expected "a boolean"
Read<std::string> read_string(const Node& n);      // expected "a string"
Read<std::uint16_t> read_u16(const Node& n);       // integers only; out of range: invalid value
Read<std::uint32_t> read_u32(const Node& n);
Read<std::uint64_t> read_u64(const Node& n);
Read<std::int64_t> read_i64(const Node& n);
Read<double> read_f64(const Node& n);              // any number

// A sequence whose elements are read by `element` (const Node& -> Read<T>); expected "a sequence".
template <class F>
auto read_seq(const Node& n, F&& element)
    -> Read<std::vector<typename std::invoke_result_t<F, const Node&>::value_type>>;

// A unit enumeration: a string naming it, or an object whose only member is the name holding
// null (or, with `empty_map_is_unit`, an empty object). Returns the index into `names`.
// Other strings: unknown variant; an object with no or several members: "invalid value: map,
// expected map with a single key"; other values: "invalid type: {found}, expected string or map".
Read<std::size_t> read_enum(const Node& n, std::span<const std::string_view> names,
                            bool empty_map_is_unit = false);

// One field of a record, in declaration order.
struct Field {
  std::string_view key;
  bool required = true;
};

// Reads a record given as an object (members matched by exact key, others skipped, a field given
// twice refused, then missing required fields in declaration order) or as an array of its fields'
// values in declaration order (a required field without element: "invalid length {position},
// expected {name} with {count} elements"; extra elements: "invalid length {count}, expected
// {fields} elements in sequence"). `name` is the record's text, e.g. "struct Crop". Calls
// `on_field(index, value)` for each field present; the caller keeps what it reads and applies
// defaults for optional fields that were not present (or were null, if it so decides).
using FieldReader = std::function<Read<void>(std::size_t, const Node&)>;
Read<void> read_record(const Node& n, std::string_view name, std::span<const Field> fields,
                       const FieldReader& on_field);

// Stores what a reader read into `into`, or passes its failure on: the usual body of a field
// reader.
template <class T, class U>
Read<void> keep(Read<T> read, U& into) {
  if (!read.ok()) return err(std::move(read).error());
  into = std::move(read).value();
  return {};
}

// Failure text with its position: " at line L column C" when the node came from `text`.
std::string describe(const ReadError& e, std::string_view text);

// Reads one whole text with `reader` (const Node& -> Read<T>): parse failures and reading
// failures both come back as the message with its position.
template <class F>
auto read_text(std::string_view text, F&& reader)
    -> Result<typename std::invoke_result_t<F, const Node&>::value_type, std::string>;

// Reads a dynamic value with `reader`; messages have no position.
template <class F>
auto read_value(const Value& value, F&& reader)
    -> Result<typename std::invoke_result_t<F, const Node&>::value_type, std::string>;

// Lenient member access on dynamic values: a missing member, a member of another type, or a
// receiver that is not an object all give "absent".
const Value* member(const Value& object, std::string_view key);
const std::string* string_member(const Value& object, std::string_view key);
std::optional<bool> bool_member(const Value& object, std::string_view key);
std::optional<std::int64_t> i64_member(const Value& object, std::string_view key);    // integer fitting i64
std::optional<std::uint64_t> u64_member(const Value& object, std::string_view key);   // integer >= 0
std::optional<double> number_member(const Value& object, std::string_view key);       // any number
const Value::array_t* array_member(const Value& object, std::string_view key);
const Value* object_member(const Value& object, std::string_view key);

// Reading of a dynamic number as a given kind, for callers that hold the value itself.
std::optional<std::int64_t> as_i64(const Value& v);
std::optional<std::uint64_t> as_u64(const Value& v);
std::optional<double> as_number(const Value& v);

// ---- templates ----

template <class F>
auto read_seq(const Node& n, F&& element)
    -> Read<std::vector<typename std::invoke_result_t<F, const Node&>::value_type>> {
  using T = typename std::invoke_result_t<F, const Node&>::value_type;
  if (n.kind != Kind::Array) return err(invalid_type(n, "a sequence"));
  std::vector<T> out;
  out.reserve(n.size());
  for (std::size_t i = 0; i < n.size(); ++i) {
    auto r = element(n.item(i));
    if (!r.ok()) return err(std::move(r).error());
    out.push_back(std::move(r).value());
  }
  return out;
}

template <class F>
auto read_text(std::string_view text, F&& reader)
    -> Result<typename std::invoke_result_t<F, const Node&>::value_type, std::string> {
  auto tree = parse_tree(text);
  if (!tree.ok()) {
    auto p = position(text, tree.error().offset);
    return err(tree.error().message + " at line " + std::to_string(p.line) + " column " +
               std::to_string(p.column));
  }
  auto r = reader(tree->root());
  if (!r.ok()) return err(describe(r.error(), text));
  return std::move(r).value();
}

template <class F>
auto read_value(const Value& value, F&& reader)
    -> Result<typename std::invoke_result_t<F, const Node&>::value_type, std::string> {
  auto r = reader(to_node(value));
  if (!r.ok()) return err(std::move(r).error().message);
  return std::move(r).value();
}

}  // namespace json
