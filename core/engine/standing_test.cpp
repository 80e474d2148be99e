#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/access/testing/no_digest.h"
#include "core/engine/testing/access_fixture.h"

namespace access_test {
namespace {

constexpr const char* kAbcHash = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr std::uint64_t kDay = 86'400'000;

std::string grant(const std::string& schedule, const std::string& account, const std::string& apps,
                  std::uint64_t expires) {
  return R"({"schedule":")" + schedule + R"(","skill":"skill of )" + schedule + R"(","sha256":")" + kAbcHash +
         R"(","account":")" + account + R"(","apps":)" + apps + R"(,"grantedMs":)" + std::to_string(kWall - 1000) +
         R"(,"expiresMs":)" + std::to_string(expires) + "}";
}

class StandingMessages : public World {
 protected:
  StandingMessages() {
    os->steps_files["/runs/steps.json"] = "abc";
    os->steps_files["/runs/changed/steps.json"] = "abd";
    os->standing = StandingRead::of_text(
        R"({"grants":[)" +
        grant("nightly", "a", R"([["com.apple.TextEdit","click"],["com.example.Gone","view"]])", kWall + kDay) + "," +
        grant("ended", "a", R"([["com.apple.TextEdit","full"]])", kWall) + "," +
        grant("almost", "a", R"([["com.apple.TextEdit","full"]])", kWall + 1) + "," +
        grant("theirs", "b", R"([["com.apple.TextEdit","full"]])", kWall + kDay) + "," +
        grant("forever", "a", R"([["com.apple.finder","view"]])", UINT64_MAX) + "]}");
  }

  json::Value use(const std::string& members) {
    return line(R"({"kind":"computer.standing.use","id":51)" + members + "}", t0);
  }
};

TEST_F(StandingMessages, UseRefusals) {
  struct Case {
    std::string members;
    const char* code;
    const char* message;
  };
  const std::string run = R"(,"session":"s","path":"/runs/steps.json","account":"a")";
  const Case cases[] = {
      {R"(,"session":"s","path":"/runs/steps.json","account":"a")", "invalid", "no session or schedule"},
      {R"(,"session":"","schedule":"nightly","path":"/runs/steps.json")", "invalid", "no session or schedule"},
      {R"(,"session":"s","schedule":"nightly","path":"/runs/other/steps.json","account":"a")", "not-approved",
       "The saved run's steps can't be read."},
      {R"(,"schedule":"weekly")" + run, "not-approved", "This schedule has no standing access: ask the person."},
      {R"(,"schedule":"ended")" + run, "not-approved", "The schedule's access ended: ask the person to renew it."},
      {R"(,"session":"s","schedule":"nightly","path":"/runs/changed/steps.json","account":"a")", "not-approved",
       "The saved run changed since the person allowed it: ask again."},
      {R"(,"session":"s","schedule":"theirs","path":"/runs/changed/steps.json","account":"a")", "not-approved",
       "The schedule's access is another account's."},
      {R"(,"session":"s","schedule":"nightly","path":"/runs/steps.json")", "not-approved",
       "The schedule's access is another account's."},
  };
  for (const Case& c : cases) {
    json::Value expected = json::Value::object();
    expected["kind"] = "computer.standing.use.response";
    expected["id"] = 51;
    expected["ok"] = false;
    expected["code"] = c.code;
    expected["message"] = c.message;
    EXPECT_EQ(use(c.members), expected) << c.members;
  }
  EXPECT_TRUE(os->calls_of("standing-write").empty());
  EXPECT_TRUE(engine->grants.granted("s", t0).empty());
}

TEST_F(StandingMessages, UseWithoutDigestIsUnavailable) {
  // Without a digest the run's steps cannot be matched to the person's grant: nothing is granted.
  json::Value reply;
  {
    testing_crypto::NoDigests no_digests;
    reply = use(R"(,"session":"s","schedule":"nightly","path":"/runs/steps.json","account":"a")");
  }
  EXPECT_EQ(reply, parse(R"({"kind":"computer.standing.use.response","id":51,"ok":false,"code":"unavailable",
                             "message":"The system's hashing isn't available."})"));
  EXPECT_TRUE(engine->grants.granted("s", t0).empty());
}

TEST_F(StandingMessages, UseGrantsTheAppsUntilTheGrantEnds) {
  // Computer use being off does not matter.
  ASSERT_TRUE(engine->hello(hello(false)).ok());
  EXPECT_EQ(use(R"(,"session":"s","schedule":"nightly","path":"/runs/steps.json","account":"a")"),
            parse(R"({"kind":"computer.standing.use.response","id":51,"ok":true,
                "granted":[{"bundleId":"com.apple.TextEdit","name":"TextEdit","tier":"click"},
                           {"bundleId":"com.example.Gone","name":"com.example.Gone","tier":"view"}],
                "expires":"2025-12-07T05:46:40.000Z"})"));
  EXPECT_EQ(engine->grants.tier("s", "com.apple.TextEdit", t0 + 86'399'999ms), Tier::Click);
  EXPECT_FALSE(engine->grants.tier("s", "com.apple.TextEdit", t0 + 86'400'000ms));
  EXPECT_TRUE(os->calls_of("standing-write").empty());
}

TEST_F(StandingMessages, GrantWithOneMillisecondLeft) {
  EXPECT_EQ(use(R"(,"session":"s","schedule":"almost","path":"/runs/steps.json","account":"a")")["ok"], true);
  EXPECT_EQ(engine->grants.tier("s", "com.apple.TextEdit", t0), Tier::Full);
  EXPECT_FALSE(engine->grants.tier("s", "com.apple.TextEdit", t0 + 1ms));
}

TEST_F(StandingMessages, GrantWithoutEndDoesNotWrapRound) {
  EXPECT_EQ(use(R"(,"session":"s","schedule":"forever","path":"/runs/steps.json","account":"a")")["expires"],
            engine::iso_time(UINT64_MAX));
  EXPECT_EQ(engine->grants.tier("s", "com.apple.finder", t0 + 1'000'000h), Tier::View);
}

TEST_F(StandingMessages, ListShowsEveryStoredGrantInOrder) {
  json::Value listed = line(R"({"kind":"computer.standing.list","id":52})", t0);
  ASSERT_EQ(listed["grants"].size(), 5u);
  EXPECT_EQ(listed["grants"][0], parse(R"({"schedule":"nightly","skill":"skill of nightly",
      "apps":[{"bundleId":"com.apple.TextEdit","name":"TextEdit","tier":"click"},
              {"bundleId":"com.example.Gone","name":"com.example.Gone","tier":"view"}],
      "granted":"2025-12-06T05:46:39.000Z","expires":"2025-12-07T05:46:40.000Z"})"));
  std::vector<std::string> schedules;
  for (const json::Value& g : listed["grants"]) schedules.push_back(*json::string_member(g, "schedule"));
  EXPECT_EQ(schedules, (std::vector<std::string>{"nightly", "ended", "almost", "theirs", "forever"}));

  // Nothing stored, or nothing readable: no grants.
  for (StandingRead stored : {StandingRead::nothing(), StandingRead::failed(), StandingRead::of_text("{\"grants\":")}) {
    os->standing = stored;
    EXPECT_EQ(line(R"({"kind":"computer.standing.list","id":52})", t0),
              parse(R"({"kind":"computer.standing.list.response","id":52,"grants":[]})"));
  }
}

TEST_F(StandingMessages, RevokeRemovesOneScheduleOnly) {
  struct Case {
    std::string members;
    bool write_ok;
    bool revoked;
    bool writes;
  };
  const Case cases[] = {
      {R"(,"schedule":"weekly")", true, false, false},  // not stored: nothing written
      {R"(,"schedule":"")", true, false, false},
      {"", true, false, false},
      {R"(,"schedule":"ended")", false, false, true},   // the store refused the text
      {R"(,"schedule":"ended")", true, true, true},
  };
  for (const Case& c : cases) {
    os->standing_write_ok = c.write_ok;
    os->clear_calls();
    json::Value expected = json::Value::object();
    expected["kind"] = "computer.standing.revoke.response";
    expected["id"] = 53;
    expected["ok"] = true;
    expected["revoked"] = c.revoked;
    EXPECT_EQ(line(R"({"kind":"computer.standing.revoke","id":53)" + c.members + "}", t0), expected) << c.members;
    EXPECT_EQ(os->calls_of("standing-write").size(), c.writes ? 1u : 0u) << c.members;
  }
  json::Value listed = line(R"({"kind":"computer.standing.list","id":52})", t0);
  std::vector<std::string> schedules;
  for (const json::Value& g : listed["grants"]) schedules.push_back(*json::string_member(g, "schedule"));
  EXPECT_EQ(schedules, (std::vector<std::string>{"nightly", "almost", "theirs", "forever"}));
}

}  // namespace
}  // namespace access_test
