#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/engine/testing/access_fixture.h"

namespace access_test {
namespace {

using Access = World;

// ---- "computer.access" ----

TEST_F(Access, AppListMustHoldOneToSixteenNames) {
  std::string sixteen;
  for (int i = 0; i < 16; ++i) sixteen += "\"TextEdit\",";
  struct Case {
    std::string apps;  // the "apps" member, or empty for none
    bool opens;        // the panel opens; else refused "ask for 1 to 16 apps"
  };
  const Case cases[] = {
      {R"("apps":["TextEdit","Finder",3,null])", true},            // non-strings are skipped
      {R"("apps":[)" + sixteen + R"(1,true,{}])", true},           // 16 strings and extras
      {R"("apps":[)" + sixteen + R"("Finder"])", false},           // 17 strings
      {R"("apps":[])", false},
      {R"("apps":[1,null])", false},                               // no strings remain
      {R"("apps":{"a":"TextEdit"})", false},
      {R"("apps":"TextEdit")", false},
      {"", false},
  };
  for (const Case& c : cases) {
    std::string message = R"({"kind":"computer.access","id":3,"session":"s")";
    if (!c.apps.empty()) message += "," + c.apps;
    message += "}";
    Reply r = send(message, t0);
    if (c.opens) {
      EXPECT_TRUE(std::holds_alternative<Waiting>(r)) << message;
    } else {
      ASSERT_TRUE(std::holds_alternative<Lines>(r)) << message;
      EXPECT_EQ(std::get<Lines>(r),
                Lines{parse(R"({"kind":"computer.access.response","id":3,"ok":false,"code":"invalid",)"
                            R"("message":"ask for 1 to 16 apps"})")})
          << message;
    }
  }
}

TEST_F(Access, RefusalsComeBeforeAnythingIsRead) {
  EXPECT_EQ(line(R"({"kind":"computer.access","id":4,"apps":["TextEdit"]})", t0),
            parse(R"({"kind":"computer.access.response","id":4,"ok":false,"code":"invalid","message":"no session"})"));
  EXPECT_EQ(line(R"({"kind":"computer.access","id":4,"session":7,"apps":["TextEdit"]})", t0)["message"], "no session");
  // An empty session is a session.
  ask(R"({"kind":"computer.access","id":4,"session":"","apps":["TextEdit"]})", t0);

  ASSERT_TRUE(engine->hello(hello(false)).ok());
  os->clear_calls();
  EXPECT_EQ(line(R"({"kind":"computer.access","id":5})", t0),
            parse(R"({"kind":"computer.access.response","id":5,"ok":false,"code":"unavailable",)"
                  R"("message":"Computer use is turned off."})"));
  EXPECT_TRUE(os->calls.empty());
}

TEST_F(Access, OneAppNamedTwiceIsAskedForOnceWhereFirstNamed) {
  Waiting w = ask(R"({"kind":"computer.access","id":9,"session":"s","apps":)"
                  R"(["TextEdit","Finder","COM.APPLE.TEXTEDIT","com.apple.finder","1Password","1Password"]})",
                  t0);
  EXPECT_EQ(w.line["apps"], parse(R"([
      {"bundleId":"com.apple.TextEdit","name":"TextEdit","ceiling":"full","warnings":[]},
      {"bundleId":"com.apple.finder","name":"Finder","ceiling":"full","warnings":["files"]}])"));
  // An app the policy never uses is listed as often as it was named.
  EXPECT_EQ(w.line["denied"].size(), 2u);
  const grants::Pending* registered = engine->grants.pending(w.token);
  ASSERT_NE(registered, nullptr);
  EXPECT_EQ(registered->requested.size(), 2u);
  EXPECT_EQ(registered->session, "s");
}

// Two running apps whose bundle ids differ only in case are one app to ask for.
TEST_F(Access, IdsThatDifferOnlyInCaseAreAskedForOnce) {
  os->apps.push_back(FakeOs::app(700, "com.apple.textedit", "TextEdit Nightly"));
  Waiting w = ask(R"({"kind":"computer.access","id":9,"session":"s","apps":["TextEdit","TextEdit Nightly"]})", t0);
  EXPECT_EQ(w.line["apps"], parse(R"([{"bundleId":"com.apple.TextEdit","name":"TextEdit","ceiling":"full","warnings":[]}])"));
  const grants::Pending* registered = engine->grants.pending(w.token);
  ASSERT_NE(registered, nullptr);
  EXPECT_EQ(registered->requested.size(), 1u);
}

TEST_F(Access, NothingToAskForIsAnsweredAtOnce) {
  EXPECT_EQ(line(R"({"kind":"computer.access","id":2,"session":"s","apps":["1Password","Nowhere","Helper"]})", t0),
            parse(R"({"kind":"computer.access.response","id":2,"granted":[],"denied":[
                {"bundleId":"com.1password.1password","name":"1Password","code":"password-manager",
                 "reason":"a password manager"},
                {"bundleId":"Nowhere","name":"Nowhere","code":"not-found","reason":"not found on this Mac"},
                {"bundleId":"Helper","name":"Helper","code":"unidentified",
                 "reason":"not an app computer use can identify"}]})"));
  // No token, no panel, nothing waiting.
  EXPECT_EQ(os->ops(), (std::vector<std::string>{"resolve-app", "resolve-app", "resolve-app"}));
  EXPECT_TRUE(engine->pending.empty());
  // It does not count against the eight waiting requests.
  for (int i = 0; i < 8; ++i) ask(R"({"kind":"computer.access","id":1,"session":"s","apps":["TextEdit"]})", t0);
}

TEST_F(Access, PanelShownLineAndRecordDescribeOneRequest) {
  os->tokens = {std::string(64, 'a')};
  os->phone = PinnedPhone{"key-1", "AAAA", "Pixel", "acct"};
  Waiting w = ask(R"({"kind":"computer.access","id":-12,"session":"s","title":"Nightly {session}",)"
                  R"("reason":"to file the report","clipboard":true,"apps":["Terminal","Finder"],)"
                  R"("standing":{"schedule":"nightly","skill":"report","path":"/runs/steps.json","account":"a"}})",
                  t0);
  EXPECT_EQ(w.token, std::string(64, 'a'));
  EXPECT_EQ(w.id, -12);
  EXPECT_EQ(os->ops(), (std::vector<std::string>{"resolve-app", "resolve-app", "token", "panel", "phone-pin-read"}));
  ASSERT_EQ(os->calls_of("panel").size(), 1u);
  EXPECT_EQ(os->calls_of("panel")[0], json::write(parse(R"json({"op":"panel",
      "token":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
      "title":"panelTitle","reason":"to file the report","clipboard":true,
      "apps":[{"bundleId":"com.apple.Terminal","name":"Terminal","ceiling":"click","warnings":["warningShell"]},
              {"bundleId":"com.apple.finder","name":"Finder","ceiling":"full","warnings":["warningFiles"]}],
      "standing":{"text":"standing {span}","days":30,"language":"en"},
      "strings":{"heading":"Allow Nightly {session}? (Nightly {session})","reasonLabel":"reasonLabel",
                 "allow":"standingAllow","deny":"deny","notAllowed":"notAllowed","residual":"residual",
                 "clipboard":"clipboard","tiers":{"view":"tierView","click":"tierClick","full":"tierFull"}}})json")));
  EXPECT_EQ(w.line, parse(R"({"kind":"computer.access.shown","id":-12,
      "token":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
      "apps":[{"bundleId":"com.apple.Terminal","name":"Terminal","ceiling":"click","warnings":["shell"]},
              {"bundleId":"com.apple.finder","name":"Finder","ceiling":"full","warnings":["files"]}],
      "denied":[],"issuedAt":"2025-12-06T05:46:40.000Z","expiresAt":"2025-12-06T05:51:40.000Z",
      "clipboard":true,"keepDays":30,"phone":{"keyId":"key-1","label":"Pixel"}})"));

  const engine::Pending& record = engine->pending.at(w.token);
  EXPECT_EQ(record.id, -12);
  EXPECT_EQ(record.issued, kWall);
  EXPECT_EQ(record.asked, t0);
  ASSERT_TRUE(record.standing.has_value());
  EXPECT_EQ(record.standing->schedule, "nightly");
  EXPECT_TRUE(engine->grants.asks_clipboard(w.token));
}

// The standing ask's days count from the instant the request was issued, the one wall-clock
// reading the request makes.
TEST_F(Access, StandingAskIsReadAtTheIssuedTime) {
  os->wall_step = 1;
  const std::uint64_t day = 86'400'000;
  Waiting w = ask(R"({"kind":"computer.access","session":"s","apps":["TextEdit"],"standing":{"schedule":"nightly",)"
                  R"("skill":"report","path":"/runs/steps.json","account":"a","expires":)" +
                      std::to_string(kWall + day + 1) + "}}",
                  t0);
  EXPECT_EQ(w.line["issuedAt"], "2025-12-06T05:46:40.000Z");
  EXPECT_EQ(w.line["keepDays"], 2);  // a day and a millisecond from the issued time
  EXPECT_EQ(engine->pending.at(w.token).standing->expires, kWall + day + 1);
}

TEST_F(Access, PlainRequestShowsOnlyWhatApplies) {
  Waiting w = ask(R"({"kind":"computer.access","session":"s","apps":["TextEdit"],"standing":{"schedule":""}})", t0);
  EXPECT_EQ(w.id, 0);
  std::vector<std::string> members;
  for (const auto& [key, value] : w.line.items()) members.push_back(key);
  EXPECT_EQ(members, (std::vector<std::string>{"apps", "denied", "expiresAt", "id", "issuedAt", "kind", "token"}));
  ASSERT_EQ(os->calls_of("panel").size(), 1u);
  const json::Value panel = parse(os->calls_of("panel")[0]);
  EXPECT_EQ(panel["standing"], json::Value());
  EXPECT_EQ(panel["clipboard"], false);
  EXPECT_EQ(panel["reason"], "");
  EXPECT_EQ(panel["strings"]["allow"], "allow");
  EXPECT_EQ(panel["strings"]["heading"], "Allow a session? (a session)");
}

TEST_F(Access, ExpiresAtIsFiveMinutesAfterIssue) {
  struct Case {
    std::uint64_t issued;
    const char* issued_at;
    const char* expires_at;
  };
  const std::uint64_t day = 86'400'000;
  const Case cases[] = {
      {day, "1970-01-02T00:00:00.000Z", "1970-01-02T00:05:00.000Z"},
      {day + 5 * 3'600'000, "1970-01-02T05:00:00.000Z", "1970-01-02T05:05:00.000Z"},
      {2 * day - 149'750, "1970-01-02T23:57:30.250Z", "1970-01-03T00:02:30.250Z"},  // past midnight
      {0, "1970-01-01T00:00:00.000Z", "1970-01-01T00:05:00.000Z"},
  };
  for (const Case& c : cases) {
    engine::Pending record;
    record.issued = c.issued;
    json::Value shown = engine::shown_line(1, "t", {}, record, false, std::nullopt);
    EXPECT_EQ(shown["issuedAt"], c.issued_at);
    EXPECT_EQ(shown["expiresAt"], c.expires_at);
  }
  // The sum stops at the largest time instead of wrapping round to 1970.
  engine::Pending last;
  last.issued = UINT64_MAX - 1;
  EXPECT_EQ(engine::shown_line(1, "t", {}, last, false, std::nullopt)["expiresAt"], engine::iso_time(UINT64_MAX));

  // Through the whole flow, on the fake's clock.
  os->wall_ms = 2 * day - 149'750;
  Waiting w = ask(R"({"kind":"computer.access","session":"s","apps":["TextEdit"]})", t0);
  EXPECT_EQ(w.line["expiresAt"], "1970-01-03T00:02:30.250Z");
}

TEST_F(Access, StandingAskDaysAndRefusals) {
  const std::uint64_t now = kWall;
  const std::uint64_t day = 86'400'000;
  const std::string texts = R"("schedule":"nightly","skill":"report","path":"/r/steps.json","account":"a")";
  struct Case {
    std::string standing;  // the "standing" member's text
    std::optional<std::uint64_t> days;  // none: no standing ask
    std::optional<std::uint64_t> expires;
  };
  auto with = [&](const std::string& expires) { return "{" + expires + texts + "}"; };
  auto at = [](std::uint64_t ms) { return R"("expires":)" + std::to_string(ms) + ","; };
  const std::string kb(1024, 'k');
  const std::string three_bytes = [] {
    std::string s;
    for (int i = 0; i < 400; ++i) s += "\xe2\x82\xac";  // 400 euro signs, 1,200 bytes
    return s;
  }();
  const Case cases[] = {
      {with(""), 30, std::nullopt},
      {with(R"("expires":null,)"), 30, std::nullopt},
      {with(at(now + 1)), 1, now + 1},
      {with(at(now + day)), 1, now + day},
      {with(at(now + day + 1)), 2, now + day + 1},
      {with(at(now + 40 * day)), 30, now + 40 * day},
      {with(at(now + 45 * day)), 30, now + 45 * day},  // the end is kept as asked
      {with(at(now)), std::nullopt, std::nullopt},      // not after now
      {with(at(now - 1)), std::nullopt, std::nullopt},
      {with(R"("expires":1.7e12,)"), std::nullopt, std::nullopt},
      {with(R"("expires":1765000100000.0,)"), std::nullopt, std::nullopt},
      {with(R"("expires":"2026-01-01T00:00:00.000Z",)"), std::nullopt, std::nullopt},
      {with(R"("expires":-1,)"), std::nullopt, std::nullopt},
      {with(R"("expires":true,)"), std::nullopt, std::nullopt},
      {R"({"schedule":"nightly","skill":")" + kb + R"(","path":"/r/steps.json","account":"a"})", 30, std::nullopt},
      {R"({"schedule":"nightly","skill":")" + kb + R"(k","path":"/r/steps.json","account":"a"})", std::nullopt,
       std::nullopt},
      {R"({"schedule":"nightly","skill":")" + three_bytes + R"(","path":"/r/steps.json","account":"a"})",
       std::nullopt, std::nullopt},
      {R"({"schedule":"nightly","skill":"","path":"/r/steps.json","account":"a"})", std::nullopt, std::nullopt},
      {R"({"schedule":"nightly","skill":"report","path":"/r/steps.json"})", std::nullopt, std::nullopt},
      {R"({"schedule":"nightly","skill":"report","path":"/r/steps.json","account":5})", std::nullopt, std::nullopt},
      {R"("nightly")", std::nullopt, std::nullopt},
      {R"(null)", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string message = R"({"kind":"computer.access","standing":)" + c.standing + "}";
    std::optional<StandingAsk> ask = StandingAsk::parse(parse(message), now);
    ASSERT_EQ(ask.has_value(), c.days.has_value()) << c.standing;
    if (!ask) continue;
    EXPECT_EQ(ask->days, *c.days) << c.standing;
    EXPECT_EQ(ask->expires, c.expires) << c.standing;
    EXPECT_EQ(ask->schedule, "nightly");
    EXPECT_EQ(ask->path, "/r/steps.json");
    EXPECT_EQ(ask->account, "a");
  }
  EXPECT_FALSE(StandingAsk::parse(parse(R"({"kind":"computer.access"})"), now));
}

// ---- waiting requests: the limit, cancel, late answers ----

TEST_F(Access, NinthWaitingRequestIsBusyEvenAfterACancel) {
  for (int i = 1; i <= 8; ++i)
    ask(R"({"kind":"computer.access","id":)" + std::to_string(i) + R"(,"session":"s","apps":["TextEdit"]})", t0);
  os->clear_calls();
  const json::Value busy = parse(R"({"kind":"computer.access.response","id":9,"ok":false,"code":"busy",)"
                                 R"("message":"Too many access requests are waiting."})");
  EXPECT_EQ(line(R"({"kind":"computer.access","id":9,"session":"s","apps":["TextEdit"]})", t0 + 10s), busy);
  EXPECT_EQ(os->calls_of("panel").size(), 0u);
  EXPECT_EQ(engine->pending.size(), 8u);

  // A withdrawn request still counts until it is 300 s old.
  EXPECT_TRUE(lines(R"({"kind":"computer.cancel","id":1})", t0 + 20s).empty());
  EXPECT_EQ(line(R"({"kind":"computer.access","id":9,"session":"s","apps":["TextEdit"]})", t0 + 299s), busy);
  ask(R"({"kind":"computer.access","id":9,"session":"s","apps":["TextEdit"]})", t0 + 300s);
}

TEST_F(Access, FailingRandomSourceIsBusy) {
  os->tokens = {""};
  EXPECT_EQ(line(R"({"kind":"computer.access","id":1,"session":"s","apps":["TextEdit"]})", t0)["code"], "busy");
  EXPECT_TRUE(engine->pending.empty());
  EXPECT_TRUE(os->calls_of("panel").empty());
}

TEST_F(Access, CancelWithdrawsEveryRequestOfItsId) {
  Waiting a = ask(R"({"kind":"computer.access","id":5,"session":"s","apps":["TextEdit"]})", t0);
  Waiting b = ask(R"({"kind":"computer.access","id":5,"session":"t","apps":["Finder"]})", t0);
  Waiting c = ask(R"({"kind":"computer.access","id":6,"session":"s","apps":["Finder"]})", t0);
  os->clear_calls();

  EXPECT_TRUE(lines(R"({"kind":"computer.cancel","id":7})", t0).empty());
  EXPECT_TRUE(os->calls.empty());
  EXPECT_TRUE(lines(R"({"kind":"computer.cancel","id":5})", t0).empty());
  std::vector<std::string> closed = os->calls_of("panel-close");
  std::sort(closed.begin(), closed.end());
  std::vector<std::string> expected = {
      json::write(parse(R"({"op":"panel-close","token":")" + a.token + "\"}")),
      json::write(parse(R"({"op":"panel-close","token":")" + b.token + "\"}"))};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(closed, expected);
  EXPECT_EQ(engine->pending.size(), 1u);
  EXPECT_TRUE(engine->pending.contains(c.token));

  // A later answer for a withdrawn request gives nothing and grants nothing.
  EXPECT_FALSE(engine->answer(a.token, GrantSource::Person, {AppAnswer{"com.apple.TextEdit", Tier::Full}}, false,
                              t0 + 1s));
  EXPECT_FALSE(engine->grants.tier("s", "com.apple.TextEdit", t0 + 1s));
}

TEST_F(Access, LateAnswersAreRefusedOnce) {
  Waiting w = ask(R"({"kind":"computer.access","id":11,"session":"s","apps":["TextEdit"]})", t0);
  const std::vector<AppAnswer> full = {{"com.apple.TextEdit", Tier::Full}};
  // At 300 s, before the tick has run, the answer is refused and the request is over.
  EXPECT_EQ(engine->answer(w.token, GrantSource::Person, full, false, t0 + 300s),
            parse(R"({"kind":"computer.access.response","id":11,"ok":false,"code":"invalid",)"
                  R"("message":"the access request expired before it was answered"})"));
  EXPECT_FALSE(engine->answer(w.token, GrantSource::Person, full, false, t0 + 300s));
  EXPECT_TRUE(engine->tick(t0 + 305s).empty());

  // An answer after the tick refused the request gives nothing.
  Waiting v = ask(R"({"kind":"computer.access","id":12,"session":"s","apps":["TextEdit"]})", t0 + 400s);
  EXPECT_EQ(engine->tick(t0 + 700s),
            Lines{parse(R"({"kind":"computer.access.response","id":12,"ok":false,"code":"stopped",)"
                        R"("message":"The person didn't answer the access request."})")});
  EXPECT_FALSE(engine->answer(v.token, GrantSource::Person, full, false, t0 + 701s));
  EXPECT_FALSE(engine->grants.tier("s", "com.apple.TextEdit", t0 + 701s));
}

TEST_F(Access, AnswerAfterTheSessionEndedIsRefused) {
  Waiting w = ask(R"({"kind":"computer.access","id":13,"session":"s","apps":["TextEdit"]})", t0);
  EXPECT_TRUE(lines(R"({"kind":"computer.session-ended","session":"s"})", t0 + 1s).empty());
  EXPECT_EQ(engine->answer(w.token, GrantSource::Person, {{"com.apple.TextEdit", Tier::Full}}, false, t0 + 2s),
            parse(R"({"kind":"computer.access.response","id":13,"ok":false,"code":"invalid",)"
                  R"j("message":"no such access request (answered, expired or never asked)"})j"));
}

}  // namespace
}  // namespace access_test
