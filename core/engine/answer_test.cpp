#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/access/testing/no_digest.h"
#include "core/engine/testing/access_fixture.h"

namespace access_test {
namespace {

// SHA-256 of "abc", the saved steps of the scheduled run below.
constexpr const char* kAbcHash = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr std::uint64_t kThirtyDays = 2'592'000'000;

std::string request(const std::string& apps, const std::string& more = "") {
  return R"({"kind":"computer.access","id":21,"session":"s","apps":)" + apps + more + "}";
}

const std::string kStanding =
    R"(,"standing":{"schedule":"nightly","skill":"report","path":"/runs/steps.json","account":"a"})";

using Answers = World;

TEST_F(Answers, GrantsInRequestOrderWithTheFirstAboveViewInFront) {
  Waiting w = ask(request(R"(["Safari","Terminal","1Password","TextEdit"])"), t0);
  os->clear_calls();
  std::optional<json::Value> line = engine->answer(
      w.token, GrantSource::Person,
      {{"com.apple.TextEdit", std::nullopt}, {"com.apple.terminal", Tier::Click}, {"com.apple.Safari", Tier::View}},
      false, t0 + 1s);
  ASSERT_TRUE(line);
  EXPECT_EQ(*line, parse(R"({"kind":"computer.access.response","id":21,
      "granted":[{"bundleId":"com.apple.Safari","name":"Safari","tier":"view"},
                 {"bundleId":"com.apple.Terminal","name":"Terminal","tier":"click"}],
      "denied":[{"bundleId":"com.1password.1password","name":"1Password","code":"password-manager",
                 "reason":"a password manager"},
                {"bundleId":"com.apple.TextEdit","name":"TextEdit","code":"declined",
                 "reason":"not allowed by the person"}]})"));
  EXPECT_EQ(os->ops(), (std::vector<std::string>{"open-apps", "resolve-app", "resolve-app", "resolve-app"}));
  ASSERT_EQ(os->calls_of("open-apps").size(), 1u);
  EXPECT_EQ(parse(os->calls_of("open-apps")[0]),
            parse(R"({"op":"open-apps","ids":["com.apple.Safari","com.apple.Terminal"],"front":"com.apple.Terminal"})"));
  EXPECT_EQ(engine->grants.tier("s", "com.apple.terminal", t0 + 2s), Tier::Click);
  EXPECT_TRUE(engine->pending.empty());
  // The platform closes the panel itself after a person's answer.
  EXPECT_TRUE(os->calls_of("panel-close").empty());
}

TEST_F(Answers, OpenAppsWithoutFrontWhenEverythingIsView) {
  Waiting w = ask(request(R"(["Safari","TextEdit"])"), t0);
  os->clear_calls();
  engine->answer(w.token, GrantSource::Person, {{"com.apple.Safari", Tier::View}, {"com.apple.TextEdit", Tier::View}},
                 false, t0);
  ASSERT_EQ(os->calls_of("open-apps").size(), 1u);
  EXPECT_EQ(parse(os->calls_of("open-apps")[0]),
            parse(R"({"op":"open-apps","ids":["com.apple.Safari","com.apple.TextEdit"],"front":null})"));
}

TEST_F(Answers, NothingGrantedOpensNothingAndStoresNothing) {
  os->steps_files["/runs/steps.json"] = "abc";
  Waiting w = ask(request(R"(["TextEdit"])", kStanding), t0);
  os->clear_calls();
  EXPECT_EQ(engine->answer(w.token, GrantSource::Phone, {}, false, t0),
            parse(R"({"kind":"computer.access.response","id":21,"granted":[],"denied":[
                {"bundleId":"com.apple.TextEdit","name":"TextEdit","code":"declined",
                 "reason":"not allowed by the person"}]})"));
  EXPECT_EQ(os->ops(), (std::vector<std::string>{"resolve-app"}));
}

TEST_F(Answers, HiddenGrantedAppComesBackWhateverItsCase) {
  Waiting w = ask(request(R"(["TextEdit","Finder"])"), t0);
  engine->hidden = {{31, "COM.APPLE.TEXTEDIT"}, {32, "com.apple.Notes"}, {33, "com.apple.textedit"},
                    {34, "com.apple.finder"}};
  os->clear_calls();
  engine->answer(w.token, GrantSource::Person, {{"com.apple.TextEdit", Tier::Full}}, false, t0);
  ASSERT_EQ(os->calls_of("unhide").size(), 1u);
  EXPECT_EQ(parse(os->calls_of("unhide")[0]), parse(R"({"op":"unhide","pids":[31,33]})"));
  EXPECT_EQ(engine->hidden, (std::vector<HiddenApp>{{32, "com.apple.Notes"}, {34, "com.apple.finder"}}));
  EXPECT_EQ(os->ops().front(), "unhide");
}

TEST_F(Answers, ClipboardOnlyWhenAskedAndNeverByPhone) {
  struct Case {
    bool asked;
    GrantSource source;
    bool answered;
    std::optional<bool> member;  // the line's "clipboard", none when absent
  };
  const Case cases[] = {
      {true, GrantSource::Person, true, true},
      {true, GrantSource::Person, false, false},
      {true, GrantSource::Phone, true, false},
      {false, GrantSource::Person, true, std::nullopt},
  };
  for (const Case& c : cases) {
    Waiting w = ask(request(R"(["TextEdit"])", c.asked ? R"(,"clipboard":true)" : ""), t0);
    std::optional<json::Value> line =
        engine->answer(w.token, c.source, {{"com.apple.TextEdit", Tier::Full}}, c.answered, t0);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->contains("clipboard"), c.member.has_value());
    if (c.member) {
      EXPECT_EQ((*line)["clipboard"], *c.member);
    }
  }
}

TEST_F(Answers, PhoneGrantsCarryTheirEnd) {
  struct Case {
    std::uint64_t wall;
    const char* until;
  };
  const Case cases[] = {
      {0, "1970-01-01T00:30:00.000Z"},  // a clock before 1970 reads 0
      {kWall, "2025-12-06T06:16:40.000Z"},
      {UINT64_MAX - 5, nullptr},  // the sum stops at the largest time
  };
  for (const Case& c : cases) {
    os->wall_ms = c.wall;
    Waiting w = ask(request(R"(["TextEdit"])"), t0);
    std::optional<json::Value> line =
        engine->answer(w.token, GrantSource::Phone, {{"com.apple.TextEdit", Tier::View}}, false, t0);
    ASSERT_TRUE(line);
    EXPECT_EQ((*line)["until"], c.until ? std::string(c.until) : engine::iso_time(UINT64_MAX));
  }
  EXPECT_EQ(engine->grants.tier("s", "com.apple.TextEdit", t0 + 1799s), Tier::View);
  EXPECT_FALSE(engine->grants.tier("s", "com.apple.TextEdit", t0 + 1800s));
}

TEST_F(Answers, TooMuchEndsTheRequestAndChangesNothing) {
  Waiting w = ask(request(R"(["Safari","TextEdit"])"), t0);
  engine->hidden = {{31, "com.apple.TextEdit"}};
  os->clear_calls();
  EXPECT_EQ(engine->answer(w.token, GrantSource::Person,
                           {{"com.apple.TextEdit", Tier::Full}, {"COM.APPLE.SAFARI", Tier::Full}}, true, t0),
            parse(R"({"kind":"computer.access.response","id":21,"ok":false,"code":"invalid",)"
                  R"("message":"com.apple.Safari can't be granted that much"})"));
  EXPECT_TRUE(os->calls.empty());
  EXPECT_EQ(engine->hidden.size(), 1u);
  EXPECT_FALSE(engine->grants.tier("s", "com.apple.TextEdit", t0));
  EXPECT_FALSE(engine->answer(w.token, GrantSource::Person, {}, false, t0));
}

// ---- standing grants stored by an answer ----

TEST_F(Answers, StandingGrantIsStoredForTheScheduledRun) {
  os->steps_files["/runs/steps.json"] = "abc";
  os->standing = StandingRead::of_text(
      R"({"grants":[{"schedule":"nightly","skill":"old","sha256":"00","account":"a","apps":[],"grantedMs":1,"expiresMs":2},)"
      R"({"schedule":"weekly","skill":"w","sha256":"11","account":"a","apps":[["com.apple.finder","view"]],"grantedMs":3,"expiresMs":4}]})");
  Waiting w = ask(request(R"(["TextEdit","Finder"])", kStanding), t0);
  os->wall_ms = kWall + 120'000;  // the person answers two minutes later
  os->clear_calls();
  std::optional<json::Value> line =
      engine->answer(w.token, GrantSource::Person, {{"com.apple.TextEdit", Tier::Click}}, false, t0 + 120s);
  ASSERT_TRUE(line);
  const std::uint64_t granted = kWall + 120'000;
  EXPECT_EQ((*line)["standing"],
            parse(R"({"schedule":"nightly","expires":")" + engine::iso_time(granted + kThirtyDays) + "\"}"));
  EXPECT_EQ(os->ops(), (std::vector<std::string>{"open-apps", "resolve-app", "resolve-app", "read-steps",
                                                 "standing-read", "standing-write"}));
  // The schedule's earlier grant is replaced; the other schedule's stays, in its place.
  EXPECT_EQ(os->standing.text,
            R"({"grants":[{"schedule":"weekly","skill":"w","sha256":"11","account":"a","apps":[["com.apple.finder","view"]],"grantedMs":3,"expiresMs":4},)"
            R"({"schedule":"nightly","skill":"report","sha256":")" +
                std::string(kAbcHash) + R"(","account":"a","apps":[["com.apple.TextEdit","click"]],"grantedMs":)" +
                std::to_string(granted) + R"(,"expiresMs":)" + std::to_string(granted + kThirtyDays) + "}]}");
}

TEST_F(Answers, StandingGrantEndsWhenAsked) {
  os->steps_files["/runs/steps.json"] = "abc";
  const std::uint64_t end = kWall + 10 * 86'400'000ull;
  Waiting w = ask(request(R"(["TextEdit"])",
                          R"(,"standing":{"schedule":"nightly","skill":"report","path":"/runs/steps.json",)"
                          R"("account":"a","expires":)" + std::to_string(end) + "}"),
                  t0);
  os->wall_ms = kWall + 120'000;
  std::optional<json::Value> line =
      engine->answer(w.token, GrantSource::Person, {{"com.apple.TextEdit", Tier::Click}}, false, t0);
  ASSERT_TRUE(line);
  EXPECT_EQ((*line)["standing"]["expires"], engine::iso_time(end));
}

TEST_F(Answers, StandingNullWhenNothingCanBeStored) {
  struct Case {
    const char* what;
    bool steps;         // the steps file reads
    bool write_ok;      // the store takes the text
    std::uint64_t wall_at_answer;
    bool digest;        // the system can make a SHA-256 digest
    std::vector<std::string> ops;  // the store's operations
  };
  const std::uint64_t end = kWall + 60'000;
  const Case cases[] = {
      {"steps file missing", false, true, kWall, true, {"read-steps"}},
      {"store refuses the write", true, false, kWall, true, {"read-steps", "standing-read", "standing-write"}},
      {"asked end has passed", true, true, end, true, {"read-steps"}},
      {"no digest of the steps", true, true, kWall, false, {"read-steps"}},
  };
  for (const Case& c : cases) {
    os->steps_files.clear();
    if (c.steps) os->steps_files["/runs/steps.json"] = "abc";
    os->standing_write_ok = c.write_ok;
    os->wall_ms = kWall;
    Waiting w = ask(request(R"(["TextEdit"])",
                            R"(,"standing":{"schedule":"nightly","skill":"report","path":"/runs/steps.json",)"
                            R"("account":"a","expires":)" + std::to_string(end) + "}"),
                    t0);
    os->wall_ms = c.wall_at_answer;
    os->clear_calls();
    std::optional<json::Value> line;
    if (c.digest) {
      line = engine->answer(w.token, GrantSource::Person, {{"com.apple.TextEdit", Tier::Full}}, false, t0);
    } else {
      testing_crypto::NoDigests no_digests;
      line = engine->answer(w.token, GrantSource::Person, {{"com.apple.TextEdit", Tier::Full}}, false, t0);
    }
    ASSERT_TRUE(line) << c.what;
    EXPECT_TRUE((*line)["standing"].is_null()) << c.what;
    // The apps are granted all the same.
    EXPECT_EQ((*line)["granted"].size(), 1u) << c.what;
    std::vector<std::string> store_ops;
    for (const std::string& op : os->ops())
      if (op == "read-steps" || op.rfind("standing-", 0) == 0) store_ops.push_back(op);
    EXPECT_EQ(store_ops, c.ops) << c.what;
  }
  EXPECT_EQ(engine->grants.tier("s", "com.apple.TextEdit", t0), Tier::Full);
}

// A store that holds its text but whose reads can be made to fail, as a locked keychain does.
class FlakyStore : public FakeOs {
 public:
  int failing_reads = 0;
  StandingRead standing_read() override {
    StandingRead read = FakeOs::standing_read();
    if (failing_reads == 0) return read;
    --failing_reads;
    return StandingRead::failed();
  }
};

class FailedRead : public World {
 protected:
  FailedRead() : World(std::make_unique<FlakyStore>()) { store = static_cast<FlakyStore*>(os); }
  FlakyStore* store = nullptr;
};

TEST_F(FailedRead, NeverErasesTheStoredGrants) {
  const std::string stored =
      R"({"grants":[{"schedule":"weekly","skill":"w","sha256":"11","account":"a","apps":[["com.apple.finder","view"]],"grantedMs":3,"expiresMs":4},)"
      R"({"schedule":"monthly","skill":"m","sha256":"22","account":"a","apps":[["com.apple.TextEdit","full"]],"grantedMs":5,"expiresMs":6}]})";
  store->standing = StandingRead::of_text(stored);
  store->steps_files["/runs/steps.json"] = "abc";

  // An answer with a standing ask while the store cannot be read: the apps are granted, nothing
  // is written, and the line says no standing grant was stored.
  Waiting w = ask(request(R"(["TextEdit"])", kStanding), t0);
  store->failing_reads = 1;
  std::optional<json::Value> answered =
      engine->answer(w.token, GrantSource::Person, {{"com.apple.TextEdit", Tier::Full}}, false, t0);
  ASSERT_TRUE(answered);
  EXPECT_TRUE((*answered)["standing"].is_null());
  EXPECT_EQ(engine->grants.tier("s", "com.apple.TextEdit", t0), Tier::Full);

  EXPECT_TRUE(store->calls_of("standing-write").empty());
  EXPECT_EQ(store->standing.text, stored);
  const json::Value listed = line(R"({"kind":"computer.standing.list","id":9})", t0);
  ASSERT_EQ(listed["grants"].size(), 2u);
  EXPECT_EQ(listed["grants"][0]["schedule"], "weekly");
  EXPECT_EQ(listed["grants"][1]["schedule"], "monthly");
}

}  // namespace
}  // namespace access_test
