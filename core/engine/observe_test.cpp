#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "core/engine/testing/engine_fixture.h"

namespace {

class Observe : public EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    turn_on(false, false);
    // Taking control happens once; from here on only the action's own calls are recorded.
    act(R"({"action":"cursor_position"})");
    fake->clear_calls();
  }

  // The action's result, run directly.
  ActResult run(const std::string& action, const std::string& session = "s1") {
    return engine->run(session, *Action::deserialize(*json::parse(action)), Target::fallback(), now);
  }
  static std::string text_of(const ActResult& r) {
    if (const auto* done = std::get_if<ActDone>(&r)) return done->text;
    const auto& failure = std::get<ActFailure>(r);
    return failure.code + ": " + failure.message;
  }
};

TEST_F(Observe, ScreenshotPicksTheDisplayAndReplacesTheFrame) {
  fake->display_list = {Display{7, false, -1440, 0, 1440, 900, 1440, 900}, Display{8, true, 0, 0, 1470, 956, 2940, 1912},
                        Display{9, false, 1470, 0, 800, 600, 800, 600}};
  const std::pair<const char*, const char*> cases[] = {
      {R"({"action":"screenshot"})", R"("display":8,"height":885)"},
      {R"({"action":"screenshot","display":0})", R"("display":8,"height":885)"},
      {R"({"action":"screenshot","display":1})", R"("display":8,"height":885)"},
      {R"({"action":"screenshot","display":2})", R"("display":9,"height":600)"},
  };
  for (const auto& [action, capture] : cases) {
    fake->clear_calls();
    EXPECT_EQ(text_of(run(action)), "Screenshot taken.");
    EXPECT_EQ(fake->ops(), (std::vector<std::string>{"displays", "capture"}));
    EXPECT_NE(fake->calls[1].find(capture), std::string::npos) << fake->calls[1];
  }
  EXPECT_EQ(engine->frames.at("s1"), (Frame{1470, 0, 800, 600, 800, 600}));

  fake->clear_calls();
  EXPECT_EQ(text_of(run(R"({"action":"screenshot","display":5})")), "unavailable: no display");
  EXPECT_EQ(fake->ops(), (std::vector<std::string>{"displays"}));
  EXPECT_EQ(engine->frames.at("s1"), (Frame{1470, 0, 800, 600, 800, 600}));

  fake->capture_error = "capture failed";
  EXPECT_EQ(text_of(run(R"({"action":"screenshot"})")), "unavailable: capture failed");
  EXPECT_EQ(engine->frames.at("s1"), (Frame{1470, 0, 800, 600, 800, 600}));
}

TEST_F(Observe, ZoomGeometry) {
  EXPECT_EQ(text_of(run(R"({"action":"zoom","region":[0,0,100,50]})")), "invalid: Take a screenshot first.");
  give_frame();
  EXPECT_EQ(text_of(run(R"({"action":"zoom","region":[10,10,10,20]})")),
            "out-of-bounds: a region is [x0, y0, x1, y1] with x0 < x1 and y0 < y1");
  EXPECT_TRUE(fake->calls.empty());

  // The source is the region at the main display's scale (2 pixels per point), sides rounded up.
  EXPECT_EQ(text_of(run(R"({"action":"zoom","region":[0,0,100,50]})")),
            "Zoomed in (coordinates stay those of the last screenshot).");
  ASSERT_EQ(fake->ops(), (std::vector<std::string>{"displays", "capture"}));
  const json::Value capture = *json::parse(fake->calls[1]);
  EXPECT_EQ(capture["width"], 217);
  EXPECT_EQ(capture["height"], 109);
  EXPECT_NEAR(capture["region"]["width"].get<double>(), 108.009, 0.001);
  EXPECT_NEAR(capture["region"]["height"].get<double>(), 54.011, 0.001);
  EXPECT_EQ(engine->frames.at("s1"), (Frame{0, 0, 1470, 956, 1361, 885}));

  fake->display_list.clear();
  EXPECT_EQ(text_of(run(R"({"action":"zoom","region":[0,0,100,50]})")), "unavailable: no display");
}

// The region lies where the last screenshot's display lies; the scale comes from the main
// display's width alone.
TEST_F(Observe, ZoomOnAnotherDisplayAndAtTheWidthsScale) {
  struct Case {
    const char* name;
    Display main;
    Frame frame;
    const char* region;
    Rect expected;  // the capture's region
    std::uint32_t width, height;  // the capture's size
  };
  const Case cases[] = {
      {"a second display up and to the right", Display{1, true, 0, 0, 1470, 956, 2940, 1912},
       Frame{1470, -200, 1600, 1200, 800, 600}, "[10,20,110,70]", Rect{1490, -160, 200, 100}, 400, 200},
      {"a display whose two scales differ", Display{1, true, 0, 0, 1000, 500, 2000, 1500},
       Frame{0, 0, 1000, 500, 1000, 500}, "[0,0,100,50]", Rect{0, 0, 100, 50}, 200, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake->display_list = {c.main};
    engine->frames.insert_or_assign("s1", c.frame);
    fake->clear_calls();
    EXPECT_EQ(text_of(run(std::string(R"({"action":"zoom","region":)") + c.region + "}")),
              "Zoomed in (coordinates stay those of the last screenshot).");
    const std::vector<std::string> captures = fake->calls_of("capture");
    ASSERT_EQ(captures.size(), 1u);
    const json::Value capture = *json::parse(captures[0]);
    EXPECT_EQ(capture["region"]["x"], c.expected.x);
    EXPECT_EQ(capture["region"]["y"], c.expected.y);
    EXPECT_EQ(capture["region"]["width"], c.expected.width);
    EXPECT_EQ(capture["region"]["height"], c.expected.height);
    EXPECT_EQ(capture["width"], c.width);
    EXPECT_EQ(capture["height"], c.height);
    EXPECT_EQ(engine->frames.at("s1"), c.frame);
  }
}

// The frame has the size the capture reports, which may differ from the size asked for.
TEST_F(Observe, TheFrameHasTheCapturedSize) {
  fake->capture_size = {{1360, 884}};
  const ActResult taken = run(R"({"action":"screenshot"})");
  ASSERT_TRUE(std::holds_alternative<ActDone>(taken)) << text_of(taken);
  ASSERT_EQ(fake->calls_of("capture").size(), 1u);
  EXPECT_NE(fake->calls_of("capture")[0].find(R"("height":885)"), std::string::npos);
  EXPECT_EQ(std::get<ActDone>(taken).shot->width, 1360u);
  EXPECT_EQ(engine->frames.at("s1"), (Frame{0, 0, 1470, 956, 1360, 884}));
  fake->pointer = {1469, 955};
  EXPECT_EQ(text_of(run(R"({"action":"cursor_position"})")), "The pointer is at (1359, 883).");
}

TEST_F(Observe, CursorPositionInPixels) {
  EXPECT_EQ(text_of(run(R"({"action":"cursor_position"})")), "The pointer is outside the last screenshot.");
  give_frame();
  const std::pair<Point, const char*> cases[] = {
      {{735, 478}, "The pointer is at (680, 442)."},
      {{0, 0}, "The pointer is at (0, 0)."},
      {{1470, 0}, "The pointer is outside the last screenshot."},
      {{-1, 10}, "The pointer is outside the last screenshot."},
  };
  for (const auto& [at, expected] : cases) {
    fake->pointer = at;
    EXPECT_EQ(text_of(run(R"({"action":"cursor_position"})")), expected);
  }
}

TEST_F(Observe, WaitSleepsThenShows) {
  EXPECT_EQ(text_of(run(R"({"action":"wait","duration":1.5})")), "Waited 1.5 s.");
  EXPECT_EQ(fake->calls, (std::vector<std::string>{R"({"op":"sleep","seconds":1.5})", R"({"op":"displays"})",
                                                   R"({"display":1,"height":885,"include":[],"op":"capture","width":1361})"}));
  EXPECT_EQ(text_of(run(R"({"action":"wait","duration":2})")), "Waited 2 s.");

  fake->clear_calls();
  fake->interrupt_after("sleep");
  EXPECT_EQ(text_of(run(R"({"action":"wait","duration":300})")), "stopped: The person took back control.");
  EXPECT_EQ(fake->ops(), (std::vector<std::string>{"sleep"}));
}

TEST_F(Observe, ReadUiRendersTheTree) {
  grant("s1", {{"com.apple.TextEdit", Tier::View}});
  fake->tree = {
      UiNode{0, "AXWindow", "Untitled", std::nullopt, false, 0, 0, 1470, 956},
      UiNode{1, "AXButton", "Save", std::nullopt, false, 535, 30, 20, 16},
      UiNode{2, "AXTextField", "", std::string("hello"), false, 1500, 0, 10, 10},
      UiNode{20, "AXTextField", "Password", std::string("hunter2"), true, 0, 0, 0, 0},
  };
  ActResult no_frame = run(R"({"action":"read_ui","app":"TextEdit"})");
  EXPECT_EQ(text_of(no_frame),
            "TextEdit's window:\n"
            "AXWindow \u201cUntitled\u201d\n"
            "  AXButton \u201cSave\u201d\n"
            "    AXTextField = \u201chello\u201d\n"
            "                        AXTextField \u201cPassword\u201d [a secret field: never read or typed into]\n"
            "Take a screenshot to get where each one is.");
  EXPECT_EQ(std::get<ActDone>(no_frame).app, FakeOs::app(100, "com.apple.TextEdit", "TextEdit"));
  EXPECT_EQ(fake->calls, (std::vector<std::string>{R"({"name":"TextEdit","op":"resolve-app"})",
                                                   R"({"op":"app-of-pid","pid":100})",
                                                   R"({"max":400,"op":"ui-tree","pid":100})"}));

  give_frame();
  EXPECT_EQ(text_of(run(R"({"action":"read_ui","app":"com.apple.textedit"})")),
            "TextEdit's window:\n"
            "AXWindow \u201cUntitled\u201d at (680, 442)\n"
            "  AXButton \u201cSave\u201d at (504, 35)\n"
            "    AXTextField = \u201chello\u201d\n"
            "                        AXTextField \u201cPassword\u201d [a secret field: never read or typed into] at (0, 0)");

  // At 400 nodes the text says it shows the first 400; a platform that answers with more than
  // asked for is cut to 400.
  for (const std::size_t size : {std::size_t{400}, std::size_t{5000}}) {
    fake->tree.assign(size, UiNode{0, "AXGroup", "", std::nullopt, false, -5, -5, 1, 1});
    const std::string capped = text_of(run(R"({"action":"read_ui","app":"TextEdit"})"));
    EXPECT_EQ(std::count(capped.begin(), capped.end(), '\n'), 401) << size;
    EXPECT_EQ(capped.substr(capped.size() - 25), "\n(the first 400 elements)") << size;
  }
}

TEST_F(Observe, ReadUiFindsItsApp) {
  grant("s1", {{"com.apple.TextEdit", Tier::View}});
  // Without "app": the remembered background target, confirmed; else the frontmost app.
  engine->targets["s1"] = FakeOs::app(100, "com.apple.TextEdit", "TextEdit");
  fake->front = FakeOs::app(200, "com.apple.finder", "Finder");
  EXPECT_EQ(text_of(run(R"({"action":"read_ui"})")), "TextEdit's window:\nTake a screenshot to get where each one is.");
  // The remembered app quit and its pid now belongs to another app.
  engine->targets["s1"] = FakeOs::app(200, "com.apple.TextEdit", "TextEdit");
  ActResult other = run(R"({"action":"read_ui"})");
  EXPECT_EQ(text_of(other), "not-approved: Finder isn't allowed in this session yet.");
  EXPECT_EQ(std::get<ActFailure>(other).app, FakeOs::app(200, "com.apple.finder", "Finder"));

  engine->targets.clear();
  fake->front.reset();
  fake->clear_calls();
  EXPECT_EQ(text_of(run(R"({"action":"read_ui"})")),
            "denied: No running app to read: name one the session may view.");
  EXPECT_EQ(fake->ops(), (std::vector<std::string>{"frontmost"}));
  // A named app that is not running is never replaced by the app in front.
  fake->front = FakeOs::app(100, "com.apple.TextEdit", "TextEdit");
  fake->clear_calls();
  EXPECT_EQ(text_of(run(R"({"action":"read_ui","app":"Nothing"})")),
            "denied: No running app to read: name one the session may view.");
  EXPECT_EQ(fake->ops(), (std::vector<std::string>{"resolve-app"}));
}

TEST_F(Observe, MatchThresholds) {
  grant("s1", {{"com.apple.TextEdit", Tier::View}});
  give_frame();
  fake->element_list = {Element{std::nullopt, "AXTextField", std::nullopt, "Name", {}, "", 0, {100, 100, 200, 20}, false}};
  fake->field_value = FieldValue{"AXTextField", "Ada"};
  const std::string target = R"("target":{"role":"AXTextField","title":"Name","frame":[100,100,200,20]})";
  struct Case {
    const char* hash;  // the fresh hash the platform answers
    const char* text;
    const char* record;
  };
  const Case cases[] = {
      {"00000000000000ff", "Found it, looking as it did.",
       R"({"distance":8,"focused":true,"found":"one","frame":[100.0,100.0,200.0,20.0],"pixel":[185,101],"point":[200.0,110.0],"value":"Ada"})"},
      {"00000000000001ff", "Found it, but it looks different.",
       R"({"distance":9,"focused":false,"found":"changed","frame":[100.0,100.0,200.0,20.0],"pixel":[185,101],"point":[200.0,110.0],"value":null})"},
      {nullptr, "Found it, looking as it did.",
       R"({"distance":null,"focused":true,"found":"one","frame":[100.0,100.0,200.0,20.0],"pixel":[185,101],"point":[200.0,110.0],"value":"Ada"})"},
  };
  for (const Case& c : cases) {
    fake->clear_calls();
    fake->hash_answer = c.hash ? std::optional<std::string>(c.hash) : std::nullopt;
    ActResult r = run(R"({"action":"match","app":"TextEdit",)" + target +
                      R"(,"crop":{"x":0,"y":0,"hash":"0000000000000000"}})");
    EXPECT_EQ(text_of(r), c.text);
    EXPECT_EQ(json::write(engine->extras.at("match")), c.record);
    EXPECT_EQ(fake->calls[3],
              R"({"include":["com.apple.textedit"],"op":"crop-hash","region":{"height":96.0,"width":96.0,"x":152.0,"y":62.0}})");
  }
  EXPECT_EQ(fake->ops(), (std::vector<std::string>{"resolve-app", "app-of-pid", "elements", "crop-hash",
                                                   "value-at", "focused-at"}));
}

TEST_F(Observe, MatchOutcomes) {
  grant("s1", {{"com.apple.TextEdit", Tier::View}});
  const Element field{std::nullopt, "AXTextField", std::nullopt, "Name", {}, "", 0, {100, 100, 200, 20}, false};
  const std::string target = R"("target":{"role":"AXTextField","title":"Name","frame":[100,100,200,20]})";

  EXPECT_EQ(text_of(run(R"({"action":"match","app":"TextEdit"})")), "It isn't there.");
  EXPECT_EQ(json::write(engine->extras.at("match")),
            R"({"distance":null,"focused":false,"found":"none","frame":null,"pixel":null,"point":null,"value":null})");

  EXPECT_EQ(text_of(run(R"({"action":"match","app":"TextEdit",)" + target + "}")), "It isn't there.");

  fake->element_list = {field, field};
  EXPECT_EQ(text_of(run(R"({"action":"match","app":"TextEdit",)" + target + "}")),
            "More than one element matches.");

  // A secret field's value is never asked for.
  Element secret = field;
  secret.secret = true;
  fake->element_list = {secret};
  fake->clear_calls();
  EXPECT_EQ(text_of(run(R"({"action":"match","app":"TextEdit",)" + target + "}")), "Found it, looking as it did.");
  EXPECT_EQ(fake->ops(), (std::vector<std::string>{"resolve-app", "app-of-pid", "elements"}));

  // A crop without a target checks the crop's own point.
  fake->clear_calls();
  EXPECT_EQ(text_of(run(R"({"action":"match","app":"TextEdit","crop":{"x":10,"y":20,"hash":"0"}})")),
            "Found it, looking as it did.");
  EXPECT_EQ(json::write(engine->extras.at("match")),
            R"({"distance":0,"focused":false,"found":"one","frame":null,"pixel":null,"point":[10.0,20.0],"value":null})");

  EXPECT_EQ(text_of(run(R"({"action":"match","app":"Pages"})")), "unavailable: Pages isn't running.");
  EXPECT_EQ(text_of(run(R"({"action":"match","app":"Finder"})")),
            "not-approved: Finder isn't allowed in this session yet.");
}

// Apps the person has since put on the Denied list are no longer shown or read, although the
// session's grant of them stands.
TEST_F(Observe, NewlyDeniedAppsAreLeftOut) {
  grant("s1", {{"com.apple.TextEdit", Tier::Full}, {"com.apple.finder", Tier::View}});
  json::Value h = hello_json();
  h["hideOthers"] = false;
  h["denied"] = {"com.apple.TextEdit"};
  hello(h);
  fake->clear_calls();

  EXPECT_EQ(engine->include("s1", now), (std::vector<std::string>{"com.apple.finder"}));
  run(R"({"action":"screenshot"})");
  EXPECT_EQ(fake->calls_of("capture"),
            (std::vector<std::string>{R"({"display":1,"height":885,"include":["com.apple.finder"],"op":"capture","width":1361})"}));
  // Read as an action on them is refused: denied, which asking for access cannot change.
  const std::string kDenied = "denied: TextEdit is never used by computer use (on the person's Denied apps list)";
  EXPECT_EQ(text_of(run(R"({"action":"read_ui","app":"TextEdit"})")), kDenied);
  EXPECT_EQ(text_of(run(R"({"action":"match","app":"TextEdit"})")), kDenied);
  EXPECT_EQ(std::get<ActFailure>(run(R"({"action":"match","app":"TextEdit"})")).app, std::nullopt);
  // So is an app the compiled-in policy never uses, granted or not.
  fake->apps.push_back(FakeOs::app(500, "com.1password.1password", "1Password"));
  for (const char* action : {R"({"action":"read_ui","app":"1Password"})", R"({"action":"match","app":"1Password"})"})
    EXPECT_EQ(text_of(run(action)).rfind("denied: 1Password is never used by computer use", 0), 0u) << action;
  fake->clear_calls();
  run(R"({"action":"match","app":"Finder","crop":{"x":10,"y":20,"hash":"0"}})");
  EXPECT_EQ(fake->calls_of("crop-hash"),
            (std::vector<std::string>{
                R"({"include":["com.apple.finder"],"op":"crop-hash","region":{"height":96.0,"width":96.0,"x":-38.0,"y":-28.0}})"}));
}

}  // namespace
