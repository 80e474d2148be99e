#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/sim/frameworks/accessibility.h"
#include "platform/sim/frameworks/appkit.h"
#include "platform/sim/frameworks/coregraphics.h"
#include "platform/sim/frameworks/foundation.h"
#include "platform/sim/frameworks/iokit.h"
#include "platform/sim/frameworks/main_queue.h"
#include "platform/sim/testing/scene.h"
#include "platform/sim/world/desktop.h"
#include "platform/sim/world/person.h"
#include "platform/sim/world/png.h"
#include "platform/sim/world/scene.h"

namespace platform::sim {
namespace {

// One of each section, small.
constexpr const char* kScene = R"({
  "permissions": {"accessibility": "granted"},
  "displays": [
    {"id": 1, "bounds": [0, 0, 1440, 900], "scale": 2},
    {"id": 7, "bounds": {"x": 1440, "y": -100, "width": 800, "height": 600}, "shareable": false}
  ],
  "home": "/Users/ada",
  "bundles": [
    {"path": "/Applications/Maps.app", "identifier": "com.maker.Maps",
     "info": {"LSApplicationCategoryType": "public.app-category.navigation"}},
    {"path": "/Users/ada/Applications/Tool.app/", "displayName": "Tool.app", "registered": false}
  ],
  "files": ["/Users/ada/notes.txt"],
  "apps": [
    {"pid": 501, "bundleId": "com.maker.Editor", "name": "Editor",
     "bundlePath": "/Applications/Editor.app", "active": true,
     "info": {"LSApplicationCategoryType": "public.app-category.productivity"}},
    {"pid": 502, "bundleId": "com.maker.Agent", "policy": "accessory", "hidden": true},
    {"pid": 503, "name": "Gone", "terminated": true}
  ],
  "processes": [{"pid": 90, "name": "WindowServer"}, {"pid": 91}],
  "windows": [
    {"number": 10, "pid": 501, "bounds": [0, 0, 100, 100], "title": "Doc", "color": "#ff000080"},
    {"pid": 90, "layer": 25, "bounds": [0, 0, 10, 10]},
    {"number": 12, "pid": 502, "bounds": [0, 0, 50, 50], "onScreen": false, "alpha": 0.5}
  ],
  "pasteboard": {"items": [{"public.utf8-plain-text": "hi", "org.nspasteboard.ConcealedType": ""}],
                 "changeCount": 4},
  "power": {"refuse": false},
  "faults": {"windowList": false}
})";

TEST(World, EachSectionIsReadIntoTheFrameworkCalls) {
  testing::load(kScene);

  std::uint32_t count = 0;
  ASSERT_EQ(cg::getActiveDisplayList(0, nullptr, &count), cg::kErrorSuccess);
  ASSERT_EQ(count, 2u);
  std::uint32_t ids[2] = {};
  ASSERT_EQ(cg::getActiveDisplayList(2, ids, &count), cg::kErrorSuccess);
  EXPECT_EQ(ids[0], 1u);
  EXPECT_EQ(ids[1], 7u);
  EXPECT_TRUE(cg::displayIsMain(1));  // the first display is main when none says so
  EXPECT_FALSE(cg::displayIsMain(7));
  EXPECT_EQ(cg::displayBounds(7), (Rect{1440, -100, 800, 600}));
  EXPECT_EQ(cg::displayBounds(99), Rect{});
  ASSERT_TRUE(cg::displayCopyDisplayMode(1).has_value());
  EXPECT_EQ(cg::displayModeGetPixelWidth(*cg::displayCopyDisplayMode(1)), 2880u);
  EXPECT_FALSE(cg::displayCopyDisplayMode(7).has_value());

  EXPECT_EQ(homeDirectory(), "/Users/ada");
  auto& files = FileManager::defaultManager();
  EXPECT_TRUE(files.fileExistsAtPath("/Applications/Maps.app"));
  EXPECT_TRUE(files.fileExistsAtPath("/Applications/Editor.app"));  // an app's bundle exists
  EXPECT_TRUE(files.fileExistsAtPath("/Users/ada/Applications"));
  EXPECT_TRUE(files.fileExistsAtPath("/Users/ada/notes.txt"));
  EXPECT_FALSE(files.fileExistsAtPath("/Applications/Map.app"));
  EXPECT_FALSE(files.fileExistsAtPath("/Users/ad"));
  EXPECT_EQ(files.displayNameAtPath("/Users/ada/Applications/Tool.app"), "Tool.app");
  EXPECT_EQ(files.displayNameAtPath("/Applications/Maps.app"), "Maps.app");

  auto& workspace = Workspace::shared();
  EXPECT_EQ(workspace.urlForApplicationWithBundleIdentifier("COM.maker.maps"),
            "/Applications/Maps.app");
  EXPECT_FALSE(workspace.urlForApplicationWithBundleIdentifier("com.maker.Nothing"));
  auto maps = Bundle::withPath("/Applications/Maps.app");
  ASSERT_TRUE(maps.has_value());
  EXPECT_EQ(maps->bundleIdentifier(), "com.maker.Maps");
  EXPECT_EQ(maps->infoDictionary()["LSApplicationCategoryType"], "public.app-category.navigation");
  auto tool = Bundle::withPath("/Users/ada/Applications/Tool.app");
  ASSERT_TRUE(tool.has_value());
  EXPECT_FALSE(tool->bundleIdentifier().has_value());
  EXPECT_FALSE(workspace.urlForApplicationWithBundleIdentifier("Tool"));

  auto running = workspace.runningApplications();
  ASSERT_EQ(running.size(), 3u);  // two apps of the scene and this process; not the terminated one
  EXPECT_EQ(running[0].processIdentifier(), 501);
  EXPECT_EQ(running[0].localizedName(), "Editor");
  EXPECT_EQ(running[0].bundleURL(), "/Applications/Editor.app");
  EXPECT_TRUE(running[0].isActive());
  EXPECT_EQ(running[1].activationPolicy(), ActivationPolicy::accessory);
  EXPECT_TRUE(running[1].isHidden());
  EXPECT_FALSE(running[1].localizedName().has_value());
  EXPECT_EQ(running[2].processIdentifier(), ::getpid());
  EXPECT_EQ(workspace.frontmostApplication()->processIdentifier(), 501);
  EXPECT_FALSE(RunningApplication::withProcessIdentifier(503).has_value());
  EXPECT_FALSE(RunningApplication::withProcessIdentifier(90).has_value());
  EXPECT_EQ(Bundle::withPath("/Applications/Editor.app")->infoDictionary()["LSApplicationCategoryType"],
            "public.app-category.productivity");

  auto all = cg::windowListCopyWindowInfo(cg::kWindowListOptionAll, cg::kNullWindowID);
  ASSERT_TRUE(all.has_value());
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[0]["kCGWindowNumber"], 13);  // the higher layer first; numbered after the highest
  EXPECT_EQ((*all)[0]["kCGWindowOwnerName"], "WindowServer");
  EXPECT_EQ((*all)[1]["kCGWindowNumber"], 10);
  EXPECT_EQ((*all)[1]["kCGWindowName"], "Doc");
  EXPECT_EQ((*all)[1]["kCGWindowBounds"], json::Value::parse(R"({"X":0,"Y":0,"Width":100,"Height":100})"));
  EXPECT_EQ((*all)[2]["kCGWindowAlpha"], 0.5);
  auto shown = cg::windowListCopyWindowInfo(cg::kWindowListOptionOnScreenOnly, cg::kNullWindowID);
  ASSERT_EQ(shown->size(), 2u);

  auto& board = Pasteboard::general();
  EXPECT_EQ(board.types(), (std::vector<std::string>{"org.nspasteboard.ConcealedType",
                                                     "public.utf8-plain-text"}));
  EXPECT_EQ(board.stringForType(kPasteboardTypeString), "hi");
  EXPECT_EQ(board.changeCount(), 4);

  std::uint32_t assertion = 0;
  EXPECT_EQ(iopm::assertionCreateWithName("NoDisplaySleepAssertion", iopm::kAssertionLevelOn,
                                          "busy", &assertion),
            iopm::kIOReturnSuccess);
  ASSERT_EQ(iopm::assertions().size(), 1u);
  EXPECT_EQ(iopm::assertionRelease(assertion), iopm::kIOReturnSuccess);
  EXPECT_TRUE(iopm::assertions().empty());
}

TEST(World, ABadValueIsRefusedWithItsPathAndNothingIsHalfLoaded) {
  struct Case {
    const char* scene;
    const char* error;
  };
  const Case cases[] = {
      {R"({"displays":{}})", "scene: displays must be an array"},
      {R"({"displays":[{"bounds":[0,0,1,1]}]})", "scene: displays[0].id is required"},
      {R"({"displays":[{"id":0,"bounds":[0,0,1,1]}]})", "scene: displays[0].id is out of range"},
      {R"({"displays":[{"id":4294967296,"bounds":[0,0,1,1]}]})",
       "scene: displays[0].id is out of range"},
      {R"({"displays":[{"id":1,"bounds":[0,0,1]}]})",
       "scene: displays[0].bounds must be [x, y, width, height] or an object with x, y, width, height"},
      {R"({"displays":[{"id":1,"bounds":{"x":0,"y":0,"width":5}}]})",
       "scene: displays[0].bounds.height is required"},
      {R"({"displays":[{"id":1,"bounds":[0,0,"a",1]}]})", "scene: displays[0].bounds[2] must be a number"},
      {R"({"displays":[{"id":1,"bounds":[0,0,0,1]}]})", "scene: displays[0].bounds must not be empty"},
      {R"({"displays":[{"id":1,"bounds":[0,0,1e300,100]}]})",
       "scene: displays[0].bounds: a side is longer than 1048576 points"},
      {R"({"displays":[{"id":1,"bounds":[0,0,9,1048577]}]})",
       "scene: displays[0].bounds: a side is longer than 1048576 points"},
      {R"({"displays":[{"id":1,"bounds":[0,0,9,9]},{"id":2,"bounds":[16777217,0,9,9]}]})",
       "scene: displays[1].bounds: the origin lies more than 16777216 points from 0, 0"},
      {R"({"displays":[{"id":1,"bounds":[0,0,9,9]},{"id":2,"bounds":[0,-1e300,9,9]}]})",
       "scene: displays[1].bounds: the origin lies more than 16777216 points from 0, 0"},
      {R"({"displays":[{"id":1,"bounds":[0,0,9,9]},{"id":1,"bounds":[9,0,9,9]}]})",
       "scene: displays[1].id repeats another display's"},
      {R"({"displays":[{"id":1,"bounds":[0,0,9,9],"main":true},{"id":2,"bounds":[9,0,9,9],"main":true}]})",
       "scene: displays[1].main: only one display may be main"},
      {R"({"displays":[{"id":1,"bounds":[5,0,9,9]}]})",
       "scene: displays[0].bounds: the main display's top-left corner must be at 0, 0"},
      {R"({"displays":[{"id":1,"bounds":[0,0,9,9],"mode":{"pixelWidth":18}}]})",
       "scene: displays[0].mode.pixelHeight is required"},
      {R"({"apps":[{"pid":"5"}]})", "scene: apps[0].pid must be an integer"},
      {R"({"apps":[{"pid":5},{"pid":5}]})", "scene: apps[1].pid repeats another process's"},
      {R"({"apps":[{"pid":0}]})", "scene: apps[0].pid is out of range"},
      {R"({"processes":[{"pid":-1}]})", "scene: processes[0].pid is out of range"},
      {R"({"apps":[{"pid":5}],"processes":[{"pid":5}]})",
       "scene: processes[0].pid repeats another process's"},
      {R"({"apps":[{"pid":5,"policy":"background"}]})",
       "scene: apps[0].policy must be \"regular\", \"accessory\" or \"prohibited\""},
      {R"({"apps":[{"pid":5,"active":true},{"pid":6,"active":true}]})",
       "scene: apps[1].active: only one app may be active"},
      {R"({"apps":[{"pid":5,"bundlePath":"Apps/A.app"}]})",
       "scene: apps[0].bundlePath must be an absolute path"},
      {R"({"bundles":[{"path":"/A.app"},{"path":"/A.app/"}]})",
       "scene: bundles[1].path repeats another bundle's"},
      {R"({"bundles":[{"path":"/A.app","info":[]}]})", "scene: bundles[0].info must be an object"},
      {R"({"home":"~"})", "scene: home must be an absolute path"},
      {R"({"files":["/a",3]})", "scene: files[1] must be a string"},
      {R"({"windows":[{"pid":5,"bounds":[0,0,1,1]}]})", "scene: windows[0].pid names no process"},
      {R"({"processes":[{"pid":5}],"windows":[{"pid":5}]})", "scene: windows[0].bounds is required"},
      {R"({"processes":[{"pid":5}],"windows":[{"pid":5,"bounds":[0,0,1,1],"alpha":2}]})",
       "scene: windows[0].alpha must be from 0 to 1"},
      {R"({"processes":[{"pid":5}],"windows":[{"pid":5,"bounds":[0,0,1,1],"color":"red"}]})",
       "scene: windows[0].color must be a colour \"#rrggbb\" or \"#rrggbbaa\""},
      {R"({"processes":[{"pid":5}],"windows":[{"pid":5,"bounds":[0,0,1,1],"color":"#fff","image":"a.png"}]})",
       "scene: windows[0] must have a color or an image, not both"},
      {R"({"processes":[{"pid":5}],"windows":[{"number":3,"pid":5,"bounds":[0,0,1,1]},{"number":3,"pid":5,"bounds":[0,0,1,1]}]})",
       "scene: windows[1].number repeats another window's"},
      {R"({"processes":[{"pid":5}],"windows":[{"pid":5,"bounds":[0,0,1,1],"image":"/nonexistent/a.png"}]})",
       "scene: windows[0].image: cannot read the PNG file /nonexistent/a.png"},
      {R"({"apps":[{"pid":5,"ax":{"windows":[{"role":7}]}}]})",
       "scene: apps[0].ax.windows[0].role must be a string"},
      {R"({"apps":[{"pid":5,"ax":{"windows":[{"title":{"error":"broken"}}]}}]})",
       "scene: apps[0].ax.windows[0].title.error must name an accessibility error: \"failure\", "
       "\"cannotComplete\", \"attributeUnsupported\", \"noValue\", \"illegalArgument\", "
       "\"invalidUIElement\", \"actionUnsupported\", \"notImplemented\", \"apiDisabled\" or \"success\""},
      {R"({"apps":[{"pid":5,"ax":{"windows":[{"id":"a"},{"id":"a"}]}}]})",
       "scene: apps[0].ax.windows[1].id repeats another's"},
      {R"({"apps":[{"pid":5,"ax":{"focusedWindow":"w"}}]})",
       "scene: apps[0].ax.focusedWindow names no element of this app"},
      {R"({"apps":[{"pid":5,"ax":{"windows":[{"children":[{"focused":true},{"focused":true}]}]}}]})",
       "scene: apps[0].ax.windows[0].children[1].focused: only one element of an app may have focus"},
      {R"({"apps":[{"pid":5,"ax":{"windows":[{"attributes":{"AXLinked":{"elements":["x"]}}}]}}]})",
       "scene: apps[0].ax.windows[0].attributes.AXLinked.elements[0] names no element of this app"},
      {R"({"apps":[{"pid":5,"ax":{"windows":[{"actions":{"AXPress":"done"}}]}}]})",
       nullptr},
      {R"({"systemWide":{"AXFocusedUIElement":"x"}})",
       "scene: systemWide.AXFocusedUIElement must be null or {\"error\": name}"},
      {R"({"pasteboard":{"text":"a","items":[]}})", "scene: pasteboard must have text or items, not both"},
      {R"({"pasteboard":{"items":[{"public.utf8-plain-text":1}]}})",
       "scene: pasteboard.items[0].public.utf8-plain-text must be a string"},
      {R"({"pasteboard":{"changeCount":-1}})", "scene: pasteboard.changeCount is out of range"},
      {R"({"power":{"refuse":"yes"}})", "scene: power.refuse must be true or false"},
      {R"({"faults":{"windowList":1}})", "scene: faults.windowList must be true, false or an error text"},
  };
  for (const Case& c : cases) {
    testing::load(kScene);
    auto loaded = loadSceneText(c.scene);
    ASSERT_FALSE(loaded.ok()) << c.scene;
    if (c.error != nullptr) {
      EXPECT_EQ(loaded.error(), c.error);
    }
    EXPECT_EQ(sceneError(), loaded.error());
    // Nothing of the good scene before, nor of the bad one, is left.
    std::uint32_t count = 9;
    EXPECT_EQ(cg::getActiveDisplayList(0, nullptr, &count), cg::kErrorSuccess);
    EXPECT_EQ(count, 0u) << c.scene;
    EXPECT_EQ(cg::windowListCopyWindowInfo(cg::kWindowListOptionAll, 0)->size(), 0u) << c.scene;
    EXPECT_EQ(Workspace::shared().runningApplications().size(), 1u) << c.scene;
    EXPECT_TRUE(Pasteboard::general().types().empty()) << c.scene;
  }
}

TEST(World, DisplaysAsLargeAndAsFarOutAsADisplayCanBeLoad) {
  testing::load(R"({"displays": [{"id": 1, "bounds": [0, 0, 1048576, 1048576], "scale": 16},
                                 {"id": 2, "bounds": [-16777216, 16777216, 1, 1]}]})");
  EXPECT_EQ(cg::displayBounds(1), (Rect{0, 0, 1048576, 1048576}));
  EXPECT_EQ(cg::displayModeGetPixelWidth(*cg::displayCopyDisplayMode(1)), 16777216u);
  EXPECT_EQ(cg::displayBounds(2), (Rect{-16777216, 16777216, 1, 1}));
}

TEST(World, HitTestingFindsTheTopmostWindowThatTakesTheMouse) {
  testing::load(R"({
    "apps": [{"pid": 5, "name": "Front"}, {"pid": 6, "name": "Back"}, {"pid": 7, "hidden": true}],
    "windows": [
      {"number": 1, "pid": 5, "layer": 3, "bounds": [0, 0, 50, 50], "ignoresMouse": true},
      {"number": 2, "pid": 5, "bounds": [0, 0, 40, 40]},
      {"number": 3, "pid": 6, "bounds": [0, 0, 100, 100]},
      {"number": 4, "pid": 6, "bounds": [0, 0, 200, 200], "onScreen": false},
      {"number": 5, "pid": 7, "bounds": [0, 0, 300, 300]},
      {"number": 6, "pid": 6, "layer": -1, "bounds": [0, 0, 400, 400]}
    ]})");
  struct Case {
    double x, y;
    std::uint32_t window;  // 0: none
  };
  const Case cases[] = {
      {10, 10, 2},    // under the window that ignores the mouse
      {39.9, 39.9, 2},
      {40, 10, 3},    // the right edge is outside
      {99, 99, 3},
      {150, 150, 6},  // off-screen and hidden apps' windows are passed over
      {-1, 10, 0},
      {400, 10, 0},
  };
  DesktopLock d;
  for (const Case& c : cases) {
    const Window* w = d->world.windowAt(c.x, c.y);
    EXPECT_EQ(w ? w->number : 0u, c.window) << c.x << "," << c.y;
  }
}

TEST(World, WindowListOptionsFilterAndOrderAsTheFrameworkDoes) {
  testing::load(R"({
    "processes": [{"pid": 5}],
    "windows": [
      {"number": 1, "pid": 5, "bounds": [0, 0, 5, 5]},
      {"number": 2, "pid": 5, "bounds": [0, 0, 5, 5], "onScreen": false},
      {"number": 3, "pid": 5, "bounds": [0, 0, 5, 5]},
      {"number": 4, "pid": 5, "layer": -2147483624, "bounds": [0, 0, 5, 5]}
    ]})");
  auto numbers = [](std::uint32_t options, std::uint32_t relative) {
    std::vector<int> out;
    auto list = cg::windowListCopyWindowInfo(options, relative);
    for (const json::Value& e : *list) out.push_back(e["kCGWindowNumber"].get<int>());
    return out;
  };
  EXPECT_EQ(numbers(cg::kWindowListOptionAll, 0), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(numbers(cg::kWindowListOptionOnScreenOnly, 0), (std::vector<int>{1, 3, 4}));
  EXPECT_EQ(numbers(cg::kWindowListOptionOnScreenOnly | cg::kWindowListExcludeDesktopElements, 0),
            (std::vector<int>{1, 3}));
  EXPECT_EQ(numbers(cg::kWindowListOptionOnScreenBelowWindow, 1), (std::vector<int>{3, 4}));
  EXPECT_EQ(numbers(cg::kWindowListOptionOnScreenAboveWindow | cg::kWindowListOptionIncludingWindow, 3),
            (std::vector<int>{1, 3}));
  EXPECT_EQ(numbers(cg::kWindowListOptionIncludingWindow, 2), (std::vector<int>{2}));

  testing::load(R"({"faults": {"windowList": true, "displayList": true}})");
  EXPECT_FALSE(cg::windowListCopyWindowInfo(cg::kWindowListOptionAll, 0).has_value());
  std::uint32_t count = 0;
  EXPECT_EQ(cg::getActiveDisplayList(0, nullptr, &count), cg::kErrorFailure);
}

TEST(World, WindowImagesAreReadRelativeToTheSceneFile) {
  testing::TempDir dir;
  Image image{2, 1, {255, 0, 0, 255, 0, 0, 255, 128}};
  ASSERT_TRUE(png::write(image, dir.file("content.png")).ok());
  std::ofstream(dir.file("scene.json"))
      << R"({"processes":[{"pid":5}],"windows":[{"pid":5,"bounds":[0,0,4,2],"image":"content.png"}]})";
  ASSERT_EQ(::setenv("VELK_SIM_SCENE", dir.file("scene.json").c_str(), 1), 0);
  auto loaded = loadSceneFromEnvironment();
  ::unsetenv("VELK_SIM_SCENE");
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  DesktopLock d;
  ASSERT_EQ(d->world.windows.size(), 1u);
  ASSERT_TRUE(d->world.windows[0].image);
  EXPECT_EQ(d->world.windows[0].image->rgba, image.rgba);
}

TEST(World, AppsHideActivateAndLaunchThroughTheWorkspace) {
  testing::load(R"({
    "apps": [{"pid": 5, "bundleId": "a.one", "active": true},
             {"pid": 6, "bundleId": "a.two", "refusesHide": true}],
    "bundles": [{"path": "/Applications/Three.app", "identifier": "a.three"}],
    "windows": [{"number": 1, "pid": 5, "bounds": [0, 0, 9, 9]},
                {"number": 2, "pid": 6, "bounds": [0, 0, 9, 9]}]})");
  auto one = *RunningApplication::withProcessIdentifier(5);
  auto two = *RunningApplication::withProcessIdentifier(6);
  EXPECT_FALSE(two.hide());
  EXPECT_TRUE(one.hide());
  EXPECT_TRUE(one.isHidden());
  // The app whose window is next in front takes over.
  ASSERT_TRUE(Workspace::shared().frontmostApplication().has_value());
  EXPECT_EQ(Workspace::shared().frontmostApplication()->processIdentifier(), 6);
  {
    DesktopLock d;
    EXPECT_EQ(d->world.windowAt(1, 1)->number, 2u);
  }
  EXPECT_TRUE(one.activateWithOptions(0));  // unhides and brings its window forward
  EXPECT_FALSE(one.isHidden());
  {
    DesktopLock d;
    EXPECT_EQ(d->world.windowAt(1, 1)->number, 1u);
  }

  auto& workspace = Workspace::shared();
  EXPECT_TRUE(workspace.openApplicationAtURL("/Applications/Three.app", {false, false}));
  auto three = RunningApplication::withBundleIdentifier("a.three");
  ASSERT_EQ(three.size(), 1u);
  EXPECT_EQ(three[0].localizedName(), "Three");
  EXPECT_FALSE(three[0].isActive());
  EXPECT_TRUE(workspace.openApplicationAtURL("/Applications/Three.app", {true, false}));
  EXPECT_EQ(RunningApplication::withBundleIdentifier("a.three").size(), 1u);
  EXPECT_TRUE(three[0].isActive());
  EXPECT_FALSE(workspace.openApplicationAtURL("/Applications/Four.app", {true, true}));
  auto launches = workspace.launches();
  ASSERT_EQ(launches.size(), 3u);
  EXPECT_FALSE(launches[0].addsToRecentItems);
  EXPECT_EQ(launches[0].pid, three[0].processIdentifier());
  EXPECT_EQ(launches[2].pid, 0);
}

// The notifications the workspace posts from the first call on, as an observer receives them.
std::vector<std::pair<std::string, std::int32_t>>& posted() {
  static auto* list = new std::vector<std::pair<std::string, std::int32_t>>;
  static std::once_flag once;
  std::call_once(once, [] {
    Workspace::shared().addObserver([](const std::string& name, std::int32_t pid) { list->emplace_back(name, pid); });
  });
  return *list;
}

TEST(World, HidingTheActiveAppActivatesTheNextRegularAppInWindowOrder) {
  // Front to back: the active app's window, an accessory's, then two regular apps'. A regular app
  // listed first has no window; the first listed of the two with windows is the backmost.
  testing::load(R"({
    "apps": [{"pid": 5, "bundleId": "a.windowless"},
             {"pid": 6, "bundleId": "a.back", "ax": {"windows": [
               {"role": "AXTextField", "value": "", "focused": true, "settable": ["AXValue"]}]}},
             {"pid": 7, "bundleId": "a.active", "active": true},
             {"pid": 8, "bundleId": "a.accessory", "policy": "accessory"},
             {"pid": 9, "bundleId": "a.next", "ax": {"windows": [
               {"role": "AXTextField", "value": "", "focused": true, "settable": ["AXValue"]}]}}],
    "windows": [{"number": 1, "pid": 7, "bounds": [0, 0, 9, 9]},
                {"number": 2, "pid": 8, "bounds": [0, 0, 9, 9]},
                {"number": 3, "pid": 9, "bounds": [0, 0, 9, 9]},
                {"number": 4, "pid": 6, "bounds": [0, 0, 9, 9]}]})");
  MainQueue::shared().drain();
  posted().clear();
  auto front = [] {
    auto app = Workspace::shared().frontmostApplication();
    return app ? app->processIdentifier() : 0;
  };
  auto typed = [](std::int32_t pid) {
    DesktopLock d;
    return std::get<std::string>(d->world.process(pid)->ax.nodes[0].attributes["AXValue"].data);
  };
  using Posted = std::vector<std::pair<std::string, std::int32_t>>;
  const std::string hid = "NSWorkspaceDidHideApplicationNotification";
  const std::string activated = "NSWorkspaceDidActivateApplicationNotification";
  struct Step {
    std::int32_t hide;
    bool unhide;         // shown again at once
    std::int32_t front;  // the active app afterwards; 0 for none
    Posted posted;
    bool keys = false;   // the person then types, into the front app
  } steps[] = {
      {7, false, 9, {{hid, 7}, {activated, 9}}, true},
      // An app in the background hides and comes back: nothing else changes.
      {6, true, 9, {{hid, 6}, {"NSWorkspaceDidUnhideApplicationNotification", 6}}},
      {9, false, 6, {{hid, 9}, {activated, 6}}},
      // No regular app has a window on screen any more: none is active.
      {6, false, 0, {{hid, 6}}},
  };
  for (const Step& step : steps) {
    posted().clear();
    EXPECT_TRUE(RunningApplication::withProcessIdentifier(step.hide)->hide());
    if (step.unhide) {
      EXPECT_TRUE(RunningApplication::withProcessIdentifier(step.hide)->unhide());
    }
    MainQueue::shared().drain();
    EXPECT_EQ(front(), step.front) << "hiding " << step.hide;
    EXPECT_EQ(posted(), step.posted) << "hiding " << step.hide;
    if (step.keys) {
      EXPECT_TRUE(person::act(json::Value{{"text", "ok"}}).ok());
      MainQueue::shared().drain();
      EXPECT_EQ(typed(9), "ok");
      EXPECT_EQ(typed(6), "");
    }
  }
}

TEST(World, ThePasteboardClearsCountsAndMayRefuse) {
  testing::load(R"({"pasteboard": {"items": [{"public.utf8-plain-text": "a", "public.html": "<b>"}]}})");
  auto& board = Pasteboard::general();
  EXPECT_EQ(board.clearContents(), 1);
  EXPECT_TRUE(board.types().empty());
  EXPECT_TRUE(board.setString("new", kPasteboardTypeString));
  EXPECT_EQ(board.types(), std::vector<std::string>{"public.utf8-plain-text"});
  EXPECT_EQ(board.stringForType(kPasteboardTypeString), "new");

  testing::load(R"({"pasteboard": {"text": "kept", "writable": false}, "power": {"refuse": true}})");
  EXPECT_FALSE(board.setString("new", kPasteboardTypeString));
  std::uint32_t id = 0;
  EXPECT_EQ(iopm::assertionCreateWithName("NoDisplaySleepAssertion", 255, "x", &id),
            iopm::kIOReturnError);
  EXPECT_TRUE(iopm::assertions().empty());
}

}  // namespace
}  // namespace platform::sim
