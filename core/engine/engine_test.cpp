#include <gtest/gtest.h>

#include "core/engine/testing/engine_fixture.h"

namespace {

using Dispatch = EngineFixture;

Lines lines_of(const Reply& reply) { return std::get<Lines>(reply); }

TEST_F(Dispatch, RequestIdIsEchoedOnlyWhenItIsAnI64) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"kind":"computer.permissions","id":7})", R"("id":7,)"},
      {R"({"kind":"computer.permissions","id":"7"})", R"("id":0,)"},
      {R"({"kind":"computer.permissions","id":7.5})", R"("id":0,)"},
      {R"({"kind":"computer.permissions","id":18446744073709551615})", R"("id":0,)"},
      {R"({"kind":"computer.permissions"})", R"("id":0,)"},
      {R"({"kind":"computer.permissions","id":-3})", R"("id":-3,)"},
  };
  for (const auto& [message, id] : cases) {
    fake->clear_calls();
    const std::string line = only(lines_of(engine->line(*json::parse(message), now)));
    EXPECT_NE(line.find(id), std::string::npos) << message << " -> " << line;
    EXPECT_EQ(line.find(R"("ok")"), std::string::npos) << line;  // a successful permissions reply has no "ok"
    EXPECT_EQ(fake->ops(), (std::vector<std::string>{"permissions"}));
  }
}

TEST_F(Dispatch, KindsOutsideTheProtocolGetNothing) {
  turn_on();
  const char* cases[] = {
      R"({"kind":"Computer.permissions","id":1})",  R"({"kind":" computer.permissions","id":1})",
      R"({"kind":"computer.permissions ","id":1})", R"({"kind":5,"id":1})",
      R"({"id":1})",                                R"([1,2])",
      R"("computer.permissions")",                   R"({"kind":"computer.hello","product":"x"})",
  };
  for (const char* message : cases) {
    Reply reply = engine->line(*json::parse(message), now);
    EXPECT_TRUE(lines_of(reply).empty()) << message;
  }
  EXPECT_TRUE(fake->calls.empty());
  EXPECT_TRUE(engine->enabled());  // the hello passed to line changed nothing
}

TEST_F(Dispatch, BeforeAnyHelloOnlyThePermissionKindsAnswer) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"kind":"computer.act","id":2,"session":"s","action":{"action":"screenshot"}})",
       R"({"code":"unavailable","id":2,"kind":"computer.act.response","message":"Computer use is turned off.","ok":false})"},
      {R"({"kind":"computer.permissions","id":3})",
       R"({"accessibility":true,"id":3,"inputMonitoring":true,"kind":"computer.permissions.response","screenRecording":true})"},
  };
  for (const auto& [message, expected] : cases) {
    fake->clear_calls();
    EXPECT_EQ(only(lines_of(engine->line(*json::parse(message), now))), expected);
  }
  EXPECT_EQ(fake->ops(), (std::vector<std::string>{"permissions"}));
}

TEST_F(Dispatch, EveryActRefusalHasFiveMembersOrSixWithApp) {
  turn_on();
  grant("s1", {{"com.apple.finder", Tier::Full}});
  const std::pair<const char*, std::size_t> cases[] = {
      {R"({"action":"screenshot","display":9})", 5},           // no display
      {R"({"action":"zoom","region":[0,0,1,1]})", 5},          // no screenshot yet
      {R"({"action":"read_ui","app":"TextEdit"})", 6},         // not granted: names the app
      {R"({"action":"type","text":""})", 5},                   // invalid
  };
  for (const auto& [action, members] : cases) {
    const Lines lines = act(action);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), members) << json::write(lines[0]);
    EXPECT_EQ(lines[0]["ok"], false);
  }
}

TEST_F(Dispatch, PermissionsRequestReadsWhichAndHow) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"which":"screen-recording","how":"open-settings"})", R"({"op":"open-settings","which":"screenRecording"})"},
      {R"({"which":{"accessibility":null},"how":"ask"})", R"({"op":"request-permission","which":"accessibility"})"},
      {R"({"which":"Accessibility","how":"ask"})", nullptr},
      {R"({"which":"accessibility"})", nullptr},
      {R"({"which":"accessibility","how":"prompt"})", nullptr},
  };
  for (const auto& [members, request] : cases) {
    fake->clear_calls();
    json::Value message = *json::parse(members);
    message["kind"] = "computer.permissions.request";
    message["id"] = 4;
    const std::string line = only(lines_of(engine->line(message, now)));
    if (request) {
      EXPECT_EQ(fake->calls, (std::vector<std::string>{request, R"({"op":"permissions"})"}));
      EXPECT_EQ(line, R"({"accessibility":true,"id":4,"inputMonitoring":true,"kind":"computer.permissions.response","screenRecording":true})");
    } else {
      EXPECT_TRUE(fake->calls.empty()) << members;
      EXPECT_EQ(line, R"({"code":"invalid","id":4,"kind":"computer.permissions.response","message":"which: accessibility or screen-recording; how: ask or open-settings","ok":false})");
    }
  }
}

using Construction = EngineFixture;

TEST_F(Construction, LetsGoOfAnEarlierRunsJournalAndSavesItEmpty) {
  Held journal;
  journal.press_key(56);
  journal.press_key(55);
  journal.press_button(Button::Left);
  build(journal);
  EXPECT_EQ(fake->calls, (std::vector<std::string>{R"({"buttons":["left"],"keys":[55,56],"op":"release"})",
                                                   R"({"held":"{\"keys\":[],\"buttons\":[]}","op":"save-journal"})"}));
  build(std::nullopt);
  EXPECT_EQ(fake->ops(), (std::vector<std::string>{"save-journal"}));
}

// A platform that hands over its call log when the engine lets go of it.
class WitnessOs : public FakeOs {
 public:
  explicit WitnessOs(std::vector<std::string>* out) : out_(out) {}
  ~WitnessOs() override { *out_ = calls; }

 private:
  std::vector<std::string>* out_;
};

TEST_F(Construction, WithoutOwnAppsFailsAndTouchesNothing) {
  std::vector<std::string> calls = {"not yet"};
  Held journal;
  journal.press_key(56);
  auto made = Engine::create(std::make_unique<WitnessOs>(&calls), {}, journal);
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error().text(), "computer-use policy: the helper's own apps must be denied");
  EXPECT_TRUE(calls.empty());
}

using SessionEnded = EngineFixture;

TEST_F(SessionEnded, StopsOnlyTheHolder) {
  turn_on();
  grant("s1", {{"com.apple.TextEdit", Tier::Full}});
  grant("s2", {{"com.apple.TextEdit", Tier::Full}});
  act(R"({"action":"screenshot"})", "s1");
  act(R"({"action":"screenshot"})", "s2", {}, now + 200.0);  // the first lease lapsed: s2 holds now
  fake->clear_calls();

  // A session that does not hold the computer: no line, but its grants and frame are gone.
  Lines lines = lines_of(engine->line(*json::parse(R"({"kind":"computer.session-ended","session":"s1"})"), now));
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(fake->calls.empty());
  EXPECT_FALSE(engine->frames.contains("s1"));
  EXPECT_TRUE(engine->grants.granted("s1", now).empty());
  EXPECT_EQ(only(act(R"({"action":"left_click"})", "s1", {{"grid", 10}}, now + 201.0)),
            R"({"code":"invalid","id":1,"kind":"computer.act.response","message":"Take a screenshot first.","ok":false})");

  lines = lines_of(engine->line(*json::parse(R"({"kind":"computer.session-ended","session":"s2"})"), now));
  EXPECT_EQ(only(lines), R"({"by":"session-ended","kind":"computer.stopped","session":"s2"})");
  EXPECT_FALSE(engine->lease.holder);

  // Without a session string nothing happens.
  fake->clear_calls();
  EXPECT_TRUE(lines_of(engine->line(*json::parse(R"({"kind":"computer.session-ended","session":3})"), now)).empty());
  EXPECT_TRUE(fake->calls.empty());
}

using Control = EngineFixture;

TEST_F(Control, ForegroundWithHideOthersKeepsGrantsThenOwnApps) {
  turn_on(false, true);
  grant("s1", {{"com.apple.TextEdit", Tier::Full}});
  fake->hide_answer = {{300, "com.other.Mail"}, {301, "com.other.Notes"}};
  engine->take_control("s1", now);
  EXPECT_EQ(fake->calls,
            (std::vector<std::string>{
                R"({"op":"clear-interrupt"})",
                R"({"on":true,"op":"hotkeys","stop":{"code":47,"modifiers":["control","option","command"]}})",
                R"({"on":true,"op":"display-awake"})", R"({"on":false,"op":"thumbnail"})",
                R"({"keep":["com.apple.textedit","com.velk.","com.velk.shell"],"op":"hide-others"})"}));
  EXPECT_EQ(engine->hidden, (std::vector<HiddenApp>{{300, "com.other.Mail"}, {301, "com.other.Notes"}}));
}

TEST_F(Control, TakingControlAgainNeverForgetsHiddenApps) {
  turn_on(false, true);
  fake->hide_answer = {{300, "com.other.Mail"}};
  engine->take_control("s1", now);
  // Mail is still hidden, so the platform hides nothing new this time.
  fake->hide_answer = {{302, "com.other.Music"}};
  engine->take_control("s2", now);
  EXPECT_EQ(engine->hidden, (std::vector<HiddenApp>{{300, "com.other.Mail"}, {302, "com.other.Music"}}));
  fake->clear_calls();
  engine->lease.holder = Holder{"s2", "t", "none", now};
  engine->stop(StopReason::Button);
  EXPECT_EQ(fake->calls_of("unhide"), (std::vector<std::string>{R"({"op":"unhide","pids":[300,302]})"}));
}

TEST_F(Control, BackgroundModeShowsTheThumbnailAndHidesNothing) {
  turn_on(true, true);
  engine->take_control("s1", now);
  EXPECT_EQ(fake->ops(), (std::vector<std::string>{"clear-interrupt", "hotkeys", "display-awake", "thumbnail"}));
  EXPECT_EQ(fake->calls.back(), R"({"on":true,"op":"thumbnail"})");

  // Another session has the screen: this one still works in the background.
  engine->screen_allowed.insert("s2");
  fake->clear_calls();
  engine->take_control("s1", now);
  EXPECT_EQ(fake->calls.back(), R"({"on":true,"op":"thumbnail"})");

  // The session that has the screen hides the others.
  fake->clear_calls();
  engine->take_control("s2", now);
  EXPECT_EQ(fake->ops(),
            (std::vector<std::string>{"clear-interrupt", "hotkeys", "display-awake", "thumbnail", "hide-others"}));
  EXPECT_EQ(fake->calls[3], R"({"on":false,"op":"thumbnail"})");
}

TEST_F(Control, IndicatorFrontBringsTheHoldersBackgroundTarget) {
  turn_on(true);
  engine->indicator_front();  // no holder
  engine->lease.holder = Holder{"s1", "t", "none", now};
  engine->indicator_front();  // no target
  EXPECT_TRUE(fake->calls.empty());
  engine->targets["s1"] = FakeOs::app(100, "com.apple.TextEdit", "TextEdit");
  engine->indicator_front();
  EXPECT_EQ(fake->calls, (std::vector<std::string>{
                             R"({"front":"com.apple.TextEdit","ids":["com.apple.TextEdit"],"op":"open-apps"})"}));
}

TEST_F(Control, AnnounceFillsTheIndicatorText) {
  engine->announce("Notes");  // before any hello: nothing
  EXPECT_TRUE(fake->calls.empty());
  turn_on();
  engine->announce(std::nullopt);
  engine->announce("Notes");
  engine->announce_background("Notes", BackgroundAction::Type);
  // An app's name is shown as it is, placeholders and all.
  engine->announce_background("{action} {app} Studio", BackgroundAction::Click);
  EXPECT_EQ(fake->calls, (std::vector<std::string>{
                             R"({"on":true,"op":"indicator","stop":"stop!","text":"Working in "})",
                             R"({"on":true,"op":"indicator","stop":"stop!","text":"Working in Notes"})",
                             R"x({"on":true,"op":"indicator","stop":"stop!","text":"Working in Notes (backgroundType!)"})x",
                             R"x({"on":true,"op":"indicator","stop":"stop!","text":"Working in {action} {app} Studio (backgroundClick!)"})x"}));
}

}  // namespace
