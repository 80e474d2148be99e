// Background mode: accessibility clicks on granted windows, typing and keys into the clicked app,
// and the refusal of everything else, each with the exact platform calls it makes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/testing/engine_fixture.h"

namespace {

using Calls = std::vector<std::string>;

const std::string kNeedsScreen =
    "This action needs the screen: in background mode only clicks on controls, focusing text and keys work. Ask for "
    "the screen (request_screen) or do it another way.";

std::string indicator(const std::string& text) {
  return R"({"on":true,"op":"indicator","stop":"stop!","text":")" + text + R"("})";
}

class Background : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    hold(/*background=*/true);
  }

  // The calls the action made after its admission (background actions skip the idle check).
  Calls run_calls() const { return calls_after({R"({"op":"permissions"})"}); }

  json::Value act1(const std::string& action) { return act(action).at(0); }

  const AppInfo finder = FakeOs::app(200, "com.apple.finder", "Finder");
};

TEST_F(Background, InputThatNeedsTheScreenIsRefusedBeforeAnyPlatformCall) {
  const char* cases[] = {
      R"({"action":"middle_click","coordinate":[5,5]})",
      R"({"action":"triple_click","coordinate":[5,5]})",
      R"({"action":"left_click"})",
      R"({"action":"double_click"})",
      R"({"action":"left_click","coordinate":[5,5],"text":"shift"})",
      R"({"action":"right_click","coordinate":[5,5],"text":"cmd"})",
      R"({"action":"left_click_drag","start_coordinate":[1,1],"coordinate":[5,5]})",
      R"({"action":"mouse_move","coordinate":[5,5]})",
      R"({"action":"left_mouse_down"})",
      R"({"action":"left_mouse_up"})",
      R"({"action":"scroll","coordinate":[5,5],"scroll_direction":"down","scroll_amount":2})",
  };
  for (const char* action : cases) {
    fresh();
    EXPECT_EQ(only(act(action)), R"({"code":"needs-screen","id":1,"kind":"computer.act.response","message":")" +
                                     kNeedsScreen + R"(","ok":false})")
        << action;
    EXPECT_TRUE(run_calls().empty()) << action;
  }
}

TEST_F(Background, ClickPressesThroughAccessibilityWithoutMovingThePointer) {
  fake->element = [](std::int64_t, double, double) {
    Element e;
    e.role = "AXButton";
    e.frame = Rect{90, 190, 20, 20};
    return std::optional<Element>(e);
  };
  const json::Value reply = act1(R"({"action":"left_click","coordinate":[100,200]})");
  EXPECT_EQ(reply["text"], "Clicked in TextEdit (in the background).");
  EXPECT_EQ(json::write(reply["app"]), R"({"bundleId":"com.apple.TextEdit","name":"TextEdit"})");
  EXPECT_EQ(json::write(reply["target"]["at"]), "[0.5,0.5]");
  EXPECT_TRUE(reply.contains("screenshot"));
  EXPECT_EQ(run_calls(),
            (Calls{
                R"({"granted":["com.apple.finder","com.apple.textedit"],"op":"granted-window-at","x":100.0,"y":200.0})",
                R"({"kind":"press","op":"cue","x":100.0,"y":200.0})",
                R"({"op":"element-at","pid":100,"x":100.0,"y":200.0})",
                R"({"include":["com.apple.finder","com.apple.textedit"],"op":"crop-hash","region":{"height":96.0,"width":96.0,"x":52.0,"y":152.0}})",
                R"({"kind":"click","op":"ax-click","pid":100,"x":100.0,"y":200.0})",
                indicator("Working in TextEdit (backgroundClick!)"),
                kSettle,
                kDisplays,
                kCapture,
                indicator("Working in TextEdit"),
            }));
  EXPECT_EQ(engine->targets.at("s1"), fake->front);
}

TEST_F(Background, ClickResultsAndKinds) {
  struct Case {
    const char* action;
    AxClickResult result;
    const char* kind;     // sent to the platform
    std::string outcome;  // the text, or the refusal's code
    bool remembered;      // the app becomes the typing target
  };
  const Case cases[] = {
      {R"({"action":"left_click","coordinate":[1,2]})", AxClickResult::Pressed, "click",
       "Clicked in TextEdit (in the background).", true},
      {R"({"action":"right_click","coordinate":[1,2]})", AxClickResult::Menu, "right",
       "Opened the menu in TextEdit (in the background).", true},
      {R"({"action":"double_click","coordinate":[1,2]})", AxClickResult::Focused, "double",
       "Focused the text in TextEdit (in the background).", true},
      {R"({"action":"left_click","coordinate":[1,2]})", AxClickResult::Secure, "click", "secure-input", false},
      {R"({"action":"left_click","coordinate":[1,2]})", AxClickResult::Unsupported, "click", "needs-screen", false},
      // An answer the engine does not know counts as unsupported.
      {R"({"action":"left_click","coordinate":[1,2]})", static_cast<AxClickResult>(42), "click", "needs-screen", false},
  };
  for (const Case& c : cases) {
    fresh();
    engine->targets.clear();
    fake->ax_result = c.result;
    const json::Value reply = act1(c.action);
    if (reply["ok"] == true) {
      EXPECT_EQ(reply["text"], c.outcome) << c.action;
    } else {
      EXPECT_EQ(reply["code"], c.outcome) << c.action;
      EXPECT_FALSE(reply.contains("target")) << c.action;
      EXPECT_TRUE(fake->calls_of("sleep").empty()) << c.action;
    }
    EXPECT_EQ(fake->calls_of("ax-click"),
              Calls{std::string(R"({"kind":")") + c.kind + R"(","op":"ax-click","pid":100,"x":1.0,"y":2.0})"});
    EXPECT_EQ(engine->targets.contains("s1"), c.remembered) << c.action;
    EXPECT_TRUE(fake->calls_of("post").empty());
  }
  fresh();
  fake->ax_result = AxClickResult::Secure;
  EXPECT_EQ(act1(R"({"action":"left_click","coordinate":[1,2]})")["message"], "That's a password or other secret field.");
}

TEST_F(Background, ClickActsOnTheGrantedWindowUnderThePoint) {
  // Another app's window lies on top; the platform looks past it to the granted one.
  fake->owner = [](double, double) { return std::optional<AppInfo>(FakeOs::app(300, "com.other.App", "Other")); };
  fake->granted_window = [this](double, double, const std::vector<std::string>&) {
    return std::optional<AppInfo>(finder);
  };
  EXPECT_EQ(act1(R"({"action":"left_click","coordinate":[1,2]})")["text"], "Clicked in Finder (in the background).");
  EXPECT_TRUE(fake->calls_of("owner-at").empty());
  EXPECT_EQ(fake->calls_of("ax-click"), Calls{R"({"kind":"click","op":"ax-click","pid":200,"x":1.0,"y":2.0})"});

  // No granted window at all.
  fresh();
  fake->granted_window = [](double, double, const std::vector<std::string>&) { return std::optional<AppInfo>(); };
  EXPECT_EQ(only(act(R"({"action":"left_click","coordinate":[1,2]})")),
            R"({"code":"not-approved","id":1,"kind":"computer.act.response","message":"No allowed app's window is at that point.","ok":false})");
  EXPECT_EQ(run_calls(),
            Calls{R"({"granted":["com.apple.finder","com.apple.textedit"],"op":"granted-window-at","x":1.0,"y":2.0})"});
}

TEST_F(Background, ClickNeedsAScreenshotAndAPointInIt) {
  engine->frames.erase("s1");
  EXPECT_EQ(act1(R"({"action":"left_click","coordinate":[1,2]})")["code"], "invalid");
  fresh();
  EXPECT_EQ(act1(R"({"action":"left_click","coordinate":[1470,2]})")["code"], "out-of-bounds");
  EXPECT_TRUE(fake->calls_of("granted-window-at").empty());
}

TEST_F(Background, TypingGoesToTheClickedAppWhileAnotherIsInFront) {
  fake->granted_window = [this](double, double, const std::vector<std::string>&) {
    return std::optional<AppInfo>(finder);
  };
  act(R"({"action":"left_click","coordinate":[1,2]})");
  ASSERT_EQ(engine->targets.at("s1"), finder);
  ASSERT_EQ(fake->front->name, "TextEdit");

  fresh();
  const json::Value reply = act1(R"({"action":"type","text":"hello"})");
  EXPECT_EQ(reply["text"], "Typed 5 characters into Finder (in the background).");
  EXPECT_EQ(json::write(reply["app"]), R"({"bundleId":"com.apple.finder","name":"Finder"})");
  EXPECT_EQ(run_calls(), (Calls{
                             R"({"op":"app-of-pid","pid":200})",
                             R"({"op":"secure-input"})",
                             R"({"op":"ax-focused-secure","pid":200})",
                             R"({"op":"ax-focused-secure","pid":200})",
                             R"({"kind":"text","op":"post","pid":200,"text":"hello"})",
                             indicator("Working in Finder (backgroundType!)"),
                             kSettle,
                             kDisplays,
                             kCapture,
                             indicator("Working in Finder"),
                         }));
  EXPECT_EQ(engine->targets.at("s1"), finder);  // typing leaves the target as it was
}

TEST_F(Background, ARememberedAppWhosePidNowBelongsToAnotherAppIsNotUsed) {
  engine->targets.insert_or_assign("s1", finder);
  fake->apps[1] = FakeOs::app(200, "com.other.App", "Other");  // Finder quit; its pid was reused
  EXPECT_EQ(act1(R"({"action":"type","text":"hi"})")["text"], "Typed 2 characters into TextEdit (in the background).");
  EXPECT_EQ(fake->calls_of("post"), Calls{R"({"kind":"text","op":"post","pid":100,"text":"hi"})"});
}

TEST_F(Background, TypingChecksTheFocusedFieldBeforeEveryPiece) {
  const json::Value reply = act1(R"({"action":"type","text":")" + std::string(40, 'q') + R"("})");
  EXPECT_EQ(reply["text"], "Typed 40 characters into TextEdit (in the background).");
  const Calls typed = fake->calls_of("post");
  ASSERT_EQ(typed.size(), 2u);
  EXPECT_NE(typed[0].find(std::string(32, 'q') + R"("})"), std::string::npos);
  EXPECT_NE(typed[1].find(R"("text":")" + std::string(8, 'q') + R"("})"), std::string::npos);
  EXPECT_EQ(fake->calls_of("ax-focused-secure").size(), 3u);
}

TEST_F(Background, TypingRefusals) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string code;
    std::string message;
  };
  const Case cases[] = {
      {"no app to type into", [this] { fake->front.reset(); }, "denied", "No app to type into: click a field first."},
      {"secure input on", [this] { fake->secure = true; }, "secure-input", "A password or other secret field has focus."},
      {"secret field focused", [this] { fake->focused_secure = true; }, "secure-input",
       "A password or other secret field has focus."},
      {"app not granted", [this] { fake->front = FakeOs::app(300, "com.other.App", "Other"); }, "not-approved", ""},
      {"stopped", [this] { fake->raised = true; }, "stopped", "The person took back control."},
      {"platform cannot type", [this] { fake->post_error = "no answer"; }, "unavailable", "no answer"},
  };
  for (const Case& c : cases) {
    SetUp();
    c.arrange();
    const json::Value reply = act1(R"({"action":"type","text":"secret"})");
    EXPECT_EQ(reply["code"], c.code) << c.name;
    if (!c.message.empty()) {
      EXPECT_EQ(reply["message"], c.message) << c.name;
    }
    EXPECT_TRUE(fake->calls_of("sleep").empty()) << c.name;
  }
}

TEST_F(Background, KeysGoToTheTypingAppWithoutRecheckBetweenChords) {
  const json::Value reply = act1(R"({"action":"key","text":"cmd+c","repeat":2})");
  EXPECT_EQ(reply["text"], "Pressed 1 in TextEdit (in the background).");
  // The typing app is found and checked once: no frontmost app asked between chords.
  EXPECT_EQ(fake->calls_of("frontmost").size(), 1u);
  EXPECT_EQ(fake->calls_of("post").size(), 8u);
  ASSERT_FALSE(fake->calls_of("indicator").empty());
  EXPECT_EQ(fake->calls_of("indicator").front(), indicator("Working in TextEdit (backgroundKey!)"));

  fresh();
  EXPECT_EQ(act1(R"({"action":"hold_key","text":"shift","duration":0.5})")["text"],
            "Held the key for 0.5 s (in the background).");
  EXPECT_EQ(fake->calls_of("sleep"), (Calls{R"({"op":"sleep","seconds":0.5})", kSettle}));
  ASSERT_FALSE(fake->calls_of("indicator").empty());
  EXPECT_EQ(fake->calls_of("indicator").front(), indicator("Working in TextEdit (backgroundKey!)"));
}

TEST_F(Background, OnceGivenTheScreenTheSessionWorksInTheForeground) {
  engine->line(json::Value{{"kind", "computer.screen"}, {"id", 2}, {"session", "s1"}, {"auto", true}}, now);
  fresh();
  EXPECT_EQ(act1(R"({"action":"left_click","coordinate":[1,2]})")["text"], "Clicked in TextEdit.");
  EXPECT_TRUE(fake->calls_of("ax-click").empty());
  EXPECT_EQ(fake->calls_of("post").size(), 3u);  // move, down, up
}

}  // namespace
