#include "core/base/json.h"
#include "core/base/testing/failing_alloc.h"
#include "core/base/testing/vectors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(JsonParse, NumberKinds) {
  struct Case {
    const char* text;
    json::Value::value_t type;
  };
  const Case cases[] = {
      {"7", json::Value::value_t::number_unsigned},
      {"-3", json::Value::value_t::number_integer},
      {"-0", json::Value::value_t::number_float},
      {"3.0", json::Value::value_t::number_float},
      {"1e2", json::Value::value_t::number_float},
      {"18446744073709551615", json::Value::value_t::number_unsigned},
      {"18446744073709551616", json::Value::value_t::number_float},
      {"-9223372036854775808", json::Value::value_t::number_integer},
      {"-9223372036854775809", json::Value::value_t::number_float},
  };
  for (const Case& c : cases) {
    auto v = json::parse(c.text);
    ASSERT_TRUE(v.ok()) << c.text;
    EXPECT_EQ(v->type(), c.type) << c.text;
  }
  auto negative_zero = json::parse("[-0, 0]");
  ASSERT_TRUE(negative_zero.ok());
  EXPECT_TRUE(std::signbit((*negative_zero)[0].get<double>()));
  EXPECT_TRUE((*negative_zero)[1].is_number_unsigned());
  EXPECT_FALSE(json::parse("1e400").ok());
  EXPECT_FALSE(json::parse("-1e400").ok());
}

TEST(JsonParse, RefusesWhatOutsideTextMayNotCarry) {
  const std::pair<std::string, const char*> cases[] = {
      {"\xEF\xBB\xBF{}", "expected value"},
      {"{} x", "trailing characters"},
      {"[1,2] [", "trailing characters"},
      {"", "EOF while parsing a value"},
      {"\"\xC3\x28\"", nullptr},
      {std::string(129, '[') + std::string(129, ']'), "recursion limit exceeded"},
  };
  for (const auto& [text, message] : cases) {
    auto v = json::parse(text);
    ASSERT_FALSE(v.ok()) << text;
    if (message) {
      EXPECT_EQ(v.error().message, message) << text;
    }
  }
  EXPECT_TRUE(json::parse(std::string(128, '[') + std::string(128, ']')).ok());
}

TEST(JsonParse, MessagesCarryNoLibraryCode) {
  // Every kind of library error: overflow (an out-of-range error), syntax, bad UTF-8, control
  // characters, a bad escape. The message is ours alone: no "[json.exception...]" code and no
  // "parse error at line 1, column 2:" place of the library's own.
  const std::pair<std::string, const char*> cases[] = {
      {"[1e999]", "number out of range"},
      {"1e999", "number out of range"},
      {"{\"a\":[-1e400]}", "number out of range"},
      {"{\"a\" 1}", nullptr},
      {"\"a\xFF\"", nullptr},
      {"[\"a\"\x01]", nullptr},
      {"\"\x01\"", nullptr},
      {"[\"\\x\"]", nullptr},
      {"[tru]", nullptr},
  };
  for (const auto& [text, message] : cases) {
    auto value = json::parse(text);
    auto tree = json::parse_tree(text);
    ASSERT_FALSE(value.ok()) << text;
    ASSERT_FALSE(tree.ok()) << text;
    for (const json::ParseError& error : {value.error(), tree.error()}) {
      EXPECT_EQ(error.message.find("json.exception"), std::string::npos) << text << ": " << error.message;
      EXPECT_EQ(error.message.find("parse error"), std::string::npos) << text << ": " << error.message;
      EXPECT_FALSE(error.message.empty()) << text;
      if (message) {
        EXPECT_EQ(error.message, message) << text;
      }
    }
  }
}

TEST(JsonParse, OneMebibyteOfOpenBracketsIsRefusedCleanly) {
  std::string deep(1 << 20, '[');
  auto v = json::parse(deep);
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.error().message, "recursion limit exceeded");
  EXPECT_FALSE(json::parse_tree(deep).ok());
  std::string objects;
  for (int i = 0; i < 200000; ++i) objects += "{\"a\":";
  EXPECT_FALSE(json::parse(objects).ok());
}

TEST(JsonParse, TrailingPositionIsTheFirstExtraCharacter) {
  auto v = json::parse("{\"a\":1}\n  x");
  ASSERT_FALSE(v.ok());
  EXPECT_EQ(v.error().message, "trailing characters");
  auto p = json::position("{\"a\":1}\n  x", v.error().offset);
  EXPECT_EQ(p.line, 2u);
  EXPECT_EQ(p.column, 3u);
}

TEST(JsonParse, TrailingPositionAfterANumberAtTheTopLevel) {
  // A digit right after a zero is the first extra character, not part of the number.
  const std::pair<std::string, std::size_t> cases[] = {
      {"02", 2}, {"00", 2}, {"-01", 3}, {"0 2", 3}, {"02 ", 2}, {"1x", 2}, {"10 0", 4},
      {"1.0 0", 5}, {"1e-0 0", 6}, {"[1]x", 4},
  };
  for (const auto& [text, column] : cases) {
    for (bool tree : {false, true}) {
      auto offset = tree ? json::parse_tree(text).error().offset : json::parse(text).error().offset;
      EXPECT_EQ(json::parse(text).error().message, "trailing characters") << text;
      EXPECT_EQ(offset, column) << text << (tree ? " (tree)" : "");
    }
  }
  for (const char* text : {"0", "-0", "10", "100", "1.00", "1e00", "1e-00", "-0.0"}) {
    auto tree = json::parse_tree(text);
    ASSERT_TRUE(tree.ok()) << text;
    EXPECT_EQ(tree->root().end, std::string_view(text).size()) << text;
  }
}

TEST(JsonParse, LastDuplicateWinsInADynamicValue) {
  auto v = json::parse(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(json::write(*v), R"({"a":3,"b":2})");
}

TEST(JsonWrite, CompactSortedAndSafe) {
  auto v = json::parse(R"({"z": [1, 2.5, 96.0, -0], "B": null, "a": {"y": true, "x": "é"}})");
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(json::write(*v), R"({"B":null,"a":{"x":"é","y":true},"z":[1,2.5,96.0,-0.0]})");

  json::Value odd = json::Value::object();
  odd["nan"] = std::nan("");
  odd["inf"] = INFINITY;
  odd["bad"] = std::string("a\xFF" "b");
  EXPECT_EQ(json::write(odd), "{\"bad\":\"a\xEF\xBF\xBD" "b\",\"inf\":null,\"nan\":null}");

  json::Ordered record;
  record["keys"] = json::Ordered::array({36});
  record["buttons"] = json::Ordered::array({"left"});
  EXPECT_EQ(json::write(record), R"({"keys":[36],"buttons":["left"]})");
}

TEST(JsonWrite, OrderedRecordThatCannotBeWrittenIsNoText) {
  // A stored record written as "null" would read back as nothing and replace what was stored.
  json::Ordered record = json::Ordered::object();
  record["skill"] = std::string(10000, 's');
  std::optional<std::string> text;
  {
    testing_alloc::FailLargeAllocations out_of_memory(8000);
    text = json::write(record);
  }
  EXPECT_EQ(text, std::nullopt);
  EXPECT_EQ(json::write(record), R"({"skill":")" + std::string(10000, 's') + R"("})");
}

TEST(JsonTree, KeepsOrderDuplicatesAndPositions) {
  const std::string text = "{\"b\": 1,\n \"a\": [true, \"x\"], \"b\": null}";
  auto tree = json::parse_tree(text);
  ASSERT_TRUE(tree.ok());
  std::vector<json::Member> members(tree->root().members().begin(), tree->root().members().end());
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].key, "b");
  EXPECT_EQ(members[1].key, "a");
  EXPECT_EQ(members[2].key, "b");
  EXPECT_EQ(members[1].value.item(1).text, "x");
  auto key_a = json::position(text, members[1].key_end);
  EXPECT_EQ(key_a.line, 2u);
  EXPECT_EQ(key_a.column, 4u);
  EXPECT_EQ(json::write(json::to_value(tree->root())), R"({"a":[true,"x"],"b":null})");
  const json::Value value = json::to_value(tree->root());
  std::vector<std::string> keys;
  for (const json::Member& m : json::to_node(value).members()) keys.emplace_back(m.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b"}));
}

// Checks each node of a tree against the text: an array or object spans the text of its own
// value, a scalar ends just after its last character, a key just after its closing quote.
void expect_spans(std::string_view text, const json::Node& n) {
  ASSERT_LE(n.end, text.size());
  if (n.kind != json::Kind::Array && n.kind != json::Kind::Object) {
    const char last = text[n.end - 1];
    const std::string_view ends = n.kind == json::Kind::String ? "\"" : n.is_number() ? "0123456789" : "el";
    EXPECT_NE(ends.find(last), std::string_view::npos) << text << " ends at " << n.end;
    return;
  }
  ASSERT_LE(n.begin, n.end);
  auto own = json::parse(text.substr(n.begin, n.end - n.begin));
  ASSERT_TRUE(own.ok()) << text << " [" << n.begin << ", " << n.end << ")";
  EXPECT_EQ(json::to_value(n), *own) << text << " [" << n.begin << ", " << n.end << ")";
  for (std::size_t i = 0; i < n.size() && n.kind == json::Kind::Array; ++i) expect_spans(text, n.item(i));
  for (const json::Member& m : n.members()) {
    EXPECT_TRUE(text.substr(0, m.key_end).ends_with("\"" + std::string(m.key) + "\"")) << text << " " << m.key;
    expect_spans(text, m.value);
  }
}

TEST(JsonTree, EveryNodeSpansItsOwnText) {
  const char* const texts[] = {
      "[[1,[2,[]]],{\"a\":[3,{\"b\":{}}],\"c\":\"x\"},4,[5,6]]",
      "{\"k\": {\"k\": [true, false, null]},\n \"s\": \"\\u00e9\", \"k\": [[], {}]}",
      "[{\"a\":1},{\"b\":2},{\"c\":[{\"d\":[-0,2.5,18446744073709551615]}]}]",
      "\"top\"",
  };
  for (const char* text : texts) {
    auto tree = json::parse_tree(text);
    ASSERT_TRUE(tree.ok()) << text;
    expect_spans(text, tree->root());
  }
}

TEST(JsonTree, ArrayTailsAndOutOfRangeElements) {
  auto tree = json::parse_tree("[\"tag\", 1, [2], 3]");
  ASSERT_TRUE(tree.ok());
  const json::Value value = *json::parse("[\"tag\", 1, [2], 3]");
  for (const json::Node& whole : {tree->root(), json::to_node(value)}) {
    const json::Node rest = whole.tail(1);
    EXPECT_EQ(rest.size(), 3u);
    EXPECT_EQ(rest.begin, whole.begin);
    EXPECT_EQ(rest.end, whole.end);
    EXPECT_EQ(json::to_value(rest), *json::parse("[1, [2], 3]"));
    EXPECT_EQ(json::to_value(rest.tail(2)), *json::parse("[3]"));
    EXPECT_TRUE(whole.tail(9).empty());
    EXPECT_EQ(rest.item(3).kind, json::Kind::Null);
    EXPECT_EQ(rest.item(1).item(1).kind, json::Kind::Null);
  }
  // A tree keeps its nodes where they are when it moves.
  json::Tree moved = std::move(*tree);
  EXPECT_EQ(json::to_value(moved.root()), value);
}

TEST(JsonTree, NumberKindsAsTheDynamicValueHasThem) {
  // The tree must agree with parse() on every number kind, -0 above all: read as the integer 0 it
  // would lose its sign and the readers would report it as `0`.
  const char* const texts[] = {"7", "-3", "-0", "0", "-0.0", "3.0", "18446744073709551615",
                               "18446744073709551616", "-9223372036854775808", "-9223372036854775809"};
  for (const char* text : texts) {
    auto tree = json::parse_tree(std::string("[") + text + "]");
    ASSERT_TRUE(tree.ok()) << text;
    ASSERT_EQ(tree->root().size(), 1u) << text;
    const json::Node n = tree->root().item(0);
    EXPECT_EQ(json::to_value(n), *json::parse(text)) << text;
    EXPECT_EQ(json::to_value(n).type(), json::parse(text)->type()) << text;
  }
  auto zero = json::parse_tree(R"({"x": -0, "y": [-0]})");
  ASSERT_TRUE(zero.ok());
  std::vector<json::Member> members(zero->root().members().begin(), zero->root().members().end());
  ASSERT_EQ(members.size(), 2u);
  for (const json::Node& n : {members[0].value, members[1].value.item(0)}) {
    ASSERT_EQ(n.kind, json::Kind::Float);
    EXPECT_TRUE(std::signbit(n.real));
  }
}

// Outcomes of the implementation-defined cases, pinned so that a change shows.
const std::map<std::string, bool> kPinnedImplementationCases = {
    {"i_number_double_huge_neg_exp.json", true},
    {"i_number_huge_exp.json", false},
    {"i_number_neg_int_huge_exp.json", false},
    {"i_number_pos_double_huge_exp.json", false},
    {"i_number_real_neg_overflow.json", false},
    {"i_number_real_pos_overflow.json", false},
    {"i_number_real_underflow.json", true},
    {"i_number_too_big_neg_int.json", true},
    {"i_number_too_big_pos_int.json", true},
    {"i_number_very_big_negative_int.json", true},
    {"i_object_key_lone_2nd_surrogate.json", false},
    {"i_string_1st_surrogate_but_2nd_missing.json", false},
    {"i_string_1st_valid_surrogate_2nd_invalid.json", false},
    {"i_string_UTF-16LE_with_BOM.json", false},
    {"i_string_UTF-8_invalid_sequence.json", false},
    {"i_string_UTF8_surrogate_U+D800.json", false},
    {"i_string_incomplete_surrogate_and_escape_valid.json", false},
    {"i_string_incomplete_surrogate_pair.json", false},
    {"i_string_incomplete_surrogates_escape_valid.json", false},
    {"i_string_invalid_lonely_surrogate.json", false},
    {"i_string_invalid_surrogate.json", false},
    {"i_string_invalid_utf-8.json", false},
    {"i_string_inverted_surrogates_U+1D11E.json", false},
    {"i_string_iso_latin_1.json", false},
    {"i_string_lone_second_surrogate.json", false},
    {"i_string_lone_utf8_continuation_byte.json", false},
    {"i_string_not_in_unicode_range.json", false},
    {"i_string_overlong_sequence_2_bytes.json", false},
    {"i_string_overlong_sequence_6_bytes.json", false},
    {"i_string_overlong_sequence_6_bytes_null.json", false},
    {"i_string_truncated-utf-8.json", false},
    {"i_string_utf16BE_no_BOM.json", false},
    {"i_string_utf16LE_no_BOM.json", false},
    {"i_string_UTF-16LE_with_BOM.json", false},
    {"i_structure_500_nested_arrays.json", false},
    {"i_structure_UTF-8_BOM_empty_object.json", false},
};

TEST(JsonConformance, ParsingSuite) {
  if (testing_vectors::absent()) GTEST_SKIP() << testing_vectors::absent_message();
  std::filesystem::path dir = testing_vectors::kFolder / "jsontestsuite" / "test_parsing";
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << dir;
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    std::string text = slurp(entry.path());
    bool parsed = json::parse(text).ok();
    EXPECT_EQ(json::parse_tree(text).ok(), parsed) << name;
    ++seen;
    if (name.starts_with("y_")) {
      EXPECT_TRUE(parsed) << name;
    } else if (name.starts_with("n_")) {
      EXPECT_FALSE(parsed) << name;
    } else if (name.starts_with("i_")) {
      auto pinned = kPinnedImplementationCases.find(name);
      ASSERT_NE(pinned, kPinnedImplementationCases.end()) << "unpinned case " << name << " parsed=" << parsed;
      EXPECT_EQ(parsed, pinned->second) << name;
    }
  }
  EXPECT_GT(seen, 300);
}

}  // namespace
