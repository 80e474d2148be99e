// What the helper's windows share: the floating panel's set-up, which events count as the
// person's own, the localized wording of a number of days, the order in which the three
// panels read their requests, and the shared windows' lifetime.
#include "platform/ui/Panels.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

#include "bridge/bridge.h"
#include "core/base/read.h"
#include "platform/sim/frameworks/libproc.h"
#include "platform/sim/testing/scene.h"
#include "platform/ui/Pairing.h"
#include "platform/ui/testing/windows.h"

namespace platform {
namespace {

namespace appkit = sim::appkit;
namespace cg = sim::cg;

TEST(FloatingPanel, EverySettingOfTheSetUp) {
  sim::testing::load(R"({"displays": [{"id": 1, "bounds": [0, 0, 1440, 900]}]})");
  auto panel = floatingPanel({{10, 20}, {420, 180}});
  ASSERT_NE(panel, nullptr);
  struct Case {
    const char* setting;
    json::Value got;
    json::Value expected;
  };
  const Case cases[] = {
      {"content rectangle (the full-size content covers the frame)", appkit::rectJson(panel->frame()),
       appkit::rectJson({{10, 20}, {420, 180}})},
      {"style mask: titled, non-activating, full-size content", panel->styleMask(), 32897},
      {"backing store: buffered", static_cast<int>(panel->backingType()), 2},
      {"not deferred", panel->isDeferred(), false},
      {"title hidden", panel->titleVisibility() == appkit::TitleVisibility::hidden, true},
      {"title bar transparent", panel->titlebarAppearsTransparent(), true},
      {"status level", panel->level(), 25},
      {"all spaces, stationary, full-screen auxiliary", panel->collectionBehavior(), 273},
      {"movable by its background", panel->isMovableByWindowBackground(), true},
      {"does not hide on deactivate", panel->hidesOnDeactivate(), false},
      {"not released when closed", panel->isReleasedWhenClosed(), false},
      {"cannot hide", panel->canHide(), false},
      {"not shown yet", panel->isVisible(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.setting;
}

TEST(IsHardwareEvent, OnlyThePersonsOwnEventBeingHandledNow) {
  EXPECT_FALSE(isHardwareEvent()) << "no current event";
  sim::libproc::resetProcessNames();
  sim::libproc::setProcessName(88, "WindowServer");
  sim::libproc::setProcessName(4242, "Automator");
  sim::libproc::setProcessName(4343, std::nullopt);
  struct Case {
    const char* name;
    std::optional<std::int64_t> state;  // none: the event has no Core Graphics event
    std::int64_t sourcePid;
    bool hardware;
  };
  const Case cases[] = {
      {"the person's mouse", cg::kEventSourceStateHIDSystemState, 0, true},
      {"the person's mouse, routed by the window server", cg::kEventSourceStateHIDSystemState, 88, true},
      {"the helper's private event source", cg::kEventSourceStatePrivate, ::getpid(), false},
      {"the combined session state", 0, 0, false},
      {"a program's source of the HID system state", cg::kEventSourceStateHIDSystemState, 4242, false},
      {"the helper itself with such a source", cg::kEventSourceStateHIDSystemState, ::getpid(), false},
      {"a poster whose name cannot be read", cg::kEventSourceStateHIDSystemState, 4343, false},
      {"no Core Graphics event", std::nullopt, 0, false},
  };
  for (const Case& c : cases) {
    appkit::Event event;
    event.type = appkit::EventType::leftMouseUp;
    if (c.state) {
      event.cgEvent.emplace();
      cg::eventSetIntegerValueField(*event.cgEvent, cg::kEventSourceStateID, *c.state);
      if (c.sourcePid != 0) cg::eventSetIntegerValueField(*event.cgEvent, cg::kEventSourceUnixProcessID, c.sourcePid);
    }
    {
      appkit::CurrentEventScope scope(event);
      EXPECT_EQ(isHardwareEvent(), c.hardware) << c.name;
    }
    EXPECT_FALSE(isHardwareEvent()) << c.name << ": after the handling";
  }
  sim::libproc::resetProcessNames();
}

TEST(Term, TheSystemsFullWordingOfTheDaysInTheLanguage) {
  sim::testing::load("{}");
  struct Case {
    std::int64_t days;
    const char* language;
    const char* expected;
  };
  const Case cases[] = {
      {1, "en", "1 day"},
      {30, "en", "30 days"},
      {1, "de", "1 Tag"},
      {30, "de", "30 Tage"},
      {2, "fr", "2\u00a0jours"},
      {30, "pt_BR", "30 dias"},
      {30, "pt-BR", "30 dias"},
      {7, "ja", "7 日"},
      {1234, "de", "1.234 Tage"},
  };
  for (const Case& c : cases) EXPECT_EQ(term(c.days, c.language), c.expected) << c.days << " " << c.language;
}

TEST(Term, WithoutAWordingTheNumberAloneAsTheLocaleWritesIt) {
  sim::testing::load(R"({"faults": {"dateComponentsFormatter": true}})");
  EXPECT_EQ(term(30, "de"), "30");
  EXPECT_EQ(term(1234, "de"), "1.234");
  EXPECT_EQ(term(1234, "en"), "1,234");
  sim::testing::load("{}");
  EXPECT_EQ(term(1234, "en"), "1,234 days");
}

// Whole requests of the three panels, every member present.
const json::Value kAccessRequest = json::Value::parse(R"({
  "token": "t", "title": "Computer use", "reason": "Invoices", "clipboard": true,
  "apps": [{"bundleId": "com.maker.Editor", "name": "Editor", "ceiling": "full", "warnings": []}],
  "standing": {"text": "Every day for {span}.", "days": 30, "language": "en"},
  "strings": {"heading": "h", "reasonLabel": "Reason:", "notAllowed": "Not allowed", "clipboard": "Clipboard",
              "residual": "r", "deny": "Deny", "allow": "Allow",
              "tiers": {"view": "See", "click": "Click", "full": "Full"}}})");
const json::Value kScreenRequest = json::Value::parse(
    R"({"token": "t", "heading": "h", "reason": "r", "body": "b", "deny": "Deny", "allow": "Allow"})");
const json::Value kPairStrings = json::Value::parse(
    R"({"heading": "h", "scan": "s", "compare": "Check {phone}", "pair": "Pair", "cancel": "Cancel"})");
const json::Value kScanRequest = {{"pairingId", "p"}, {"title", "Pair"}, {"qr", "velk-pair"}, {"strings", kPairStrings}};
const json::Value kCompareRequest = {
    {"pairingId", "p"}, {"title", "Pair"}, {"code", "123"}, {"label", "Phone"}, {"strings", kPairStrings}};

// Removes the member at a path of keys and array indexes joined by "/".
void erase(json::Value& value, const std::string& path) {
  json::Value* at = &value;
  std::size_t from = 0;
  for (std::size_t slash; (slash = path.find('/', from)) != std::string::npos; from = slash + 1) {
    const std::string key = path.substr(from, slash - from);
    at = at->is_array() ? &(*at)[std::stoul(key)] : &(*at)[key];
  }
  at->erase(path.substr(from));
}

class ReadOrder : public testing::WindowsTest {
 protected:
  Panel accessPanel;
  ScreenPanel screenPanel;
  PairPanel pairPanel;
};

// With two members missing, a show reports the one it reads first: every pair of members read
// one after the other, in each panel.
TEST_F(ReadOrder, OfTwoMissingMembersTheFirstReadIsReported) {
  using Show = std::function<Bridged<void>(const json::Value&)>;
  const Show access = [this](const json::Value& r) { return accessPanel.show(r); };
  const Show screen = [this](const json::Value& r) { return screenPanel.show(r); };
  const Show pair = [this](const json::Value& r) { return pairPanel.show(r); };
  struct Case {
    const Show& show;
    const json::Value& request;
    const char* first;   // the path of the member read first
    const char* second;  // and of the one read after it
    const char* missing;
  };
  const Case cases[] = {
      {access, kAccessRequest, "token", "title", "token"},
      {access, kAccessRequest, "token", "strings", "token"},
      {access, kAccessRequest, "strings", "apps", "strings"},
      {access, kAccessRequest, "strings/tiers", "apps", "tiers"},
      {access, kAccessRequest, "apps", "strings/heading", "apps"},
      {access, kAccessRequest, "strings/heading", "strings/reasonLabel", "heading"},
      {access, kAccessRequest, "strings/reasonLabel", "reason", "reasonLabel"},
      {access, kAccessRequest, "reason", "standing/text", "reason"},
      {access, kAccessRequest, "standing/text", "standing/days", "text"},
      {access, kAccessRequest, "standing/days", "standing/language", "days"},
      {access, kAccessRequest, "standing/language", "apps/0/bundleId", "language"},
      {access, kAccessRequest, "apps/0/bundleId", "apps/0/name", "bundleId"},
      {access, kAccessRequest, "apps/0/name", "apps/0/ceiling", "name"},
      {access, kAccessRequest, "apps/0/ceiling", "strings/notAllowed", "ceiling"},
      {access, kAccessRequest, "strings/notAllowed", "strings/clipboard", "notAllowed"},
      {access, kAccessRequest, "strings/clipboard", "strings/residual", "clipboard"},
      {access, kAccessRequest, "strings/residual", "strings/deny", "residual"},
      {access, kAccessRequest, "strings/deny", "strings/allow", "deny"},
      {access, kAccessRequest, "strings/allow", "title", "allow"},
      {screen, kScreenRequest, "token", "allow", "token"},
      {screen, kScreenRequest, "heading", "body", "heading"},
      {screen, kScreenRequest, "body", "deny", "body"},
      {screen, kScreenRequest, "deny", "allow", "deny"},
      {pair, kScanRequest, "pairingId", "strings", "pairingId"},
      {pair, kScanRequest, "strings", "title", "strings"},
      {pair, kScanRequest, "strings/heading", "strings/scan", "heading"},
      {pair, kScanRequest, "strings/scan", "qr", "scan"},
      {pair, kScanRequest, "qr", "strings/cancel", "qr"},
      {pair, kScanRequest, "strings/cancel", "title", "cancel"},
      {pair, kCompareRequest, "strings/heading", "strings/compare", "heading"},
      {pair, kCompareRequest, "strings/compare", "strings/cancel", "compare"},
      {pair, kCompareRequest, "strings/cancel", "strings/pair", "cancel"},
      {pair, kCompareRequest, "strings/pair", "title", "pair"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.show(c.request).ok()) << "the whole request shows";
    json::Value request = c.request;
    erase(request, c.first);
    erase(request, c.second);
    auto shown = c.show(request);
    ASSERT_FALSE(shown.ok()) << c.first << " and " << c.second;
    EXPECT_EQ(shown.error().text(), std::string("missing ") + c.missing) << c.first << " and " << c.second;
  }
}

// Shows each shared window through the bridge in a fresh process and ends it normally. The check
// is registered before any window or the desktop exists, so it runs after every destructor the
// windows and the desktop got: a window destroyed there has read the desktop's freed state.
[[noreturn]] void exitShowingEverySharedWindow() {
  struct Shown {
    const char* name;
    std::weak_ptr<appkit::Panel> panel;
  };
  static auto* const shown = new std::vector<Shown>;  // never destroyed: read by the check
  std::atexit([] {
    for (const Shown& s : *shown)
      if (s.panel.expired()) {
        std::fprintf(stderr, "the %s was destroyed at exit\n", s.name);
        ::_exit(1);
      }
  });
  ::unsetenv("VELK_SIM_SCENE");
  // The indicator first: it exists before the desktop, as when a session's first request shows it.
  const char* requests[] = {
      R"({"op":"indicator","on":true,"stop":"Stop","text":"x"})",
      R"({"op":"panel","token":"t","title":"T","reason":"r","apps":[],"strings":{"heading":"h",
          "reasonLabel":"l","notAllowed":"n","clipboard":"c","residual":"r","deny":"Deny","allow":"Allow",
          "tiers":{"view":"v","click":"c","full":"f"}}})",
      R"({"op":"screen-panel","token":"t","heading":"h","body":"b","deny":"Deny","allow":"Allow"})",
      R"({"op":"pair-panel","pairingId":"p","title":"T","qr":"velk-pair:v1","strings":{"heading":"h",
          "scan":"s","compare":"c","pair":"Pair","cancel":"Cancel"}})",
  };
  for (const char* request : requests) {
    char* reply = velk_cu_call(request);
    auto value = json::parse(reply);
    velk_cu_free(reply);
    if (!value.ok() || json::bool_member(*value, "ok") != true) {
      std::fprintf(stderr, "not shown: %s\n", request);
      ::_exit(2);
    }
  }
  shown->push_back({"indicator", Indicator::shared().panel()});
  shown->push_back({"access panel", Panel::shared().panel()});
  shown->push_back({"screen panel", ScreenPanel::shared().panel()});
  shown->push_back({"pairing panel", PairPanel::shared().panel()});
  std::exit(0);
}

TEST(SharedWindows, OutliveTheDesktopTheyStandOnWhenTheProcessEnds) {
  // A fresh process of this test alone: no window or desktop exists before the check is set.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(exitShowingEverySharedWindow(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace platform
