// Synthetic input: the events each request posts, their order, targets, flags and pauses.
#include "platform/services/Input.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/base/text.h"
#include "platform/sim/frameworks/events.h"
#include "platform/sim/testing/world.h"

namespace platform {
namespace {

namespace cg = sim::cg;
using Target = cg::events::Target;

json::Value parse(const char* text) { return json::Value::parse(text); }

class InputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Clock::shared().useVirtual();
    cg::events::reset();
  }
  void TearDown() override {
    cg::events::reset();
    sim::Clock::shared().useReal();
  }
  static std::vector<cg::events::Delivered> delivered() { return cg::events::delivered(); }
  static std::string error(const Bridged<void>& r) { return r.ok() ? "" : r.error().text(); }
};

// One key event as typed into a process: down or up, key code, the UTF-16 units carried.
struct Typed {
  bool down;
  std::int64_t code;
  std::u16string units;
  bool operator==(const Typed&) const = default;
};

void PrintTo(const Typed& t, std::ostream* os) {
  *os << (t.down ? "down " : "up ") << t.code << " \"" << text::from_utf16(t.units) << "\"";
}

std::vector<Typed> typed(const std::vector<cg::events::Delivered>& events) {
  std::vector<Typed> out;
  for (const auto& e : events)
    out.push_back({e.event.type == cg::kEventKeyDown,
                   cg::eventGetIntegerValueField(e.event, cg::kKeyboardEventKeycode), e.event.unicode});
  return out;
}

TEST_F(InputTest, TextIsTypedCharacterByCharacterWithAPauseAfterEveryEvent) {
  const double start = sim::Clock::shared().uptime();
  ASSERT_TRUE(Input::post(parse(R"({"kind":"text","pid":42,"text":"a\tb\n"})")).ok());
  auto events = delivered();
  const std::vector<Typed> want = {
      {true, 0, u"a"}, {false, 0, u"a"}, {true, 48, u""}, {false, 48, u""},
      {true, 0, u"b"}, {false, 0, u"b"}, {true, 36, u""}, {false, 36, u""},
  };
  EXPECT_EQ(typed(events), want);
  ASSERT_EQ(events.size(), 8u);
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].target, Target::process);
    EXPECT_EQ(events[i].pid, 42);
    EXPECT_EQ(events[i].event.flags, 0u);
    EXPECT_NEAR(events[i].at - start, 0.008 * static_cast<double>(i), 1e-6) << i;
  }
  EXPECT_NEAR(sim::Clock::shared().uptime() - start, 0.064, 1e-6);
}

TEST_F(InputTest, EachUserPerceivedCharacterIsOnePairOfEventsCarryingAllItsUnits) {
  struct Case {
    const char* text;
    std::vector<Typed> want;
  };
  const Case cases[] = {
      {"\xF0\x9F\x98\x80", {{true, 0, u"\U0001F600"}, {false, 0, u"\U0001F600"}}},  // an emoji
      {"\r\n", {{true, 0, u"\r\n"}, {false, 0, u"\r\n"}}},
      {"\r", {{true, 36, u""}, {false, 36, u""}}},
      {"e\xCC\x81", {{true, 0, u"e\u0301"}, {false, 0, u"e\u0301"}}},  // e with a combining accent
      {"", {}},
  };
  for (const Case& c : cases) {
    cg::events::reset();
    json::Value request = parse(R"({"kind":"text","pid":7})");
    request["text"] = c.text;
    ASSERT_TRUE(Input::post(request).ok()) << c.text;
    EXPECT_EQ(typed(delivered()), c.want) << c.text;
  }
  EXPECT_EQ(std::u16string(u"\U0001F600").size(), 2u);
}

TEST_F(InputTest, ACharacterLongerThanAnEventCarriesGoesInConsecutivePairsWholly) {
  // One user-perceived character: a letter under 30 accents (31 units); then one whose 20th and
  // 21st units are a surrogate pair (a supplementary combining mark after 18 accents).
  const std::u16string accents = u"a" + std::u16string(30, u'\u0301');
  const std::u16string paired = u"a" + std::u16string(18, u'\u0301') + u"\U0001D167\u0301";
  struct Case {
    std::u16string character;
    std::vector<std::u16string> pieces;
  };
  const Case cases[] = {
      {accents, {accents.substr(0, 20), accents.substr(20)}},
      {paired, {paired.substr(0, 19), paired.substr(19)}},
  };
  for (const Case& c : cases) {
    cg::events::reset();
    json::Value request = parse(R"({"kind":"text","pid":7})");
    request["text"] = text::from_utf16(c.character);
    ASSERT_TRUE(Input::post(request).ok());
    std::vector<Typed> want;
    for (const std::u16string& piece : c.pieces) {
      want.push_back({true, 0, piece});
      want.push_back({false, 0, piece});
    }
    EXPECT_EQ(typed(delivered()), want) << text::from_utf16(c.character);
  }
}

TEST_F(InputTest, TypingStopsAtAnEventThatCannotBeCreated) {
  cg::events::failCreationAfter(3);
  auto r = Input::post(parse(R"({"kind":"text","pid":7,"text":"abc"})"));
  EXPECT_EQ(error(r), "no event");
  const std::vector<Typed> want = {{true, 0, u"a"}, {false, 0, u"a"}, {true, 0, u"b"}};
  EXPECT_EQ(typed(delivered()), want);
}

TEST_F(InputTest, ModifierNamesSetTheirFlagsAndAnythingElseIsIgnored) {
  struct Case {
    const char* modifiers;  // the member's JSON, or null for none
    cg::EventFlags flags;
  };
  const Case cases[] = {
      {R"(["shift","command","hyper"])", 0x120000},
      {R"(["shift","control","option","command","function"])", 0x9E0000},
      {R"(["shift",3])", 0},  // not a list of texts: no modifiers at all
      {R"("shift")", 0},
      {"[]", 0},
      {nullptr, 0},
  };
  for (const Case& c : cases) {
    cg::events::reset();
    json::Value request = parse(R"({"kind":"button","x":5,"y":6,"button":"left","down":true})");
    if (c.modifiers) request["modifiers"] = json::Value::parse(c.modifiers);
    ASSERT_TRUE(Input::post(request).ok());
    auto events = delivered();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event.flags, c.flags) << (c.modifiers ? c.modifiers : "none");
  }
}

TEST_F(InputTest, ButtonsPressAndReleaseWithTheirClickCount) {
  struct Case {
    const char* request;
    cg::EventType type;
    cg::MouseButton button;
    std::int64_t clicks;
  };
  const Case cases[] = {
      {R"({"kind":"button","x":5,"y":6,"button":"left","down":true})", 1, 0, 1},
      {R"({"kind":"button","x":5,"y":6,"button":"left","down":false,"count":2.5})", 2, 0, 1},
      {R"({"kind":"button","x":5,"y":6,"button":"right","down":true,"count":"3"})", 3, 1, 1},
      {R"({"kind":"button","x":5,"y":6,"button":"right","down":false,"count":3})", 4, 1, 3},
      {R"({"kind":"button","x":5,"y":6,"button":"middle","down":true,"count":2.0})", 25, 2, 2},
      {R"({"kind":"button","x":5,"y":6,"button":"middle","down":false})", 26, 2, 1},
  };
  for (const Case& c : cases) {
    cg::events::reset();
    ASSERT_TRUE(Input::post(parse(c.request)).ok()) << c.request;
    auto events = delivered();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].target, Target::hidTap);
    EXPECT_EQ(events[0].event.type, c.type) << c.request;
    EXPECT_EQ(events[0].event.button, c.button) << c.request;
    EXPECT_EQ(cg::eventGetIntegerValueField(events[0].event, cg::kMouseEventClickState), c.clicks)
        << c.request;
    EXPECT_EQ(events[0].event.location, (cg::EventPoint{5, 6}));
  }
}

TEST_F(InputTest, BadRequestsFailBeforeAnythingIsPosted) {
  struct Case {
    const char* request;
    const char* error;
  };
  const Case cases[] = {
      {R"({"x":1,"y":2})", "missing kind"},
      {R"({"kind":"fly"})", "unknown input fly"},
      // The button is resolved before "down" is read.
      {R"({"kind":"button","x":1,"y":2,"button":"wheel"})", "unknown button wheel"},
      {R"({"kind":"button","x":1,"y":2,"button":"Left","down":true})", "unknown button Left"},
      {R"({"kind":"button","x":1,"button":"left","down":true})", "missing y"},
      {R"({"kind":"move","x":"1","y":2})", "missing x"},
      {R"({"kind":"key","pid":1,"code":65536,"down":true})", "missing code"},
      {R"({"kind":"key","pid":2147483648,"code":1,"down":true})", "missing pid"},
      {R"({"kind":"key","pid":1,"code":1})", "missing down"},
      {R"({"kind":"text","pid":1})", "missing text"},
  };
  for (const Case& c : cases) {
    cg::events::reset();
    EXPECT_EQ(error(Input::post(parse(c.request))), c.error) << c.request;
    EXPECT_TRUE(delivered().empty()) << c.request;
  }
}

TEST_F(InputTest, MovesScrollsAndKeys) {
  ASSERT_TRUE(Input::post(parse(R"({"kind":"move","x":10,"y":20,"dragging":true})")).ok());
  ASSERT_TRUE(Input::post(parse(R"({"kind":"move","x":11,"y":21,"dragging":"yes"})")).ok());
  ASSERT_TRUE(Input::post(parse(R"({"kind":"scroll","x":30,"y":40,"dy":3})")).ok());
  ASSERT_TRUE(Input::post(parse(R"({"kind":"scroll","x":1,"y":2,"dy":-2,"dx":5,"modifiers":["option"]})")).ok());
  ASSERT_TRUE(Input::post(parse(R"({"kind":"key","pid":9,"code":36,"down":true,"modifiers":["command"]})")).ok());
  auto events = delivered();
  ASSERT_EQ(events.size(), 7u);
  EXPECT_EQ(events[0].event.type, cg::kEventLeftMouseDragged);
  EXPECT_EQ(events[1].event.type, cg::kEventMouseMoved);
  // A scroll first moves the pointer there, without flags, then turns the wheels by lines.
  EXPECT_EQ(events[2].event.type, cg::kEventMouseMoved);
  EXPECT_EQ(events[2].event.location, (cg::EventPoint{30, 40}));
  EXPECT_EQ(events[3].event.type, cg::kEventScrollWheel);
  EXPECT_EQ(cg::eventGetIntegerValueField(events[3].event, cg::kScrollWheelEventDeltaAxis1), 3);
  EXPECT_EQ(cg::eventGetIntegerValueField(events[3].event, cg::kScrollWheelEventDeltaAxis2), 0);
  EXPECT_EQ(cg::eventGetIntegerValueField(events[3].event, cg::kScrollWheelEventIsContinuous), 0);
  EXPECT_EQ(events[4].event.flags, 0u);
  EXPECT_EQ(events[5].event.flags, 0x80000u);
  EXPECT_EQ(cg::eventGetIntegerValueField(events[5].event, cg::kScrollWheelEventDeltaAxis1), -2);
  EXPECT_EQ(cg::eventGetIntegerValueField(events[5].event, cg::kScrollWheelEventDeltaAxis2), 5);
  // A key goes to its process only, with its flags.
  EXPECT_EQ(events[6].target, Target::process);
  EXPECT_EQ(events[6].pid, 9);
  EXPECT_EQ(events[6].event.type, cg::kEventKeyDown);
  EXPECT_EQ(events[6].event.flags, 0x100000u);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(events[i].target, Target::hidTap) << i;

  auto at = Input::cursor();
  ASSERT_TRUE(at.ok());
  EXPECT_EQ(at->x, 1);
  EXPECT_EQ(at->y, 2);
}

TEST_F(InputTest, EveryEventComesFromThePrivateSourceAndPointerPostsAreTimed) {
  ASSERT_TRUE(Input::post(parse(R"({"kind":"move","x":10,"y":20})")).ok());
  sim::Clock::shared().advance(std::chrono::seconds(2));
  ASSERT_TRUE(Input::post(parse(R"({"kind":"key","pid":9,"code":0,"down":true})")).ok());
  ASSERT_TRUE(Input::post(parse(R"({"kind":"text","pid":9,"text":"x"})")).ok());
  for (const auto& e : delivered()) {
    ASSERT_TRUE(e.event.source.has_value());
    EXPECT_EQ(e.event.source->stateID, cg::kEventSourceStatePrivate);
    EXPECT_EQ(cg::eventGetIntegerValueField(e.event, cg::kEventSourceStateID),
              cg::kEventSourceStatePrivate);
  }
  auto moved = Input::posted(cg::kEventMouseMoved);
  ASSERT_TRUE(moved.has_value());
  EXPECT_NEAR(*moved, 2.016, 1e-6);  // two seconds, then the text's two pauses
  // Keys and text go to a process and are never recorded.
  EXPECT_FALSE(Input::posted(cg::kEventKeyDown).has_value());
}

TEST_F(InputTest, ReleaseLetsGoAtThePointerAndStopsAtAnUnknownButton) {
  ASSERT_TRUE(Input::post(parse(R"({"kind":"move","x":70,"y":80})")).ok());

  auto r = Input::release(parse(R"({"buttons":["left","thumb","right"],"keys":[56]})"));
  EXPECT_EQ(error(r), "unknown button thumb");
  auto events = delivered();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].event.type, cg::kEventLeftMouseUp);
  EXPECT_EQ(events[1].event.location, (cg::EventPoint{70, 80}));

  cg::events::reset();
  ASSERT_TRUE(Input::release(parse(R"({"buttons":["middle"],"keys":[56,70000,3]})")).ok());
  events = delivered();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].event.type, cg::kEventOtherMouseUp);
  EXPECT_EQ(events[0].event.button, 2u);
  EXPECT_EQ(events[1].event.type, cg::kEventKeyUp);
  EXPECT_EQ(cg::eventGetIntegerValueField(events[1].event, cg::kKeyboardEventKeycode), 56);
  EXPECT_EQ(cg::eventGetIntegerValueField(events[2].event, cg::kKeyboardEventKeycode), 3);
  for (const auto& e : events) {
    EXPECT_EQ(e.target, Target::hidTap);
    EXPECT_EQ(e.event.flags, 0u);
  }

  // Members of another type count as empty.
  cg::events::reset();
  ASSERT_TRUE(Input::release(parse(R"({"buttons":"left","keys":[1,"2"]})")).ok());
  EXPECT_TRUE(delivered().empty());
}

}  // namespace
}  // namespace platform
