#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/access/testing/phone_key.h"
#include "core/engine/testing/access_fixture.h"

namespace access_test {
namespace {

// One approval as the shell forwards it; signed over its own fields unless a signature is given.
struct Approval {
  std::string token;
  std::string session = "s";
  std::string decision = "com.apple.TextEdit=view";
  std::string nonce = "nonce-0123456789ab";
  std::string expires_at = engine::iso_time(kWall + 240'000);
  std::string signed_at = engine::iso_time(kWall + 1'000);
  std::string key_id = "key-1";
  std::optional<std::string> keep;       // the keep field the phone signs
  std::optional<std::string> signature;  // instead of signing
};

class Phone : public World {
 protected:
  static void SetUpTestSuite() { key = new std::optional<test_phone::Key>(test_phone::Key::create()); }
  static void TearDownTestSuite() {
    delete key;
    key = nullptr;
  }

  void SetUp() override {
    if (!key || !*key) GTEST_SKIP() << "the openssl command is not available";
    pair();
  }

  void pair() { os->phone = PinnedPhone{"key-1", (*key)->public_key(), "Pixel", "acct"}; }

  // A fresh world with a paired phone and one waiting request for TextEdit and Terminal, issued
  // at kWall; the phone answers one second later.
  Approval fresh(const std::string& apps = R"(["TextEdit","Terminal"])", const std::string& extra = "") {
    build(std::make_unique<FakeOs>());
    pair();
    Waiting w = ask(R"({"kind":"computer.access","id":31,"session":"s","apps":)" + apps + extra + "}", t0);
    os->wall_ms = kWall + 1'000;
    os->clear_calls();
    Approval a;
    a.token = w.token;
    return a;
  }

  json::Value message(const Approval& a) const {
    json::Value m = json::Value::object();
    m["kind"] = "computer.access.phone";
    m["id"] = 77;
    m["token"] = a.token;
    m["session"] = a.session;
    m["decision"] = a.decision;
    m["nonce"] = a.nonce;
    m["expiresAt"] = a.expires_at;
    m["signedAt"] = a.signed_at;
    m["keyId"] = a.key_id;
    m["signature"] = a.signature ? *a.signature
                                 : (*key)->sign(phone::approval_message(
                                       a.session, a.token, a.decision, a.nonce, a.expires_at,
                                       a.keep ? std::optional<std::string_view>(*a.keep) : std::nullopt, a.signed_at));
    return m;
  }

  json::Value approve(const Approval& a, Instant at) {
    Reply r = engine->line(message(a), at);
    EXPECT_TRUE(std::holds_alternative<Lines>(r));
    const Lines* l = std::get_if<Lines>(&r);
    EXPECT_TRUE(l && l->size() == 1);
    return l && l->size() == 1 ? (*l)[0] : json::Value();
  }

  json::Value approve(const Approval& a) { return approve(a, t0 + 1s); }

  // The reason of a refused approval, or "accepted" for the access response.
  std::string outcome(const Approval& a, Instant at) {
    json::Value line = approve(a, at);
    if (line["kind"] == "computer.access.response") return line.contains("ok") ? "refused answer" : "accepted";
    const std::string* reason = json::string_member(line, "reason");
    return reason ? *reason : "?";
  }
  std::string outcome(const Approval& a) { return outcome(a, t0 + 1s); }

  static std::optional<test_phone::Key>* key;
};

std::optional<test_phone::Key>* Phone::key = nullptr;

json::Value refused(const std::string& token, const std::string& reason) {
  json::Value line = json::Value::object();
  line["kind"] = "computer.access.phone.refused";
  line["token"] = token;
  line["reason"] = reason;
  return line;
}

TEST_F(Phone, SignedApprovalGrantsForThirtyMinutesOnce) {
  Approval a = fresh();
  EXPECT_EQ(approve(a), parse(R"({"kind":"computer.access.response","id":31,
      "granted":[{"bundleId":"com.apple.TextEdit","name":"TextEdit","tier":"view"}],
      "denied":[{"bundleId":"com.apple.Terminal","name":"Terminal","code":"declined",
                 "reason":"not allowed by the person"}],
      "until":"2025-12-06T06:16:41.000Z"})"));
  EXPECT_EQ(os->calls.back(), json::write(parse(R"({"op":"panel-close","token":")" + a.token + "\"}")));
  EXPECT_TRUE(engine->nonces.contains(a.nonce));
  EXPECT_EQ(engine->grants.tier("s", "com.apple.TextEdit", t0 + 1800s), Tier::View);
  EXPECT_FALSE(engine->grants.tier("s", "com.apple.TextEdit", t0 + 1801s));

  // The same approval again finds no request.
  EXPECT_EQ(approve(a), refused(a.token, "no live request has this token"));
}

TEST_F(Phone, SpentNonceIsRefusedOnAnotherRequest) {
  Approval a = fresh();
  EXPECT_EQ(outcome(a), "accepted");
  Waiting w = ask(R"({"kind":"computer.access","id":32,"session":"s","apps":["TextEdit"]})", t0);
  a.token = w.token;
  EXPECT_EQ(outcome(a), "the nonce is missing or was seen before");
  a.nonce = "another-nonce-0123";
  EXPECT_EQ(outcome(a), "accepted");
}

TEST_F(Phone, FailureAtTheLastCheckStillSpendsTheNonce) {
  Approval a = fresh();
  a.decision = "com.apple.Safari=view";  // not asked for
  EXPECT_EQ(outcome(a), "the approval names an app the request didn't ask for");
  EXPECT_TRUE(engine->nonces.contains(a.nonce));
  EXPECT_TRUE(engine->pending.contains(a.token));  // the request still waits
  EXPECT_TRUE(os->calls_of("panel-close").empty());

  a.decision = "com.apple.TextEdit=view";
  EXPECT_EQ(outcome(a), "the nonce is missing or was seen before");
  a.nonce = "a-fresh-nonce-0123";
  EXPECT_EQ(outcome(a), "accepted");

  // An app the request listed as denied was not asked for either.
  a = fresh(R"(["TextEdit","1Password"])");
  a.decision = "com.1password.1password=view";
  EXPECT_EQ(outcome(a), "the approval names an app the request didn't ask for");
}

TEST_F(Phone, ChecksRunInTheirOrder) {
  // Row k breaks check k and every later check; the refusal names check k.
  using Break = std::function<void(Approval&)>;
  const std::vector<std::pair<Break, std::string>> checks = {
      {[](Approval& a) { a.token = std::string(64, 'f'); }, "no live request has this token"},
      {[this](Approval&) { engine->grants.end_session("s"); }, "no live request has this token"},
      {[](Approval& a) { a.session = "S"; }, "the request is another session's"},  // sessions keep their case
      {[](Approval& a) { a.decision = "com.apple.TextEdit=View"; }, "the decision isn't canonical"},
      {[this](Approval&) { os->phone.reset(); }, "no phone is paired"},
      {[](Approval& a) { a.key_id = "KEY-1"; }, "another key than the paired phone's"},
      {[](Approval& a) { a.nonce = "fifteen-bytes!!"; }, "the nonce is missing or was seen before"},
      {[](Approval& a) { a.expires_at = "2025-12-06 05:50:00Z"; }, "the approval's times don't read"},
      {[](Approval& a) { a.expires_at = engine::iso_time(kWall + 300'001); },
       "the approval outlives its request, or has expired"},
      {[](Approval& a) { a.signed_at = engine::iso_time(kWall + 1'000 + 300'001); },
       "the signing time is outside the accepted window"},
      {[](Approval& a) { a.signature = (*key)->sign("another message"); },
       "the signature isn't the paired phone's over this approval"},
      {[](Approval& a) { a.decision = "com.apple.Safari=view;com.apple.TextEdit=view"; },
       "the approval names an app the request didn't ask for"},
  };
  for (std::size_t k = 0; k < checks.size(); ++k) {
    Approval a = fresh();
    for (std::size_t j = checks.size(); j-- > k;) checks[j].first(a);
    EXPECT_EQ(approve(a), refused(a.token, checks[k].second)) << "check " << k + 1;
    // Nothing changes before the signature is verified.
    EXPECT_EQ(engine->nonces.size(), k + 1 == checks.size() ? 1u : 0u) << "check " << k + 1;
  }
}

TEST_F(Phone, SpentNonceIsRememberedForSixHundredSeconds) {
  Approval a = fresh();
  EXPECT_EQ(outcome(a), "accepted");  // recorded at t0 + 1 s
  engine->tick(t0 + 600s + 999ms);
  EXPECT_TRUE(engine->nonces.contains(a.nonce));
  Waiting w = ask(R"({"kind":"computer.access","id":33,"session":"s","apps":["TextEdit"]})", t0 + 601s);
  a.token = w.token;
  EXPECT_EQ(outcome(a, t0 + 601s), "the nonce is missing or was seen before");
  engine->tick(t0 + 601s);
  EXPECT_FALSE(engine->nonces.contains(a.nonce));
  EXPECT_EQ(outcome(a, t0 + 601s), "accepted");
}

TEST_F(Phone, DenyNeedsNoPairedPhone) {
  Approval a = fresh();
  os->phone.reset();
  a.decision = "deny";
  a.nonce = a.expires_at = a.signed_at = a.key_id = "";
  a.signature = "";
  EXPECT_EQ(approve(a), parse(R"({"kind":"computer.access.response","id":31,"granted":[],"denied":[
      {"bundleId":"com.apple.TextEdit","name":"TextEdit","code":"declined","reason":"not allowed by the person"},
      {"bundleId":"com.apple.Terminal","name":"Terminal","code":"declined","reason":"not allowed by the person"}]})"));
  EXPECT_EQ(os->ops().back(), "panel-close");
  EXPECT_TRUE(engine->nonces.empty());
  EXPECT_TRUE(engine->pending.empty());
}

TEST_F(Phone, TimeWindowBoundaries) {
  const std::uint64_t now_ms = kWall + 1'000;  // the phone answers one second after the issue
  struct Case {
    std::uint64_t expires;
    std::uint64_t signed_ms;
    const char* outcome;
  };
  const Case cases[] = {
      {kWall + 300'000, now_ms, "accepted"},
      {kWall + 300'001, now_ms, "the approval outlives its request, or has expired"},
      {now_ms, now_ms, "the approval outlives its request, or has expired"},
      {now_ms + 1, now_ms, "accepted"},
      {kWall + 200'000, now_ms - 300'000, "accepted"},
      {kWall + 200'000, now_ms + 300'000, "accepted"},
      {kWall + 200'000, now_ms - 300'001, "the signing time is outside the accepted window"},
      {kWall + 200'000, now_ms + 300'001, "the signing time is outside the accepted window"},
  };
  for (const Case& c : cases) {
    Approval a = fresh();
    a.expires_at = engine::iso_time(c.expires);
    a.signed_at = engine::iso_time(c.signed_ms);
    EXPECT_EQ(outcome(a), c.outcome) << a.expires_at << " " << a.signed_at;
  }
}

TEST_F(Phone, NonceNeedsSixteenBytes) {
  Approval a = fresh();
  a.nonce = std::string(15, 'n');
  EXPECT_EQ(outcome(a), "the nonce is missing or was seen before");
  a.nonce = std::string(16, 'n');
  EXPECT_EQ(outcome(a), "accepted");
}

TEST_F(Phone, StandingAskBindsItsTermIntoTheSignature) {
  Approval a = fresh(R"(["TextEdit","Terminal"])", R"(,"standing":{"schedule":"nightly","skill":"report","path":"/runs/steps.json","account":"a"})");
  os->steps_files["/runs/steps.json"] = "abc";
  EXPECT_EQ(outcome(a), "the signature isn't the paired phone's over this approval and its schedule's term");
  a.keep = "keep:30:report";
  json::Value line = approve(a);
  EXPECT_EQ(line["granted"].size(), 1u);
  EXPECT_EQ(line["standing"],
            parse(R"({"schedule":"nightly","expires":")" + engine::iso_time(kWall + 1'000 + 2'592'000'000) + "\"}"));
}

TEST_F(Phone, DecisionInOtherCaseGrantsTheRequestedApp) {
  Approval a = fresh();
  a.decision = "COM.APPLE.TEXTEDIT=click";
  json::Value line = approve(a);
  EXPECT_EQ(line["granted"], parse(R"([{"bundleId":"com.apple.TextEdit","name":"TextEdit","tier":"click"}])"));
  EXPECT_EQ(engine->grants.tier("s", "com.apple.textedit", t0 + 2s), Tier::Click);
}

TEST_F(Phone, TooMuchEndsTheRequest) {
  Approval a = fresh();
  a.decision = "com.apple.Terminal=full";
  EXPECT_EQ(approve(a), parse(R"({"kind":"computer.access.response","id":31,"ok":false,"code":"invalid",)"
                              R"("message":"com.apple.Terminal can't be granted that much"})"));
  EXPECT_EQ(os->ops().back(), "panel-close");
  a.nonce = "a-fresh-nonce-0123";
  a.decision = "com.apple.TextEdit=view";
  EXPECT_EQ(outcome(a), "no live request has this token");
}

TEST_F(Phone, RequestOfTheEmptySessionCannotBeApprovedByPhone) {
  build(std::make_unique<FakeOs>());
  pair();
  Waiting w = ask(R"({"kind":"computer.access","session":"","apps":["TextEdit"]})", t0);
  Approval a;
  a.token = w.token;
  a.session = "";
  EXPECT_EQ(outcome(a), "the request is another session's");
  a.decision = "deny";
  EXPECT_EQ(outcome(a), "the request is another session's");
}

}  // namespace
}  // namespace access_test
