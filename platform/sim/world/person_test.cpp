#include "platform/sim/world/person.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "platform/sim/frameworks/main_queue.h"
#include "platform/sim/frameworks/windows.h"
#include "platform/sim/testing/scene.h"
#include "platform/sim/world/clock.h"
#include "platform/sim/world/desktop.h"
#include "platform/sim/world/events.h"
#include "platform/sim/world/png.h"

namespace platform::sim {
namespace {

constexpr const char* kScene = R"({
  "displays": [{"id": 7, "bounds": [0, 0, 200, 100], "scale": 2, "main": true},
               {"id": 8, "bounds": [200, 0, 100, 100]}],
  "cursor": [150, 90],
  "apps": [{"pid": 40, "name": "Editor"}],
  "windows": [{"pid": 40, "bounds": [10, 10, 50, 30], "color": "#204080"}]
})";

std::array<std::uint8_t, 4> pixel(const Image& image, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

TEST(PersonLook, WritesTheMainDisplayAtItsPixelSizeWithTheWindowsAsAPicture) {
  testing::load(kScene);
  testing::TempDir dir;
  auto written = person::look(dir.path(), "screen-1");
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(*written, dir.file("screen-1.png"));
  auto seen = png::read(*written);
  ASSERT_TRUE(seen.ok()) << seen.error();
  EXPECT_EQ(seen->width, 400u);
  EXPECT_EQ(seen->height, 200u);
  EXPECT_EQ(pixel(*seen, 40, 40), (std::array<std::uint8_t, 4>{0x20, 0x40, 0x80, 255}));
  EXPECT_EQ(pixel(*seen, 390, 20), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
}

TEST(PersonLook, ANameThatIsNotAPlainFileNameWritesNothing) {
  testing::load(kScene);
  testing::TempDir dir;
  std::filesystem::create_directory(dir.file("sub"));
  for (const char* name : {"", "../escape", "sub/x", ".", "..", "a b", "x.png",
                           "0123456789012345678901234567890123456789012345678901234567890123x"}) {
    auto written = person::look(dir.file("sub"), name);
    EXPECT_FALSE(written.ok()) << name;
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.file("sub")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("sub")));
  int entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(PersonLook, WithoutAMainDisplayThereIsNothingToSee) {
  testing::load("{}");
  testing::TempDir dir;
  EXPECT_FALSE(person::look(dir.path(), "screen").ok());
}

class PersonInput : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::load(kScene);
    cg::events::reset();
    person::reset();
  }
  void TearDown() override {
    MainQueue::shared().drain();
    cg::events::reset();
    person::reset();
  }
  static Result<void, std::string> act(const char* line) { return person::act(json::Value::parse(line)); }
};

TEST_F(PersonInput, PointerInputIsHardwareEventsAtItsPoints) {
  struct Step {
    const char* line;
    std::vector<cg::EventType> types;  // the events it makes, all at `at`
    cg::EventPoint at;
    std::int64_t clicks = 0;
    cg::EventFlags flags = 0;
  };
  const Step steps[] = {
      {R"({"move": [20, 30]})", {cg::kEventMouseMoved}, {20, 30}},
      {R"({"click": [40, 20]})", {cg::kEventMouseMoved, cg::kEventLeftMouseDown, cg::kEventLeftMouseUp}, {40, 20}, 1},
      {R"({"click": [41, 21], "button": "right", "count": 2, "modifiers": ["command", "shift"]})",
       {cg::kEventMouseMoved, cg::kEventRightMouseDown, cg::kEventRightMouseUp}, {41, 21}, 2,
       cg::kEventFlagMaskCommand | cg::kEventFlagMaskShift},
      {R"({"press": [15, 15]})", {cg::kEventMouseMoved, cg::kEventLeftMouseDown}, {15, 15}, 1},
      {R"({"move": [25, 25]})", {cg::kEventLeftMouseDragged}, {25, 25}},
      {R"({"release": [30, 28]})", {cg::kEventLeftMouseDragged, cg::kEventLeftMouseUp}, {30, 28}, 1},
      {R"({"press": [5, 5], "button": "middle"})", {cg::kEventMouseMoved, cg::kEventOtherMouseDown}, {5, 5}, 1},
      {R"({"release": true, "button": "middle"})", {cg::kEventOtherMouseDragged, cg::kEventOtherMouseUp}, {5, 5}, 1},
      {R"({"move": [250, 50]})", {cg::kEventMouseMoved}, {250, 50}},
      // Not understood: nothing happens, and the answer says why.
      {R"({"click": [1, 2, 3]})", {}, {}},
      {R"({"click": [1, 2], "count": 4})", {}, {}},
      {R"({"click": ["1", 2]})", {}, {}},
      {R"({"click": [1, 2], "button": "wheel"})", {}, {}},
      {R"({"click": [1, 2], "button": 0})", {}, {}},
      {R"({"release": false})", {}, {}},
      {R"({"move": {"x": 1, "y": 2}})", {}, {}},
      {R"({"key": 70000})", {}, {}},
      {R"({"key": -1})", {}, {}},
      {R"({"jump": true})", {}, {}},
      {R"({"text": 5})", {}, {}},
      {R"({"look": 5})", {}, {}},
  };
  std::size_t before = 0;
  for (const Step& step : steps) {
    Result<void, std::string> done = act(step.line);
    EXPECT_EQ(done.ok(), !step.types.empty()) << step.line;
    if (!done.ok()) {
      EXPECT_FALSE(done.error().empty()) << step.line;
    }
    auto all = cg::events::delivered();
    std::vector<cg::events::Delivered> delivered(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    before = all.size();
    ASSERT_EQ(delivered.size(), step.types.size()) << step.line;
    for (std::size_t i = 0; i < delivered.size(); ++i) {
      const cg::Event& e = delivered[i].event;
      EXPECT_EQ(e.type, step.types[i]) << step.line << " #" << i;
      EXPECT_EQ(e.location, step.at) << step.line << " #" << i;
      EXPECT_EQ(e.flags, step.flags) << step.line << " #" << i;
      bool button = e.type != cg::kEventMouseMoved && e.type != cg::kEventLeftMouseDragged &&
                    e.type != cg::kEventOtherMouseDragged;
      EXPECT_EQ(cg::eventGetIntegerValueField(e, cg::kMouseEventClickState), button ? step.clicks : 0) << step.line;
      EXPECT_EQ(delivered[i].origin, InputOrigin::person) << step.line;
      EXPECT_EQ(delivered[i].target, cg::events::Target::hardware) << step.line;
      EXPECT_EQ(cg::eventGetIntegerValueField(e, cg::kEventSourceStateID), cg::kEventSourceStateHIDSystemState);
      EXPECT_EQ(cg::eventGetIntegerValueField(e, cg::kEventSourceUnixProcessID), 0);
    }
    if (!step.types.empty()) {
      EXPECT_EQ(cg::events::pointer(), step.at) << step.line;
    }
  }
  DesktopLock d;
  EXPECT_EQ(d->world.process(40)->input.size(), 12u) << "every event over the editor's window, none elsewhere";
}

TEST_F(PersonInput, AClickOnATitleClicksTheFrontmostOfTheHelpersPanelsWithSuchAButton) {
  std::vector<std::string> clicked;
  auto panelWith = [&](std::string name, std::string title, bool hidden, appkit::Rect frame) {
    auto panel = appkit::Panel::make(frame, 0, appkit::BackingStoreType::buffered, false);
    auto button = appkit::Button::withTitle(title, [&clicked, name] {
      const appkit::Event* event = appkit::currentEvent();
      bool hardware = event && event->cgEvent &&
                      cg::eventGetIntegerValueField(*event->cgEvent, cg::kEventSourceStateID) ==
                                              cg::kEventSourceStateHIDSystemState;
      clicked.push_back(name + (hardware ? " by the person" : " by a program"));
    });
    button->setHidden(hidden);
    auto stack = appkit::StackView::withViews({button});
    panel->setContentView(stack);
    panel->setLevel(appkit::kStatusWindowLevel);
    panel->orderFrontRegardless();
    return panel;
  };
  // Back to front: a panel with Allow, one whose Allow is hidden, one with Deny only.
  auto back = panelWith("back", "Allow", false, {{0, 0}, {120, 60}});
  auto hidden = panelWith("hidden", "Allow", true, {{0, 120}, {120, 60}});
  auto front = panelWith("front", "Deny", false, {{130, 0}, {60, 60}});
  auto at = person::buttonCentre("Allow");
  ASSERT_TRUE(at.has_value());
  EXPECT_TRUE(act(R"({"click": "Allow"})").ok());
  EXPECT_EQ(cg::events::pointer(), *at);
  EXPECT_TRUE(act(R"({"click": "Deny"})").ok());
  Result<void, std::string> nothing = act(R"({"click": "Nothing"})");
  ASSERT_FALSE(nothing.ok());
  EXPECT_EQ(nothing.error(), R"(no button titled "Nothing" on the helper's windows on screen)");
  MainQueue::shared().drain();
  EXPECT_EQ(clicked, (std::vector<std::string>{"back by the person", "front by the person"}));
  back->orderOut();
  hidden->orderOut();
  front->orderOut();
  EXPECT_FALSE(person::buttonCentre("Allow").has_value()) << "no panel on screen";
}

TEST_F(PersonInput, TextIsTypedKeyByKeyThroughTheLayoutIntoTheFrontAppsField) {
  struct Case {
    const char* layout;
    const char* text;
    const char* typed;
  };
  const Case cases[] = {
      {"us", "Hi \u00e9!\nok\tz", "Hi \u00e9!\nok\tz"},
      {"german", "zy\u00e9@", "zy\u00e9@"},
      {"us", "a\u4e2db", "ab"},  // no key types the middle character
      {"none", "abc", ""},
  };
  for (const Case& c : cases) {
    testing::load(std::string(R"({"keyboard": {"layout": ")") + c.layout + R"("},
      "apps": [{"pid": 40, "name": "Editor", "active": true, "ax": {"windows": [{"role": "AXWindow",
        "children": [{"role": "AXTextArea", "value": "", "focused": true}]}]}}]})");
    EXPECT_EQ(person::act({{"text", c.text}}).ok(), std::string(c.layout) != "none") << c.layout;
    DesktopLock d;
    const AxSlot& value = d->world.process(40)->ax.nodes[1].attributes.at("AXValue");
    EXPECT_EQ(std::get<std::string>(value.data), c.typed)
        << c.layout << " " << c.text;
  }
  // A key with command held is a shortcut: the app gets it but nothing is typed.
  EXPECT_TRUE(act(R"({"key": 0, "modifiers": ["command"]})").ok());
  DesktopLock d;
  const auto& input = d->world.process(40)->input;
  ASSERT_EQ(input.size(), 2u);
  EXPECT_EQ(input[0].flags, cg::kEventFlagMaskCommand);
  EXPECT_EQ(input[0].origin, InputOrigin::person);
}

}  // namespace
}  // namespace platform::sim
