#include "core/base/read.h"

#include <limits>

#include "core/base/text.h"

namespace json {

std::string found(const Node& n) {
  switch (n.kind) {
    case Kind::Null: return "null";
    case Kind::Bool: return n.boolean ? "boolean `true`" : "boolean `false`";
    case Kind::Uint: return "integer `" + std::to_string(n.uint) + "`";
    case Kind::Int: return "integer `" + std::to_string(n.sint) + "`";
    case Kind::Float: {
      std::string digits = text::number(n.real);
      if (digits.find('.') == std::string::npos && digits.find('n') == std::string::npos) digits += ".0";
      return "floating point `" + digits + "`";
    }
    case Kind::String: return "string " + text::quote(n.text);
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "null";
}

std::uint32_t type_error_at(const Node& n) {
  return (n.kind == Kind::Array || n.kind == Kind::Object) ? n.begin : n.end;
}

ReadError invalid_type(const Node& n, std::string_view expected) {
  return {"invalid type: " + found(n) + ", expected " + std::string(expected), type_error_at(n)};
}

ReadError invalid_value(const Node& n, std::string_view expected) {
  return {"invalid value: " + found(n) + ", expected " + std::string(expected), type_error_at(n)};
}

ReadError invalid_length(std::size_t n, std::string_view expected, std::uint32_t at) {
  return {"invalid length " + std::to_string(n) + ", expected " + std::string(expected), at};
}

ReadError missing_field(std::string_view key, std::uint32_t at) {
  return {"missing field `" + std::string(key) + "`", at};
}

ReadError duplicate_field(std::string_view key, std::uint32_t at) {
  return {"duplicate field `" + std::string(key) + "`", at};
}

ReadError unknown_variant(std::string_view name, std::span<const std::string_view> names,
                          std::uint32_t at) {
  std::string message = "unknown variant `" + std::string(name) + "`, expected one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) message += ", ";
    message += "`";
    message += names[i];
    message += "`";
  }
  return {std::move(message), at};
}

std::string elements_in_sequence(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " element in sequence" : " elements in sequence");
}

Read<bool> read_bool(const Node& n) {
  if (n.kind != Kind::Bool) return err(invalid_type(n, "a boolean"));
  return n.boolean;
}

Read<std::string> read_string(const Node& n) {
  if (n.kind != Kind::String) return err(invalid_type(n, "a string"));
  return std::string(n.text);
}

namespace {

template <class T>
Read<T> read_unsigned(const Node& n, std::string_view name) {
  if (n.kind == Kind::Uint) {
    if (n.uint > std::numeric_limits<T>::max()) return err(invalid_value(n, name));
    return static_cast<T>(n.uint);
  }
  if (n.kind == Kind::Int) return err(invalid_value(n, name));
  return err(invalid_type(n, name));
}

}  // namespace

Read<std::uint16_t> read_u16(const Node& n) { return read_unsigned<std::uint16_t>(n, "u16"); }
Read<std::uint32_t> read_u32(const Node& n) { return read_unsigned<std::uint32_t>(n, "u32"); }
Read<std::uint64_t> read_u64(const Node& n) { return read_unsigned<std::uint64_t>(n, "u64"); }

Read<std::int64_t> read_i64(const Node& n) {
  if (n.kind == Kind::Int) return n.sint;
  if (n.kind == Kind::Uint) {
    if (n.uint > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return err(invalid_value(n, "i64"));
    return static_cast<std::int64_t>(n.uint);
  }
  return err(invalid_type(n, "i64"));
}

Read<double> read_f64(const Node& n) {
  switch (n.kind) {
    case Kind::Uint: return static_cast<double>(n.uint);
    case Kind::Int: return static_cast<double>(n.sint);
    case Kind::Float: return n.real;
    default: return err(invalid_type(n, "f64"));
  }
}

Read<std::size_t> read_enum(const Node& n, std::span<const std::string_view> names,
                            bool empty_map_is_unit) {
  auto by_name = [&](std::string_view name, std::uint32_t at) -> Read<std::size_t> {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return i;
    return err(unknown_variant(name, names, at));
  };
  if (n.kind == Kind::String) return by_name(n.text, n.end);
  if (n.kind == Kind::Object) {
    if (n.size() != 1) return err(ReadError{"invalid value: map, expected map with a single key", n.end});
    const Member only = *n.members().begin();
    auto index = by_name(only.key, only.key_end);
    if (!index.ok()) return index;
    const Node& unit = only.value;
    bool is_unit = unit.kind == Kind::Null || (empty_map_is_unit && unit.kind == Kind::Object && unit.empty());
    if (!is_unit) return err(invalid_type(unit, "unit"));
    return index;
  }
  return err(invalid_type(n, "string or map"));
}

Read<void> read_record(const Node& n, std::string_view name, std::span<const Field> fields,
                       const FieldReader& on_field) {
  if (n.kind == Kind::Object) {
    std::vector<bool> seen(fields.size(), false);
    // A member that is no field is passed over as it stands: nothing of it is read.
    for (const Member& m : n.members()) {
      std::size_t f = 0;
      while (f < fields.size() && fields[f].key != m.key) ++f;
      if (f == fields.size()) continue;
      if (seen[f]) return err(duplicate_field(fields[f].key, m.key_end));
      seen[f] = true;
      VELK_TRY(on_field(f, m.value));
    }
    for (std::size_t f = 0; f < fields.size(); ++f)
      if (fields[f].required && !seen[f]) return err(missing_field(fields[f].key, n.end));
    return {};
  }
  if (n.kind == Kind::Array) {
    for (std::size_t f = 0; f < fields.size(); ++f) {
      if (f < n.size()) {
        VELK_TRY(on_field(f, n.item(f)));
      } else if (fields[f].required) {
        std::string shape = std::string(name) + " with " + std::to_string(fields.size()) +
                            (fields.size() == 1 ? " element" : " elements");
        return err(invalid_length(f, shape, n.end));
      }
    }
    if (n.size() > fields.size())
      return err(invalid_length(n.size(), elements_in_sequence(fields.size()), n.end));
    return {};
  }
  return err(invalid_type(n, name));
}

std::string describe(const ReadError& e, std::string_view text) {
  if (e.at == kNoOffset) return e.message;
  Position p = position(text, e.at);
  return e.message + " at line " + std::to_string(p.line) + " column " + std::to_string(p.column);
}

const Value* member(const Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto& members = object.get_ref<const Value::object_t&>();
  auto it = members.find(key);
  return it == members.end() ? nullptr : &it->second;
}

const std::string* string_member(const Value& object, std::string_view key) {
  const Value* v = member(object, key);
  return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

std::optional<bool> bool_member(const Value& object, std::string_view key) {
  const Value* v = member(object, key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}

std::optional<std::int64_t> as_i64(const Value& v) {
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::uint64_t> as_u64(const Value& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if (i >= 0) return static_cast<std::uint64_t>(i);
  }
  return std::nullopt;
}

std::optional<double> as_number(const Value& v) {
  if (v.is_number_unsigned()) return static_cast<double>(v.get<std::uint64_t>());
  if (v.is_number_integer()) return static_cast<double>(v.get<std::int64_t>());
  if (v.is_number_float()) return v.get<double>();
  return std::nullopt;
}

std::optional<std::int64_t> i64_member(const Value& object, std::string_view key) {
  const Value* v = member(object, key);
  return v ? as_i64(*v) : std::nullopt;
}

std::optional<std::uint64_t> u64_member(const Value& object, std::string_view key) {
  const Value* v = member(object, key);
  return v ? as_u64(*v) : std::nullopt;
}

std::optional<double> number_member(const Value& object, std::string_view key) {
  const Value* v = member(object, key);
  return v ? as_number(*v) : std::nullopt;
}

const Value::array_t* array_member(const Value& object, std::string_view key) {
  const Value* v = member(object, key);
  return v && v->is_array() ? &v->get_ref<const Value::array_t&>() : nullptr;
}

const Value* object_member(const Value& object, std::string_view key) {
  const Value* v = member(object, key);
  return v && v->is_object() ? v : nullptr;
}

}  // namespace json
