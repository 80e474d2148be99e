#include "platform/sim/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "platform/sim/desktop.h"
#include "platform/sim/png.h"
#include "platform/sim/testing/scene.h"

namespace platform::sim {
namespace {

constexpr const char* kScene = R"({
  "displays": [{"id": 1, "bounds": [0, 0, 4, 2], "scale": 2},
               {"id": 2, "bounds": [4, 0, 2, 2]}],
  "apps": [{"pid": 5}, {"pid": 6}],
  "windows": [
    {"pid": 5, "bounds": [0, 0, 1, 1], "color": "#ff0000"},
    {"pid": 6, "bounds": [0, 0, 2, 2], "color": "#00ff00"},
    {"pid": 5, "bounds": [0.5, 0, 4.2, 2], "color": "#0000ff80"},
    {"pid": 6, "bounds": [5, 1, 1, 1], "color": "#ffffff"}
  ]})";

std::uint32_t rgb(const Image& image, std::uint32_t col, std::uint32_t row) {
  const std::uint8_t* p = &image.rgba[(row * image.width + col) * 4];
  return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
}

TEST(Render, OnlyTheChosenAppsWindowsInZOrderOverBlackAtPixelCentres) {
  testing::load(kScene);
  auto all = renderDisplay(1, 8, 4, std::nullopt, false);
  ASSERT_TRUE(all.has_value());
  ASSERT_EQ(all->width, 8u);
  // Pixel 0 samples (0.25, 0.25): red in front of green. Pixel 1 (0.75, ...): the half-blue
  // window behind green does not show. Pixel 5 (2.75, ...): half blue over black.
  EXPECT_EQ(rgb(*all, 0, 0), 0xff0000u);
  EXPECT_EQ(rgb(*all, 1, 0), 0xff0000u);
  EXPECT_EQ(rgb(*all, 2, 0), 0x00ff00u);
  EXPECT_EQ(rgb(*all, 5, 3), 0x000080u);
  EXPECT_EQ(all->rgba[3], 255);

  auto five = renderDisplay(1, 8, 4, std::set<std::int32_t>{5}, false);
  EXPECT_EQ(rgb(*five, 0, 0), 0xff0000u);
  EXPECT_EQ(rgb(*five, 0, 3), 0x000000u);  // green's place without green: black
  EXPECT_EQ(rgb(*five, 2, 0), 0x000080u);
  auto none = renderDisplay(1, 8, 4, std::set<std::int32_t>{}, false);
  for (std::uint32_t col = 0; col < 8; ++col) EXPECT_EQ(rgb(*none, col, 0), 0u);
}

TEST(Render, ASecondDisplayIsRenderedFromItsOwnOrigin) {
  testing::load(kScene);
  auto second = renderDisplay(2, 2, 2, std::nullopt, false);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(rgb(*second, 0, 0), 0x000080u);  // the blue window reaches 4.7
  EXPECT_EQ(rgb(*second, 1, 0), 0x000000u);
  EXPECT_EQ(rgb(*second, 1, 1), 0xffffffu);
  EXPECT_FALSE(renderDisplay(9, 2, 2, std::nullopt, false).has_value());
}

TEST(Render, TheImageWritesAsAPngThatReadsBack) {
  testing::load(kScene);
  Image image = *renderDisplay(1, 8, 4, std::nullopt, false);
  testing::TempDir dir;
  ASSERT_TRUE(png::write(image, dir.file("screen.png")).ok());
  auto back = png::read(dir.file("screen.png"));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->rgba, image.rgba);
}

// Content that records the size it was asked to paint at.
class Recording : public WindowContent {
 public:
  void paint(Image& into, double scale) override {
    ++paints;
    width = into.width, height = into.height, this->scale = scale;
    for (std::size_t i = 0; i < into.rgba.size(); i += 4) into.rgba[i] = into.rgba[i + 3] = 255;
  }
  std::uint32_t width = 0, height = 0;
  double scale = 0;
  int paints = 0;
};

TEST(Render, SamplesFarOffAWindowAndTinyRegionsStayBounded) {
  testing::TempDir dir;
  Image picture;
  picture.width = 2;
  picture.height = 2;
  picture.rgba = {255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255};
  ASSERT_TRUE(png::write(picture, dir.file("yellow.png")).ok());
  testing::load(R"({"displays": [{"id": 1, "bounds": [0, 0, 100, 100]}], "apps": [{"pid": 5}],
                    "windows": [{"pid": 5, "bounds": [0, 0, 100, 100], "image": ")" + dir.file("yellow.png") + R"("}]})");
  // Two samples 2^70 points apart: the first on the window's image, the second far past it.
  RenderRequest far;
  far.region = {-std::ldexp(1.0, 69), 0, std::ldexp(1.0, 71), 1};
  far.width = 2;
  far.height = 1;
  Image image = render(far);
  ASSERT_EQ(image.width, 2u);
  EXPECT_EQ(rgb(image, 0, 0), 0xffff00u);
  EXPECT_EQ(rgb(image, 1, 0), 0u);

  // A window painting its own content, rendered from a millionth of a point: painted no larger
  // than 4096 pixels a side.
  auto content = std::make_shared<Recording>();
  {
    DesktopLock d;
    d->world.windows.front().content = content;
  }
  RenderRequest tiny;
  tiny.region = {10, 10, 1e-6, 1e-6};
  tiny.width = 9;
  tiny.height = 8;
  image = render(tiny);
  EXPECT_EQ(content->width, 4096u);
  EXPECT_EQ(content->height, 4096u);
  EXPECT_EQ(rgb(image, 4, 4), 0xff0000u);
}

// Pixels drawn into storage that held an earlier frame, larger or smaller, are the same as pixels
// drawn into fresh memory.
TEST(Render, StorageOfAnEarlierFrameLeavesNoTrace) {
  testing::load(kScene);
  RenderRequest r;
  r.region = {0, 0, 4, 2};
  r.width = 8;
  r.height = 4;
  const Image fresh = render(r);
  for (std::size_t bytes : {std::size_t{8}, std::size_t{8 * 4 * 4}, std::size_t{1000}}) {
    std::vector<std::uint8_t> used(bytes, 0xab);
    const Image again = render(r, std::move(used));
    EXPECT_EQ(again.width, fresh.width);
    EXPECT_EQ(again.height, fresh.height);
    EXPECT_EQ(again.rgba, fresh.rgba) << bytes << " bytes of an earlier frame";
  }
}

// A large picture is drawn in bands on several threads; it must match, pixel for pixel, the same
// picture drawn a strip at a time (strips small enough to be drawn whole), with windows, blending
// and the pointer across the bands' edges, over storage full of an earlier frame's bytes.
TEST(Render, APictureDrawnInBandsMatchesOneDrawnStripByStrip) {
  testing::load(R"({"displays": [{"id": 1, "bounds": [0, 0, 1000, 1000]}], "apps": [{"pid": 5}],
                    "windows": [{"pid": 5, "bounds": [0, 320, 1000, 400], "color": "#0000ff80"},
                                {"pid": 5, "bounds": [0, 0, 500, 1000], "color": "#ff0000"}]})");
  {
    DesktopLock d;
    d->world.cursorX = 600;
    d->world.cursorY = 325;
  }
  RenderRequest whole;
  whole.region = {0, 0, 1000, 1000};
  whole.width = whole.height = 1000;
  whole.cursor = true;
  const Image banded = render(whole, std::vector<std::uint8_t>(1000 * 1000 * 4, 0xab));
  ASSERT_EQ(banded.rgba.size(), 1000u * 1000 * 4);

  std::vector<std::uint8_t> strips;
  for (std::uint32_t top = 0; top < 1000; top += 100) {
    RenderRequest strip = whole;
    strip.region = {0, static_cast<double>(top), 1000, 100};
    strip.height = 100;
    const Image part = render(strip);
    strips.insert(strips.end(), part.rgba.begin(), part.rgba.end());
  }
  ASSERT_EQ(strips.size(), banded.rgba.size());
  for (std::uint32_t row = 0; row < 1000; ++row)
    ASSERT_TRUE(std::equal(strips.begin() + row * 4000, strips.begin() + (row + 1) * 4000,
                           banded.rgba.begin() + row * 4000))
        << "row " << row;
  EXPECT_EQ(rgb(banded, 100, 100), 0xff0000u);
  EXPECT_EQ(rgb(banded, 100, 500), 0x7f0080u);  // half blue over red
  EXPECT_EQ(rgb(banded, 900, 500), 0x000080u);
  EXPECT_EQ(rgb(banded, 900, 900), 0x000000u);
}

// A window that paints its own content paints only for a capture that samples it: not for one of
// another part of the screen, nor for one whose samples fall between its edges, nor outside the
// clip.
TEST(Render, AWindowOutsideTheSampledPixelsIsNotPainted) {
  testing::load(R"({"displays": [{"id": 1, "bounds": [0, 0, 100, 100]}], "apps": [{"pid": 5}],
                    "windows": [{"pid": 5, "bounds": [40, 40, 10, 10], "color": "#00ff00"}]})");
  auto content = std::make_shared<Recording>();
  {
    DesktopLock d;
    d->world.windows.front().content = content;
  }
  struct Case {
    Rect region;
    std::uint32_t side;
    std::optional<Rect> clip;
    int paints;
  } cases[] = {
      {{0, 0, 20, 20}, 4, std::nullopt, 0},                  // elsewhere
      {{0, 0, 100, 100}, 2, std::nullopt, 0},                // samples at 25 and 75 only
      {{30, 30, 40, 40}, 4, Rect{0, 0, 35, 100}, 0},         // outside the clip
      {{30, 30, 40, 40}, 4, std::nullopt, 1},                // sampled
  };
  for (const Case& c : cases) {
    content->paints = 0;
    RenderRequest r;
    r.region = c.region;
    r.width = r.height = c.side;
    r.clip = c.clip;
    Image image = render(r);
    EXPECT_EQ(content->paints, c.paints) << c.region.x << "," << c.region.width << " by " << c.side;
  }
}

}  // namespace
}  // namespace platform::sim
