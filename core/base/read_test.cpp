#include "core/base/read.h"

#include <gtest/gtest.h>

namespace {

// A parsed text that keeps its value for as long as the node looking at it.
struct Parsed {
  json::Value value;
  operator json::Node() const { return json::to_node(value); }
};

Parsed node(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return {v.ok() ? *v : json::Value()};
}

TEST(JsonFound, RendersEachKindOfValue) {
  const std::pair<const char*, const char*> cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"42", "integer `42`"},
      {"-3", "integer `-3`"},
      {"2.5", "floating point `2.5`"},
      {"3.0", "floating point `3.0`"},
      {"1e2", "floating point `100.0`"},
      {"-0", "floating point `-0.0`"},
      {"1e21", "floating point `1000000000000000000000.0`"},
      {"1e-7", "floating point `0.0000001`"},
      {"\"a\\\"b\\\\c\"", "string \"a\\\"b\\\\c\""},
      {"\"tab\\there\\u0000\"", "string \"tab\\there\\0\""},
      {"\"\\u200b'\"", "string \"\\u{200b}'\""},
      {"[1]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(json::found(node(text)), expected) << text;
}

TEST(JsonRead, NumberKinds) {
  struct Case {
    const char* text;
    const char* u32;
    const char* i64;
    const char* f64;
  };
  // "" means the value reads.
  const Case cases[] = {
      {"4294967295", "", "", ""},
      {"4294967296", "invalid value: integer `4294967296`, expected u32", "", ""},
      {"-1", "invalid value: integer `-1`, expected u32", "", ""},
      {"3.0", "invalid type: floating point `3.0`, expected u32",
       "invalid type: floating point `3.0`, expected i64", ""},
      {"18446744073709551615", "invalid value: integer `18446744073709551615`, expected u32",
       "invalid value: integer `18446744073709551615`, expected i64", ""},
      {"\"7\"", "invalid type: string \"7\", expected u32", "invalid type: string \"7\", expected i64",
       "invalid type: string \"7\", expected f64"},
      {"null", "invalid type: null, expected u32", "invalid type: null, expected i64",
       "invalid type: null, expected f64"},
  };
  for (const Case& c : cases) {
    const Parsed parsed = node(c.text);
    const json::Node n = parsed;
    auto u = json::read_u32(n);
    EXPECT_EQ(u.ok() ? "" : u.error().message, c.u32) << c.text;
    auto i = json::read_i64(n);
    EXPECT_EQ(i.ok() ? "" : i.error().message, c.i64) << c.text;
    auto f = json::read_f64(n);
    EXPECT_EQ(f.ok() ? "" : f.error().message, c.f64) << c.text;
  }
  EXPECT_EQ(*json::read_f64(node("12")), 12.0);
}

TEST(JsonRead, UnitEnums) {
  const std::string_view names[] = {"up", "down", "left", "right"};
  const std::pair<const char*, const char*> cases[] = {
      {"\"down\"", ""},
      {"{\"up\":null}", ""},
      {"{\"up\":{}}", ""},
      {"\"UP\"", "unknown variant `UP`, expected one of `up`, `down`, `left`, `right`"},
      {"{}", "invalid value: map, expected map with a single key"},
      {"{\"up\":null,\"down\":null}", "invalid value: map, expected map with a single key"},
      {"{\"up\":1}", "invalid type: integer `1`, expected unit"},
      {"null", "invalid type: null, expected string or map"},
      {"[\"up\"]", "invalid type: sequence, expected string or map"},
  };
  for (const auto& [text, expected] : cases) {
    auto r = json::read_enum(node(text), names, true);
    EXPECT_EQ(r.ok() ? "" : r.error().message, expected) << text;
  }
  EXPECT_FALSE(json::read_enum(node("{\"up\":{}}"), names).ok());
}

struct Point3 {
  double x = 0, y = 0;
  std::optional<std::string> label;
};

json::Read<Point3> read_point(const json::Node& n) {
  static const json::Field fields[] = {{"x"}, {"y"}, {"label", false}};
  Point3 p;
  auto r = json::read_record(n, "struct Point3", fields, [&](std::size_t f, const json::Node& v) -> json::Read<void> {
    if (f == 2) {
      if (v.kind == json::Kind::Null) return {};
      auto s = json::read_string(v);
      if (!s.ok()) return err(std::move(s).error());
      p.label = *s;
      return {};
    }
    auto d = json::read_f64(v);
    if (!d.ok()) return err(std::move(d).error());
    (f == 0 ? p.x : p.y) = *d;
    return {};
  });
  if (!r.ok()) return err(std::move(r).error());
  return p;
}

TEST(JsonRecord, FromAValue) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"y":2,"x":1,"other":[1,{}]})", ""},
      {R"({"x":1})", "missing field `y`"},
      {R"({})", "missing field `x`"},
      {R"({"y":true})", "invalid type: boolean `true`, expected f64"},
      {R"({"x":null,"y":1})", "invalid type: null, expected f64"},
      {R"([1,2])", ""},
      {R"([1,2,null])", ""},
      {R"([1])", "invalid length 1, expected struct Point3 with 3 elements"},
      {R"([1,2,"a",4])", "invalid length 4, expected 3 elements in sequence"},
      {R"("p")", "invalid type: string \"p\", expected struct Point3"},
  };
  for (const auto& [text, expected] : cases) {
    auto r = read_point(node(text));
    EXPECT_EQ(r.ok() ? "" : r.error().message, expected) << text;
  }
}

TEST(JsonRecord, FromATextWithPositions) {
  const std::pair<const char*, const char*> cases[] = {
      {"{\"x\": 1, \"y\": 2}\n", ""},
      {"{\"x\": 1, \"x\": 2, \"y\": 3}", "duplicate field `x` at line 1 column 12"},
      {"{\"x\": 1,\n \"y\": 2} x", "trailing characters at line 2 column 10"},
      {"{\"x\": 1,\n \"z\": 2\n}", "missing field `y` at line 3 column 1"},
      {"{\"x\": \"1\", \"y\": 2}", "invalid type: string \"1\", expected f64 at line 1 column 9"},
      {"{\"x\": [1], \"y\": 2}", "invalid type: sequence, expected f64 at line 1 column 6"},
      {"{\"x\": 1, \"y\": 2", "EOF while parsing a value at line 1 column 15"},
      {"{\"label\": 1, \"label\": 2}", "invalid type: integer `1`, expected a string at line 1 column 11"},
  };
  for (const auto& [text, expected] : cases) {
    auto r = json::read_text(text, read_point);
    EXPECT_EQ(r.ok() ? "" : r.error(), expected) << text;
  }
}

TEST(JsonMembers, LenientAccessTreatsOtherTypesAsAbsent) {
  auto v = *json::parse(R"({"id":7,"big":18446744073709551615,"neg":-3,"f":7.5,"s":"x","b":true,"a":[1],"o":{}})");
  EXPECT_EQ(json::i64_member(v, "id"), 7);
  EXPECT_EQ(json::i64_member(v, "big"), std::nullopt);
  EXPECT_EQ(json::u64_member(v, "big"), 18446744073709551615u);
  EXPECT_EQ(json::u64_member(v, "neg"), std::nullopt);
  EXPECT_EQ(json::i64_member(v, "f"), std::nullopt);
  EXPECT_EQ(json::number_member(v, "neg"), -3.0);
  EXPECT_EQ(*json::string_member(v, "s"), "x");
  EXPECT_EQ(json::string_member(v, "id"), nullptr);
  EXPECT_EQ(json::bool_member(v, "b"), true);
  EXPECT_NE(json::array_member(v, "a"), nullptr);
  EXPECT_NE(json::object_member(v, "o"), nullptr);
  EXPECT_EQ(json::member(json::Value(5), "id"), nullptr);
}

}  // namespace
