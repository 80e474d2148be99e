#include "platform/sim/scene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/sim/foundation.h"
#include "platform/sim/privacy.h"
#include "platform/sim/testing/scene.h"

namespace platform::sim {
namespace {

TEST(Scene, TheDefaultDescribesABundleWithPermissionsAndNoSignatures) {
  ASSERT_TRUE(loadSceneText(defaultScene()).ok());
  EXPECT_EQ(Bundle::mainBundle().bundleIdentifier(), "com.velk.assistant.computer");
  EXPECT_TRUE(ax::isProcessTrusted());
  EXPECT_TRUE(cg::preflightScreenCaptureAccess());
  EXPECT_EQ(sceneSection("signatures"), json::Value::array());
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
