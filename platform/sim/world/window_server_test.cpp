// Where events go once the desktop has them: the window under the point, the window that took a
// press, the helper's panels, the hot keys, the front app and its focused text field; each event
// with its origin, and the seconds since each origin's last event.
#include "platform/sim/world/window_server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/sim/frameworks/appkit.h"
#include "platform/sim/frameworks/carbon.h"
#include "platform/sim/frameworks/main_queue.h"
#include "platform/sim/frameworks/windows.h"
#include "platform/sim/testing/scene.h"
#include "platform/sim/world/clock.h"
#include "platform/sim/world/desktop.h"
#include "platform/sim/world/events.h"

namespace platform::sim {
namespace {

const std::int32_t kSelf = static_cast<std::int32_t>(::getpid());
constexpr std::int32_t kProgram = 777;

// Front to back: a window that lets clicks through, a hidden app's window, Mail's window over
// the editor's.
constexpr const char* kScene = R"({
  "displays": [{"id": 1, "bounds": [0, 0, 400, 300], "main": true}],
  "apps": [{"pid": 40, "name": "Editor", "active": true,
            "ax": {"windows": [{"role": "AXWindow", "windowNumber": 10, "frame": [0, 0, 300, 200],
                                "children": [{"id": "text", "role": "AXTextArea", "value": "",
                                              "focused": true, "attributes": {"AXNumberOfCharacters": 0}}]}]}},
           {"pid": 41, "name": "Mail"},
           {"pid": 42, "name": "Hidden", "hidden": true}],
  "processes": [{"pid": 90, "name": "Agent"}],
  "windows": [{"number": 13, "pid": 90, "bounds": [0, 0, 100, 100], "ignoresMouse": true},
              {"number": 12, "pid": 42, "bounds": [0, 0, 400, 300]},
              {"number": 11, "pid": 41, "bounds": [50, 50, 100, 100]},
              {"number": 10, "pid": 40, "bounds": [0, 0, 300, 200]}]
})";

class WindowServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::load(kScene);
    cg::events::reset();
    Clock::shared().useVirtual();
  }
  void TearDown() override {
    MainQueue::shared().drain();
    Clock::shared().useReal();
    cg::events::reset();
  }

  static const cg::EventSource* helperSource() {
    static const cg::EventSourceRef source = cg::eventSourceCreate(cg::kEventSourceStatePrivate);
    return source.get();
  }

  // A mouse event of that type at a point, from the person, the helper or another program.
  static void mouse(InputOrigin origin, cg::EventType type, double x, double y) {
    cg::EventRef event = cg::eventCreateMouseEvent(helperSource(), type, {x, y}, 0);
    ASSERT_TRUE(event);
    if (origin == InputOrigin::person) {
      cg::events::hardware(*event);
    } else if (origin == InputOrigin::helper) {
      cg::eventPost(cg::EventTapLocation::hid, *event);
    } else {
      cg::events::postAs(kProgram, cg::EventTapLocation::hid, *event);
    }
  }
  static void click(InputOrigin origin, double x, double y) {
    mouse(origin, cg::kEventLeftMouseDown, x, y);
    mouse(origin, cg::kEventLeftMouseUp, x, y);
  }

  static std::vector<ReceivedInput> inputOf(std::int32_t pid) {
    DesktopLock d;
    const Process* p = d->world.process(pid);
    return p != nullptr ? p->input : std::vector<ReceivedInput>{};
  }
  static std::string valueOf(std::int32_t pid, std::string_view attribute) {
    DesktopLock d;
    const Process* p = d->world.process(pid);
    if (p == nullptr) return "<no process>";
    for (const AxNode& n : p->ax.nodes) {
      if (n.id != "text") continue;
      auto it = n.attributes.find(attribute);
      if (it == n.attributes.end()) return "<unsupported>";
      if (it->second.state != AxSlot::State::value) return "<no value>";
      if (const auto* s = std::get_if<std::string>(&it->second.data)) return *s;
      if (const auto* d = std::get_if<double>(&it->second.data)) return std::to_string(static_cast<int>(*d));
      return "<other>";
    }
    return "<no element>";
  }
};

TEST_F(WindowServerTest, APointerEventGoesToTheTopmostVisibleWindowUnderItThatTakesTheMouse) {
  struct Case {
    double x, y;
    std::int32_t pid;
    std::uint32_t window;
  };
  const Case cases[] = {
      {20, 20, 40, 10},    // under the window that lets clicks through and the hidden app's
      {60, 60, 41, 11},    // Mail's window over the editor's
      {149, 149, 41, 11},  // the last point inside it
      {150, 150, 40, 10},  // a window's maximum edges are outside it
      {350, 250, 0, 0},    // the desktop
  };
  for (const Case& c : cases) {
    cg::events::reset();
    click(InputOrigin::person, c.x, c.y);
    auto delivered = cg::events::delivered();
    ASSERT_EQ(delivered.size(), 2u);
    for (const auto& d : delivered) {
      EXPECT_EQ(d.pid, c.pid) << c.x << "," << c.y;
      EXPECT_EQ(d.window, c.window) << c.x << "," << c.y;
    }
  }
  // Each app got exactly its clicks, with the window and the point.
  auto mail = inputOf(41);
  ASSERT_EQ(mail.size(), 4u);
  EXPECT_EQ(mail[0].type, cg::kEventLeftMouseDown);
  EXPECT_EQ(mail[0].window, 11u);
  EXPECT_EQ(mail[0].x, 60);
  EXPECT_EQ(mail[1].type, cg::kEventLeftMouseUp);
  EXPECT_EQ(inputOf(40).size(), 4u);
  EXPECT_TRUE(inputOf(42).empty()) << "a hidden app's window is not on screen";
  EXPECT_TRUE(inputOf(90).empty()) << "a window that ignores the mouse gets none";
}

TEST_F(WindowServerTest, EachEventKeepsWhoItCameFrom) {
  struct Case {
    InputOrigin origin;
    std::int64_t sourcePid;
    std::int64_t sourceState;
  };
  const Case cases[] = {
      {InputOrigin::person, 0, cg::kEventSourceStateHIDSystemState},
      {InputOrigin::helper, kSelf, cg::kEventSourceStatePrivate},
      {InputOrigin::program, kProgram, cg::kEventSourceStatePrivate},
  };
  for (const Case& c : cases) click(c.origin, 60, 60);
  auto mail = inputOf(41);
  auto delivered = cg::events::delivered();
  ASSERT_EQ(mail.size(), 6u);
  ASSERT_EQ(delivered.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    const Case& c = cases[i / 2];
    EXPECT_EQ(mail[i].origin, c.origin) << i;
    EXPECT_EQ(mail[i].sourcePid, c.sourcePid) << i;
    EXPECT_EQ(delivered[i].origin, c.origin) << i;
    EXPECT_EQ(cg::eventGetIntegerValueField(delivered[i].event, cg::kEventSourceUnixProcessID), c.sourcePid) << i;
    EXPECT_EQ(cg::eventGetIntegerValueField(delivered[i].event, cg::kEventSourceStateID), c.sourceState) << i;
  }
  EXPECT_EQ(delivered[0].target, cg::events::Target::hardware);
  EXPECT_EQ(delivered[2].target, cg::events::Target::hidTap);
}

// A panel of the helper's whose one button records the origin of each click it gets, reading the
// desktop while it does (the desktop's lock is not held while a panel handles an event).
struct RecordingPanel {
  std::shared_ptr<appkit::Panel> panel;
  std::vector<std::pair<std::int64_t, std::int64_t>> clicks;  // source state, source process

  explicit RecordingPanel(std::string title) {
    // Global [100, 100, 100, 50] on a display 300 points high.
    panel = appkit::Panel::make({{100, 150}, {100, 50}}, 0, appkit::BackingStoreType::buffered, false);
    panel->setLevel(appkit::kStatusWindowLevel);
    panel->setContentView(appkit::Button::withTitle(std::move(title), [this] {
      const appkit::Event* event = appkit::currentEvent();
      if (event == nullptr || !event->cgEvent) return;
      (void)Workspace::shared().frontmostApplication();
      clicks.emplace_back(cg::eventGetIntegerValueField(*event->cgEvent, cg::kEventSourceStateID),
                          cg::eventGetIntegerValueField(*event->cgEvent, cg::kEventSourceUnixProcessID));
    }));
    panel->orderFrontRegardless();
  }
  ~RecordingPanel() { panel->orderOut(); }
};

TEST_F(WindowServerTest, APanelGetsEachClickWithItsOriginSoOnlyThePersonsCanBeToldForHardware) {
  RecordingPanel recording("OK");
  click(InputOrigin::person, 150, 125);
  click(InputOrigin::helper, 150, 125);
  click(InputOrigin::program, 150, 125);
  MainQueue::shared().drain();
  using Click = std::pair<std::int64_t, std::int64_t>;
  EXPECT_EQ(recording.clicks, (std::vector<Click>{{cg::kEventSourceStateHIDSystemState, 0},
                                                  {cg::kEventSourceStatePrivate, kSelf},
                                                  {cg::kEventSourceStatePrivate, kProgram}}));
  EXPECT_TRUE(inputOf(40).empty()) << "the panel took the clicks, not the window below";
}

TEST_F(WindowServerTest, AClickPostedFromAnotherThreadReachesThePanelOnTheMainThread) {
  RecordingPanel recording("OK");
  std::thread([] { click(InputOrigin::helper, 150, 125); }).join();
  EXPECT_TRUE(recording.clicks.empty()) << "queued for the main thread";
  MainQueue::shared().drain();
  EXPECT_EQ(recording.clicks.size(), 1u);
}

TEST_F(WindowServerTest, AReleaseAndADragGoToTheWindowThatTookThePress) {
  mouse(InputOrigin::person, cg::kEventLeftMouseDown, 20, 20);
  mouse(InputOrigin::person, cg::kEventLeftMouseDragged, 60, 60);
  mouse(InputOrigin::person, cg::kEventLeftMouseUp, 60, 60);
  mouse(InputOrigin::person, cg::kEventMouseMoved, 60, 60);
  auto editor = inputOf(40);
  ASSERT_EQ(editor.size(), 3u);
  EXPECT_EQ(editor[1].type, cg::kEventLeftMouseDragged);
  EXPECT_EQ(editor[2].type, cg::kEventLeftMouseUp);
  EXPECT_EQ(editor[2].x, 60) << "where the release happened";
  ASSERT_EQ(inputOf(41).size(), 1u) << "once the button is up, the window under the pointer";
  EXPECT_EQ(inputOf(41)[0].type, cg::kEventMouseMoved);

  // A press on a panel's button let go over another window clicks nothing there or anywhere.
  RecordingPanel recording("OK");
  mouse(InputOrigin::person, cg::kEventLeftMouseDown, 150, 125);
  mouse(InputOrigin::person, cg::kEventLeftMouseUp, 250, 180);
  MainQueue::shared().drain();
  EXPECT_TRUE(recording.clicks.empty());
  EXPECT_EQ(inputOf(40).size(), 3u);
}

// Key events a process receives, as the helper posts them to it.
struct Key {
  std::uint16_t code = 0;
  const char16_t* text = nullptr;  // the text the event carries; null: none
  cg::EventFlags flags = 0;
};

void postKeys(std::int32_t pid, const std::vector<Key>& keys) {
  static const cg::EventSourceRef source = cg::eventSourceCreate(cg::kEventSourceStatePrivate);
  for (const Key& k : keys) {
    for (bool down : {true, false}) {
      cg::EventRef event = cg::eventCreateKeyboardEvent(source.get(), k.code, down);
      ASSERT_TRUE(event);
      cg::eventSetFlags(*event, k.flags);
      if (k.text != nullptr) cg::eventKeyboardSetUnicodeString(*event, k.text, std::char_traits<char16_t>::length(k.text));
      cg::eventPostToPid(pid, *event);
    }
  }
}

TEST_F(WindowServerTest, AKeyPressAProcessGetsTypesIntoItsFocusedTextField) {
  constexpr cg::EventFlags shift = cg::kEventFlagMaskShift, option = cg::kEventFlagMaskAlternate;
  struct Case {
    const char* name;
    const char* element;  // the focused element's JSON, its id "text"
    std::vector<Key> keys;
    const char* value;  // the field's value after
  };
  const Case cases[] = {
      {"text the events carry", R"({"role": "AXTextArea", "value": "", "attributes": {"AXNumberOfCharacters": 0}})",
       {{0, u"H"}, {0, u"\u00e9"}, {0, u"\U0001F600"}}, "H\u00e9\U0001F600"},
      {"keys through the layout, shifted, a dead key", R"({"role": "AXTextField", "value": "x"})",
       {{0, nullptr, shift}, {14, nullptr, option}, {14}, {18, nullptr, shift}}, "xA\u00e9!"},
      {"return and tab in a text area", R"({"role": "AXTextArea", "value": "a"})", {{36}, {48}, {0, u"b"}}, "a\n\tb"},
      {"a carriage return and line feed typed together is one line break", R"({"role": "AXTextArea", "value": "a"})",
       {{0, u"\r\n"}, {0, u"b\n\r"}}, "a\nb\n\n"},
      {"return and tab in a one-line field", R"({"role": "AXTextField", "value": "a"})", {{36}, {48}, {0, u"b"}}, "ab"},
      {"backspace takes the last character", R"({"role": "AXTextField", "value": "ae\u0301\ud83d\udc69\u200d\ud83d\udc67"})",
       {{51}, {51}}, "a"},
      {"backspace in an empty field", R"({"role": "AXComboBox", "value": null})", {{51}, {0, u"z"}}, "z"},
      {"a shortcut types nothing", R"({"role": "AXTextField", "value": "a"})",
       {{0, u"c", cg::kEventFlagMaskCommand}, {0, nullptr, cg::kEventFlagMaskControl}}, "a"},
      {"a password field", R"({"role": "AXTextField", "secure": true, "value": ""})", {{0, u"s"}}, "s"},
      {"a disabled field", R"({"role": "AXTextField", "enabled": false, "value": "a"})", {{0, u"b"}}, "a"},
      {"not a text field", R"({"role": "AXButton", "value": "a"})", {{0, u"b"}}, "a"},
      {"a value that cannot be read", R"({"role": "AXTextField", "value": {"error": "cannotComplete"}})",
       {{0, u"b"}}, "<no value>"},
  };
  for (const Case& c : cases) {
    std::string element = std::string(c.element);
    element.insert(1, R"("id": "text", "focused": true, )");
    testing::load(R"({"apps": [{"pid": 40, "name": "Editor", "ax": {"windows": [{"role": "AXWindow", "children": [)" +
                  element + "]}]}}]}");
    postKeys(40, c.keys);
    EXPECT_EQ(valueOf(40, "AXValue"), c.value) << c.name;
    EXPECT_EQ(inputOf(40).size(), c.keys.size() * 2) << c.name << ": every event is in the log";
  }
  // The character count follows the value, in UTF-16 units.
  testing::load(kScene);
  postKeys(40, {{0, u"a\U0001F600"}});
  EXPECT_EQ(valueOf(40, "AXNumberOfCharacters"), "3");
  EXPECT_EQ(inputOf(40)[0].text, "a\U0001F600");
  EXPECT_EQ(inputOf(40)[0].origin, InputOrigin::helper);
  // Without a focused element, or to a pid that names nothing, nothing is typed.
  testing::load(R"({"apps": [{"pid": 40, "name": "Editor"}]})");
  postKeys(40, {{0, u"a"}});
  postKeys(4040, {{0, u"a"}});
  EXPECT_EQ(inputOf(40).size(), 2u);
}

TEST_F(WindowServerTest, APressInAnAppsWindowFocusesTheElementUnderItThatTakesFocus) {
  testing::load(R"({
    "apps": [{"pid": 40, "name": "Editor", "active": true, "ax": {"windows": [
      {"role": "AXWindow", "windowNumber": 10, "frame": [0, 0, 300, 200], "children": [
        {"id": "body", "role": "AXTextArea", "value": "", "focused": true, "frame": [0, 100, 300, 100]},
        {"id": "group", "role": "AXGroup", "frame": [0, 0, 300, 100], "children": [
          {"id": "title", "role": "AXTextField", "value": "", "frame": [0, 0, 150, 30],
           "focused": false, "settable": ["AXFocused", "AXValue"],
           "children": [{"id": "caret", "role": "AXStaticText", "frame": [0, 0, 10, 30]}]},
          {"id": "fixed", "role": "AXTextField", "value": "", "frame": [0, 40, 150, 30]},
          {"id": "label", "role": "AXStaticText", "value": "Title", "frame": [160, 0, 100, 30]}]}]}]}}],
    "windows": [{"number": 10, "pid": 40, "bounds": [0, 0, 300, 200]}]
  })");
  auto focused = [] {
    DesktopLock d;
    const AxTree& tree = d->world.process(40)->ax;
    const AxRef& ref = std::get<AxRef>(tree.appAttributes.at("AXFocusedUIElement").data);
    std::string flags;
    for (const AxNode& n : tree.nodes) {
      auto it = n.attributes.find("AXFocused");
      if (it != n.attributes.end() && std::get<bool>(it->second.data)) flags += n.id;
    }
    return tree.nodes[static_cast<std::size_t>(ref.node)].id + " " + flags;
  };
  struct Case {
    InputOrigin origin;
    double x, y;
    const char* focus;  // the focused element and the elements whose AXFocused is true
  };
  const Case cases[] = {
      {InputOrigin::person, 5, 10, "title title"},     // on the field's own child: the field takes it
      {InputOrigin::person, 200, 10, "title title"},   // a label: the focus stays
      {InputOrigin::person, 20, 50, "title title"},    // a field whose focus cannot be set
      {InputOrigin::helper, 50, 150, "body body"},     // back to the text area, by a program's click
      {InputOrigin::person, 100, 20, "title title"},
  };
  for (const Case& c : cases) {
    click(c.origin, c.x, c.y);
    EXPECT_EQ(focused(), c.focus) << c.x << "," << c.y;
  }
  postKeys(40, {{0, u"Q"}});
  DesktopLock d;
  const Process& editor = *d->world.process(40);
  EXPECT_EQ(std::get<std::string>(editor.ax.nodes[3].attributes.at("AXValue").data), "Q") << "typing follows the focus";
}

TEST_F(WindowServerTest, APressInABackgroundAppsWindowBringsTheAppToTheFront) {
  testing::load(R"({
    "apps": [{"pid": 40, "name": "Editor", "active": true}, {"pid": 41, "name": "Mail"},
             {"pid": 43, "name": "Tool", "policy": "accessory"}],
    "windows": [{"number": 14, "pid": 43, "bounds": [200, 0, 50, 50]},
                {"number": 10, "pid": 40, "bounds": [0, 0, 150, 150]},
                {"number": 11, "pid": 41, "bounds": [100, 100, 150, 150]}]
  })");
  auto front = [] { return Workspace::shared().frontmostApplication()->processIdentifier(); };
  auto topAt = [](double x, double y) {
    DesktopLock d;
    return d->world.windowAt(x, y)->number;
  };
  ASSERT_EQ(topAt(120, 120), 10u);
  mouse(InputOrigin::person, cg::kEventMouseMoved, 200, 200);
  EXPECT_EQ(front(), 40) << "a move activates nothing";
  click(InputOrigin::person, 200, 200);
  EXPECT_EQ(front(), 41);
  EXPECT_EQ(topAt(120, 120), 11u) << "its window comes to the front";
  click(InputOrigin::person, 220, 20);
  EXPECT_EQ(front(), 41) << "an accessory app does not come to the front";
  cg::Event key;
  key.type = cg::kEventKeyDown;
  key.fields[cg::kKeyboardEventKeycode] = 0;
  cg::events::hardware(key);
  EXPECT_EQ(inputOf(41).back().type, cg::kEventKeyDown) << "the person's keys go to the new front app";
}

// A hot-key handler that records the posting process of each press it takes.
std::vector<std::int64_t>& hotKeyPosters() {
  static std::vector<std::int64_t> posters;
  return posters;
}

carbon::OSStatus recordHotKey(carbon::EventHandlerCallRef, carbon::EventRef event, void*) {
  carbon::EventHotKeyID id;
  if (carbon::getEventParameter(event, carbon::kEventParamDirectObject, carbon::typeEventHotKeyID, nullptr,
                                sizeof id, nullptr, &id) != carbon::noErr ||
      id.signature != carbon::fourCharCode("TEST"))
    return carbon::eventNotHandledErr;
  (void)Workspace::shared().frontmostApplication();  // the desktop's lock is free meanwhile
  auto cgEvent = carbon::copyEventCGEvent(event);
  hotKeyPosters().push_back(cgEvent ? cg::eventGetIntegerValueField(*cgEvent, cg::kEventSourceUnixProcessID)
                                    : -1);
  return carbon::noErr;
}

TEST_F(WindowServerTest, AKeyNoHotKeyTakesGoesToTheFrontAppAndTypesThere) {
  static carbon::EventHandlerRef handler = nullptr;
  const carbon::EventTypeSpec pressed{carbon::kEventClassKeyboard, carbon::kEventHotKeyPressed};
  if (handler == nullptr) {
    ASSERT_EQ(carbon::installEventHandler(carbon::getApplicationEventTarget(), recordHotKey, 1, &pressed, nullptr,
                                          &handler),
              carbon::noErr);
  }
  carbon::EventHotKeyRef escape = nullptr;
  ASSERT_EQ(carbon::registerEventHotKey(53, 0, {carbon::fourCharCode("TEST"), 1}, carbon::getApplicationEventTarget(),
                                        0, &escape),
            carbon::noErr);
  hotKeyPosters().clear();

  auto key = [](InputOrigin origin, std::uint16_t code) {
    for (bool down : {true, false}) {
      cg::EventRef event = cg::eventCreateKeyboardEvent(helperSource(), code, down);
      ASSERT_TRUE(event);
      if (origin == InputOrigin::person) cg::events::hardware(*event);
      if (origin == InputOrigin::helper) cg::eventPost(cg::EventTapLocation::hid, *event);
      if (origin == InputOrigin::program) cg::events::postAs(kProgram, cg::EventTapLocation::hid, *event);
    }
  };
  for (InputOrigin origin : {InputOrigin::person, InputOrigin::helper, InputOrigin::program}) key(origin, 53);
  EXPECT_EQ(hotKeyPosters(), (std::vector<std::int64_t>{0, kSelf, kProgram})) << "each press names its poster";
  key(InputOrigin::person, 0);  // the a key
  EXPECT_EQ(valueOf(40, "AXValue"), "a");
  auto editor = inputOf(40);
  ASSERT_EQ(editor.size(), 5u) << "three key releases of Escape, then a press and a release of a";
  EXPECT_EQ(editor[0].type, cg::kEventKeyUp);
  EXPECT_EQ(editor[3].type, cg::kEventKeyDown);
  EXPECT_EQ(editor[3].origin, InputOrigin::person);
  EXPECT_EQ(editor[3].text, "a");

  EXPECT_EQ(carbon::unregisterEventHotKey(escape), carbon::noErr);
  key(InputOrigin::person, 53);
  EXPECT_EQ(hotKeyPosters().size(), 3u);
  EXPECT_EQ(inputOf(40).size(), 7u) << "without the hot key, Escape reaches the front app";
}

TEST_F(WindowServerTest, TheLogsKeepTheLatestEventsWithinTheirLimits) {
  constexpr int kPosts = 5000;
  for (int i = 0; i < kPosts; ++i) mouse(InputOrigin::helper, cg::kEventMouseMoved, 200, i % 100);
  auto delivered = cg::events::delivered();
  ASSERT_EQ(delivered.size(), cg::events::kDeliveredLimit);
  EXPECT_EQ(delivered.back().event.location.y, (kPosts - 1) % 100);
  auto editor = inputOf(40);
  ASSERT_EQ(editor.size(), kInputLogLimit);
  EXPECT_EQ(editor.back().y, (kPosts - 1) % 100);
  EXPECT_EQ(editor.front().y, (kPosts - kInputLogLimit) % 100);
}

TEST_F(WindowServerTest, SecondsSinceTheLastEventAreKeptPerOrigin) {
  using std::chrono::milliseconds;
  auto since = [](InputOrigin origin) { return cg::events::secondsSinceLast(origin, cg::kEventMouseMoved); };
  auto system = [] {
    return cg::eventSourceSecondsSinceLastEventType(cg::kEventSourceStateHIDSystemState, cg::kEventMouseMoved);
  };
  const double uptime = Clock::shared().uptime();
  EXPECT_DOUBLE_EQ(since(InputOrigin::person), uptime) << "never: the uptime, as the system answers";
  mouse(InputOrigin::helper, cg::kEventMouseMoved, 10, 10);
  Clock::shared().advance(milliseconds(2000));
  mouse(InputOrigin::person, cg::kEventMouseMoved, 20, 20);
  Clock::shared().advance(milliseconds(500));
  EXPECT_NEAR(since(InputOrigin::person), 0.5, 1e-9);
  EXPECT_NEAR(since(InputOrigin::helper), 2.5, 1e-9);
  EXPECT_NEAR(since(InputOrigin::program), Clock::shared().uptime(), 1e-9);
  EXPECT_NEAR(system(), 0.5, 1e-9);
  mouse(InputOrigin::helper, cg::kEventMouseMoved, 30, 30);
  EXPECT_NEAR(system(), 0, 1e-9) << "the system cannot tell the helper's move from the person's";
  EXPECT_NEAR(since(InputOrigin::person), 0.5, 1e-9) << "the helper's move is not the person's";
  EXPECT_NEAR(cg::events::secondsSinceLast(InputOrigin::person), 0.5, 1e-9);
  // An event posted to one process is not seen by the HID system state.
  postKeys(40, {{0, u"a"}});
  EXPECT_NEAR(cg::events::secondsSinceLast(InputOrigin::helper, cg::kEventKeyDown), Clock::shared().uptime(), 1e-9);
}

}  // namespace
}  // namespace platform::sim
