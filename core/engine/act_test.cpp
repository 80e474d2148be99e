#include <gtest/gtest.h>

#include <functional>

#include "core/engine/testing/engine_fixture.h"

namespace {

using Admission = EngineFixture;

// What taking control in the foreground without hiding does, then the indicator of a new turn.
const std::vector<std::string> kTakeControl = {"clear-interrupt", "hotkeys", "display-awake", "thumbnail",
                                               "indicator"};

std::vector<std::string> plus(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(Admission, ChecksRunInTheirFixedOrder) {
  struct Case {
    const char* name;
    std::function<void(Admission&)> setup;
    const char* action;  // JSON, or nullptr for no "action" member
    json::Value more;
    const char* code;  // nullptr: success
    const char* message;
    std::vector<std::string> ops;
    const char* session = "s1";
  };
  auto other_holds = [](Admission& t) { t.engine->lease.holder = Holder{"s9", "Mail triage", "none", t.now}; };
  auto person_busy = [](Admission& t) { t.fake->idle_seconds = 0.2; };
  auto no_screen_recording = [](Admission& t) { t.fake->permission_state.screen_recording = false; };
  auto no_accessibility = [](Admission& t) { t.fake->permission_state.accessibility = false; };
  auto nothing = [](Admission&) {};
  const char* kScreenRecording =
      "Velk Computer Use needs the Screen Recording permission: Velk's Settings → Computer use, or System "
      "Settings → Privacy & Security → Screen & System Audio Recording.";
  const char* kAccessibility =
      "Velk Computer Use needs the Accessibility permission: Velk's Settings → Computer use, or System Settings → "
      "Privacy & Security → Accessibility.";
  const std::vector<std::string> screenshot_run = {"displays", "capture"};

  const Case cases[] = {
      {"no session", nothing, R"({"action":"screenshot"})", {{"session", 5}}, "invalid", "no session or action", {}},
      {"no action", nothing, nullptr, {}, "invalid", "no session or action", {}},
      {"null action", nothing, "null", {}, "invalid",
       "not an action: invalid type: null, expected internally tagged enum Action", {}},
      {"bad grid before validation", nothing, R"({"action":"type","text":""})", {{"grid", 0}}, "invalid",
       "not a grid", {}},
      {"half grid", nothing, R"({"action":"screenshot"})", {{"grid", 0.5}}, "invalid", "not a grid", {}},
      {"negative grid", nothing, R"({"action":"screenshot"})", {{"grid", -4}}, "invalid", "not a grid", {}},
      {"grid as text is no grid", nothing, R"({"action":"screenshot"})", {{"grid", "10"}}, nullptr, "Screenshot taken.",
       plus(plus({"permissions"}, kTakeControl), screenshot_run)},
      {"grid without a screenshot", nothing, R"({"action":"left_click"})", {{"grid", 10}}, "invalid",
       "Take a screenshot first.", {}},
      {"grid and a key touches nothing", nothing, R"({"action":"type","text":""})", {{"grid", 1}}, "invalid",
       "type needs text, at most 10000 characters", {}},
      {"permission before busy", [&](Admission& t) { other_holds(t); no_screen_recording(t); },
       R"({"action":"wait","duration":1})", {}, "permission", kScreenRecording, {"permissions"}},
      {"accessibility only for input", no_accessibility, R"({"action":"left_click"})", {}, "permission",
       kAccessibility, {"permissions"}},
      {"accessibility not needed to look", no_accessibility, R"({"action":"screenshot"})", {}, nullptr,
       "Screenshot taken.", plus(plus({"permissions"}, kTakeControl), screenshot_run)},
      {"busy before person-active", [&](Admission& t) { other_holds(t); person_busy(t); },
       R"({"action":"left_click"})", {}, "busy",
       "another session (\u201cMail triage\u201d) is using the computer; try again when it's done", {"permissions"}},
      {"person active", person_busy, R"({"action":"left_click"})", {}, "person-active",
       "The person is using the mouse or keyboard.", plus(plus({"permissions"}, kTakeControl), {"person-idle"})},
      {"looking while the person works", person_busy, R"({"action":"screenshot"})", {}, nullptr,
       "Screenshot taken.", plus(plus({"permissions"}, kTakeControl), screenshot_run)},
      {"clipboard skips permissions, lease and idle",
       [&](Admission& t) {
         other_holds(t);
         person_busy(t);
         no_screen_recording(t);
         t.grant("s1", {{"com.apple.TextEdit", Tier::View}}, true);
         t.fake->clipboard = "copied words";
       },
       R"({"action":"read_clipboard"})", {}, nullptr, "copied words", {"clipboard-read"}},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    build(std::nullopt);
    turn_on(false, false);
    c.setup(*this);
    json::Value message = {{"kind", "computer.act"}, {"id", 1}, {"session", c.session}};
    if (c.action) message["action"] = *json::parse(c.action);
    for (auto& [key, value] : c.more.items()) message[key] = value;
    const Lines lines = std::get<Lines>(engine->line(message, now));
    ASSERT_EQ(lines.size(), 1u);
    const json::Value& reply = lines[0];
    if (c.code) {
      EXPECT_EQ(reply["code"], c.code);
      EXPECT_EQ(reply["message"], c.message);
      EXPECT_EQ(reply.size(), 5u);
    } else {
      EXPECT_EQ(reply["ok"], true);
      EXPECT_EQ(reply["text"], c.message);
    }
    EXPECT_EQ(fake->ops(), c.ops);
  }
}

TEST_F(Admission, APersonActiveRefusalLeavesTheLeaseTaken) {
  turn_on();
  fake->idle_seconds = 1.4;
  act(R"({"action":"left_click"})", "s1", {{"title", "Inbox"}});
  ASSERT_TRUE(engine->lease.holder);
  EXPECT_EQ(engine->lease.holder->session, "s1");
  EXPECT_EQ(only(act(R"({"action":"screenshot"})", "s2", {}, now + 60.0)),
            R"({"code":"busy","id":1,"kind":"computer.act.response","message":"another session (“Inbox”) is using the computer; try again when it's done","ok":false})");
}

TEST_F(Admission, ClipboardIsAnsweredWithoutDisturbingTheLease) {
  turn_on();
  engine->lease.holder = Holder{"s9", "t", "none", now};
  const std::pair<const char*, const char*> cases[] = {
      {R"({"action":"read_clipboard"})",
       R"({"code":"not-approved","id":1,"kind":"computer.act.response","message":"The person hasn't allowed the clipboard in this session. Ask with request_access and clipboard: true.","ok":false})"},
      {R"({"action":"write_clipboard","text":"hi"})",
       R"({"code":"not-approved","id":1,"kind":"computer.act.response","message":"The person hasn't allowed the clipboard in this session. Ask with request_access and clipboard: true.","ok":false})"},
  };
  for (const auto& [action, expected] : cases) EXPECT_EQ(only(act(action)), expected);
  EXPECT_TRUE(fake->calls.empty());

  grant("s1", {{"com.apple.TextEdit", Tier::View}}, true);
  EXPECT_EQ(only(act(R"({"action":"write_clipboard","text":"hi"})")),
            R"({"id":1,"kind":"computer.act.response","ok":true,"text":"Copied."})");
  EXPECT_EQ(only(act(R"({"action":"read_clipboard"})")),
            R"({"id":1,"kind":"computer.act.response","ok":true,"text":"hi"})");
  fake->clipboard_secret = true;
  EXPECT_EQ(only(act(R"({"action":"read_clipboard"})")),
            R"({"code":"secret","id":1,"kind":"computer.act.response","message":"What's copied is marked as a secret (a password manager's copy): it isn't read.","ok":false})");
  fake->clipboard_error = "no answer";
  EXPECT_EQ(only(act(R"({"action":"read_clipboard"})")),
            R"({"code":"unavailable","id":1,"kind":"computer.act.response","message":"no answer","ok":false})");
  EXPECT_EQ(fake->ops(), (std::vector<std::string>{"clipboard-write", "clipboard-read", "clipboard-read", "clipboard-read"}));
  EXPECT_EQ(engine->lease.holder->session, "s9");
}

// A clipboard that holds no text.
class EmptyClipboardOs : public FakeOs {
 public:
  Result<ClipboardContent, std::string> clipboard_read() override {
    (void)FakeOs::clipboard_read();
    return ClipboardContent::other();
  }
};

TEST_F(Admission, AClipboardWithoutTextSaysSo) {
  auto os = std::make_unique<EmptyClipboardOs>();
  fake = os.get();
  engine.emplace(std::move(*Engine::create(std::move(os), kOwnApps, std::nullopt)));
  turn_on();
  grant("s1", {{"com.apple.TextEdit", Tier::View}}, true);
  EXPECT_EQ(only(act(R"({"action":"read_clipboard"})")),
            R"({"id":1,"kind":"computer.act.response","ok":true,"text":"The clipboard holds no text."})");
}

TEST_F(Admission, ImageSizeFallsBackToTheDefault) {
  turn_on();
  const std::pair<json::Value, const char*> cases[] = {
      {json::Value(nullptr), R"("height":885,"include":[],"op":"capture","width":1361)"},
      {{{"maxPatches", 10}}, R"("height":885,"include":[],"op":"capture","width":1361)"},
      {{{"longEdge", 800}}, R"("height":520,"include":[],"op":"capture","width":800)"},
      {{{"longEdge", 1568.5}}, R"("height":885,"include":[],"op":"capture","width":1361)"},
      {json::Value::array({800}), R"("height":520,"include":[],"op":"capture","width":800)"},
      {json::Value::array({800, nullptr}), R"("height":520,"include":[],"op":"capture","width":800)"},
      {json::Value::array({1568, 10}), R"("height":56,"include":[],"op":"capture","width":87)"},
  };
  for (const auto& [image, capture] : cases) {
    fake->clear_calls();
    json::Value more = json::Value::object();
    if (!image.is_null()) more["image"] = image;
    act(R"({"action":"screenshot"})", "s1", more);
    const std::vector<std::string> captures = fake->calls_of("capture");
    ASSERT_EQ(captures.size(), 1u);
    EXPECT_NE(captures[0].find(capture), std::string::npos) << captures[0] << " " << capture;
  }
}

TEST_F(Admission, SuccessCarriesExtrasAppAndScreenshotAndFailureDropsThem) {
  turn_on(false, false);
  grant("s1", {{"com.apple.TextEdit", Tier::View}});
  fake->element_list = {Element{std::nullopt, "AXButton", std::nullopt, "Save", {}, "", 0, {10, 20, 30, 40}, false}};
  const Lines found = act(
      R"({"action":"match","app":"TextEdit","target":{"role":"AXButton","title":"Save","frame":[10,20,30,40]}})");
  EXPECT_EQ(only(found),
            R"({"app":{"bundleId":"com.apple.TextEdit","name":"TextEdit"},"id":1,"kind":"computer.act.response","match":{"distance":null,"focused":false,"found":"one","frame":[10.0,20.0,30.0,40.0],"pixel":null,"point":[25.0,40.0],"value":null},"ok":true,"text":"Found it, looking as it did."})");
  // The app acted on is named on the indicator.
  EXPECT_EQ(fake->calls.back(), R"({"on":true,"op":"indicator","stop":"stop!","text":"Working in TextEdit"})");
  EXPECT_TRUE(engine->extras.empty());

  engine->extras["target"] = json::Value::object();  // left over by a failed step
  fake->capture_error = "capture failed";
  EXPECT_EQ(only(act(R"({"action":"screenshot"})")),
            R"({"code":"unavailable","id":1,"kind":"computer.act.response","message":"capture failed","ok":false})");
  EXPECT_TRUE(engine->extras.empty());

  fake->capture_error.reset();
  EXPECT_EQ(only(act(R"({"action":"screenshot"})")),
            R"({"id":1,"kind":"computer.act.response","ok":true,"screenshot":{"data":"AAAA","height":885,"mediaType":"image/jpeg","width":1361},"text":"Screenshot taken."})");
}

// The person counts as active below 1.5 s of idleness; background mode never asks.
TEST_F(Admission, PersonIdleBoundaryAndBackgroundMode) {
  struct Case {
    bool background;
    double idle;
    bool refused;
  };
  const Case cases[] = {{false, 1.5, false}, {false, 1.4999, true}, {true, 0.0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "background " << c.background << ", idle " << c.idle);
    SetUp();
    hold(c.background);
    fake->idle_seconds = c.idle;
    const json::Value reply = act(R"({"action":"key","text":"a"})").at(0);
    EXPECT_EQ(reply["ok"] == true, !c.refused) << json::write(reply);
    EXPECT_EQ(reply["code"] == "person-active", c.refused);
    EXPECT_EQ(fake->calls_of("person-idle").size(), c.background ? 0u : 1u);
  }
}

// What one request's action recorded for its reply never reaches another request's reply.
TEST_F(Admission, ARecordedTargetBelongsToItsOwnActionOnly) {
  hold();
  // Left over, as by a request that ended in a way no reply was built for.
  engine->extras["target"] = json::Value::object();
  EXPECT_FALSE(act(R"({"action":"cursor_position"})").at(0).contains("target"));

  // An action that recorded its target and then failed through an unforeseen fault.
  fake->element = [](std::int64_t, double, double) {
    Element e;
    e.role = "AXButton";
    e.frame = Rect{0, 0, 20, 20};
    return std::optional<Element>(e);
  };
  fake->failing = {"post"};
  EXPECT_TRUE(act(R"({"action":"left_click","coordinate":[10,10]})").empty());
  ASSERT_EQ(fake->calls_of("element-at").size(), 1u);
  EXPECT_TRUE(engine->extras.empty());
}

// A holder whose lease lapsed before the tick noticed is stopped as the tick would have stopped it
// before another session takes control.
TEST_F(Admission, ALapsedHolderIsStoppedBeforeTheNextSessionTakesControl) {
  turn_on(false, true);
  fake->hide_answer = {{300, "com.other.Mail"}};
  act(R"({"action":"screenshot"})", "s1");
  engine->held.press_key(56);  // left down by an interrupted action
  fake->clear_calls();
  fake->hide_answer = {{301, "com.other.Notes"}};

  const Lines lines = act(R"({"action":"screenshot"})", "s2", {}, now + 120.0);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(json::write(lines[0]), R"({"by":"idle","kind":"computer.stopped","session":"s1"})");
  EXPECT_EQ(lines[1]["text"], "Screenshot taken.");
  EXPECT_EQ(fake->ops(), (std::vector<std::string>{"permissions", "release", "save-journal", "unhide", "indicator",
                                                   "cue", "thumbnail", "hotkeys", "display-awake", "clear-interrupt",
                                                   "hotkeys", "display-awake", "thumbnail", "hide-others",
                                                   "indicator", "displays", "capture"}));
  EXPECT_EQ(fake->calls[1], R"({"buttons":[],"keys":[56],"op":"release"})");
  EXPECT_EQ(fake->calls[3], R"({"op":"unhide","pids":[300]})");
  EXPECT_EQ(engine->hidden, (std::vector<HiddenApp>{{301, "com.other.Notes"}}));
  EXPECT_EQ(engine->lease.holder->session, "s2");
}

}  // namespace
