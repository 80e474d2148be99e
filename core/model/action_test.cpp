#include "core/model/action.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace {

Result<Action, std::string> parse(std::string_view text) {
  auto value = json::parse(text);
  if (!value.ok()) return err("bad test JSON: " + std::string(text));
  return Action::deserialize(*value);
}

Action read(std::string_view text) {
  auto action = parse(text);
  EXPECT_TRUE(action.ok()) << text << ": " << action.error();
  return action.ok() ? *action : Action(Action::CursorPosition{});
}

const std::string kAllTags =
    "`screenshot`, `zoom`, `left_click`, `right_click`, `middle_click`, `double_click`, "
    "`triple_click`, `left_click_drag`, `mouse_move`, `left_mouse_down`, `left_mouse_up`, "
    "`cursor_position`, `scroll`, `type`, `key`, `hold_key`, `wait`, `read_clipboard`, `read_ui`, "
    "`write_clipboard`, `match`";

TEST(ActionRead, Failures) {
  const std::pair<std::string, std::string> cases[] = {
      // The form of the value and its tag.
      {"5", "invalid type: integer `5`, expected internally tagged enum Action"},
      {"null", "invalid type: null, expected internally tagged enum Action"},
      {"\"left_click\"", "invalid type: string \"left_click\", expected internally tagged enum Action"},
      {"2.5", "invalid type: floating point `2.5`, expected internally tagged enum Action"},
      {R"({"coordinate":[1,2]})", "missing field `action`"},
      {R"({"Action":"left_click"})", "missing field `action`"},
      {R"({"action":"click"})", "unknown variant `click`, expected one of " + kAllTags},
      {R"({"action":"Left_Click"})", "unknown variant `Left_Click`, expected one of " + kAllTags},
      {R"({"action":5,"coordinate":"x"})", "invalid type: integer `5`, expected variant identifier"},
      {R"({"action":null})", "invalid type: null, expected variant identifier"},
      {R"({"action":"zoom!","region":5})", "unknown variant `zoom!`, expected one of " + kAllTags},
      // Fields.
      {R"({"action":"zoom"})", "missing field `region`"},
      {R"({"action":"zoom","region":[0,0,10]})", "invalid length 3, expected an array of length 4"},
      {R"({"action":"zoom","region":[0,0,10,10,5]})", "invalid length 5, expected 4 elements in sequence"},
      {R"({"action":"zoom","region":{}})", "invalid type: map, expected an array of length 4"},
      {R"({"action":"mouse_move","coordinate":[1,2,3]})", "invalid length 3, expected 2 elements in sequence"},
      {R"({"action":"mouse_move","coordinate":[1,true]})", "invalid type: boolean `true`, expected f64"},
      {R"({"action":"mouse_move","coordinate":[true]})", "invalid type: boolean `true`, expected f64"},
      {R"({"action":"mouse_move","coordinate":[1]})", "invalid length 1, expected an array of length 2"},
      {R"({"action":"mouse_move","coordinate":[]})", "invalid length 0, expected an array of length 2"},
      {R"({"action":"mouse_move","coordinate":null})", "invalid type: null, expected an array of length 2"},
      {R"({"action":"scroll","scroll_amount":3})", "missing field `scroll_direction`"},
      {R"({"action":"scroll"})", "missing field `scroll_direction`"},
      {R"({"action":"scroll","scroll_direction":"up","scroll_amount":3.0})",
       "invalid type: floating point `3.0`, expected u32"},
      {R"({"action":"scroll","scroll_direction":"up","scroll_amount":-1})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"action":"scroll","scroll_direction":"up","scroll_amount":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"action":"scroll","scroll_direction":"UP","scroll_amount":3})",
       "unknown variant `UP`, expected one of `up`, `down`, `left`, `right`"},
      {R"({"action":"scroll","scroll_direction":{},"scroll_amount":3})",
       "invalid value: map, expected map with a single key"},
      {R"({"action":"scroll","scroll_direction":{"up":1},"scroll_amount":3})",
       "invalid type: integer `1`, expected unit"},
      {R"({"action":"scroll","scroll_direction":null,"scroll_amount":3})",
       "invalid type: null, expected string or map"},
      {R"({"action":"left_click_drag","start_coordinate":true,"coordinate":5})",
       "invalid type: integer `5`, expected an array of length 2"},
      {R"({"action":"left_click_drag","coordinate":[1,2]})", "missing field `start_coordinate`"},
      {R"({"action":"left_click","text":5})", "invalid type: integer `5`, expected a string"},
      {R"({"action":"type","text":null})", "invalid type: null, expected a string"},
      {R"({"action":"type"})", "missing field `text`"},
      {R"({"action":"wait","duration":false})", "invalid type: boolean `false`, expected f64"},
      {R"({"action":"hold_key","duration":1})", "missing field `text`"},
      {R"({"action":"key","text":"a","repeat":1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"action":"screenshot","display":-2})", "invalid value: integer `-2`, expected u32"},
      {R"({"action":"read_ui","app":["Finder"]})", "invalid type: sequence, expected a string"},
      {R"({"action":"match"})", "missing field `app`"},
      {R"({"action":"match","app":"Finder","crop":{"x":1,"y":2}})", "missing field `hash`"},
      {R"({"action":"match","app":"Finder","crop":{"y":2}})", "missing field `x`"},
      {R"({"action":"match","app":"Finder","crop":{"hash":5,"x":"a"}})", "invalid type: integer `5`, expected a string"},
      {R"({"action":"match","app":"Finder","crop":[1]})", "invalid length 1, expected struct Crop with 3 elements"},
      {R"({"action":"match","app":"Finder","crop":[1,2,"h",4]})", "invalid length 4, expected 3 elements in sequence"},
      {R"({"action":"match","app":"Finder","crop":"h"})", "invalid type: string \"h\", expected struct Crop"},
      {R"({"action":"match","app":"Finder","at":[0.5]})", "invalid length 1, expected an array of length 2"},
      // The target's failures come out unchanged.
      {R"({"action":"match","app":"Finder","target":7})", "invalid type: integer `7`, expected struct Element"},
      {R"({"action":"match","app":"Finder","target":{"frame":[0,0,1,1]}})", "missing field `role`"},
      {R"({"action":"match","app":"Finder","target":{"role":"AXButton"}})", "missing field `frame`"},
      {R"({"action":"match","app":"Finder","target":{"role":"AXButton","frame":[0,0,1,1],"index":-1}})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"action":"match","app":"Finder","target":["AXButton"]})",
       "invalid length 1, expected struct Element with 9 elements"},
      // Array form.
      {"[]", "missing field `action`"},
      {"[5]", "invalid type: integer `5`, expected variant identifier"},
      {"[\"click\"]", "unknown variant `click`, expected one of " + kAllTags},
      {"[\"scroll\"]", "invalid length 1, expected struct variant Action::Scroll with 4 elements"},
      {"[\"scroll\",null]", "invalid length 1, expected struct variant Action::Scroll with 4 elements"},
      {"[\"scroll\",null,\"down\"]", "invalid length 2, expected struct variant Action::Scroll with 4 elements"},
      {"[\"zoom\"]", "invalid length 0, expected struct variant Action::Zoom with 1 element"},
      {"[\"key\"]", "invalid length 0, expected struct variant Action::Key with 2 elements"},
      {"[\"match\"]", "invalid length 0, expected struct variant Action::Match with 4 elements"},
      {"[\"left_click_drag\",[1,2]]", "invalid length 1, expected struct variant Action::LeftClickDrag with 3 elements"},
      {"[\"screenshot\",0,1]", "invalid length 2, expected 1 element in sequence"},
      {"[\"cursor_position\",1]", "invalid length 1, expected 0 elements in sequence"},
      {"[\"key\",\"a\",2,3]", "invalid length 3, expected 2 elements in sequence"},
      {"[\"key\",null]", "invalid type: null, expected a string"},
      {"[\"mouse_move\",[1,\"2\"],true]", "invalid type: string \"2\", expected f64"},
  };
  for (const auto& [text, expected] : cases) {
    auto action = parse(text);
    ASSERT_FALSE(action.ok()) << text;
    EXPECT_EQ(action.error(), expected) << text;
  }
}

TEST(ActionRead, ReadsEachForm) {
  const std::pair<std::string, Action> cases[] = {
      {R"({"action":"left_click"})", Action::LeftClick{}},
      {R"({"action":"left_click","coordinate":null,"text":null})", Action::LeftClick{}},
      {R"({"action":"left_click","coordinate":[10,20],"button":"right"})", Action::LeftClick{Point{10, 20}, {}}},
      {R"({"action":"cursor_position","coordinate":[5,5]})", Action::CursorPosition{}},
      {R"({"action":"mouse_move","coordinate":[12,34]})", Action::MouseMove{{12.0, 34.0}}},
      {R"({"action":"mouse_move","coordinate":[-1.5,1e3]})", Action::MouseMove{{-1.5, 1000}}},
      {R"({"action":"zoom","region":[0,1,2.5,3]})", Action::Zoom{{0, 1, 2.5, 3}}},
      {R"({"action":"triple_click","text":"shift"})", Action::TripleClick{{}, "shift"}},
      {R"({"action":"left_click_drag","start_coordinate":[1,2],"coordinate":[3,4],"text":""})",
       Action::LeftClickDrag{{1, 2}, {3, 4}, ""}},
      {R"({"action":"scroll","scroll_direction":"up","scroll_amount":4294967295})",
       Action::Scroll{{}, Direction::Up, 4294967295u, {}}},
      {R"({"action":"scroll","scroll_direction":{"left":null},"scroll_amount":0})",
       Action::Scroll{{}, Direction::Left, 0, {}}},
      {R"({"action":"scroll","scroll_direction":{"right":{}},"scroll_amount":3,"coordinate":[1,1]})",
       Action::Scroll{Point{1, 1}, Direction::Right, 3, {}}},
      {R"({"action":"wait","duration":2})", Action::Wait{2.0}},
      {R"({"action":"hold_key","text":"cmd","duration":-0})", Action::HoldKey{"cmd", -0.0}},
      {R"({"action":"key","text":"a","repeat":0})", Action::Key{"a", 0u}},
      {R"({"action":"type","text":""})", Action::Type{""}},
      {R"({"action":"screenshot","display":4294967295})", Action::Screenshot{4294967295u}},
      {R"({"action":"read_ui"})", Action::ReadUi{}},
      {R"({"action":"read_clipboard","text":5})", Action::ReadClipboard{}},
      {R"({"action":"write_clipboard","text":"x"})", Action::WriteClipboard{"x"}},
      {R"({"action":"match","app":"Finder","at":[0.5,0.25],"crop":{"hash":"0f","x":1,"y":2,"z":0}})",
       Action::Match{"Finder", {}, Point{0.5, 0.25}, Crop{1, 2, "0f"}}},
      {R"({"action":"match","app":"Finder","target":null,"crop":[1,2,"ab"]})",
       Action::Match{"Finder", {}, {}, Crop{1, 2, "ab"}}},
      {R"(["key","enter"])", Action::Key{"enter", {}}},
      {R"(["screenshot"])", Action::Screenshot{}},
      {R"(["screenshot",null])", Action::Screenshot{}},
      {R"(["scroll",null,"down",5])", Action::Scroll{{}, Direction::Down, 5, {}}},
      {R"(["scroll",[1,2],"down",5,"cmd"])", Action::Scroll{Point{1, 2}, Direction::Down, 5, "cmd"}},
      {R"(["left_click"])", Action::LeftClick{}},
      {R"(["match","Finder",null,[0,1]])", Action::Match{"Finder", {}, Point{0, 1}, {}}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(read(text), expected) << text;
}

TEST(ActionRead, MatchTargetInBothForms) {
  Element button;
  button.identifier = "ok";
  button.role = "AXButton";
  button.title = "OK";
  button.path = {"AXWindow", "AXGroup#main"};
  button.index = 2;
  button.frame = {10, 20, 30, 40};
  const char* texts[] = {
      R"({"action":"match","app":"Finder","target":{"identifier":"ok","role":"AXButton","title":"OK",
          "path":["AXWindow","AXGroup#main"],"index":2,"frame":[10,20,30,40],"extra":1}})",
      R"(["match","Finder",["ok","AXButton",null,"OK",["AXWindow","AXGroup#main"],"",2,[10,20,30,40]]])",
  };
  for (const char* text : texts) {
    Action action = read(text);
    ASSERT_TRUE(action.is<Action::Match>()) << text;
    EXPECT_EQ(action.as<Action::Match>()->target, button) << text;
  }
}

TEST(ActionRead, PositionsFromTheText) {
  // The array form's fields are the elements after the tag: their count and the place of a
  // failure are the whole array's. Members that are no field are passed over unread.
  const std::pair<std::string, std::string> cases[] = {
      {"[\"screenshot\",0,0,0]", "invalid length 3, expected 1 element in sequence at line 1 column 20"},
      {"[\"zoom\"\n]", "invalid length 0, expected struct variant Action::Zoom with 1 element at line 2 column 1"},
      {"[\"mouse_move\",\n [1,\"2\"]]", "invalid type: string \"2\", expected f64 at line 2 column 7"},
      {R"({"action":"screenshot","padding":[0,{"x":[]}],"display":"1"})",
       "invalid type: string \"1\", expected u32 at line 1 column 59"},
      {R"({"padding":[0,0],"display":1,"action":"zoom"})", "missing field `region` at line 1 column 45"},
      {R"({"action":"screenshot","display":1,"padding":0,"display":2})",
       "duplicate field `display` at line 1 column 56"},
  };
  for (const auto& [text, expected] : cases) {
    auto action = json::read_text(text, [](const json::Node& n) { return Action::read(n); });
    ASSERT_FALSE(action.ok()) << text;
    EXPECT_EQ(action.error(), expected) << text;
  }
  auto read = json::read_text(R"(["left_click",[1,2],"shift"])", [](const json::Node& n) { return Action::read(n); });
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(*read, Action(Action::LeftClick{Point{1, 2}, "shift"}));
}

TEST(ActionRead, TagsInVocabularyOrder) {
  // Each kind from its tag alone: it reads as the kind of that number, or, with a required field,
  // fails on the first required field in declaration order.
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"screenshot", ""},         {"zoom", "region"},          {"left_click", ""},
      {"right_click", ""},        {"middle_click", ""},        {"double_click", ""},
      {"triple_click", ""},       {"left_click_drag", "start_coordinate"},
      {"mouse_move", "coordinate"}, {"left_mouse_down", ""},   {"left_mouse_up", ""},
      {"cursor_position", ""},    {"scroll", "scroll_direction"}, {"type", "text"},
      {"key", "text"},            {"hold_key", "text"},        {"wait", "duration"},
      {"read_clipboard", ""},     {"read_ui", ""},             {"write_clipboard", "text"},
      {"match", "app"},
  };
  static_assert(std::size(rows) == Action::kKinds);
  for (std::size_t i = 0; i < Action::kKinds; ++i) {
    const auto& [tag, missing] = rows[i];
    EXPECT_EQ(kActionTags[i], tag);
    auto action = parse("{\"action\":\"" + std::string(tag) + "\"}");
    if (missing.empty()) {
      ASSERT_TRUE(action.ok()) << tag << ": " << action.error();
      EXPECT_EQ(action->kind.index(), i) << tag;
      EXPECT_EQ(action->tag(), tag);
    } else {
      ASSERT_FALSE(action.ok()) << tag;
      EXPECT_EQ(action.error(), "missing field `" + std::string(missing) + "`") << tag;
    }
  }
}

TEST(ActionValidate, Limits) {
  const std::string cr_lf = "a\r\nb";
  const std::pair<std::string, std::string> cases[] = {
      // "" means the action passes.
      {R"({"action":"left_click"})", ""},
      {R"({"action":"left_click","text":"cmd+shift"})", ""},
      {R"({"action":"left_click","text":""})", "\"\" is not a modifier (shift, ctrl, alt, super)"},
      {R"({"action":"right_click","text":" "})", "\" \" is not a modifier (shift, ctrl, alt, super)"},
      {R"({"action":"left_click_drag","start_coordinate":[0,0],"coordinate":[1,1],"text":"shift+ctr l"})",
       "\"ctr l\" is not a modifier (shift, ctrl, alt, super)"},
      {R"({"action":"scroll","scroll_direction":"up","scroll_amount":0})", "scroll_amount is 1 to 50 wheel clicks"},
      {R"({"action":"scroll","scroll_direction":"up","scroll_amount":51})", "scroll_amount is 1 to 50 wheel clicks"},
      {R"({"action":"scroll","scroll_direction":"up","scroll_amount":0,"text":"bad"})",
       "scroll_amount is 1 to 50 wheel clicks"},
      {R"({"action":"scroll","scroll_direction":"up","scroll_amount":1})", ""},
      {R"({"action":"scroll","scroll_direction":"up","scroll_amount":50,"text":"bad"})",
       "\"bad\" is not a modifier (shift, ctrl, alt, super)"},
      {R"({"action":"type","text":""})", "type needs text, at most 10000 characters"},
      {R"({"action":"type","text":"a\tb\nc"})", ""},
      {R"({"action":"type","text":"a\r\nb"})", "type's text has control characters: press keys with key"},
      {R"({"action":"type","text":"a\rb"})", "type's text has control characters: press keys with key"},
      {R"({"action":"type","text":"\u007f"})", "type's text has control characters: press keys with key"},
      {R"({"action":"type","text":"\u0085"})", "type's text has control characters: press keys with key"},
      {R"({"action":"type","text":"\u0000"})", "type's text has control characters: press keys with key"},
      {R"({"action":"type","text":"\u00a0\u200b\ue000😀"})", ""},
      {R"({"action":"key","text":""})", "no key given"},
      {R"({"action":"key","text":"   "})", "no key given"},
      {R"({"action":"key","text":"ctrl+c","repeat":0})", "repeat is 1 to 100"},
      {R"({"action":"key","text":"ctrl+c","repeat":101})", "repeat is 1 to 100"},
      {R"({"action":"key","text":"ctrl+c","repeat":100})", ""},
      {R"({"action":"key","text":"ctrl+c"})", ""},
      {R"({"action":"key","text":"ctr+c","repeat":0})", "unknown modifier \"ctr\" in \"ctr+c\""},
      {R"({"action":"key","text":"a b c d e f g h i j k l m n o p"})", ""},
      {R"({"action":"key","text":"a b c d e f g h i j k l m n o p q"})", "at most 16 chords at once"},
      {R"({"action":"hold_key","text":"cmd","duration":300})", ""},
      {R"({"action":"hold_key","text":"cmd","duration":0})", "hold_key's duration is seconds, more than 0 and at most 300"},
      {R"({"action":"hold_key","text":"cmd","duration":-1})", "hold_key's duration is seconds, more than 0 and at most 300"},
      {R"({"action":"hold_key","text":"cmd","duration":300.5})", "hold_key's duration is seconds, more than 0 and at most 300"},
      {R"({"action":"hold_key","text":"a b","duration":0})", "unknown key \"a b\""},
      {R"({"action":"hold_key","text":"","duration":1})", "no key given"},
      {R"({"action":"wait","duration":0.001})", ""},
      {R"({"action":"wait","duration":5e-324})", ""},
      {R"({"action":"wait","duration":-0.5})", "wait's duration is seconds, more than 0 and at most 300"},
      {R"({"action":"wait","duration":-0})", "wait's duration is seconds, more than 0 and at most 300"},
      {R"({"action":"write_clipboard","text":""})", ""},
      {R"({"action":"zoom","region":[-5,-5,-10,-10]})", ""},
      {R"({"action":"match","app":""})", ""},
  };
  for (const auto& [text, expected] : cases) {
    auto checked = read(text).validate();
    EXPECT_EQ(checked.ok() ? "" : checked.error(), expected) << text;
  }
}

TEST(ActionValidate, CountsCharactersAndBytes) {
  const std::string two_bytes = "\xc3\xa9";  // é
  struct Case {
    Action action;
    std::string expected;
  };
  const Case cases[] = {
      {Action::Type{std::string(10000, 'a')}, ""},
      {Action::Type{std::string(10001, 'a')}, "type needs text, at most 10000 characters"},
      {Action::Type{[&] { std::string s; for (int i = 0; i < 10000; ++i) s += two_bytes; return s; }()}, ""},
      {Action::Type{[&] { std::string s; for (int i = 0; i < 10001; ++i) s += two_bytes; return s; }()},
       "type needs text, at most 10000 characters"},
      {Action::WriteClipboard{std::string(100000, 'a')}, ""},
      {Action::WriteClipboard{std::string(100001, 'a')}, "write_clipboard copies at most 100000 bytes"},
      {Action::WriteClipboard{[&] { std::string s; for (int i = 0; i < 50001; ++i) s += two_bytes; return s; }()},
       "write_clipboard copies at most 100000 bytes"},
      {Action::Wait{std::numeric_limits<double>::quiet_NaN()}, "wait's duration is seconds, more than 0 and at most 300"},
      {Action::Wait{std::numeric_limits<double>::infinity()}, "wait's duration is seconds, more than 0 and at most 300"},
      {Action::HoldKey{"a", std::numeric_limits<double>::quiet_NaN()},
       "hold_key's duration is seconds, more than 0 and at most 300"},
  };
  for (const Case& c : cases) {
    auto checked = c.action.validate();
    EXPECT_EQ(checked.ok() ? "" : checked.error(), c.expected) << c.action.tag();
  }
}

TEST(ActionGrid, MapsScreenshotCoordinatesOnly) {
  struct Case {
    std::string text;
    Action expected;
  };
  const Case cases[] = {
      {R"({"action":"left_click","coordinate":[500,500],"text":"cmd"})", Action::LeftClick{Point{680.5, 442.5}, "cmd"}},
      {R"({"action":"right_click"})", Action::RightClick{}},
      {R"({"action":"scroll","coordinate":[0,1000],"scroll_direction":"down","scroll_amount":2})",
       Action::Scroll{Point{0, 885}, Direction::Down, 2, {}}},
      {R"({"action":"left_click_drag","start_coordinate":[0,0],"coordinate":[1000,2000]})",
       Action::LeftClickDrag{{0, 0}, {1361, 1770}, {}}},
      {R"({"action":"mouse_move","coordinate":[100,100]})", Action::MouseMove{{136.1, 88.5}}},
      {R"({"action":"zoom","region":[0,0,500,1000]})", Action::Zoom{{0, 0, 680.5, 885}}},
      {R"({"action":"screenshot","display":3})", Action::Screenshot{3u}},
      {R"({"action":"match","app":"A","at":[500,500],"crop":{"x":500,"y":500,"hash":"h"}})",
       Action::Match{"A", {}, Point{500, 500}, Crop{500, 500, "h"}}},
  };
  for (const Case& c : cases) {
    const Action original = read(c.text);
    const Action copy = original;
    EXPECT_EQ(original.from_grid(1361, 885, 1000), c.expected) << c.text;
    EXPECT_EQ(original, copy) << "the given action is unchanged: " << c.text;
  }
}

TEST(ActionGrid, DividesBeforeMultiplying) {
  // (0.1 / 3) × 3 is 0.1 while (0.1 × 3) / 3 is 0.10000000000000002: the order shows.
  const double x = 0.1, grid = 3;
  ASSERT_NE((x / grid) * 3.0, (x * 3.0) / grid);
  Action mapped = Action(Action::MouseMove{{x, x}}).from_grid(3, 3, grid);
  EXPECT_EQ(mapped.as<Action::MouseMove>()->coordinate.x, (x / grid) * 3.0);
  // A huge grid coordinate overflows to infinity; the frame refuses it later.
  Action huge = Action(Action::MouseMove{{1e308, 1}}).from_grid(4000, 1, 0.5);
  EXPECT_TRUE(std::isinf(huge.as<Action::MouseMove>()->coordinate.x));
}

TEST(ActionTouches, PointsInOrderAndTyping) {
  using At = Touch::At;
  const Touch cursor = Touch::AtCursor{};
  const std::pair<std::string, Touches> cases[] = {
      {R"({"action":"left_click","coordinate":[1,2]})", {{At{1, 2}}, false}},
      {R"({"action":"double_click"})", {{cursor}, false}},
      {R"({"action":"scroll","scroll_direction":"up","scroll_amount":1})", {{cursor}, false}},
      {R"({"action":"left_click_drag","start_coordinate":[1,2],"coordinate":[3,4]})", {{At{1, 2}, At{3, 4}}, false}},
      {R"({"action":"mouse_move","coordinate":[5,6]})", {{At{5, 6}}, false}},
      {R"({"action":"left_mouse_down"})", {{cursor}, false}},
      {R"({"action":"left_mouse_up"})", {{cursor}, false}},
      {R"({"action":"type","text":"x"})", {{}, true}},
      {R"({"action":"key","text":"x"})", {{}, true}},
      {R"({"action":"hold_key","text":"x","duration":1})", {{}, true}},
      {R"({"action":"zoom","region":[0,0,1,1]})", {{}, false}},
      {R"({"action":"match","app":"A","crop":[1,2,"h"]})", {{}, false}},
      {R"({"action":"write_clipboard","text":"x"})", {{}, false}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(read(text).touches(), expected) << text;
}

TEST(ActionClick, ButtonCountAndModifiers) {
  struct Case {
    std::string text;
    std::optional<Click> expected;
    std::string error;
  };
  Modifiers cmd_shift;
  cmd_shift.command = cmd_shift.shift = true;
  const Case cases[] = {
      {R"({"action":"left_click"})", Click{Button::Left, 1, {}}, ""},
      {R"({"action":"right_click","text":"cmd+shift"})", Click{Button::Right, 1, cmd_shift}, ""},
      {R"({"action":"middle_click"})", Click{Button::Middle, 1, {}}, ""},
      {R"({"action":"double_click"})", Click{Button::Left, 2, {}}, ""},
      {R"({"action":"triple_click"})", Click{Button::Left, 3, {}}, ""},
      {R"({"action":"left_click","text":"hyper"})", {}, "\"hyper\" is not a modifier (shift, ctrl, alt, super)"},
      {R"({"action":"left_click_drag","start_coordinate":[0,0],"coordinate":[1,1]})", {}, ""},
      {R"({"action":"scroll","scroll_direction":"up","scroll_amount":1,"text":"cmd"})", {}, ""},
  };
  for (const Case& c : cases) {
    auto click = read(c.text).click();
    if (!c.error.empty()) {
      ASSERT_FALSE(click.ok()) << c.text;
      EXPECT_EQ(click.error().message, c.error) << c.text;
    } else {
      ASSERT_TRUE(click.ok()) << c.text;
      EXPECT_EQ(*click, c.expected) << c.text;
    }
  }
}

TEST(ActionChords, KeyAndHoldKey) {
  Modifiers control;
  control.control = true;
  Modifiers command_shift;
  command_shift.command = command_shift.shift = true;
  const Chord enter{ChordKey::of(NamedKey{NamedKey::Return}), {}};
  const Chord ctrl_c{ChordKey::of(U'c'), control};
  struct Case {
    std::string text;
    std::vector<Chord> expected;
    std::string error;
  };
  const Case cases[] = {
      {R"({"action":"key","text":"ctrl+c enter"})", {ctrl_c, enter}, ""},
      {R"({"action":"key","text":"ctrl + c"})",
       {{ChordKey::none(), control}, {ChordKey::of(U'+'), {}}, {ChordKey::of(U'c'), {}}}, ""},
      {R"({"action":"hold_key","text":"ctrl + c","duration":1})", {ctrl_c}, ""},
      {R"({"action":"hold_key","text":" cmd + shift + t ","duration":1})", {{ChordKey::of(U't'), command_shift}}, ""},
      {R"({"action":"key","text":"enter ctrl+Foo"})", {}, "unknown key \"Foo\""},
      {R"({"action":"hold_key","text":"","duration":1})", {}, "no key given"},
      {R"({"action":"left_click","text":"cmd"})", {}, ""},
      {R"({"action":"type","text":"ctrl+c"})", {}, ""},
  };
  for (const Case& c : cases) {
    auto chords = read(c.text).chords();
    if (!c.error.empty()) {
      ASSERT_FALSE(chords.ok()) << c.text;
      EXPECT_EQ(chords.error().message, c.error) << c.text;
    } else {
      ASSERT_TRUE(chords.ok()) << c.text << ": " << chords.error().message;
      EXPECT_EQ(*chords, c.expected) << c.text;
    }
  }
}

}  // namespace
