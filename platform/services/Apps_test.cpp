#include "platform/services/Apps.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/services/testing/calls.h"
#include "platform/sim/frameworks/appkit.h"
#include "platform/sim/frameworks/iokit.h"
#include "platform/sim/frameworks/main_queue.h"
#include "platform/sim/testing/scene.h"

namespace platform {
namespace {

using testing::op;

constexpr const char* kApps = R"({
  "permissions": {"accessibility": "granted"},
  "home": "/Users/ada",
  "apps": [
    {"pid": 10, "name": "Mail", "bundleId": "com.example.Post", "active": true,
     "bundlePath": "/Applications/Mail.app",
     "info": {"LSApplicationCategoryType": "public.app-category.productivity"}},
    {"pid": 11, "name": "Other", "bundleId": "mail"},
    {"pid": 12, "name": "Ärger", "bundleId": "de.example.aerger"},
    {"pid": 13},
    {"pid": 14, "bundleId": "com.example.NoName"},
    {"pid": 15, "name": "", "bundleId": "com.example.blank"},
    {"pid": 16, "name": "Odd", "bundleId": "com.example.odd", "bundlePath": "/Applications/Odd.app",
     "info": {"LSApplicationCategoryType": 7}}
  ],
  "processes": [{"pid": 90, "name": "Dock"}, {"pid": 0, "name": "kernel_task"}],
  "windows": [
    {"number": 1, "pid": 10, "bounds": [0, 0, 100, 100]},
    {"number": 2, "pid": 90, "bounds": [200, 0, 100, 100]},
    {"number": 3, "pid": 0, "bounds": [400, 0, 100, 100]}
  ],
  "bundles": [
    {"path": "/Applications/Pages.app", "identifier": "com.example.pages",
     "info": {"LSApplicationCategoryType": "public.app-category.productivity"}},
    {"path": "/Applications/My.app Tools.app", "identifier": "com.example.tools", "registered": false},
    {"path": "/System/Applications/Utilities/Terminal.app", "identifier": "com.example.terminal.system"},
    {"path": "/Applications/Utilities/Terminal.app", "identifier": "com.example.terminal.local"},
    {"path": "/Users/ada/Applications/Local.app", "identifier": "com.example.local", "displayName": "Local Thing.app"},
    {"path": "/Elsewhere/Registered.app", "identifier": "com.example.registered"},
    {"path": "/Applications/NoId.app"},
    {"path": "/Users/ada/Secret.app", "identifier": "com.example.secret", "registered": false},
    {"path": "/Applications/..app", "identifier": "com.example.dot", "registered": false},
    {"path": "/Applications/...app", "identifier": "com.example.dotdot", "registered": false}
  ]
})";

TEST(Apps, FactsOfARunningApp) {
  sim::testing::load(kApps);
  struct Case {
    int pid;
    const char* reply;
  };
  const Case cases[] = {
      {10, R"({"app":{"bundleId":"com.example.Post","category":"public.app-category.productivity","name":"Mail","pid":10},"ok":true})"},
      {13, R"({"app":{"name":"an app","pid":13},"ok":true})"},
      {14, R"({"app":{"bundleId":"com.example.NoName","name":"com.example.NoName","pid":14},"ok":true})"},
      {15, R"({"app":{"bundleId":"com.example.blank","name":"","pid":15},"ok":true})"},
      {16, R"({"app":{"bundleId":"com.example.odd","category":7,"name":"Odd","pid":16},"ok":true})"},
      {90, R"({"app":null,"ok":true})"},  // a process that is not an app
      {77, R"({"app":null,"ok":true})"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(op({{"op", "app-of-pid"}, {"pid", c.pid}}), c.reply) << c.pid;
  EXPECT_EQ(op({{"op", "frontmost"}}),
            R"({"app":{"bundleId":"com.example.Post","category":"public.app-category.productivity","name":"Mail","pid":10},"ok":true})");
  sim::testing::load(R"({"apps": [{"pid": 10, "name": "Mail"}]})");
  EXPECT_EQ(op({{"op", "frontmost"}}), R"({"app":null,"ok":true})");
}

TEST(Apps, OwnerOfAPoint) {
  sim::testing::load(kApps);
  struct Case {
    double x, y;
    const char* reply;
  };
  const Case cases[] = {
      {50, 50, R"({"app":{"bundleId":"com.example.Post","category":"public.app-category.productivity","name":"Mail","pid":10},"ok":true})"},
      {250, 50, R"({"app":{"name":"a system process","pid":90},"ok":true})"},
      {150, 50, R"({"app":null,"ok":true})"},
      {450, 50, R"({"app":null,"ok":true})"},  // an element of pid 0 has no owner
  };
  for (const Case& c : cases)
    EXPECT_EQ(op({{"op", "owner-at"}, {"x", c.x}, {"y", c.y}}), c.reply) << c.x;
}

TEST(Apps, ResolveFindsRunningThenInstalledApps) {
  sim::testing::load(kApps);
  struct Case {
    const char* name;
    const char* reply;
  };
  const Case cases[] = {
      // One pass: Mail's name comes before the app whose identifier is "mail".
      {"MAIL", R"({"app":{"bundleId":"com.example.Post","category":"public.app-category.productivity","name":"Mail","pid":10},"ok":true})"},
      {"COM.EXAMPLE.post", R"({"app":{"bundleId":"com.example.Post","category":"public.app-category.productivity","name":"Mail","pid":10},"ok":true})"},
      {"other", R"({"app":{"bundleId":"mail","name":"Other","pid":11},"ok":true})"},
      {"äRGER", R"({"app":{"bundleId":"de.example.aerger","name":"Ärger","pid":12},"ok":true})"},
      // Installed but not running: no pid.
      {"Pages", R"({"app":{"bundleId":"com.example.pages","category":"public.app-category.productivity","name":"Pages"},"ok":true})"},
      {"My.app Tools", R"({"app":{"bundleId":"com.example.tools","name":"My Tools"},"ok":true})"},
      {"Terminal", R"({"app":{"bundleId":"com.example.terminal.system","name":"Terminal"},"ok":true})"},
      {"Local", R"({"app":{"bundleId":"com.example.local","name":"Local Thing"},"ok":true})"},
      {"COM.example.Registered", R"({"app":{"bundleId":"com.example.registered","name":"Registered"},"ok":true})"},
      {"NoId", R"({"app":null,"ok":true})"},  // a bundle without an identifier
      {"pages ", R"({"app":null,"ok":true})"},
      {"Nothing", R"({"app":null,"ok":true})"},
      {"", R"({"app":{"bundleId":"com.example.blank","name":"","pid":15},"ok":true})"},  // an empty name
      // A name is one file name: nothing outside the application folders, no nested folder.
      {"../Users/ada/Secret", R"({"app":null,"ok":true})"},
      {"../../Users/ada/Secret", R"({"app":null,"ok":true})"},
      {"Utilities/Terminal", R"({"app":null,"ok":true})"},
      {".", R"({"app":null,"ok":true})"},
      {"..", R"({"app":null,"ok":true})"},
  };
  for (const Case& c : cases) EXPECT_EQ(op({{"op", "resolve-app"}, {"name", c.name}}), c.reply) << c.name;
}

TEST(Apps, InstalledLooksInTheApplicationFoldersInOrder) {
  sim::testing::load(kApps);
  EXPECT_EQ(Apps::installed("Terminal"), "/System/Applications/Utilities/Terminal.app");
  EXPECT_EQ(Apps::installed("Local"), "/Users/ada/Applications/Local.app");
  EXPECT_EQ(Apps::installed("Pages"), "/Applications/Pages.app");
  EXPECT_EQ(Apps::installed("Secret"), std::nullopt);
  EXPECT_EQ(Apps::installed("../Secret"), std::nullopt);
  EXPECT_EQ(Apps::installed("."), std::nullopt);
  EXPECT_EQ(Apps::installed(".."), std::nullopt);
}

TEST(Apps, HideOthersSparesKeptHelperAccessoryAndHiddenApps) {
  // The helper itself is listed as an ordinary regular app.
  const std::string self = std::to_string(::getpid());
  sim::testing::load(R"({
    "apps": [
      {"pid": )" + self + R"(, "name": "Helper", "bundleId": "com.velk.helper"},
      {"pid": 30, "name": "Mail", "bundleId": "com.apple.mail"},
      {"pid": 31, "name": "Notes", "bundleId": "com.apple.notes"},
      {"pid": 32, "name": "Agent", "bundleId": "com.x.agent", "policy": "accessory"},
      {"pid": 33, "name": "Daemon", "bundleId": "com.x.daemon", "policy": "prohibited"},
      {"pid": 34, "name": "Shy", "bundleId": "com.x.shy", "hidden": true},
      {"pid": 35, "name": "Bare"},
      {"pid": 36, "name": "Stubborn", "bundleId": "com.x.stubborn", "refusesHide": true},
      {"pid": 37, "name": "Umlaut", "bundleId": "de.x.ÄPFEL"},
      {"pid": 38, "name": "Web", "bundleId": "Com.X.Web"}
    ]})");
  EXPECT_EQ(op({{"op", "hide-others"}, {"keep", {"COM.APPLE.NOTES", "de.x.äpfel"}}}),
            R"({"hidden":[{"bundleId":"com.apple.mail","pid":30},{"bundleId":"","pid":35},)"
            R"({"bundleId":"Com.X.Web","pid":38}],"ok":true})");
  for (int pid : {31, 32, 33, 36, 37})
    EXPECT_FALSE(sim::RunningApplication::withProcessIdentifier(pid)->isHidden()) << pid;
  EXPECT_FALSE(sim::RunningApplication::withProcessIdentifier(::getpid())->isHidden());

  EXPECT_EQ(op({{"op", "unhide"}, {"pids", {30, 35, 999}}}), R"({"ok":true})");
  for (int pid : {30, 35}) EXPECT_FALSE(sim::RunningApplication::withProcessIdentifier(pid)->isHidden());
  EXPECT_TRUE(sim::RunningApplication::withProcessIdentifier(38)->isHidden());
  EXPECT_TRUE(sim::RunningApplication::withProcessIdentifier(34)->isHidden());
}

TEST(Apps, OpenActivatesOnlyTheFrontAppAndLaunchesTheRest) {
  const char* scene = R"({
    "apps": [
      {"pid": 20, "name": "A", "bundleId": "com.x.a", "bundlePath": "/Applications/A.app"},
      {"pid": 21, "name": "B", "bundleId": "com.x.b", "bundlePath": "/Applications/B.app"},
      {"pid": 22, "name": "Z", "bundleId": "com.x.z", "active": true}
    ],
    "bundles": [
      {"path": "/Applications/C.app", "identifier": "com.x.c"},
      {"path": "/Applications/D.app", "identifier": "com.x.d"}
    ]})";
  struct Case {
    const char* request;
    std::vector<int> active;  // apps active afterwards, among 20, 21, 22
    std::vector<std::pair<std::string, bool>> launches;  // path, activates
  };
  const Case cases[] = {
      {R"({"op":"open-apps","ids":["com.x.a","com.x.b"],"front":"com.x.b"})", {21}, {}},
      {R"({"op":"open-apps","ids":["com.x.a","com.x.b"]})", {22}, {}},
      {R"({"op":"open-apps","ids":["com.x.a","com.x.b"],"front":"COM.X.B"})", {22}, {}},
      {R"({"op":"open-apps","ids":["com.x.c","com.x.d"],"front":"com.x.d"})", {},
       {{"/Applications/C.app", false}, {"/Applications/D.app", true}}},
      {R"({"op":"open-apps","ids":["com.x.nowhere","com.x.c"],"front":"com.x.nowhere"})", {22},
       {{"/Applications/C.app", false}}},
  };
  for (const Case& c : cases) {
    sim::testing::load(scene);
    EXPECT_EQ(call(c.request), R"({"ok":true})") << c.request;
    std::vector<int> active;
    for (int pid : {20, 21, 22})
      if (sim::RunningApplication::withProcessIdentifier(pid)->isActive()) active.push_back(pid);
    EXPECT_EQ(active, c.active) << c.request;
    std::vector<std::pair<std::string, bool>> launches;
    for (const sim::Launch& l : sim::Workspace::shared().launches()) {
      launches.emplace_back(l.path, l.activates);
      EXPECT_FALSE(l.addsToRecentItems) << l.path;
    }
    EXPECT_EQ(launches, c.launches) << c.request;
  }
  // A launched app is running and answers by its identifier.
  sim::testing::load(scene);
  call(R"({"op":"open-apps","ids":["com.x.d"],"front":"com.x.d"})");
  auto d = sim::RunningApplication::withBundleIdentifier("com.x.d");
  ASSERT_EQ(d.size(), 1u);
  EXPECT_TRUE(d.front().isActive());
}

TEST(Apps, DisplayAwakeHoldsAtMostOneAssertion) {
  sim::testing::load("{}");
  Apps& apps = Apps::shared();
  ASSERT_TRUE(apps.displayAwake(false).ok());  // forget what an earlier test left
  EXPECT_EQ(call(R"({"op":"display-awake","on":true})"), R"({"ok":true})");
  EXPECT_EQ(call(R"({"op":"display-awake","on":true})"), R"({"ok":true})");
  auto held = sim::iopm::assertions();
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].type, "NoDisplaySleepAssertion");
  EXPECT_EQ(held[0].level, 255u);
  EXPECT_EQ(held[0].name, "A session is using apps on this Mac");
  EXPECT_EQ(call(R"({"op":"display-awake","on":false})"), R"({"ok":true})");
  EXPECT_TRUE(sim::iopm::assertions().empty());
  EXPECT_EQ(call(R"({"op":"display-awake","on":false})"), R"({"ok":true})");

  // A refused assertion is not held, and the next request tries again.
  sim::testing::load(R"({"power": {"refuse": true}})");
  EXPECT_EQ(call(R"({"op":"display-awake","on":true})"), R"({"ok":true})");
  EXPECT_TRUE(sim::iopm::assertions().empty());
  sim::testing::load("{}");
  EXPECT_EQ(call(R"({"op":"display-awake","on":true})"), R"({"ok":true})");
  EXPECT_EQ(sim::iopm::assertions().size(), 1u);
  EXPECT_TRUE(apps.displayAwake(false).ok());
}

TEST(Apps, ClipboardReadCutsBytesAndHidesSecrets) {
  struct Case {
    const char* pasteboard;
    int max;
    const char* reply;
  };
  const Case cases[] = {
      {R"({"text": "€€"})", 4, R"({"ok":true,"state":"text","text":"€\uFFFD"})"},
      {R"({"text": "€€"})", 6, R"({"ok":true,"state":"text","text":"€€"})"},
      {R"({"text": "€€"})", 3, R"({"ok":true,"state":"text","text":"€"})"},
      {R"({"text": "€€"})", 1, R"({"ok":true,"state":"text","text":"\uFFFD"})"},
      {R"({"text": "hello"})", 100000, R"({"ok":true,"state":"text","text":"hello"})"},
      {R"({"text": ""})", 10, R"({"ok":true,"state":"empty"})"},
      {R"({})", 10, R"({"ok":true,"state":"empty"})"},
      {R"({"items": [{"public.html": "<b>x</b>"}]})", 10, R"({"ok":true,"state":"empty"})"},
      {R"({"items": [{"public.utf8-plain-text": "pw", "org.nspasteboard.ConcealedType": ""}]})", 10,
       R"({"ok":true,"state":"secret"})"},
      {R"({"items": [{"public.utf8-plain-text": "pw"}, {"org.nspasteboard.TransientType": ""}]})", 10,
       R"({"ok":true,"state":"secret"})"},
      {R"({"items": [{"org.nspasteboard.AutoGeneratedType": "x"}]})", 10, R"({"ok":true,"state":"secret"})"},
      {R"({"items": [{"public.utf8-plain-text": "pw", "org.nspasteboard.concealedtype": ""}]})", 10,
       R"({"ok":true,"state":"text","text":"pw"})"},
  };
  for (const Case& c : cases) {
    sim::testing::load(std::string(R"({"pasteboard":)") + c.pasteboard + "}");
    auto reply = json::parse(op({{"op", "clipboard-read"}, {"max", c.max}}));
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(*reply, json::Value::parse(c.reply)) << c.pasteboard << " " << c.max;
  }
}

TEST(Apps, ClipboardWriteReplacesEveryType) {
  sim::testing::load(R"({"pasteboard": {"items": [
    {"public.html": "<b>old</b>", "public.utf8-plain-text": "old"},
    {"org.nspasteboard.ConcealedType": "", "public.png": "png"}]}})");
  EXPECT_EQ(op({{"op", "clipboard-write"}, {"text", "new ✓"}}), R"({"ok":true})");
  auto items = sim::Pasteboard::general().items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].types, (std::vector<std::pair<std::string, std::string>>{
                                {std::string(sim::kPasteboardTypeString), "new ✓"}}));
  EXPECT_EQ(op({{"op", "clipboard-read"}, {"max", 100}}), R"({"ok":true,"state":"text","text":"new ✓"})");

  sim::testing::load(R"({"pasteboard": {"text": "kept?", "writable": false}})");
  EXPECT_EQ(op({{"op", "clipboard-write"}, {"text", "x"}}), R"({"error":"couldn't copy","ok":false})");
  EXPECT_TRUE(sim::Pasteboard::general().types().empty());
}

std::vector<std::string>& events() {
  static std::vector<std::string> list;
  return list;
}

TEST(Apps, WorkspaceChangesBecomeOneEventEach) {
  sim::testing::load(R"({
    "apps": [
      {"pid": 50, "name": "A", "bundleId": "com.x.a", "active": true},
      {"pid": 51, "name": "B", "bundleId": "com.x.b"},
      {"pid": 52, "name": "C", "bundleId": "com.x.c", "hidden": true}
    ],
    "bundles": [{"path": "/Applications/D.app", "identifier": "com.x.d"}]})");
  sim::MainQueue::shared().drain();
  events().clear();
  velkComputerSetCallback([](const char* event) { events().push_back(event); });
  Apps::shared().observe();
  Apps::shared().observe();  // started once, whoever asks again

  auto count = [] {
    sim::MainQueue::shared().drain();
    std::size_t n = events().size();
    for (const std::string& e : events()) EXPECT_EQ(e, R"({"event":"apps-changed"})");
    events().clear();
    return n;
  };
  auto app = [](int pid) { return *sim::RunningApplication::withProcessIdentifier(pid); };

  EXPECT_TRUE(app(51).hide());
  EXPECT_EQ(count(), 0u) << "hiding posts nothing";
  EXPECT_TRUE(app(51).unhide());
  EXPECT_EQ(count(), 1u) << "unhide";
  EXPECT_TRUE(app(51).activateWithOptions(0));
  EXPECT_EQ(count(), 1u) << "activation";
  EXPECT_TRUE(app(52).activateWithOptions(0));
  EXPECT_EQ(count(), 2u) << "activating a hidden app unhides it too";
  EXPECT_TRUE(app(50).terminate());
  EXPECT_EQ(count(), 1u) << "termination";
  call(R"({"op":"open-apps","ids":["com.x.d"]})");
  EXPECT_EQ(count(), 1u) << "launch";
  call(R"({"op":"hide-others","keep":[]})");
  EXPECT_EQ(count(), 0u) << "hide others";
  velkComputerSetCallback(nullptr);
}

}  // namespace
}  // namespace platform
