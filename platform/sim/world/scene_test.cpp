#include "platform/sim/world/scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/sim/frameworks/foundation.h"
#include "platform/sim/frameworks/privacy.h"
#include "platform/sim/testing/scene.h"
#include "platform/sim/world/desktop.h"

namespace platform::sim {
namespace {

// The folder of this test program, as the desktop resolves "@executable_path/".
std::filesystem::path ownFolder() {
  return std::filesystem::weakly_canonical(std::filesystem::read_symlink("/proc/self/exe")).parent_path();
}

TEST(Scene, TheDefaultDescribesABundleWithPermissionsAndSignsTheShellStandInBesideIt) {
  ASSERT_TRUE(loadSceneText(defaultScene()).ok()) << sceneError().value_or("");
  EXPECT_EQ(Bundle::mainBundle().bundleIdentifier(), "com.velk.assistant.computer");
  EXPECT_TRUE(ax::isProcessTrusted());
  EXPECT_TRUE(cg::preflightScreenCaptureAccess());
  DesktopLock d;
  ASSERT_EQ(d->signatures.size(), 1u);
  const Signature& shell = d->signatures[0];
  EXPECT_EQ(shell.path, std::filesystem::weakly_canonical(ownFolder() / "../../tools/velk-shell/velk-shell"));
  EXPECT_EQ(shell.identifier, "com.velk.assistant");
  EXPECT_EQ(shell.team, "VELKTEAM01");
  EXPECT_TRUE(shell.notarized && shell.hardenedRuntime && shell.appleAnchor && !shell.revoked);
}

TEST(Scene, TheDefaultDesktopHasOneDisplayAndFiveAppsWithTheEditorInFront) {
  ASSERT_TRUE(loadSceneText(defaultScene()).ok());
  DesktopLock d;
  const World& w = d->world;
  ASSERT_EQ(w.displays.size(), 1u);
  EXPECT_EQ(w.displays[0].bounds, (Rect{0, 0, 1470, 956}));
  ASSERT_TRUE(w.displays[0].mode);
  EXPECT_EQ(w.displays[0].mode->pixelWidth, 2940u);
  std::vector<std::string> ids;
  for (const Process& p : w.processes)
    if (p.app && p.app->bundleIdentifier) ids.push_back(*p.app->bundleIdentifier);
  EXPECT_EQ(ids, (std::vector<std::string>{"com.apple.finder", "com.apple.TextEdit", "com.apple.Safari",
                                           "com.apple.Terminal", "com.apple.Passwords"}));
  const Window* front = w.windowAt(660, 400);
  ASSERT_NE(front, nullptr);
  const Process* editor = w.process(front->pid);
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(editor->app->active);
  EXPECT_EQ(editor->app->bundleIdentifier, "com.apple.TextEdit");
  auto text = std::find_if(editor->ax.nodes.begin(), editor->ax.nodes.end(),
                           [](const AxNode& n) { return n.id == "editor-text"; });
  ASSERT_NE(text, editor->ax.nodes.end());
  EXPECT_TRUE(std::find(text->settable.begin(), text->settable.end(), "AXValue") != text->settable.end());
}

TEST(Scene, ASignaturePathIsTakenFromTheExecutablesFolderOnlyAfterTheMarker) {
  struct Case {
    const char* path;
    std::filesystem::path expected;
  };
  const Case cases[] = {
      {"@executable_path/tool", ownFolder() / "tool"},
      {"@executable_path/../x/tool", std::filesystem::weakly_canonical(ownFolder() / "../x/tool")},
      {"/opt/@executable_path/tool", "/opt/@executable_path/tool"},
      {"@executable_pathtool", std::filesystem::weakly_canonical("@executable_pathtool")},
  };
  for (const Case& c : cases) {
    json::Value scene = {{"signatures", {{{"path", c.path}, {"identifier", "a"}}}}};
    ASSERT_TRUE(loadScene(scene).ok()) << c.path;
    DesktopLock d;
    ASSERT_EQ(d->signatures.size(), 1u);
    EXPECT_EQ(d->signatures[0].path, c.expected.string()) << c.path;
  }
}

TEST(Scene, ABadSceneLeavesAnEmptyDesktopAndSaysWhy) {
  struct Case {
    const char* scene;
    const char* error;
  };
  const Case cases[] = {
      {"[]", "scene: must be a JSON object"},
      {"{", "scene: EOF while parsing a value at line 1 column 1"},
      {R"({"bundle":"x"})", "scene: bundle must be an object"},
      {R"({"bundle":{"identifier":5}})", "scene: bundle.identifier must be a string"},
      {R"({"permissions":{"accessibility":"yes"}})",
       "scene: permissions.accessibility must be \"granted\", \"denied\" or \"grant-on-prompt\""},
      {R"({"permissions":{"inputMonitoring":"grant-on-prompt"}})",
       "scene: permissions.inputMonitoring must be \"granted\", \"denied\" or \"unknown\""},
      {R"({"signatures":{}})", "scene: signatures must be an array"},
      {R"({"signatures":[{"identifier":"a"}]})", "scene: signatures[0].path is required"},
      {R"({"signatures":[{"path":"/bin/true"}]})", "scene: signatures[0].identifier is required"},
      {R"({"signatures":[{"path":"/bin/true","identifier":"a","notarized":1}]})",
       "scene: signatures[0].notarized must be true or false"},
      {R"({"signatures":[{"path":"/bin/true","identifier":"a","sha256":"abc"}]})",
       "scene: signatures[0].sha256 must be 64 hex digits"},
      {R"({"signatures":[{"path":"/bin/true","identifier":"a","anchor":"self"}]})",
       "scene: signatures[0].anchor must be \"apple\" or \"none\""},
  };
  for (const Case& c : cases) {
    auto loaded = loadSceneText(c.scene);
    ASSERT_FALSE(loaded.ok()) << c.scene;
    EXPECT_EQ(loaded.error(), c.error);
    EXPECT_EQ(sceneError(), c.error);
    EXPECT_FALSE(Bundle::mainBundle().bundleIdentifier().has_value());
    EXPECT_FALSE(ax::isProcessTrusted());
  }
}

TEST(Scene, SectionsOfLaterPartsAreKeptAsGiven) {
  testing::load(R"({"later":[{"id":1}],"pasteboard":{"text":"hi"}})");
  EXPECT_EQ(sceneSection("later"), json::Value::parse(R"([{"id":1}])"));
  EXPECT_EQ(sceneSection("pasteboard"), json::Value::parse(R"({"text":"hi"})"));
  EXPECT_TRUE(sceneSection("windows").is_null());
  EXPECT_FALSE(sceneError().has_value());
}

TEST(Scene, TheEnvironmentNamesTheSceneFile) {
  testing::TempDir dir;
  std::string path = dir.file("scene.json");
  std::ofstream(path) << R"({"bundle":{"identifier":"from.file.computer","name":"From file"}})";
  ASSERT_EQ(::setenv("VELK_SIM_SCENE", path.c_str(), 1), 0);
  EXPECT_TRUE(loadSceneFromEnvironment().ok());
  EXPECT_EQ(Bundle::mainBundle().bundleIdentifier(), "from.file.computer");
  EXPECT_EQ(Bundle::mainBundle().name(), "From file");

  ASSERT_EQ(::setenv("VELK_SIM_SCENE", dir.file("absent.json").c_str(), 1), 0);
  EXPECT_FALSE(loadSceneFromEnvironment().ok());
  EXPECT_FALSE(Bundle::mainBundle().bundleIdentifier().has_value());

  ASSERT_EQ(::unsetenv("VELK_SIM_SCENE"), 0);
  EXPECT_TRUE(loadSceneFromEnvironment().ok());
  EXPECT_EQ(Bundle::mainBundle().bundleIdentifier(), "com.velk.assistant.computer");
}

}  // namespace
}  // namespace platform::sim
