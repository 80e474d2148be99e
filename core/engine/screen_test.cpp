// Screen consent: when the screen is given at once, the panel and the person's answer, late and
// repeated answers, a stop that closes the panel, and a panel that cannot be named.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/engine/engine_fixture.h"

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

TEST_F(ScreenConsent, AutoGivesTheScreenAndHidesOthersOnce) {
  turn_on(/*background=*/true, /*hide_others=*/true);
  grant("s1", {{"com.apple.TextEdit", Tier::Click}});
  fake->hide_answer = {HiddenApp{300, "com.other.App"}};
  EXPECT_EQ(only(screen({{"auto", true}})), answer(true));
  EXPECT_EQ(fake->calls, (Calls{R"({"on":false,"op":"thumbnail"})",
                                R"({"keep":["com.apple.textedit","com.velk.","com.velk.shell"],"op":"hide-others"})"}));
  EXPECT_TRUE(engine->screen_allowed.contains("s1"));
  EXPECT_EQ(engine->hidden, (std::vector<HiddenApp>{HiddenApp{300, "com.other.App"}}));

  // Apps already hidden are not hidden again.
  fake->clear_calls();
  json::Value other = {{"kind", "computer.screen"}, {"id", 6}, {"session", "s2"}, {"auto", true}};
  engine->line(other, now);
  EXPECT_EQ(fake->calls, Calls{R"({"on":false,"op":"thumbnail"})"});
  EXPECT_TRUE(engine->screen_allowed.contains("s2"));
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
  const json::Value panel = *json::parse(fake->calls_of("screen-panel").at(0));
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

TEST_F(ScreenConsent, APlatformFaultDuringTheAnswerDoesNotEscape) {
  // A platform whose calls fail by throwing, as a broken bridge could.
  struct ThrowingOs : FakeOs {
    bool fail_close = false;
    bool fail_hide = false;
    void screen_panel_close(const std::string& token) override {
      if (fail_close) throw std::runtime_error("bridge gone");
      FakeOs::screen_panel_close(token);
    }
    std::vector<HiddenApp> hide_others(const std::vector<std::string>& keep) override {
      if (fail_hide) throw std::runtime_error("bridge gone");
      return FakeOs::hide_others(keep);
    }
  };
  for (const bool close : {true, false}) {
    auto os = std::make_unique<ThrowingOs>();
    ThrowingOs* throwing = os.get();
    build(std::nullopt, std::move(os));
    turn_on(/*background=*/true, /*hide_others=*/true);
    screen();
    throwing->fail_close = close;
    throwing->fail_hide = !close;
    Lines lines;
    EXPECT_NO_THROW(lines = engine->screen_answer(kToken1, true, now + 1.0)) << close;
    EXPECT_TRUE(lines.empty()) << close;
    // The request is gone either way: a repeated answer finds nothing.
    EXPECT_TRUE(engine->screen_asks.empty()) << close;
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
