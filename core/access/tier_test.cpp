#include "core/access/tier.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace {

TEST(Tier, OrderNamesAndPhrases) {
  EXPECT_LT(Tier::View, Tier::Click);
  EXPECT_LT(Tier::Click, Tier::Full);
  EXPECT_EQ(std::min(Tier::Click, Tier::View), Tier::View);
  EXPECT_GE(Tier::Full, Tier::Full);
  const std::tuple<Tier, const char*, const char*> table[] = {
      {Tier::View, "view", "viewing"}, {Tier::Click, "click", "clicking"}, {Tier::Full, "full", "full control"}};
  for (const auto& [tier, name, phrase] : table) {
    EXPECT_EQ(tier_name(tier), name);
    EXPECT_EQ(tier_phrase(tier), phrase);
    EXPECT_EQ(tier_from_name(name), tier);
  }
}

TEST(Tier, ReadsOnlyItsExactNames) {
  const std::pair<const char*, const char*> cases[] = {
      {R"("click")", ""},
      {R"( "view")", ""},
      {R"({"full":null})", ""},
      {R"("Click")", "unknown variant `Click`, expected one of `view`, `click`, `full` at line 1 column 7"},
      {R"("CLICK")", "unknown variant `CLICK`, expected one of `view`, `click`, `full` at line 1 column 7"},
      {R"("")", "unknown variant ``, expected one of `view`, `click`, `full` at line 1 column 2"},
      {R"("clicks")", "unknown variant `clicks`, expected one of `view`, `click`, `full` at line 1 column 8"},
      {R"("view ")", "unknown variant `view `, expected one of `view`, `click`, `full` at line 1 column 7"},
      {R"({"full":1})", "invalid type: integer `1`, expected unit at line 1 column 9"},
      {R"({"full":true})", "invalid type: boolean `true`, expected unit at line 1 column 12"},
      {R"({"full":null,"view":null})", "invalid value: map, expected map with a single key at line 1 column 25"},
      {R"({})", "invalid value: map, expected map with a single key at line 1 column 2"},
      {"0", "invalid type: integer `0`, expected string or map at line 1 column 1"},
      {"2", "invalid type: integer `2`, expected string or map at line 1 column 1"},
      {"null", "invalid type: null, expected string or map at line 1 column 4"},
      {"[\"view\"]", "invalid type: sequence, expected string or map at line 1 column 0"},
  };
  for (const auto& [text, expected] : cases) {
    auto r = json::read_text(text, read_tier);
    EXPECT_EQ(r.ok() ? "" : r.error(), expected) << text;
  }
  EXPECT_EQ(*json::read_text(R"({"full":null})", read_tier), Tier::Full);
  EXPECT_EQ(*json::read_value(json::Value("click"), read_tier), Tier::Click);
}

}  // namespace
