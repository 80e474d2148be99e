#include "platform/services/Permissions.h"

#include <gtest/gtest.h>

#include "platform/sim/frameworks/appkit.h"
#include "platform/sim/frameworks/privacy.h"
#include "platform/sim/testing/scene.h"

namespace platform {
namespace {

TEST(Permissions, StateIsAskedOfTheSystem) {
  struct Case {
    const char* permissions;
    const char* reply;
  };
  const Case cases[] = {
      {"{}", R"({"ok":true,"permissions":{"accessibility":false,"inputMonitoring":false,"screenRecording":false}})"},
      {R"({"accessibility":"granted","screenRecording":true,"inputMonitoring":"granted"})",
       R"({"ok":true,"permissions":{"accessibility":true,"inputMonitoring":true,"screenRecording":true}})"},
      {R"({"accessibility":"grant-on-prompt","screenRecording":"denied","inputMonitoring":"denied"})",
       R"({"ok":true,"permissions":{"accessibility":false,"inputMonitoring":false,"screenRecording":false}})"},
      {R"({"accessibility":false,"screenRecording":"granted","inputMonitoring":"unknown"})",
       R"({"ok":true,"permissions":{"accessibility":false,"inputMonitoring":false,"screenRecording":true}})"},
  };
  for (const Case& c : cases) {
    sim::testing::load(std::string(R"({"permissions":)") + c.permissions + "}");
    EXPECT_EQ(call(R"({"op":"permissions"})"), c.reply) << c.permissions;
    EXPECT_TRUE(sim::shownPrompts().empty());
  }
}

TEST(Permissions, RequestsPromptOnlyForWhatIsMissing) {
  sim::testing::load(
      R"({"permissions":{"accessibility":"granted","screenRecording":"grant-on-prompt","inputMonitoring":"denied"}})");
  struct Case {
    const char* which;
    const char* reply;
  };
  const Case cases[] = {
      {"accessibility", R"({"ok":true})"},     // granted already: no prompt
      {"screenRecording", R"({"ok":true})"},   // prompted, and the person grants it
      {"screenRecording", R"({"ok":true})"},   // granted now: no second prompt
      {"inputMonitoring", R"({"error":"unknown permission inputMonitoring","ok":false})"},
      {"Accessibility", R"({"error":"unknown permission Accessibility","ok":false})"},
      {"", R"({"error":"unknown permission ","ok":false})"},
  };
  for (const Case& c : cases) {
    json::Value request{{"op", "request-permission"}, {"which", c.which}};
    EXPECT_EQ(call(json::write(request)), c.reply) << c.which;
  }
  EXPECT_EQ(sim::shownPrompts(), (std::vector<std::string>{"screenRecording"}));
  EXPECT_TRUE(Permissions::state().screenRecording);

  sim::testing::load(R"({"permissions":{"accessibility":"denied"}})");
  EXPECT_EQ(call(R"({"op":"request-permission","which":"accessibility"})"), R"({"ok":true})");
  EXPECT_EQ(sim::shownPrompts(), (std::vector<std::string>{"accessibility"}));
  EXPECT_FALSE(Permissions::state().accessibility);  // the person declined
  EXPECT_EQ(call(R"({"op":"request-permission"})"), R"({"error":"missing which","ok":false})");
}

TEST(Permissions, SettingsLinksOpenTheRightPane) {
  sim::testing::load("{}");
  const std::string prefix = "x-apple.systempreferences:com.apple.preference.security?";
  struct Case {
    const char* which;
    const char* pane;
  };
  const Case cases[] = {
      {"accessibility", "Privacy_Accessibility"},   {"screenRecording", "Privacy_ScreenCapture"},
      {"inputMonitoring", "Privacy_ScreenCapture"}, {"Accessibility", "Privacy_ScreenCapture"},
      {"", "Privacy_ScreenCapture"},
  };
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    json::Value request{{"op", "open-settings"}, {"which", c.which}};
    EXPECT_EQ(call(json::write(request)), R"({"ok":true})") << c.which;
    expected.push_back(prefix + c.pane);
  }
  EXPECT_EQ(sim::Workspace::shared().openedURLs(), expected);
  EXPECT_EQ(call(R"({"op":"open-settings","which":1})"), R"({"error":"missing which","ok":false})");
  EXPECT_EQ(sim::Workspace::shared().openedURLs().size(), expected.size());
}

}  // namespace
}  // namespace platform
