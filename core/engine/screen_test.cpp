// Screen consent: when the screen is given at once, the panel and the person's answer, late and
// repeated answers, a stop that closes the panel, and a panel that cannot be named.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/engine/testing/engine_fixture.h"

namespace {

using Calls = std::vector<std::string>;

const std::string kToken1 = std::string(63, '0') + "1";

class ScreenConsent : public EngineFixture {
 protected:
  // "computer.screen" with the given members added to {"kind", "id": 5, "session": "s1"}.
  Lines screen(json::Value more = json::Value::object(), Instant at = {}) {
    json::Value message = {{"kind", "computer.screen"}, {"id", 5}, {"session", "s1"}};
    for (auto& [key, value] : more.items()) message[key] = value;
    return std::get<Lines>(engine->line(message, at == Instant{} ? now : at));
  }

  static std::string answer(bool allowed) {
    return std::string(R"({"allowed":)") + (allowed ? "true" : "false") +
           R"(,"id":5,"kind":"computer.screen.response","ok":true})";
  }
};

TEST_F(ScreenConsent, GivenAtOnceWhereBackgroundModeDoesNotApply) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"before any hello", [] {}},
      {"background off", [this] { turn_on(/*background=*/false); }},
      {"already given", [this] {
         turn_on(/*background=*/true);
         engine->screen_allowed.insert("s1");
       }},
  };
  for (const Case& c : cases) {
    SetUp();
    c.arrange();
    fake->clear_calls();
    EXPECT_EQ(only(screen()), answer(true)) << c.name;
    EXPECT_TRUE(fake->calls.empty()) << c.name;
  }
  // Without background mode nobody is recorded as given the screen.
  SetUp();
  turn_on(false);
  screen();
  EXPECT_TRUE(engine->screen_allowed.empty());
}

// Given the screen, only the session that holds the computer hides the other apps, and only
// while nothing is hidden yet; any other session hides them when it takes control.
TEST_F(ScreenConsent, AutoGivesTheScreenAndTheHolderHidesOthersOnce) {
  const std::string kHide = R"({"keep":["com.apple.textedit","com.velk.","com.velk.shell"],"op":"hide-others"})";
  const std::string kThumbnailOff = R"({"on":false,"op":"thumbnail"})";
  struct Case {
    const char* name;
    const char* holder;  // nullptr: nobody holds the computer
    bool hidden_before;
    bool hides;
  };
  const Case cases[] = {
      {"the holder", "s1", false, true},
      {"the holder, apps already hidden", "s1", true, false},
      {"another session holds", "s2", false, false},
      {"nobody holds", nullptr, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    turn_on(/*background=*/true, /*hide_others=*/true);
    grant("s1", {{"com.apple.TextEdit", Tier::Click}});
    if (c.holder) act(R"({"action":"cursor_position"})", c.holder);
    if (c.hidden_before) engine->hidden = {HiddenApp{301, "com.other.Notes"}};
    fake->hide_answer = {HiddenApp{300, "com.other.App"}};
    fake->clear_calls();

    EXPECT_EQ(only(screen({{"auto", true}})), answer(true));
    EXPECT_TRUE(engine->screen_allowed.contains("s1"));
    EXPECT_EQ(fake->calls, (c.hides ? Calls{kThumbnailOff, kHide} : Calls{kThumbnailOff}));
    if (c.hides) {
      EXPECT_EQ(engine->hidden, (std::vector<HiddenApp>{HiddenApp{300, "com.other.App"}}));
    } else if (!c.hidden_before) {
      EXPECT_TRUE(engine->hidden.empty());
    }
  }

  // The session given the screen hides the other apps when it takes control.
  fake->clear_calls();
  act(R"({"action":"cursor_position"})", "s1");
  EXPECT_EQ(fake->calls_of("hide-others"), Calls{kHide});
}

TEST_F(ScreenConsent, AutoOnlyAsTheValueTrue) {
  turn_on(true);
  EXPECT_TRUE(screen({{"auto", "true"}}).empty());
  EXPECT_EQ(fake->ops(), (Calls{"token", "screen-panel"}));
  EXPECT_TRUE(engine->screen_allowed.empty());
}

TEST_F(ScreenConsent, ThePanelAsksThePersonAndTheAnswerGivesTheScreen) {
  turn_on(/*background=*/true, /*hide_others=*/false);
  EXPECT_TRUE(screen({{"title", "Weekly report"}, {"reason", "to read a chart"}}).empty());
  EXPECT_EQ(fake->calls,
            (Calls{R"({"op":"token"})",
                   R"({"allow":"screenAllow!","body":"screenBody!","deny":"screenDeny!","heading":"Weekly report wants the screen","op":"screen-panel","reason":"to read a chart","token":")" +
                       kToken1 + R"("})"}));
  ASSERT_TRUE(engine->screen_asks.contains(kToken1));

  fake->clear_calls();
  EXPECT_EQ(only(engine->screen_answer(kToken1, true, now + 10.0)), answer(true));
  EXPECT_EQ(fake->calls, (Calls{R"({"op":"screen-panel-close","token":")" + kToken1 + R"("})",
                                R"({"on":false,"op":"thumbnail"})"}));
  EXPECT_TRUE(engine->screen_allowed.contains("s1"));
  EXPECT_FALSE(engine->in_background("s1"));

  // The same token answered again, or a token never issued: nothing.
  fake->clear_calls();
  EXPECT_TRUE(engine->screen_answer(kToken1, true, now + 11.0).empty());
  EXPECT_TRUE(engine->screen_answer("never-issued", true, now + 11.0).empty());
  EXPECT_TRUE(fake->calls.empty());
}

TEST_F(ScreenConsent, WithoutTitleOrReasonThePanelSaysASession) {
  turn_on(true);
  screen({{"title", 7}, {"reason", false}});
  ASSERT_EQ(fake->calls_of("screen-panel").size(), 1u);
  const json::Value panel = *json::parse(fake->calls_of("screen-panel")[0]);
  EXPECT_EQ(panel["heading"], "A session wants the screen");
  EXPECT_EQ(panel["reason"], "");
}

TEST_F(ScreenConsent, DenialsAndLateAnswersLeaveTheSessionInBackgroundMode) {
  struct Case {
    bool allow;
    double after;  // seconds after the request
    bool allowed;
  };
  const Case cases[] = {
      {false, 1, false},
      {true, 299.999, true},
      {true, 300, false},
      {true, 1000, false},
  };
  for (const Case& c : cases) {
    SetUp();
    turn_on(true);
    screen();
    EXPECT_EQ(only(engine->screen_answer(kToken1, c.allow, now + c.after)), answer(c.allowed)) << c.after;
    EXPECT_EQ(engine->screen_allowed.contains("s1"), c.allowed) << c.after;
    EXPECT_EQ(fake->calls_of("screen-panel-close").size(), 1u);
  }
}

TEST_F(ScreenConsent, AStopClosesOpenPanelsAndTheyAreNeverAnswered) {
  turn_on(true);
  grant("s1", {{"com.apple.TextEdit", Tier::Full}});
  act(R"({"action":"cursor_position"})");  // s1 holds the computer
  screen();
  fake->clear_calls();

  ASSERT_TRUE(engine->stop(StopReason::Escape).has_value());
  EXPECT_EQ(fake->calls_of("screen-panel-close"), Calls{R"({"op":"screen-panel-close","token":")" + kToken1 + R"("})"});
  EXPECT_TRUE(engine->screen_asks.empty());

  // The person's click that was already on its way finds nothing.
  EXPECT_TRUE(engine->screen_answer(kToken1, true, now + 1.0).empty());
  EXPECT_TRUE(engine->in_background("s1"));
}

TEST_F(ScreenConsent, WithoutRandomnessNoPanelIsOpened) {
  turn_on(true);
  fake->tokens = {""};
  EXPECT_EQ(only(screen()),
            R"({"code":"unavailable","id":5,"kind":"computer.screen.response","message":"The system's randomness isn't available.","ok":false})");
  EXPECT_EQ(fake->ops(), Calls{"token"});
  EXPECT_TRUE(engine->screen_asks.empty());
  // An answer naming the empty token cannot give the screen.
  EXPECT_TRUE(engine->screen_answer("", true, now).empty());
  EXPECT_TRUE(engine->screen_allowed.empty());
}

// Once the request is taken out, its answer is sent whatever the platform does: screen requests
// never expire, so the shell would otherwise wait for good.
TEST_F(ScreenConsent, APlatformFaultDuringTheAnswerStillAnswers) {
  for (const char* failing : {"screen-panel-close", "thumbnail", "hide-others"}) {
    SCOPED_TRACE(failing);
    SetUp();
    turn_on(/*background=*/true, /*hide_others=*/true);
    act(R"({"action":"cursor_position"})");  // s1 holds the computer, so the answer hides apps
    screen();
    fake->failing = {failing};
    fake->clear_calls();
    Lines lines;
    EXPECT_NO_THROW(lines = engine->screen_answer(kToken1, true, now + 1.0));
    EXPECT_EQ(only(lines), answer(true));
    EXPECT_EQ(fake->ops(), (Calls{"screen-panel-close", "thumbnail", "hide-others"}));
    EXPECT_TRUE(engine->screen_allowed.contains("s1"));
    // The request is gone: a repeated answer finds nothing.
    EXPECT_TRUE(engine->screen_answer(kToken1, true, now + 2.0).empty());
  }
}

TEST_F(ScreenConsent, ASessionIsRequired) {
  for (const json::Value& session : {json::Value(nullptr), json::Value(3), json::Value::array()}) {
    json::Value message = {{"kind", "computer.screen"}, {"id", 5}, {"session", session}};
    EXPECT_EQ(only(std::get<Lines>(engine->line(message, now))),
              R"({"code":"invalid","id":5,"kind":"computer.screen.response","message":"no session","ok":false})");
  }
  EXPECT_TRUE(fake->calls.empty());
}

}  // namespace
