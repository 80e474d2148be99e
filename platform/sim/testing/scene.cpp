#include "platform/sim/testing/scene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/sim/world/scene.h"

namespace platform::sim::testing {

void load(const std::string& scene) {
  auto loaded = loadSceneText(scene);
  ASSERT_TRUE(loaded.ok()) << loaded.error();
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "velk-sim-XXXXXX").string();
  if (char* made = ::mkdtemp(pattern.data())) path_ = made;
}

TempDir::~TempDir() {
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

}  // namespace platform::sim::testing
