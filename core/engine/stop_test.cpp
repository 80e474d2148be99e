#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/engine/testing/engine_fixture.h"

namespace {

using Stop = EngineFixture;

TEST_F(Stop, WithoutAHolderDoesNothingAtAll) {
  turn_on();
  engine->screen_allowed.insert("s1");
  EXPECT_FALSE(engine->stop(StopReason::Escape));
  EXPECT_TRUE(fake->calls.empty());
  EXPECT_TRUE(engine->screen_allowed.contains("s1"));
}

TEST_F(Stop, NothingHeldStillReleasesAndUnhidesInItsFixedOrder) {
  turn_on();
  engine->lease.holder = Holder{"s1", "t", "none", now};
  const auto line = engine->stop(StopReason::Shortcut);
  ASSERT_TRUE(line);
  EXPECT_EQ(json::write(*line), R"({"by":"shortcut","kind":"computer.stopped","session":"s1"})");
  EXPECT_EQ(fake->calls, (std::vector<std::string>{
                             R"({"buttons":[],"keys":[],"op":"release"})",
                             R"({"held":"{\"keys\":[],\"buttons\":[]}","op":"save-journal"})",
                             R"({"op":"unhide","pids":[]})",
                             R"({"on":false,"op":"indicator","stop":"","text":"Done"})",
                             R"({"kind":"off","op":"cue"})",
                             R"({"on":false,"op":"thumbnail"})",
                             R"({"on":false,"op":"hotkeys","stop":{"code":47,"modifiers":["control","option","command"]}})",
                             R"({"on":false,"op":"display-awake"})",
                         }));
  EXPECT_FALSE(engine->lease.holder);
}

TEST_F(Stop, GivesEverythingBackButKeepsGrantsAndFrames) {
  turn_on();
  grant("s1", {{"com.apple.TextEdit", Tier::Full}});
  engine->lease.holder = Holder{"s1", "t", "none", now};
  engine->screen_allowed = {"s1", "s2"};
  engine->screen_asks["tok-screen"] = ScreenAsk{"s3", 9, now};
  engine->held.press_key(56);
  engine->held.press_button(Button::Left);
  engine->hidden = {{300, "com.other.Mail"}, {301, "com.other.Notes"}};
  give_frame("s1");
  fake->raised = true;

  const auto line = engine->stop(StopReason::Button);
  EXPECT_EQ(json::write(*line), R"({"by":"button","kind":"computer.stopped","session":"s1"})");
  // Held input first, then the screen, the hidden apps and the rest.
  ASSERT_GE(fake->calls.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(fake->calls.begin(), fake->calls.begin() + 4),
            (std::vector<std::string>{R"({"buttons":["left"],"keys":[56],"op":"release"})",
                                      R"({"held":"{\"keys\":[],\"buttons\":[]}","op":"save-journal"})",
                                      R"({"op":"screen-panel-close","token":"tok-screen"})",
                                      R"({"op":"unhide","pids":[300,301]})"}));
  EXPECT_TRUE(engine->screen_allowed.empty());
  EXPECT_TRUE(engine->screen_asks.empty());
  EXPECT_TRUE(engine->hidden.empty());
  EXPECT_TRUE(engine->held.empty());
  EXPECT_TRUE(fake->raised);  // the person's stop stays raised until a session takes control again
  EXPECT_TRUE(engine->frames.contains("s1"));
  EXPECT_EQ(engine->grants.granted("s1", now).size(), 1u);
}

// A platform call that fails skips none of the others: held input is let go of, every panel
// closed, the apps shown again and the line sent, whichever call it is.
TEST_F(Stop, AFailingPlatformCallSkipsNoneOfTheOthers) {
  const std::vector<std::string> all = {"release", "save-journal", "screen-panel-close", "unhide",       "indicator",
                                        "cue",     "thumbnail",    "hotkeys",            "display-awake"};
  for (const std::string& failing : all) {
    SCOPED_TRACE(failing);
    SetUp();
    turn_on();
    engine->lease.holder = Holder{"s1", "t", "none", now};
    engine->screen_asks["tok-screen"] = ScreenAsk{"s3", 9, now};
    engine->held.press_key(56);
    engine->held.press_button(Button::Left);
    engine->hidden = {{300, "com.other.Mail"}};
    fake->failing = {failing};

    const auto line = engine->stop(StopReason::Escape);
    ASSERT_TRUE(line);
    EXPECT_EQ(json::write(*line), R"({"by":"escape","kind":"computer.stopped","session":"s1"})");
    EXPECT_EQ(fake->ops(), all);
    EXPECT_FALSE(engine->lease.holder);
    EXPECT_TRUE(engine->screen_asks.empty());
    EXPECT_TRUE(engine->hidden.empty());
    if (failing == "release") {
      // Not let go of: still recorded, so the next stop or the next start lets go of it.
      EXPECT_EQ(engine->held.keys, std::set<std::uint16_t>{56});
      EXPECT_EQ(fake->journal.keys, std::set<std::uint16_t>{56});
      EXPECT_EQ(fake->journal.buttons, std::set<Button>{Button::Left});
    } else {
      EXPECT_TRUE(engine->held.empty());
    }
  }
}

// A release the platform did not take is made again by the next stop.
TEST_F(Stop, AReleaseThePlatformDidNotTakeIsMadeByTheNextStop) {
  turn_on();
  engine->lease.holder = Holder{"s1", "t", "none", now};
  engine->held.press_key(56);
  fake->failing = {"release"};
  ASSERT_TRUE(engine->stop(StopReason::Escape));
  fake->failing.clear();
  fake->clear_calls();
  engine->lease.holder = Holder{"s2", "t", "none", now};
  ASSERT_TRUE(engine->stop(StopReason::Idle));
  EXPECT_EQ(fake->calls_of("release"), std::vector<std::string>{R"({"buttons":[],"keys":[56],"op":"release"})"});
  EXPECT_TRUE(engine->held.empty());
  EXPECT_TRUE(fake->journal.empty());
}

using Tick = EngineFixture;

TEST_F(Tick, QuietTickSaysAndCallsNothing) {
  turn_on();
  EXPECT_TRUE(engine->tick(now).empty());
  EXPECT_TRUE(fake->calls.empty());
}

TEST_F(Tick, LeaseIdleBoundary) {
  turn_on();
  engine->lease.holder = Holder{"s1", "t", "none", now};
  EXPECT_TRUE(engine->tick(now + 119.9).empty());
  EXPECT_TRUE(fake->calls.empty());
  EXPECT_EQ(texts(engine->tick(now + 120.0)), "{\"by\":\"idle\",\"kind\":\"computer.stopped\",\"session\":\"s1\"}\n");
  EXPECT_FALSE(engine->lease.holder);
}

TEST_F(Tick, NonceBoundary) {
  engine->nonces["old"] = now;
  engine->nonces["young"] = now + 0.1;
  EXPECT_TRUE(engine->tick(now + 600.0).empty());
  EXPECT_FALSE(engine->nonces.contains("old"));
  EXPECT_TRUE(engine->nonces.contains("young"));
}

TEST_F(Tick, PairingAndRequestsAndIdleLeaseInOrder) {
  turn_on();
  engine->pairing = Pairing{"pair-1", "secret", std::nullopt, now};
  engine->pending["tok-a"] = engine::Pending{std::nullopt, {}, now, 21, 0};
  engine->pending["tok-b"] = engine::Pending{std::nullopt, {}, now, 22, 0};
  engine->pending["tok-c"] = engine::Pending{std::nullopt, {}, now + 1.0, 23, 0};
  engine->lease.holder = Holder{"s1", "t", "none", now + 180.0};

  EXPECT_TRUE(engine->tick(now + 299.9).empty());
  EXPECT_TRUE(fake->calls.empty());

  const Lines lines = engine->tick(now + 300.0);
  EXPECT_EQ(texts(lines),
            R"({"kind":"computer.pair.cancelled"}
{"code":"stopped","id":21,"kind":"computer.access.response","message":"The person didn't answer the access request.","ok":false}
{"code":"stopped","id":22,"kind":"computer.access.response","message":"The person didn't answer the access request.","ok":false}
{"by":"idle","kind":"computer.stopped","session":"s1"}
)");
  EXPECT_EQ(std::vector<std::string>(fake->calls.begin(), fake->calls.begin() + 3),
            (std::vector<std::string>{R"({"op":"pair-panel-close","pairingId":"pair-1"})",
                                      R"({"op":"panel-close","token":"tok-a"})",
                                      R"({"op":"panel-close","token":"tok-b"})"}));
  EXPECT_FALSE(engine->pairing);
  EXPECT_EQ(engine->pending.size(), 1u);
  EXPECT_TRUE(engine->pending.contains("tok-c"));
}

}  // namespace
