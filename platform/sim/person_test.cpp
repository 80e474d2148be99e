#include "platform/sim/person.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "platform/sim/png.h"
#include "platform/sim/testing/scene.h"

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

}  // namespace
}  // namespace platform::sim
