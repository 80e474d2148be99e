// Pointer and keyboard actions in the foreground, and the presses of keys and buttons: the exact
// platform calls each action makes, the journal of held input around every press, and where a
// stop or a failure leaves an action.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/engine/settle.h"
#include "core/engine/testing/engine_fixture.h"

namespace {

using Calls = std::vector<std::string>;

// Admission of an action by the holder of the lease, before the action runs.
const Calls kAdmitted = {R"({"op":"permissions"})", R"({"op":"person-idle"})"};

std::string journal(const std::string& held) { return R"({"held":")" + held + R"(","op":"save-journal"})"; }
const std::string kLeftHeld = journal(R"({\"keys\":[],\"buttons\":[\"left\"]})");
const std::string kNothingHeld = journal(R"({\"keys\":[],\"buttons\":[]})");

Calls operator+(Calls a, const Calls& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The fake platform with a hook after every post, to change the desktop in the middle of an action.
class ScriptedOs : public FakeOs {
 public:
  std::function<void(const engine::Input&)> after_post;

  Result<void, std::string> post(const engine::Input& input) override {
    auto posted = FakeOs::post(input);
    if (after_post) after_post(input);
    return posted;
  }
};

class Foreground : public EngineFixture {
 protected:
  void SetUp() override {
    auto os = std::make_unique<ScriptedOs>();
    scripted = os.get();
    build(std::nullopt, std::move(os));
    hold();
  }

  // The calls the action made after its admission, when it was admitted as the holder's.
  Calls run_calls() const { return calls_after(kAdmitted); }

  Calls posts() const { return fake->calls_of("post"); }

  std::string act_line(const std::string& action) { return only(act(action)); }

  ScriptedOs* scripted = nullptr;
};

std::string refusal(const std::string& code, const std::string& message) {
  return R"({"code":")" + code + R"(","id":1,"kind":"computer.act.response","message":")" + message +
         R"(","ok":false})";
}

TEST_F(Foreground, LeftClickMovesPressesShowsTheCueRemembersTheTargetAndSettles) {
  fake->element = [](std::int64_t, double, double) {
    Element e;
    e.role = "AXButton";
    e.title = "Save";
    e.frame = Rect{50, 180, 100, 40};
    return std::optional<Element>(e);
  };
  const std::string line = act_line(R"({"action":"left_click","coordinate":[100,200]})");

  EXPECT_EQ(run_calls(),
            (Calls{
                R"({"op":"owner-at","x":100.0,"y":200.0})",
                R"({"kind":"press","op":"cue","x":100.0,"y":200.0})",
                R"({"op":"element-at","pid":100,"x":100.0,"y":200.0})",
                R"({"include":["com.apple.finder","com.apple.textedit"],"op":"crop-hash","region":{"height":96.0,"width":96.0,"x":52.0,"y":152.0}})",
                R"({"dragging":false,"kind":"move","op":"post","x":100.0,"y":200.0})",
                kLeftHeld,
                R"({"button":"left","count":1,"down":true,"kind":"button","modifiers":[],"op":"post","x":100.0,"y":200.0})",
                R"({"button":"left","count":1,"down":false,"kind":"button","modifiers":[],"op":"post","x":100.0,"y":200.0})",
                kNothingHeld,
                kSettle,
                kDisplays,
                kCapture,
                R"({"on":true,"op":"indicator","stop":"stop!","text":"Working in TextEdit"})",
            }));
  EXPECT_EQ(line,
            R"({"app":{"bundleId":"com.apple.TextEdit","name":"TextEdit"},"id":1,"kind":"computer.act.response","ok":true,)"
            R"("screenshot":{"data":"AAAA","height":885,"mediaType":"image/jpeg","width":1361},)"
            R"("target":{"at":[0.5,0.5],"crop":{"hash":"0000000000000000","size":96.0},)"
            R"("element":{"frame":[50.0,180.0,100.0,40.0],"index":0,"path":[],"role":"AXButton","secret":false,"title":"Save","window":""}},)"
            R"("text":"Clicked in TextEdit."})");
  // The settle screenshot is the session's new frame.
  EXPECT_EQ(engine->frames.at("s1"), (Frame{0, 0, 1470, 956, 1361, 885}));
}

TEST_F(Foreground, TargetRecordOnlyWhereThereIsAnElementAndCropNullWithoutHash) {
  // No element: no target at all.
  EXPECT_EQ(act_line(R"({"action":"left_click","coordinate":[10,10]})").find("target"), std::string::npos);
  EXPECT_TRUE(fake->calls_of("crop-hash").empty());

  fake->element = [](std::int64_t, double, double) {
    Element e;
    e.role = "AXTextField";
    e.identifier = "name";
    e.frame = Rect{0, 0, 0, 20};  // no width: the middle across
    return std::optional<Element>(e);
  };
  fake->hash_answer.reset();
  fresh();
  const json::Value reply = act(R"({"action":"right_click","coordinate":[30,15]})").at(0);
  EXPECT_EQ(json::write(reply["target"]),
            R"({"at":[0.5,0.75],"crop":null,"element":{"frame":[0.0,0.0,0.0,20.0],"identifier":"name","index":0,"path":[],"role":"AXTextField","secret":false,"title":"","window":""}})");
}

TEST_F(Foreground, ClicksPressTheirButtonTheirNumberOfTimesWithTheirModifiers) {
  struct Case {
    const char* action;
    Calls posts;  // after the move
    const char* text;
  };
  auto press = [](const char* button, int count, const char* modifiers) {
    const std::string common = std::string(R"({"button":")") + button + R"(","count":)" + std::to_string(count);
    const std::string tail = std::string(R"(,"kind":"button","modifiers":)") + modifiers + R"(,"op":"post","x":5.0,"y":6.0})";
    return Calls{common + R"(,"down":true)" + tail, common + R"(,"down":false)" + tail};
  };
  const Case cases[] = {
      {R"({"action":"double_click","coordinate":[5,6]})", press("left", 1, "[]") + press("left", 2, "[]"),
       "Clicked in TextEdit."},
      {R"({"action":"triple_click","coordinate":[5,6]})",
       press("left", 1, "[]") + press("left", 2, "[]") + press("left", 3, "[]"), "Clicked in TextEdit."},
      {R"({"action":"right_click","coordinate":[5,6],"text":"cmd+shift"})", press("right", 1, R"(["shift","command"])"),
       "Clicked in TextEdit."},
      {R"({"action":"middle_click","coordinate":[5,6],"text":"ctrl"})", press("middle", 1, R"(["control"])"),
       "Clicked in TextEdit."},
  };
  for (const Case& c : cases) {
    fresh();
    const json::Value reply = act(c.action).at(0);
    EXPECT_EQ(reply["text"], c.text) << c.action;
    EXPECT_EQ(posts(), Calls{R"({"dragging":false,"kind":"move","op":"post","x":5.0,"y":6.0})"} + c.posts) << c.action;
    EXPECT_TRUE(engine->held.empty());
  }
}

TEST_F(Foreground, ClickWithoutCoordinateActsAtThePointer) {
  fake->pointer = Point{700.5, 20.25};
  EXPECT_EQ(act(R"({"action":"left_click"})").at(0)["ok"], true);
  const Calls calls = run_calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[0], R"({"op":"cursor"})");
  EXPECT_EQ(calls[1], R"({"op":"owner-at","x":700.5,"y":20.25})");
}

TEST_F(Foreground, DragMovesTenTimesWithTheButtonJournaledAroundIt) {
  const json::Value reply = act(R"({"action":"left_click_drag","start_coordinate":[10,10],"coordinate":[110,60],"text":"shift"})").at(0);
  EXPECT_EQ(reply["text"], "Dragged.");
  auto move = [](const char* x, const char* y, bool dragging) {
    return std::string(R"({"dragging":)") + (dragging ? "true" : "false") + R"(,"kind":"move","op":"post","x":)" + x +
           R"(,"y":)" + y + "}";
  };
  EXPECT_EQ(run_calls(),
            (Calls{
                R"({"op":"owner-at","x":10.0,"y":10.0})",
                R"({"op":"owner-at","x":110.0,"y":60.0})",
                R"({"fromX":10.0,"fromY":10.0,"kind":"path","op":"cue","x":110.0,"y":60.0})",
                R"({"op":"element-at","pid":100,"x":10.0,"y":10.0})",
                move("10.0", "10.0", false),
                kLeftHeld,
                R"({"button":"left","count":1,"down":true,"kind":"button","modifiers":["shift"],"op":"post","x":10.0,"y":10.0})",
                move("20.0", "15.0", true),
                move("30.0", "20.0", true),
                move("40.0", "25.0", true),
                move("50.0", "30.0", true),
                move("60.0", "35.0", true),  // the fifth, at the midpoint
                move("70.0", "40.0", true),
                move("80.0", "45.0", true),
                move("90.0", "50.0", true),
                move("100.0", "55.0", true),
                move("110.0", "60.0", true),
                R"({"button":"left","count":1,"down":false,"kind":"button","modifiers":["shift"],"op":"post","x":110.0,"y":60.0})",
                kNothingHeld,
                kSettle,
                kDisplays,
                kCapture,
                R"({"on":true,"op":"indicator","stop":"stop!","text":"Working in TextEdit"})",
            }));
}

TEST_F(Foreground, DragStepsAreOneFusedMultiplyAddEach) {
  // 0.1 × 0.3 + 0.7 rounds differently with one rounding than with two.
  act(R"({"action":"left_click_drag","start_coordinate":[0.7,0],"coordinate":[1.0,0]})");
  const double d = 1.0 - 0.7;
  const Calls moves = posts();
  ASSERT_EQ(moves.size(), 13u);
  for (int k = 1; k <= 9; ++k) {
    auto v = json::parse(moves[1 + k]);
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(*json::number_member(*v, "x"), std::fma(d, k / 10.0, 0.7)) << k;
  }
}

TEST_F(Foreground, ScrollSignsFollowTheDirection) {
  const std::pair<const char*, const char*> cases[] = {
      {"up", R"("dx":0,"dy":3)"},
      {"down", R"("dx":0,"dy":-3)"},
      {"left", R"("dx":3,"dy":0)"},
      {"right", R"("dx":-3,"dy":0)"},
  };
  for (const auto& [direction, amounts] : cases) {
    fresh();
    const std::string action =
        std::string(R"({"action":"scroll","coordinate":[1,2],"scroll_direction":")") + direction + R"(","scroll_amount":3,"text":"alt"})";
    EXPECT_EQ(act(action).at(0)["text"], "Scrolled.");
    EXPECT_EQ(run_calls().at(1), R"({"kind":"point","op":"cue","x":1.0,"y":2.0})");
    EXPECT_EQ(posts(), Calls{std::string("{") + amounts + R"(,"kind":"scroll","modifiers":["option"],"op":"post","x":1.0,"y":2.0})"})
        << direction;
  }
}

TEST_F(Foreground, MoveAndSeparatePressAndRelease) {
  EXPECT_EQ(act(R"({"action":"mouse_move","coordinate":[3,4]})").at(0)["text"], "Moved the pointer.");
  EXPECT_EQ(run_calls().at(1), R"({"kind":"point","op":"cue","x":3.0,"y":4.0})");
  EXPECT_EQ(posts(), Calls{R"({"dragging":false,"kind":"move","op":"post","x":3.0,"y":4.0})"});

  fake->pointer = Point{8, 9};
  fresh();
  EXPECT_EQ(act(R"({"action":"left_mouse_down"})").at(0)["text"], "Pressed the left button.");
  EXPECT_EQ(run_calls(),
            (Calls{R"({"op":"cursor"})", R"({"op":"owner-at","x":8.0,"y":9.0})",
                   R"({"kind":"press","op":"cue","x":8.0,"y":9.0})", R"({"op":"element-at","pid":100,"x":8.0,"y":9.0})",
                   kLeftHeld,
                   R"({"button":"left","count":1,"down":true,"kind":"button","modifiers":[],"op":"post","x":8.0,"y":9.0})",
                   kSettle, kDisplays, kCapture,
                   R"({"on":true,"op":"indicator","stop":"stop!","text":"Working in TextEdit"})"}));
  EXPECT_EQ(engine->held.buttons, std::set<Button>{Button::Left});

  fresh();
  EXPECT_EQ(act(R"({"action":"left_mouse_up"})").at(0)["text"], "Released the left button.");
  const Calls calls = run_calls();
  EXPECT_EQ(calls.at(2), R"({"kind":"point","op":"cue","x":8.0,"y":9.0})");
  EXPECT_EQ(Calls(calls.begin() + 4, calls.begin() + 6),
            (Calls{R"({"button":"left","count":1,"down":false,"kind":"button","modifiers":[],"op":"post","x":8.0,"y":9.0})",
                   kNothingHeld}));
  EXPECT_TRUE(engine->held.empty());
}

TEST_F(Foreground, TypingGoesInPiecesOf32WithTheAppCheckedBetween) {
  const std::string text(70, 'x');
  const json::Value reply = act(R"({"action":"type","text":")" + text + R"("})").at(0);
  EXPECT_EQ(reply["text"], "Typed 70 characters into TextEdit.");
  const std::string piece32 = R"({"kind":"text","op":"post","pid":100,"text":")" + std::string(32, 'x') + R"("})";
  const Calls recheck = {R"({"op":"frontmost"})", R"({"op":"secure-input"})"};
  const Calls expected = Calls{R"({"op":"frontmost"})", R"({"op":"secure-input"})", piece32} + recheck +
                         Calls{piece32} + recheck +
                         Calls{R"({"kind":"text","op":"post","pid":100,"text":"xxxxxx"})", kSettle, kDisplays, kCapture,
                               R"({"on":true,"op":"indicator","stop":"stop!","text":"Working in TextEdit"})"};
  EXPECT_EQ(run_calls(), expected);
}

TEST_F(Foreground, TypingCountsCharactersNotBytes) {
  // 33 characters of two bytes each: a piece of 32 and a piece of 1.
  std::string text;
  for (int i = 0; i < 33; ++i) text += "é";
  EXPECT_EQ(act(R"({"action":"type","text":")" + text + R"("})").at(0)["text"], "Typed 33 characters into TextEdit.");
  const Calls typed = posts();
  ASSERT_EQ(typed.size(), 2u);
  EXPECT_NE(typed[1].find(R"("text":"é")"), std::string::npos);
}

TEST(TypingPieces, ALineBreakOfTwoCodePointsIsNeverSplit) {
  const std::string a31(31, 'a'), a32(32, 'a');
  struct Case {
    std::string text;
    std::vector<std::string> pieces;
  };
  const Case cases[] = {
      {a31 + "\r\nb", {a31, "\r\nb"}},      // "\r" would end the first piece
      {a32 + "\r\n", {a32, "\r\n"}},        // the pair starts the next piece anyway
      {a31 + "\r", {a31 + "\r"}},            // a last "\r" stays
      {a31 + "\rb", {a31 + "\r", "b"}},      // a lone "\r" is a piece's end like any character
      {"\r\n", {"\r", "\n"}},               // pieces of one: nothing shorter exists
  };
  for (const Case& c : cases) {
    const std::size_t size = c.text == "\r\n" ? 1 : engine::kTypePiece;
    std::vector<std::string> got;
    for (std::string_view piece : engine::pieces(c.text, size)) got.emplace_back(piece);
    EXPECT_EQ(got, c.pieces) << c.text.size();
  }
}

TEST_F(Foreground, TypingStopsWhenAnotherAppComesToTheFront) {
  scripted->after_post = [this](const engine::Input&) { fake->front = FakeOs::app(200, "com.apple.finder", "Finder"); };
  EXPECT_EQ(act_line(R"({"action":"type","text":")" + std::string(70, 'y') + R"("})"),
            refusal("focus-changed", "TextEdit is no longer the frontmost app; stopped typing."));
  EXPECT_EQ(run_calls(), (Calls{R"({"op":"frontmost"})", R"({"op":"secure-input"})",
                                R"({"kind":"text","op":"post","pid":100,"text":")" + std::string(32, 'y') + R"("})",
                                R"({"op":"frontmost"})"}));
}

TEST_F(Foreground, TypingStopsAtTheNextPieceAfterTheStop) {
  fake->interrupt_after("post");
  EXPECT_EQ(act_line(R"({"action":"type","text":")" + std::string(70, 'z') + R"("})"),
            refusal("stopped", "The person took back control."));
  // The second piece passed its recheck but was never posted; no pause, no screenshot.
  EXPECT_EQ(run_calls(), (Calls{R"({"op":"frontmost"})", R"({"op":"secure-input"})",
                                R"({"kind":"text","op":"post","pid":100,"text":")" + std::string(32, 'z') + R"("})",
                                R"({"op":"frontmost"})", R"({"op":"secure-input"})"}));
}

// Each recheck is judged at its own instant: a grant that lapses while the action types ends it.
TEST_F(Foreground, AGrantThatLapsesWhileTypingStopsIt) {
  struct Case {
    std::string action;
    std::size_t posts;  // before the lapse was noticed
  };
  const Case cases[] = {
      {R"({"action":"type","text":")" + std::string(70, 'x') + R"("})", 1},  // one piece of 32
      {R"({"action":"key","text":"a b"})", 2},                               // the first chord, down and up
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    SetUp();
    // TextEdit approved by the phone, which lasts 1,800 s; it lapses after the first event.
    engine->grants.end_session("s1");
    grant("s1", {{"com.apple.TextEdit", Tier::Full}}, false, now, GrantSource::Phone);
    scripted->after_post = [this](const engine::Input&) { fake->clock = now + std::chrono::seconds(1800); };
    const json::Value reply = act(c.action).at(0);
    EXPECT_EQ(reply["code"], "not-approved") << json::write(reply);
    EXPECT_EQ(posts().size(), c.posts);
    EXPECT_TRUE(fake->calls_of("sleep").empty());
  }
}

// The calls of one chord of modifiers and a key on the fake's U.S. layout, all posted.
Calls chord_calls(const std::vector<std::pair<std::string, int>>& modifiers, const std::string& key, int code,
                  const std::string& flags, const std::string& held) {
  Calls calls;
  std::vector<int> codes;
  for (const auto& [name, c] : modifiers) {
    calls.push_back(R"({"modifier":")" + name + R"(","op":"resolve-key"})");
    codes.push_back(c);
  }
  calls.push_back(R"({"char":")" + key + R"(","op":"resolve-key"})");
  codes.push_back(code);
  calls.push_back(journal(held));
  auto post = [&](int c, bool down) {
    return R"({"code":)" + std::to_string(c) + R"(,"down":)" + (down ? "true" : "false") +
           R"(,"kind":"key","modifiers":)" + flags + R"(,"op":"post","pid":100})";
  };
  for (int c : codes) calls.push_back(post(c, true));
  for (auto c = codes.rbegin(); c != codes.rend(); ++c) calls.push_back(post(*c, false));
  calls.push_back(kNothingHeld);
  return calls;
}

TEST_F(Foreground, KeyPressesEveryChordOfEveryRoundAfterARecheck) {
  EXPECT_EQ(act(R"({"action":"key","text":"cmd+c cmd+v","repeat":2})").at(0)["text"], "Pressed 2 in TextEdit.");
  const Calls recheck = {R"({"op":"frontmost"})", R"({"op":"secure-input"})"};
  const Calls c = chord_calls({{"command", 55}}, "c", 8, R"(["command"])", R"({\"keys\":[8,55],\"buttons\":[]})");
  const Calls v = chord_calls({{"command", 55}}, "v", 9, R"(["command"])", R"({\"keys\":[9,55],\"buttons\":[]})");
  const Calls expected = recheck + recheck + c + recheck + v + recheck + c + recheck + v +
                         Calls{kSettle, kDisplays, kCapture,
                               R"({"on":true,"op":"indicator","stop":"stop!","text":"Working in TextEdit"})"};
  EXPECT_EQ(run_calls(), expected);
}

TEST_F(Foreground, ChordsResolveTheirModifiersInOrderAndShiftForCharactersThatNeedIt) {
  struct Case {
    const char* text;
    Calls calls;  // from the first resolve-key to the last save-journal
  };
  const Case cases[] = {
      // Modifiers go down in the order shift, control, option, command, function; the key last.
      {"cmd+shift+t", chord_calls({{"shift", 56}, {"command", 55}}, "t", 17, R"(["shift","command"])",
                                  R"({\"keys\":[17,55,56],\"buttons\":[]})")},
      // A character that needs shift carries the flag, without a shift key going down.
      {"A", chord_calls({}, "A", 0, R"(["shift"])", R"({\"keys\":[0],\"buttons\":[]})")},
      // ... and with shift named as well, shift goes down once and is flagged once.
      {"shift+A", chord_calls({{"shift", 56}}, "A", 0, R"(["shift"])", R"({\"keys\":[0,56],\"buttons\":[]})")},
      // The flags keep the canonical order when shift comes from the character.
      {"cmd+%", chord_calls({{"command", 55}}, "%", 23, R"(["shift","command"])", R"({\"keys\":[23,55],\"buttons\":[]})")},
  };
  for (const Case& c : cases) {
    fresh();
    act(std::string(R"({"action":"key","text":")") + c.text + R"("})");
    const Calls calls = run_calls();
    ASSERT_GE(calls.size(), 4u + c.calls.size()) << c.text;
    EXPECT_EQ(Calls(calls.begin() + 4, calls.begin() + 4 + c.calls.size()), c.calls) << c.text;
  }

  // A modifier-only chord presses and releases that modifier alone.
  fake->clear_calls();
  EXPECT_TRUE(engine->press_chord(100, *keys::parse_chord("cmd"), std::nullopt).ok());
  EXPECT_EQ(fake->calls, (Calls{R"({"modifier":"command","op":"resolve-key"})",
                                journal(R"({\"keys\":[55],\"buttons\":[]})"),
                                R"({"code":55,"down":true,"kind":"key","modifiers":["command"],"op":"post","pid":100})",
                                R"({"code":55,"down":false,"kind":"key","modifiers":["command"],"op":"post","pid":100})",
                                kNothingHeld}));
  // Named keys are asked for by their bridge names.
  fake->clear_calls();
  EXPECT_TRUE(engine->press_chord(100, *keys::parse_chord("PAGE_DOWN"), std::nullopt).ok());
  EXPECT_EQ(fake->calls.at(0), R"({"named":"page-down","op":"resolve-key"})");
  fake->clear_calls();
  EXPECT_TRUE(engine->press_chord(100, *keys::parse_chord("f12"), std::nullopt).ok());
  EXPECT_EQ(fake->calls.at(0), R"({"named":"f12","op":"resolve-key"})");
}

TEST_F(Foreground, AKeyThatDoesNotResolvePressesAndRecordsNothing) {
  EXPECT_EQ(act_line(R"({"action":"key","text":"cmd+é"})"),
            refusal("invalid", "no key types é on this keyboard layout"));
  EXPECT_TRUE(fake->calls_of("save-journal").empty());
  EXPECT_TRUE(posts().empty());
  EXPECT_TRUE(engine->held.empty());
}

TEST_F(Foreground, HoldKeyStoppedDuringTheHoldLeavesEveryKeyJournaledUntilTheStop) {
  fake->interrupt_after("sleep");
  EXPECT_EQ(act_line(R"({"action":"hold_key","text":"cmd+shift+t","duration":2})"),
            refusal("stopped", "The person took back control."));
  auto down = [](int code) {
    return R"({"code":)" + std::to_string(code) +
           R"(,"down":true,"kind":"key","modifiers":["shift","command"],"op":"post","pid":100})";
  };
  const std::string held = R"({\"keys\":[17,55,56],\"buttons\":[]})";
  EXPECT_EQ(run_calls(), (Calls{R"({"op":"frontmost"})", R"({"op":"secure-input"})",
                                R"({"modifier":"shift","op":"resolve-key"})",
                                R"({"modifier":"command","op":"resolve-key"})", R"({"char":"t","op":"resolve-key"})",
                                journal(held), down(56), down(55), down(17), R"({"op":"sleep","seconds":2.0})"}));
  EXPECT_EQ(engine->held.keys, (std::set<std::uint16_t>{17, 55, 56}));

  // The stop lets all of them go and empties the journal.
  fake->clear_calls();
  engine->stop(StopReason::Escape);
  EXPECT_EQ(fake->calls_of("release"), Calls{R"({"buttons":[],"keys":[17,55,56],"op":"release"})"});
  EXPECT_EQ(fake->calls_of("save-journal"), Calls{kNothingHeld});
  EXPECT_TRUE(engine->held.empty());
}

TEST_F(Foreground, HoldKeyHoldsForItsDuration) {
  EXPECT_EQ(act(R"({"action":"hold_key","text":"space","duration":1.5})").at(0)["text"], "Held the key for 1.5 s.");
  EXPECT_EQ(fake->calls_of("sleep"), (Calls{R"({"op":"sleep","seconds":1.5})", kSettle}));
  EXPECT_TRUE(engine->held.empty());
}

TEST_F(Foreground, AFailedPostLeavesWhatWentDownRecorded) {
  // The second of three downs fails: the first key stays down, all three stay recorded.
  int posted = 0;
  scripted->after_post = [&](const engine::Input&) {
    if (++posted == 1) fake->post_error = "no answer";
  };
  auto pressed = engine->press_chord(100, *keys::parse_chord("cmd+shift+t"), std::nullopt);
  ASSERT_FALSE(pressed.ok());
  EXPECT_EQ(pressed.error(), (ActFailure{"no answer", "unavailable", std::nullopt}));
  EXPECT_EQ(posts().size(), 2u);
  EXPECT_EQ(engine->held.keys, (std::set<std::uint16_t>{17, 55, 56}));
  EXPECT_EQ(fake->journal.keys, (std::set<std::uint16_t>{17, 55, 56}));

  // A button whose release fails stays recorded.
  fake->post_error.reset();
  posted = 0;
  auto clicked = engine->press_button(Button::Right, 1, {}, Point{1, 1});
  ASSERT_FALSE(clicked.ok());
  EXPECT_EQ(clicked.error().code, "unavailable");
  EXPECT_EQ(engine->held.buttons, std::set<Button>{Button::Right});
  EXPECT_EQ(fake->journal.buttons, std::set<Button>{Button::Right});
}

// The stop is checked again before the release: a button that went down stays down, and recorded,
// until the stop lets go of it.
TEST_F(Foreground, StopBetweenPressAndReleaseLeavesTheButtonRecorded) {
  fake->interrupt_after("post");
  auto clicked = engine->press_button(Button::Left, 1, {}, Point{1, 1});
  ASSERT_FALSE(clicked.ok());
  EXPECT_EQ(clicked.error(), (ActFailure{"The person took back control.", "stopped", std::nullopt}));
  EXPECT_EQ(fake->calls,
            (Calls{kLeftHeld,
                   R"({"button":"left","count":1,"down":true,"kind":"button","modifiers":[],"op":"post","x":1.0,"y":1.0})"}));
  EXPECT_EQ(engine->held.buttons, std::set<Button>{Button::Left});
}

// A drag stopped midway keeps the left button in the journal until the stop releases it.
TEST_F(Foreground, DragStoppedMidwayKeepsTheButtonUntilTheStop) {
  fake->interrupt_after("post", 5);  // the move, the press and three dragged moves
  EXPECT_EQ(act_line(R"({"action":"left_click_drag","start_coordinate":[10,10],"coordinate":[110,60]})"),
            refusal("stopped", "The person took back control."));
  EXPECT_EQ(posts().size(), 5u);
  EXPECT_EQ(engine->held.buttons, std::set<Button>{Button::Left});
  EXPECT_EQ(fake->journal.buttons, std::set<Button>{Button::Left});

  fake->clear_calls();
  ASSERT_TRUE(engine->stop(StopReason::Escape));
  EXPECT_EQ(fake->calls_of("release"), Calls{R"({"buttons":["left"],"keys":[],"op":"release"})"});
  EXPECT_TRUE(fake->journal.empty());
}

// A stop during the settle pause only shortens it: the action has been done and succeeds.
TEST_F(Foreground, StopDuringTheSettleStillSucceeds) {
  fake->interrupt_after("sleep");
  const json::Value reply = act(R"({"action":"left_click","coordinate":[1,1]})").at(0);
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(reply["text"], "Clicked in TextEdit.");
  EXPECT_TRUE(reply.contains("screenshot"));
}

TEST_F(Foreground, StopBeforeAPressPostsNothingMore) {
  fake->raised = true;
  auto clicked = engine->press_button(Button::Left, 1, {}, Point{1, 1});
  ASSERT_FALSE(clicked.ok());
  EXPECT_EQ(clicked.error(), (ActFailure{"The person took back control.", "stopped", std::nullopt}));
  // Recorded before the stop check, so the stop that raised it lets it go.
  EXPECT_EQ(fake->calls, (Calls{kLeftHeld}));
}

TEST_F(Foreground, RefusalsComeBeforeAnythingMoves) {
  const AppInfo other = FakeOs::app(300, "com.other.App", "Other");
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string action;
    std::string code;
    std::string message;  // empty: not compared
  };
  const Case cases[] = {
      {"no screenshot", [this] { engine->frames.erase("s1"); }, R"({"action":"left_click","coordinate":[1,1]})",
       "invalid", "Take a screenshot first: coordinates are its pixels."},
      {"outside the screenshot", [] {}, R"({"action":"mouse_move","coordinate":[1470,5]})", "out-of-bounds",
       Frame{0, 0, 1470, 956, 1470, 956}.to_point(1470, 5).error().text()},
      {"no app at the point", [this] { fake->owner = [](double, double) { return std::optional<AppInfo>(); }; },
       R"({"action":"left_click","coordinate":[1,1]})", "denied", "Nothing computer use can identify is at that point."},
      {"drag ending in an app not granted",
       [this, other] {
         fake->owner = [this, other](double x, double) { return x > 50 ? std::optional<AppInfo>(other) : fake->front; };
       },
       R"({"action":"left_click_drag","start_coordinate":[10,10],"coordinate":[110,60]})", "not-approved", ""},
      {"granted for viewing only", [this] { grant("s1", {{"com.apple.TextEdit", Tier::View}}); },
       R"({"action":"left_click","coordinate":[1,1]})", "tier", ""},
      {"secret field in front", [this] { fake->secure = true; }, R"({"action":"type","text":"hello"})", "secure-input",
       "A password or other secret field has focus."},
  };
  for (const Case& c : cases) {
    SetUp();
    c.arrange();
    const json::Value reply = act(c.action).at(0);
    EXPECT_EQ(reply["code"], c.code) << c.name;
    if (!c.message.empty()) {
      EXPECT_EQ(reply["message"], c.message) << c.name;
    }
    EXPECT_TRUE(posts().empty()) << c.name;
    EXPECT_TRUE(fake->calls_of("cue").empty()) << c.name;
    EXPECT_TRUE(fake->calls_of("sleep").empty()) << c.name;
    EXPECT_TRUE(engine->held.empty()) << c.name;
  }
}

TEST_F(Foreground, TheRefusalOfAnAppNotGrantedNamesIt) {
  fake->owner = [](double, double) { return std::optional<AppInfo>(FakeOs::app(300, "com.other.App", "Other")); };
  const json::Value reply = act(R"({"action":"left_click","coordinate":[1,1]})").at(0);
  EXPECT_EQ(reply["code"], "not-approved");
  EXPECT_EQ(json::write(reply["app"]), R"({"bundleId":"com.other.App","name":"Other"})");
  EXPECT_EQ(run_calls(), Calls{R"({"op":"owner-at","x":1.0,"y":1.0})"});
}

TEST_F(Foreground, AFailedSettleScreenshotLeavesTheSuccess) {
  fake->capture_error = "capture failed";
  const json::Value reply = act(R"({"action":"left_click","coordinate":[1,1]})").at(0);
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(reply["text"], "Clicked in TextEdit.");
  EXPECT_FALSE(reply.contains("screenshot"));
  EXPECT_EQ(engine->frames.at("s1"), (Frame{0, 0, 1470, 956, 1470, 956}));  // the old frame stays
}

TEST_F(Foreground, APlatformThatCannotPostEndsTheAction) {
  fake->post_error = "no answer";
  EXPECT_EQ(act_line(R"({"action":"mouse_move","coordinate":[3,4]})"), refusal("unavailable", "no answer"));
  EXPECT_TRUE(fake->calls_of("sleep").empty());
}

}  // namespace
