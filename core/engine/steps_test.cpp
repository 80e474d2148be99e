#include <gtest/gtest.h>

#include "core/engine/testing/engine_fixture.h"

namespace {

using Steps = EngineFixture;

Action action_of(const char* text) { return *Action::deserialize(*json::parse(text)); }

TEST_F(Steps, PointMapsTouches) {
  fake->pointer = {12.5, 7};
  auto at_cursor = engine->point("s1", Touch{Touch::AtCursor{}});
  ASSERT_TRUE(at_cursor.ok());
  EXPECT_EQ(*at_cursor, (Point{12.5, 7}));

  auto no_frame = engine->point("s1", Touch{Touch::At{1, 1}});
  EXPECT_EQ(no_frame.error(), (ActFailure{"Take a screenshot first: coordinates are its pixels.", "invalid", std::nullopt}));

  give_frame();
  auto inside = engine->point("s1", Touch{Touch::At{680.5, 442.5}});
  EXPECT_EQ(*inside, (Point{735, 478}));
  auto outside = engine->point("s1", Touch{Touch::At{1361, 0}});
  EXPECT_EQ(outside.error().code, "out-of-bounds");
  EXPECT_EQ(outside.error().message,
            "(1361, 0) is outside the screenshot (1361×885): coordinates are pixels of the last screenshot, from "
            "(0, 0) at its top left");
  EXPECT_EQ(fake->ops(), (std::vector<std::string>{"cursor"}));
}

TEST_F(Steps, OwnersStopAtTheFirstPointWithoutAnApp) {
  fake->owner = [](double x, double) -> std::optional<AppInfo> {
    if (x < 100) return FakeOs::app(100, "com.apple.TextEdit", "TextEdit");
    return std::nullopt;
  };
  EXPECT_EQ(engine->owners({{10, 10}, {20, 20}})->size(), 2u);
  fake->clear_calls();
  EXPECT_FALSE(engine->owners({{500, 10}, {20, 20}}));
  EXPECT_EQ(fake->calls, (std::vector<std::string>{R"({"op":"owner-at","x":500.0,"y":10.0})"}));
}

TEST_F(Steps, JudgeTurnsRefusalsIntoFailures) {
  turn_on();
  grant("s1", {{"com.apple.TextEdit", Tier::View}});
  const AppInfo textedit = FakeOs::app(100, "com.apple.TextEdit", "TextEdit");
  const AppInfo mail = FakeOs::app(300, "com.apple.mail", "Mail");
  const AppInfo keychain = FakeOs::app(400, "com.apple.keychainaccess", "Keychain Access");
  const Action click = action_of(R"({"action":"left_click"})");

  EXPECT_EQ(engine->judge("s1", click, {textedit}, std::nullopt, now).error(),
            (ActFailure{"TextEdit is approved for viewing only; this needs clicking", "tier", std::nullopt}));
  EXPECT_EQ(engine->judge("s1", click, {mail}, std::nullopt, now).error(),
            (ActFailure{"Mail isn't approved for this session: ask for access to com.apple.mail first", "not-approved",
                        AppInfo{0, "com.apple.mail", "Mail", std::nullopt}}));
  EXPECT_EQ(engine->judge("s1", click, {keychain}, std::nullopt, now).error().code, "denied");
  EXPECT_EQ(engine->judge("s1", action_of(R"({"action":"key","text":"a"})"), {}, std::nullopt, now).error(),
            (ActFailure{"the frontmost app isn't an app computer use can identify", "denied", std::nullopt}));
  EXPECT_TRUE(engine->judge("s1", action_of(R"({"action":"zoom","region":[0,0,1,1]})"), {}, std::nullopt, now).ok());
  EXPECT_TRUE(fake->calls.empty());
}

TEST_F(Steps, RecheckBeforeFurtherTyping) {
  turn_on();
  grant("s1", {{"com.apple.TextEdit", Tier::Full}});
  const AppInfo textedit = FakeOs::app(100, "com.apple.TextEdit", "TextEdit");
  const Action type = action_of(R"({"action":"type","text":"hello"})");

  fake->front = textedit;
  EXPECT_TRUE(engine->recheck("s1", type, textedit, now).ok());
  EXPECT_EQ(fake->ops(), (std::vector<std::string>{"frontmost", "secure-input"}));

  // The same app reported with its bundle id in another case is still the same app.
  fake->front = FakeOs::app(100, "COM.APPLE.TEXTEDIT", "TextEdit");
  EXPECT_TRUE(engine->recheck("s1", type, textedit, now).ok());

  const ActFailure moved{"TextEdit is no longer the frontmost app; stopped typing.", "focus-changed", std::nullopt};
  const std::optional<AppInfo> fronts[] = {std::nullopt, FakeOs::app(101, "com.apple.TextEdit", "TextEdit"),
                                           FakeOs::app(100, "com.apple.Notes", "TextEdit")};
  for (const auto& front : fronts) {
    fake->front = front;
    EXPECT_EQ(engine->recheck("s1", type, textedit, now).error(), moved);
  }

  fake->front = textedit;
  fake->secure = true;
  EXPECT_EQ(engine->recheck("s1", type, textedit, now).error(),
            (ActFailure{"A password or other secret field has focus.", "secure-input", std::nullopt}));
  engine->grants.end_session("s1");
  EXPECT_EQ(engine->recheck("s1", type, textedit, now).error().code, "not-approved");
}

TEST_F(Steps, PostChecksTheStopFirst) {
  EXPECT_TRUE(engine->post(engine::Input::move(1, 2, false)).ok());
  fake->post_error = "no answer";
  EXPECT_EQ(engine->post(engine::Input::move(1, 2, false)).error(), (ActFailure{"no answer", "unavailable", std::nullopt}));
  fake->raised = true;
  fake->clear_calls();
  EXPECT_EQ(engine->post(engine::Input::move(1, 2, false)).error(),
            (ActFailure{"The person took back control.", "stopped", std::nullopt}));
  EXPECT_TRUE(fake->calls.empty());
}

}  // namespace
