#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/access/testing/no_digest.h"
#include "core/engine/testing/access_fixture.h"

namespace access_test {
namespace {

const std::string kId(64, 'a');
const std::string kSecret(64, 'b');
constexpr std::uint64_t kFiveAm = 1'797'310'800'000;  // 2026-12-15T05:00:00.000Z

json::Value pair_strings() {
  return parse(
      R"({"heading":"pairHeading","scan":"pairScan","compare":"pairCompare","pair":"pairPair","cancel":"pairCancel"})");
}

class Pair : public World {
 protected:
  Pair() {
    os->tokens = {kId, kSecret};
    os->wall_ms = kFiveAm;
  }

  json::Value start(Instant at, const std::string& target = "x") {
    return line(R"({"kind":"computer.pair.start","id":41,"targetId":")" + target + "\"}", at);
  }
  void offer(const std::string& pairing_id, Instant at, const std::string& key_id = "key-1") {
    EXPECT_TRUE(lines(R"({"kind":"computer.pair.offer","pairingId":")" + pairing_id + R"(","keyId":")" + key_id +
                          R"(","publicKey":"UEsB","label":"Pixel","accountId":"acct"})",
                      at)
                    .empty());
  }
  json::Value state() { return line(R"({"kind":"computer.pair.state","id":43})", t0); }

  const json::Value kCancelled = parse(R"({"kind":"computer.pair.cancelled"})");
};

TEST_F(Pair, StartShowsTheQrTextAndAnswersWithThePairingId) {
  EXPECT_EQ(start(t0), parse(R"({"kind":"computer.pair.start.response","id":41,"ok":true,"pairingId":")" + kId + "\"}"));
  EXPECT_EQ(os->ops(), (std::vector<std::string>{"token", "token", "pair-panel"}));
  ASSERT_EQ(os->calls_of("pair-panel").size(), 1u);
  json::Value panel = parse(os->calls_of("pair-panel")[0]);
  EXPECT_EQ(panel["qr"], "velk-computer-pair:1:x:" + kId + ":" + kSecret + ":2026-12-15T05:05:00.000Z");
  json::Value expected = json::Value::object();
  expected["op"] = "pair-panel";
  expected["pairingId"] = kId;
  expected["title"] = "panelTitle";
  expected["qr"] = panel["qr"];
  expected["strings"] = pair_strings();
  EXPECT_EQ(panel, expected);
  ASSERT_TRUE(engine->pairing);
  EXPECT_EQ(engine->pairing->secret, kSecret);
  EXPECT_EQ(engine->pairing->started, t0);
  EXPECT_FALSE(engine->pairing->offer);
}

TEST_F(Pair, StartRefusals) {
  auto refusal = [](const char* code, const char* message) {
    json::Value r = json::Value::object();
    r["kind"] = "computer.pair.start.response";
    r["id"] = 41;
    r["ok"] = false;
    r["code"] = code;
    r["message"] = message;
    return r;
  };
  const json::Value bad_target = refusal("invalid", "targetId: this computer's id");
  EXPECT_EQ(line(R"({"kind":"computer.pair.start","id":41})", t0), bad_target);
  EXPECT_EQ(line(R"({"kind":"computer.pair.start","id":41,"targetId":7})", t0), bad_target);
  EXPECT_EQ(start(t0, ""), bad_target);
  EXPECT_EQ(start(t0, "mac:1"), bad_target);
  EXPECT_EQ(start(t0, ":"), bad_target);
  EXPECT_TRUE(os->calls.empty());

  // Both tokens are drawn before either is checked; an open pairing stays open.
  start(t0);
  os->tokens = {kId, kSecret, "", kSecret};
  os->clear_calls();
  EXPECT_EQ(start(t0 + 1s), refusal("unavailable", "The system's randomness isn't available."));
  EXPECT_EQ(os->ops(), (std::vector<std::string>{"token", "token"}));
  ASSERT_TRUE(engine->pairing);
  EXPECT_EQ(engine->pairing->id, kId);

  ASSERT_TRUE(engine->hello(hello(false)).ok());
  EXPECT_EQ(line(R"({"kind":"computer.pair.start","id":41})", t0),
            refusal("unavailable", "Computer use is turned off."));
}

TEST_F(Pair, SecondStartReplacesTheFirstSilently) {
  os->tokens = {kId, kSecret, std::string(64, 'c'), std::string(64, 'd')};
  start(t0);
  os->clear_calls();
  EXPECT_EQ(start(t0 + 10s)["pairingId"], std::string(64, 'c'));
  EXPECT_EQ(os->ops(), (std::vector<std::string>{"token", "token", "pair-panel-close", "pair-panel"}));
  ASSERT_EQ(os->calls_of("pair-panel-close").size(), 1u);
  EXPECT_EQ(parse(os->calls_of("pair-panel-close")[0])["pairingId"], kId);

  // The first pairing's offer and answer no longer match anything.
  os->clear_calls();
  offer(kId, t0 + 11s);
  EXPECT_TRUE(engine->pair_answer(kId, true, t0 + 12s).empty());
  EXPECT_TRUE(os->calls.empty());
  ASSERT_TRUE(engine->pairing);
  EXPECT_FALSE(engine->pairing->offer);
}

TEST_F(Pair, OfferCountsWithinThreeHundredSeconds) {
  start(t0);
  os->clear_calls();
  offer(kId, t0 + 300s);
  EXPECT_TRUE(os->calls.empty());
  offer("b" + kId.substr(1), t0 + 1s);  // another pairing id
  EXPECT_TRUE(os->calls.empty());
  EXPECT_TRUE(lines(R"({"kind":"computer.pair.offer","pairingId":")" + kId +
                        R"(","keyId":"key-1","publicKey":"UEsB","label":"","accountId":"acct"})",
                    t0 + 1s)
                  .empty());
  EXPECT_TRUE(os->calls.empty());

  offer(kId, t0 + 299s + 999ms);
  json::Value expected = json::Value::object();
  expected["op"] = "pair-panel";
  expected["pairingId"] = kId;
  expected["title"] = "panelTitle";
  expected["code"] = *phone::pair_code("acct", kId, kSecret, "UEsB");
  expected["label"] = "Pixel";
  expected["strings"] = pair_strings();
  EXPECT_EQ(os->calls, std::vector<std::string>{json::write(expected)});
  ASSERT_TRUE(engine->pairing && engine->pairing->offer);
  EXPECT_EQ(*engine->pairing->offer, (PinnedPhone{"key-1", "UEsB", "Pixel", "acct"}));

  // A second offer is ignored; the first stays.
  os->clear_calls();
  offer(kId, t0 + 299s + 999ms, "key-2");
  EXPECT_TRUE(os->calls.empty());
  EXPECT_EQ(engine->pairing->offer->key_id, "key-1");
}

TEST_F(Pair, StartWithoutDigestIsRefusedAndShowsNoCode) {
  // No digest, no comparison code: a QR code shown now could never lead to a pairing. An open
  // pairing stays as it is.
  os->tokens = {kId, kSecret, std::string(64, 'c'), std::string(64, 'd')};
  start(t0);
  os->clear_calls();
  json::Value reply;
  {
    testing_crypto::NoDigests no_digests;
    reply = start(t0 + 1s);
  }
  EXPECT_EQ(reply, parse(R"({"kind":"computer.pair.start.response","id":41,"ok":false,"code":"unavailable",
                             "message":"The system's hashing isn't available."})"));
  EXPECT_TRUE(os->calls_of("pair-panel").empty());
  EXPECT_TRUE(os->calls_of("pair-panel-close").empty());
  ASSERT_TRUE(engine->pairing);
  EXPECT_EQ(engine->pairing->id, kId);
}

TEST_F(Pair, OfferWithoutDigestIsNotTaken) {
  // No digest, no comparison code: nothing is shown, the offer is not kept, Pair cancels.
  start(t0);
  os->clear_calls();
  {
    testing_crypto::NoDigests no_digests;
    offer(kId, t0 + 5s);
  }
  EXPECT_TRUE(os->calls.empty());
  ASSERT_TRUE(engine->pairing);
  EXPECT_FALSE(engine->pairing->offer);
  EXPECT_EQ(engine->pair_answer(kId, true, t0 + 6s), Lines{parse(R"({"kind":"computer.pair.cancelled"})")});
  EXPECT_EQ(os->phone, std::nullopt);
}

TEST_F(Pair, PairStoresThePhoneAfterEmptyingTheStandingGrants) {
  os->standing = StandingRead::of_text(
      R"({"grants":[{"schedule":"n","skill":"s","sha256":"00","account":"a","apps":[],"grantedMs":1,"expiresMs":2}]})");
  start(t0);
  offer(kId, t0 + 5s);
  os->clear_calls();
  EXPECT_EQ(engine->pair_answer(kId, true, t0 + 299s),
            Lines{parse(R"({"kind":"computer.pair.done","keyId":"key-1","label":"Pixel"})")});
  EXPECT_EQ(os->ops(), (std::vector<std::string>{"pair-panel-close", "standing-write", "phone-pin-write"}));
  ASSERT_EQ(os->calls_of("standing-write").size(), 1u);
  EXPECT_EQ(parse(os->calls_of("standing-write")[0])["grants"], R"({"grants":[]})");
  EXPECT_EQ(os->phone, (PinnedPhone{"key-1", "UEsB", "Pixel", "acct"}));
  EXPECT_FALSE(engine->pairing);
  EXPECT_EQ(line(R"({"kind":"computer.standing.list","id":5})", t0),
            parse(R"({"kind":"computer.standing.list.response","id":5,"grants":[]})"));
  os->steps_files["/runs/steps.json"] = "abc";
  EXPECT_EQ(line(R"({"kind":"computer.standing.use","id":6,"session":"s","schedule":"n","path":"/runs/steps.json",)"
                 R"("account":"a"})",
                 t0)["message"],
            "This schedule has no standing access: ask the person.");
  EXPECT_EQ(state(), parse(R"({"kind":"computer.pair.state.response","id":43,
                               "phone":{"keyId":"key-1","label":"Pixel"},"pairing":false})"));
}

TEST_F(Pair, EveryOtherAnswerCancels) {
  struct Case {
    const char* what;
    bool offered;
    bool match;
    std::chrono::seconds after;
    bool pin_ok;
    bool write_ok;
  };
  const Case cases[] = {
      {"before any offer", false, true, 10s, true, true},
      {"person cancels", true, false, 10s, true, true},
      {"too late", true, true, 300s, true, true},
      {"standing grants not emptied", true, true, 10s, true, false},
      {"phone not stored", true, true, 10s, false, true},
  };
  for (const Case& c : cases) {
    build(std::make_unique<FakeOs>());
    os->tokens = {kId, kSecret};
    os->pin_ok = c.pin_ok;
    os->standing_write_ok = c.write_ok;
    start(t0);
    if (c.offered) offer(kId, t0 + 1s);
    EXPECT_EQ(engine->pair_answer(kId, c.match, t0 + c.after), Lines{kCancelled}) << c.what;
    EXPECT_FALSE(engine->pairing) << c.what;
    EXPECT_EQ(os->calls_of("pair-panel-close").size(), 1u) << c.what;
    EXPECT_FALSE(os->phone) << c.what;
    // Only a write that succeeded is followed by the attempt to store the phone.
    EXPECT_EQ(os->calls_of("phone-pin-write").size(), c.offered && c.match && c.after < 300s && c.write_ok ? 1u : 0u)
        << c.what;
  }
  // No pairing: nothing at all.
  os->clear_calls();
  EXPECT_TRUE(engine->pair_answer(kId, true, t0).empty());
  EXPECT_TRUE(os->calls.empty());
}

TEST_F(Pair, StateAndForget) {
  EXPECT_EQ(state(), parse(R"({"kind":"computer.pair.state.response","id":43,"phone":null,"pairing":false})"));

  os->phone = PinnedPhone{"key-1", "UEsB", "Pixel", "acct"};
  os->standing = StandingRead::of_text(
      R"({"grants":[{"schedule":"n","skill":"s","sha256":"00","account":"a","apps":[],"grantedMs":1,"expiresMs":2}]})");
  start(t0);
  os->clear_calls();
  EXPECT_EQ(line(R"({"kind":"computer.pair.forget","id":44})", t0),
            parse(R"({"kind":"computer.pair.state.response","id":44,"ok":true,"phone":null,"pairing":true})"));
  EXPECT_EQ(os->ops(), (std::vector<std::string>{"standing-write", "phone-pin-delete", "phone-pin-read"}));
  EXPECT_EQ(os->standing, StandingRead::of_text(R"({"grants":[]})"));
  EXPECT_TRUE(engine->pairing);  // an open pairing is left as it is

  // Both steps always run; ok only when both succeed.
  os->phone = PinnedPhone{"key-1", "UEsB", "Pixel", "acct"};
  os->standing_write_ok = false;
  EXPECT_EQ(line(R"({"kind":"computer.pair.forget","id":45})", t0),
            parse(R"({"kind":"computer.pair.state.response","id":45,"ok":false,"phone":null,"pairing":true})"));
  os->standing_write_ok = true;
  os->phone = PinnedPhone{"key-1", "UEsB", "Pixel", "acct"};
  os->forget_ok = false;
  EXPECT_EQ(line(R"({"kind":"computer.pair.forget","id":46})", t0),
            parse(R"({"kind":"computer.pair.state.response","id":46,"ok":false,
                      "phone":{"keyId":"key-1","label":"Pixel"},"pairing":true})"));

  // Neither message needs computer use turned on.
  ASSERT_TRUE(engine->hello(hello(false)).ok());
  EXPECT_EQ(state()["pairing"], true);
}

TEST_F(Pair, TickCancelsAnOpenPairingAtThreeHundredSeconds) {
  start(t0);
  os->clear_calls();
  EXPECT_TRUE(engine->tick(t0 + 299s + 999ms).empty());
  EXPECT_EQ(engine->tick(t0 + 300s), Lines{kCancelled});
  ASSERT_EQ(os->calls_of("pair-panel-close").size(), 1u);
  EXPECT_EQ(parse(os->calls_of("pair-panel-close")[0])["pairingId"], kId);
  EXPECT_TRUE(engine->pair_answer(kId, true, t0 + 301s).empty());
}

}  // namespace
}  // namespace access_test
