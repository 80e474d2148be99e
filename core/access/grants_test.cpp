#include "core/access/grants.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Instant = std::chrono::steady_clock::time_point;

const Instant t0 = Instant{} + 100000s;
const std::string kTooMany = "too many access requests at once";

Requested req(std::string id, Tier ceiling = Tier::Full) { return {std::move(id), "App", {}, ceiling}; }

std::vector<Requested> apps(std::size_t n) {
  std::vector<Requested> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(req("com.example.app" + std::to_string(i)));
  return out;
}

std::string request_error(Grants& g, std::string id, std::vector<Requested> r, Instant now = t0) {
  auto result = g.request(std::move(id), "s", std::move(r), false, now);
  return result.ok() ? "" : result.error().text();
}

std::string answer_error(Grants& g, std::string_view id, std::vector<AppAnswer> a, Instant now,
                         GrantSource source = GrantSource::Person) {
  auto result = g.answer(id, source, a, false, now);
  return result.ok() ? "" : result.error().text();
}

TEST(Grants, RequestLimits) {
  Grants g;
  EXPECT_EQ(request_error(g, "sixteen", apps(16)), "");
  EXPECT_EQ(request_error(g, "seventeen", apps(17)), kTooMany);
  EXPECT_EQ(request_error(g, "none", {}), kTooMany);
  EXPECT_EQ(request_error(g, "", apps(1)), kTooMany);
  EXPECT_EQ(request_error(g, "sixteen", apps(1)), kTooMany);  // already waiting
  EXPECT_EQ(g.pending("sixteen")->requested.size(), 16u);
  EXPECT_EQ(g.pending("seventeen"), nullptr);
}

TEST(Grants, EightWaitingAndTheSweep) {
  Grants g;
  EXPECT_EQ(request_error(g, "old", apps(1), t0), "");
  for (int i = 1; i < 8; ++i) EXPECT_EQ(request_error(g, "r" + std::to_string(i), apps(1), t0 + 100s), "");
  // 299.9 s after the first: still eight waiting.
  EXPECT_EQ(request_error(g, "ninth", apps(1), t0 + 299900ms), kTooMany);
  EXPECT_NE(g.pending("old"), nullptr);
  // At 300 s the first is swept and the new one is stored.
  EXPECT_EQ(request_error(g, "ninth", apps(1), t0 + 300s), "");
  EXPECT_EQ(g.pending("old"), nullptr);
  EXPECT_NE(g.pending("ninth"), nullptr);
}

TEST(Grants, AnswerWindow) {
  Grants g;
  ASSERT_EQ(request_error(g, "a", {req("com.x")}), "");
  ASSERT_EQ(request_error(g, "b", {req("com.x")}), "");
  EXPECT_EQ(answer_error(g, "a", {{"com.x", Tier::View}}, t0 + 299900ms), "");
  EXPECT_EQ(answer_error(g, "b", {{"com.x", Tier::View}}, t0 + 300s),
            "the access request expired before it was answered");
  EXPECT_EQ(answer_error(g, "b", {{"com.x", Tier::View}}, t0 + 300s),
            "no such access request (answered, expired or never asked)");
  EXPECT_EQ(answer_error(g, "a", {}, t0), "no such access request (answered, expired or never asked)");
  // An answer from before the request counts as age 0.
  ASSERT_EQ(request_error(g, "c", {req("com.x")}), "");
  EXPECT_EQ(answer_error(g, "c", {}, t0 - 1000s), "");
}

TEST(Grants, TooMuchGrantsNothing) {
  Grants g;
  ASSERT_TRUE(g.request("t", "s", {req("com.ok"), req("com.Apple.Terminal", Tier::Click)}, true, t0).ok());
  auto r = g.answer("t", GrantSource::Person, std::vector<AppAnswer>{{"com.ok", Tier::Full}, {"com.apple.terminal", Tier::Full}},
                    true, t0);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), (GrantError{GrantError::Kind::TooMuch, "com.Apple.Terminal"}));
  EXPECT_EQ(r.error().text(), "com.Apple.Terminal can't be granted that much");
  EXPECT_EQ(g.tier("s", "com.ok", t0), std::nullopt);
  EXPECT_FALSE(g.clipboard("s", t0));
  EXPECT_EQ(g.pending("t"), nullptr);
}

TEST(Grants, CaseOfBundleIds) {
  Grants g;
  ASSERT_TRUE(g.request("t", "s", {req("com.Example.App"), req("com.other")}, false, t0).ok());
  auto r = g.answer("t", GrantSource::Person,
                    std::vector<AppAnswer>{{"com.unasked", Tier::Full}, {"COM.EXAMPLE.APP", Tier::Click}}, false, t0);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->session, "s");
  EXPECT_EQ(r->granted, (std::vector<AppTier>{{"com.Example.App", Tier::Click}}));
  EXPECT_EQ(r->declined, std::vector<std::string>{"com.other"});
  for (std::string_view id : {"com.example.app", "COM.EXAMPLE.APP", "com.Example.App"})
    EXPECT_EQ(g.tier("s", id, t0), Tier::Click) << id;
  EXPECT_EQ(g.tier("S", "com.example.app", t0), std::nullopt);  // sessions are exact
  EXPECT_EQ(g.granted("s", t0), (std::vector<AppTier>{{"com.example.app", Tier::Click}}));
  EXPECT_EQ(g.tier("s", "com.unasked", t0), std::nullopt);
}

TEST(Grants, FirstAnswerForAnAppCounts) {
  Grants g;
  ASSERT_TRUE(g.request("t", "s", {req("com.x"), req("")}, false, t0).ok());
  auto r = g.answer("t", GrantSource::Person,
                    std::vector<AppAnswer>{{"com.x", std::nullopt}, {"com.x", Tier::View}, {"", Tier::View}}, false, t0);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->declined, std::vector<std::string>{"com.x"});
  EXPECT_EQ(r->granted, (std::vector<AppTier>{{"", Tier::View}}));  // two empty ids are equal
}

TEST(Grants, Clipboard) {
  struct Case {
    const char* what;
    bool asked;
    GrantSource source;
    bool answered;
    std::vector<AppAnswer> answers;
    bool answered_clipboard;  // Answered::clipboard
    bool usable;              // Grants::clipboard afterwards
  };
  const Case cases[] = {
      {"person grants what was asked", true, GrantSource::Person, true, {{"com.x", Tier::View}}, true, true},
      {"not asked", false, GrantSource::Person, true, {{"com.x", Tier::View}}, false, false},
      {"asked, not answered", true, GrantSource::Person, false, {{"com.x", Tier::View}}, false, false},
      {"phone never grants it", true, GrantSource::Phone, true, {{"com.x", Tier::View}}, false, false},
      {"every app declined", true, GrantSource::Person, true, {}, true, false},
  };
  for (const Case& c : cases) {
    Grants g;
    ASSERT_TRUE(g.request("t", "s", {req("com.x")}, c.asked, t0).ok());
    EXPECT_EQ(g.asks_clipboard("t"), c.asked) << c.what;
    auto r = g.answer("t", c.source, c.answers, c.answered, t0);
    ASSERT_TRUE(r.ok()) << c.what;
    EXPECT_EQ(r->clipboard, c.answered_clipboard) << c.what;
    EXPECT_EQ(g.clipboard("s", t0), c.usable) << c.what;
  }

  // The permission lapses while the session holds no live grant and comes back with one.
  Grants g;
  ASSERT_TRUE(g.request("t", "s", {req("com.x")}, true, t0).ok());
  ASSERT_TRUE(g.answer("t", GrantSource::Person, std::vector<AppAnswer>{}, true, t0).ok());
  EXPECT_FALSE(g.clipboard("s", t0));
  const AppTier one[] = {{"com.y", Tier::View}};
  g.grant_standing("s", one, t0 + 10s);
  EXPECT_TRUE(g.clipboard("s", t0 + 9s));
  EXPECT_FALSE(g.clipboard("s", t0 + 10s));
  EXPECT_FALSE(g.asks_clipboard("t"));
}

TEST(Grants, PhoneGrantsLastThirtyMinutes) {
  Grants g;
  ASSERT_TRUE(g.request("p", "s", {req("com.x")}, false, t0).ok());
  ASSERT_TRUE(g.answer("p", GrantSource::Phone, std::vector<AppAnswer>{{"com.x", Tier::Click}}, true, t0 + 10s).ok());
  const Instant t = t0 + 10s;
  EXPECT_EQ(g.tier("s", "com.x", t + 1799900ms), Tier::Click);
  EXPECT_EQ(g.tier("s", "com.x", t + 1800s), std::nullopt);
  EXPECT_TRUE(g.granted("s", t + 1800s).empty());
}

TEST(Grants, LaterAnswerReplacesAGrant) {
  Grants g;
  ASSERT_TRUE(g.request("a", "s", {req("com.x")}, false, t0).ok());
  ASSERT_TRUE(g.answer("a", GrantSource::Person, std::vector<AppAnswer>{{"com.x", Tier::Full}}, false, t0).ok());
  EXPECT_EQ(g.tier("s", "com.x", t0 + 100000s), Tier::Full);  // a person's grant has no end
  ASSERT_TRUE(g.request("b", "s", {req("com.X")}, false, t0).ok());
  ASSERT_TRUE(g.answer("b", GrantSource::Phone, std::vector<AppAnswer>{{"com.x", Tier::View}}, false, t0).ok());
  EXPECT_EQ(g.tier("s", "com.x", t0 + 1799s), Tier::View);
  EXPECT_EQ(g.tier("s", "com.x", t0 + 1800s), std::nullopt);
}

TEST(Grants, StandingIsNotAnAnswer) {
  Grants g;
  ASSERT_TRUE(g.request("a", "s", {req("com.x")}, false, t0).ok());
  EXPECT_EQ(answer_error(g, "a", {{"com.x", Tier::View}}, t0, GrantSource::Standing),
            "no such access request (answered, expired or never asked)");
  EXPECT_EQ(g.pending("a"), nullptr);
  EXPECT_EQ(g.tier("s", "com.x", t0), std::nullopt);
}

TEST(Grants, StandingGrantsIgnoreCeilingsAndReplace) {
  Grants g;
  const AppTier first[] = {{"com.Apple.Terminal", Tier::Full}, {"com.y", Tier::View}};
  g.grant_standing("s", first, t0 + 60s);
  const AppTier second[] = {{"COM.Y", Tier::Click}};
  g.grant_standing("s", second, t0 + 30s);
  auto granted = g.granted("s", t0);
  std::sort(granted.begin(), granted.end(), [](const AppTier& a, const AppTier& b) { return a.bundle_id < b.bundle_id; });
  EXPECT_EQ(granted, (std::vector<AppTier>{{"com.apple.terminal", Tier::Full}, {"com.y", Tier::Click}}));
  EXPECT_EQ(g.granted("s", t0 + 30s), (std::vector<AppTier>{{"com.apple.terminal", Tier::Full}}));
}

TEST(Grants, EndSessionLeavesOthers) {
  Grants g;
  for (const char* s : {"a", "b"}) {
    ASSERT_TRUE(g.request(std::string(s) + "1", s, {req("com.x")}, true, t0).ok());
    ASSERT_TRUE(g.request(std::string(s) + "2", s, {req("com.x")}, true, t0).ok());
    ASSERT_TRUE(g.request(std::string(s) + "3", s, {req("com.x")}, true, t0).ok());
    ASSERT_TRUE(g.answer(std::string(s) + "3", GrantSource::Person, std::vector<AppAnswer>{{"com.x", Tier::View}}, true, t0).ok());
  }
  g.end_session("a");
  EXPECT_EQ(g.pending("a1"), nullptr);
  EXPECT_EQ(g.pending("a2"), nullptr);
  EXPECT_EQ(g.tier("a", "com.x", t0), std::nullopt);
  EXPECT_FALSE(g.clipboard("a", t0));
  EXPECT_NE(g.pending("b1"), nullptr);
  EXPECT_EQ(g.pending("b2")->session, "b");
  EXPECT_EQ(g.tier("b", "com.x", t0), Tier::View);
  EXPECT_TRUE(g.clipboard("b", t0));
  g.end_session("nobody");
}

TEST(Grants, ReadingAnswers) {
  const std::pair<const char*, const char*> cases[] = {
      {R"([{"bundleId":"com.x","tier":"click","other":[1]}])", ""},
      {R"([{"bundleId":"com.x"},{"bundleId":"com.y","tier":null}])", ""},
      {R"([["com.x","full"],["com.y",null]])", ""},
      {R"([])", ""},
      {R"([["com.x"]])", "invalid length 1, expected struct AppAnswer with 2 elements"},
      {R"([["com.x","view",1]])", "invalid length 3, expected 2 elements in sequence"},
      {R"([{"tier":"view"}])", "missing field `bundleId`"},
      {R"([{"bundleId":7}])", "invalid type: integer `7`, expected a string"},
      {R"([{"bundleId":"a","tier":"View"}])", "unknown variant `View`, expected one of `view`, `click`, `full`"},
      {R"([{"bundleId":"a"},"b"])", "invalid type: string \"b\", expected struct AppAnswer"},
      {R"({"bundleId":"a"})", "invalid type: map, expected a sequence"},
  };
  for (const auto& [text, expected] : cases) {
    auto r = grants::answers_from(*json::parse(text));
    EXPECT_EQ(r.ok() ? "" : r.error(), expected) << text;
  }
  auto r = grants::answers_from(*json::parse(R"([{"bundleId":"com.x","tier":"click"},["com.y",null]])"));
  EXPECT_EQ(*r, (std::vector<AppAnswer>{{"com.x", Tier::Click}, {"com.y", std::nullopt}}));
  // A member given twice, from text.
  auto twice = json::read_text(R"([{"bundleId":"a","bundleId":"b"}])", grants::read_answers);
  EXPECT_EQ(twice.ok() ? "" : twice.error(), "duplicate field `bundleId` at line 1 column 27");
}

}  // namespace
