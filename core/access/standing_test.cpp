#include "core/access/standing.h"

#include <gtest/gtest.h>

#include "core/base/testing/failing_alloc.h"

namespace {

Standing grant(std::string schedule, std::uint64_t granted_ms = 1000, std::uint64_t expires_ms = 5000) {
  return {std::move(schedule), "skill", std::string(64, 'a'), "acct", {{"com.x", Tier::Click}}, granted_ms, expires_ms};
}

const char* const kOne =
    R"({"grants":[{"schedule":"daily","skill":"Tidy \"inbox\"","sha256":"ab","account":"acct-1",)"
    R"("apps":[["com.apple.Notes","full"],["com.apple.Safari","view"]],"grantedMs":1700000000000,)"
    R"("expiresMs":18446744073709551615}]})";

TEST(Standing, UnreadableTextsGiveTheEmptyList) {
  const std::string_view cases[] = {
      "",
      "{}",
      R"({"grants":null})",
      R"({"grants":[]} x)",
      R"({"grants":[]}})",
      R"({"grants":[],"grants":[]})",
      R"([])",
      R"({"grants":[{"schedule":"s","skill":"k","sha256":"h","account":"a","apps":[["x","view","z"]],"grantedMs":1,"expiresMs":2}]})",
      R"({"grants":[{"schedule":"s","skill":"k","sha256":"h","account":"a","apps":[["x","View"]],"grantedMs":1,"expiresMs":2}]})",
      R"({"grants":[{"schedule":"s","skill":"k","sha256":"h","account":"a","apps":[["x"]],"grantedMs":1,"expiresMs":2}]})",
      R"({"grants":[{"schedule":"s","skill":"k","sha256":"h","account":"a","apps":[{"x":"view"}],"grantedMs":1,"expiresMs":2}]})",
      R"({"grants":[{"schedule":"s","skill":"k","sha256":"h","account":"a","apps":[],"grantedMs":-1,"expiresMs":2}]})",
      R"({"grants":[{"schedule":"s","skill":"k","sha256":"h","account":"a","apps":[],"grantedMs":1.5,"expiresMs":2}]})",
      R"({"grants":[{"schedule":"s","skill":"k","sha256":"h","account":"a","apps":[],"grantedMs":1e3,"expiresMs":2}]})",
      R"({"grants":[{"schedule":"s","skill":"k","sha256":"h","account":"a","apps":[],"grantedMs":"1","expiresMs":2}]})",
      R"({"grants":[{"schedule":"s","skill":"k","sha256":"h","account":"a","apps":[],"grantedMs":1,"expiresMs":18446744073709551616}]})",
      R"({"grants":[{"schedule":1,"skill":"k","sha256":"h","account":"a","apps":[],"grantedMs":1,"expiresMs":2}]})",
      R"({"grants":[{"skill":"k","sha256":"h","account":"a","apps":[],"grantedMs":1,"expiresMs":2}]})",
      R"({"grants":[{"schedule":"s","schedule":"t","skill":"k","sha256":"h","account":"a","apps":[],"grantedMs":1,"expiresMs":2}]})",
      // One bad grant spoils the whole text.
      R"({"grants":[{"schedule":"s","skill":"k","sha256":"h","account":"a","apps":[],"grantedMs":1,"expiresMs":2},{}]})",
  };
  EXPECT_TRUE(StandingGrants::parse(std::nullopt).grants.empty());
  for (std::string_view text : cases) EXPECT_TRUE(StandingGrants::parse(text).grants.empty()) << text;
}

TEST(Standing, ReadsWithExtraMembersAndWhiteSpace) {
  auto g = StandingGrants::parse(
      " {\"v\":[1],\"grants\":[{\"expiresMs\":2,\"note\":{},\"schedule\":\"s\",\"skill\":\"k\",\"sha256\":\"h\","
      "\"account\":\"a\",\"apps\":[[\"x\",{\"view\":null}]],\"grantedMs\":1}]}\n\t\r ");
  ASSERT_EQ(g.grants.size(), 1u);
  EXPECT_EQ(g.grants[0], (Standing{"s", "k", "h", "a", {{"x", Tier::View}}, 1, 2}));
}

TEST(Standing, WritesExactBytes) {
  EXPECT_EQ(StandingGrants{}.to_json(), R"({"grants":[]})");
  EXPECT_EQ(standing::kEmptyText, R"({"grants":[]})");
  EXPECT_EQ(standing::kEmptyText.size(), 13u);
  StandingGrants g;
  g.grants.push_back({"daily", "Tidy \"inbox\"", "ab", "acct-1",
                      {{"com.apple.Notes", Tier::Full}, {"com.apple.Safari", Tier::View}}, 1700000000000,
                      18446744073709551615u});
  EXPECT_EQ(g.to_json(), kOne);
  // Reading and writing gives back the same grants in the same order.
  auto back = StandingGrants::parse(kOne);
  EXPECT_EQ(back, g);
  StandingGrants two;
  two.keep(grant("b", 9));
  two.keep(grant("a", 1));
  EXPECT_EQ(StandingGrants::parse(*two.to_json()), two);
}

TEST(Standing, TextJsonCannotCarryIsNotWritten) {
  // A failed write must not turn into an empty list the caller would store.
  StandingGrants g;
  g.keep(grant("ok"));
  g.keep(grant("bad\xff"));
  EXPECT_EQ(g.to_json(), std::nullopt);
  StandingGrants app;
  Standing s = grant("s");
  s.apps = {{"com.\xc3", Tier::View}};
  app.keep(s);
  EXPECT_EQ(app.to_json(), std::nullopt);
}

TEST(Standing, ListThatCannotBeWrittenIsNoText) {
  // Memory runs out while the text is made: the caller gets nothing to store, never a text that
  // reads back as no grants.
  StandingGrants g;
  for (int i = 0; i < 64; ++i) g.keep(grant("schedule-" + std::to_string(i)));
  std::optional<std::string> text;
  {
    // The list's own parts are all smaller; only the text of 64 grants reaches this size.
    testing_alloc::FailLargeAllocations out_of_memory(4096);
    text = g.to_json();
  }
  EXPECT_EQ(text, std::nullopt);
  ASSERT_TRUE(g.to_json().has_value());
  EXPECT_EQ(StandingGrants::parse(*g.to_json()), g);
}

std::vector<std::string> schedules(const StandingGrants& g) {
  std::vector<std::string> out;
  for (const Standing& s : g.grants) out.push_back(s.schedule);
  return out;
}

TEST(Standing, KeepReplacesTheSchedule) {
  StandingGrants g;
  g.keep(grant("a"));
  g.keep(grant("b"));
  g.keep(grant("c"));
  Standing again = grant("a", 7);
  g.keep(again);
  EXPECT_EQ(schedules(g), (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(g.grants.back(), again);
}

TEST(Standing, KeepHoldsSixtyFourNewestFirstOut) {
  StandingGrants g;
  for (int i = 0; i < 64; ++i) g.keep(grant("s" + std::to_string(i), 1000 + static_cast<std::uint64_t>((i * 37) % 64)));
  ASSERT_EQ(g.grants.size(), 64u);
  g.keep(grant("new", 5000));
  ASSERT_EQ(g.grants.size(), 64u);
  // The smallest grantedMs (1000, from s0) is gone; the list is ascending.
  for (const Standing& s : g.grants) EXPECT_NE(s.schedule, "s0");
  for (std::size_t i = 1; i < g.grants.size(); ++i) EXPECT_LE(g.grants[i - 1].granted_ms, g.grants[i].granted_ms);
  EXPECT_EQ(g.grants.front().granted_ms, 1001u);
  EXPECT_EQ(g.grants.back().schedule, "new");
}

TEST(Standing, KeepWithEqualTimesDropsTheFirst) {
  StandingGrants g;
  for (int i = 0; i < 64; ++i) g.keep(grant("s" + std::to_string(i), 100));
  g.keep(grant("new", 100));
  ASSERT_EQ(g.grants.size(), 64u);
  EXPECT_EQ(g.grants.front().schedule, "s1");
  EXPECT_EQ(g.grants.back().schedule, "new");
}

TEST(Standing, KeepNeverDropsTheGrantItWasGiven) {
  // A grant older than all 64 others stays (what a reply reports as stored is stored); the oldest
  // of the others goes instead.
  StandingGrants g;
  for (int i = 0; i < 64; ++i) g.keep(grant("s" + std::to_string(i), 100 + static_cast<std::uint64_t>(i)));
  g.keep(grant("late-clock", 5));
  ASSERT_EQ(g.grants.size(), 64u);
  EXPECT_EQ(g.grants.front().schedule, "late-clock");
  EXPECT_EQ(g.grants[1].schedule, "s1");
  EXPECT_EQ(g.grants.back().schedule, "s63");
}

TEST(Standing, Revoke) {
  StandingGrants g;
  g.keep(grant("a"));
  g.keep(grant("b"));
  g.grants.push_back(grant("a"));  // a stored text may hold a schedule twice
  EXPECT_FALSE(g.revoke("c"));
  EXPECT_EQ(g.grants.size(), 3u);
  EXPECT_TRUE(g.revoke("a"));
  EXPECT_EQ(schedules(g), std::vector<std::string>{"b"});
}

TEST(Standing, ForRunChecksInOrder) {
  StandingGrants g;
  const std::string hash(64, 'a');
  g.keep(grant("other", 1, 100));
  g.keep(Standing{"daily", "k", hash, "acct", {}, 1, 5000});
  g.grants.push_back(Standing{"daily", "k", hash, "second", {}, 1, 9000});  // never looked at
  struct Case {
    std::string_view schedule, account, steps;
    std::uint64_t now;
    std::optional<StandingProblem> expected;
  };
  const std::string upper(64, 'A');
  const Case cases[] = {
      {"daily", "acct", hash, 4999, std::nullopt},
      {"daily", "acct", hash, 5000, StandingProblem::Ended},
      {"daily", "acct", hash, 0, std::nullopt},
      {"weekly", "acct", hash, 0, StandingProblem::NoAccess},
      {"Daily", "acct", hash, 0, StandingProblem::NoAccess},
      {"daily", "second", hash, 0, StandingProblem::OtherAccount},
      {"daily", "other", "changed", 99999, StandingProblem::OtherAccount},  // account first
      {"daily", "acct", "changed", 99999, StandingProblem::StepsChanged},  // steps before the end
      {"daily", "acct", upper, 0, StandingProblem::StepsChanged},
  };
  for (const Case& c : cases) {
    auto r = g.for_run(c.schedule, c.account, c.steps, c.now);
    if (c.expected) {
      ASSERT_FALSE(r.ok()) << c.schedule << " " << c.now;
      EXPECT_EQ(r.error(), *c.expected) << c.schedule << " " << c.account << " " << c.now;
    } else {
      ASSERT_TRUE(r.ok()) << c.schedule << " " << c.now;
      EXPECT_EQ(*r, &g.grants[1]);
    }
  }
}

TEST(Standing, LifeOfANewGrant) {
  const std::uint64_t day = 86'400'000, now = 1'700'000'000'000;
  const std::tuple<std::uint64_t, std::optional<std::uint64_t>, std::uint64_t> cases[] = {
      {now, std::nullopt, 2'592'000'000},
      {now, now + 10 * day, 10 * day},
      {now, now + 31 * day, 2'592'000'000},
      {now, now + 1, 1},
      {now, now, 0},
      {now, now - 1, 0},
      {now, 0, 0},
      {0, UINT64_MAX, 2'592'000'000},
  };
  for (const auto& [at, end, expected] : cases) EXPECT_EQ(standing::standing_life_ms(at, end), expected);
}

TEST(Standing, StepsHash) {
  EXPECT_EQ(standing::steps_hash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(standing::steps_hash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(standing::steps_hash(std::string_view("a\0b\r\n", 5))->size(), 64u);
}

}  // namespace
