#include "platform/sim/world/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sim/frameworks/accessibility.h"
#include "platform/sim/testing/scene.h"
#include "platform/sim/world/app_render.h"
#include "platform/sim/world/desktop.h"
#include "platform/sim/world/png.h"
#include "platform/sim/world/scene.h"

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

// Two apps' windows side by side, each drawing its title bar; the first holds a text area.
constexpr const char* kTwoWindows = R"({
  "permissions": {"accessibility": "granted"},
  "displays": [{"id": 1, "bounds": [0, 0, 800, 300], "scale": 2}],
  "apps": [
    {"pid": 5, "ax": {"windows": [{"role": "AXWindow", "title": "One", "windowNumber": 1, "frame": [0, 0, 400, 300],
      "children": [{"role": "AXTextArea", "value": "Some text to read", "frame": [0, 28, 400, 272],
                    "settable": ["AXValue"]}]}]}},
    {"pid": 6, "ax": {"windows": [{"role": "AXWindow", "title": "Two", "windowNumber": 2,
                                   "frame": [400, 0, 400, 300]}]}}],
  "windows": [{"number": 1, "pid": 5, "bounds": [0, 0, 400, 300], "color": "#ffffff"},
              {"number": 2, "pid": 6, "bounds": [400, 0, 400, 300], "color": "#ffffff"}]})";

// A crop hash's capture: a 96-point square at 9 by 8 pixels.
Image crop(double x, double y) {
  RenderRequest r;
  r.region = {x - 48, y - 48, 96, 96};
  r.width = 9;
  r.height = 8;
  return render(r);
}

// A capture draws each app window it samples once; the same capture of an unchanged desktop is
// drawn from what was kept, and only a window whose content changed (a value set, a move) is drawn
// anew. A window the capture does not sample is not drawn.
TEST(Render, AWindowIsDrawnOnceUntilItsContentChanges) {
  ASSERT_TRUE(loadSceneText(defaultScene()).ok());
  std::uint64_t drawn = faceDrawings();
  auto draws = [&drawn] {
    const std::uint64_t before = std::exchange(drawn, faceDrawings());
    return drawn - before;
  };
  const Image desktop = *renderDisplay(1, 1361, 885, std::nullopt, false);
  EXPECT_EQ(draws(), 5u) << "the built-in desktop's five windows";
  EXPECT_EQ(renderDisplay(1, 1361, 885, std::nullopt, false)->rgba, desktop.rgba);
  EXPECT_EQ(draws(), 0u);

  testing::load(kTwoWindows);
  const Image first = *renderDisplay(1, 800, 300, std::nullopt, false);
  EXPECT_EQ(draws(), 2u);
  EXPECT_EQ(renderDisplay(1, 800, 300, std::nullopt, false)->rgba, first.rgba);
  EXPECT_EQ(draws(), 0u);
  // Crop hashes on the first window: drawn whole at their scale once.
  const Image before = crop(60, 60);
  EXPECT_EQ(draws(), 1u);
  EXPECT_EQ(crop(300, 150).rgba.size(), 9u * 8 * 4);
  EXPECT_EQ(draws(), 0u);

  // A value set.
  auto area = ax::copyElementAtPosition(ax::createSystemWide(), 100, 150);
  ASSERT_TRUE(area.ok());
  ASSERT_EQ(ax::setAttributeValue(*area, "AXValue", std::string("Quite another text, and longer")), AxError::success);
  const Image changed = *renderDisplay(1, 800, 300, std::nullopt, false);
  EXPECT_EQ(draws(), 1u);
  EXPECT_NE(changed.rgba, first.rgba);
  EXPECT_NE(crop(60, 60).rgba, before.rgba);
  EXPECT_EQ(draws(), 1u);

  // A move.
  {
    DesktopLock d;
    d->world.windows[1].bounds.y += 10;
  }
  EXPECT_NE(renderDisplay(1, 800, 300, std::nullopt, false)->rgba, changed.rgba);
  EXPECT_EQ(draws(), 1u);
  // The same desktop in a new scene: drawn anew, to the same pixels as the kept drawing.
  testing::load(kTwoWindows);
  EXPECT_EQ(renderDisplay(1, 800, 300, std::nullopt, false)->rgba, first.rgba);
  EXPECT_EQ(draws(), 2u);
}

// At a pixel per point, each window's drawing lands on the screen pixel for pixel.
TEST(Render, AWindowsDrawingLandsOnTheScreenPixelForPixel) {
  testing::load(kTwoWindows);
  std::vector<Image> drawings;
  {
    DesktopLock d;
    for (const Window& window : d->world.windows) {
      auto face = faceOf(d->world, window);
      ASSERT_TRUE(face.has_value());
      drawings.push_back(drawFace(*face, 400, 300, PixelBox{0, 0, 400, 300}));
    }
  }
  const Image screen = *renderDisplay(1, 800, 300, std::nullopt, false);
  for (std::uint32_t row = 0; row < 300; ++row)
    for (std::uint32_t col = 0; col < 800; ++col) {
      const Image& drawing = drawings[col < 400 ? 0 : 1];
      const std::uint8_t* want = &drawing.rgba[(row * 400 + col % 400) * 4];
      ASSERT_TRUE(std::equal(want, want + 4, &screen.rgba[(row * 800 + col) * 4])) << col << "," << row;
    }
}

// A secure text field shows one bullet per character: its characters never reach the pixels.
TEST(Render, ASecureFieldShowsOnlyHowManyCharactersItHolds) {
  auto desktop = [](const std::string& value) {
    testing::load(R"({
      "displays": [{"id": 1, "bounds": [0, 0, 300, 120], "scale": 2}],
      "apps": [{"pid": 5, "ax": {"windows": [{"role": "AXWindow", "title": "Sign in", "windowNumber": 1,
        "frame": [0, 0, 300, 120], "children": [
          {"role": "AXStaticText", "value": "Password", "frame": [20, 40, 260, 20]},
          {"role": "AXTextField", "secure": true, "value": ")" + value + R"(", "frame": [20, 70, 260, 24]}]}]}}],
      "windows": [{"number": 1, "pid": 5, "bounds": [0, 0, 300, 120], "color": "#f2f2f2"}]})");
    return *renderDisplay(1, 600, 240, std::nullopt, false);
  };
  // The field's pixels at 2 pixels per point.
  auto inField = [](std::size_t col, std::size_t row) { return col >= 40 && col < 560 && row >= 140 && row < 188; };
  struct Case {
    const char* value;
    const char* other;
    bool same;
  } cases[] = {
      {"hunter2", "abcdefg", true},
      {"e\u0301", "x", true},  // one character of two code points
      {"hunter2", "", false},
      {"hunter2", "hunter", false},
  };
  for (const Case& c : cases) {
    const Image a = desktop(c.value), b = desktop(c.other);
    ASSERT_EQ(a.rgba.size(), b.rgba.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < a.rgba.size(); i += 4) {
      if (std::equal(&a.rgba[i], &a.rgba[i] + 4, &b.rgba[i])) continue;
      ++differing;
      const std::size_t pixel = i / 4;
      EXPECT_TRUE(inField(pixel % a.width, pixel / a.width)) << c.value << " against " << c.other;
    }
    EXPECT_EQ(differing == 0, c.same) << c.value << " against " << c.other;
  }
}

// An element draws only with a frame that meets its window; a window's image shows alone unless
// the scene asks for its elements over it.
TEST(Render, ElementsDrawInsideTheirWindowAndOverAnImageOnlyWhenAsked) {
  testing::TempDir dir;
  Image yellow{2, 2, {}};
  for (int i = 0; i < 4; ++i) yellow.rgba.insert(yellow.rgba.end(), {255, 255, 0, 255});
  ASSERT_TRUE(png::write(yellow, dir.file("yellow.png")).ok());
  auto desktop = [&](const char* overImage) {
    testing::load(R"({
      "displays": [{"id": 1, "bounds": [0, 0, 200, 100]}],
      "apps": [{"pid": 5, "ax": {"windows": [
        {"role": "AXWindow", "windowNumber": 1, "children": [
          {"role": "AXStaticText", "value": "No frame"},
          {"role": "AXStaticText", "value": "Elsewhere", "frame": [100, 0, 100, 100]},
          {"role": "AXButton", "title": "Empty", "frame": [10, 10, 0, 20]}]},
        {"role": "AXWindow", "title": "Picture", "windowNumber": 2, "frame": [100, 0, 100, 100], "children": [
          {"role": "AXStaticText", "value": "Caption", "frame": [100, 40, 100, 20]}]}]}}],
      "windows": [{"number": 1, "pid": 5, "bounds": [0, 0, 100, 100], "color": "#336699"},
                  {"number": 2, "pid": 5, "bounds": [100, 0, 100, 100], "image": ")" + dir.file("yellow.png") +
                  R"(", "elementsOverImage": )" + overImage + "}]}");
    return *renderDisplay(1, 200, 100, std::nullopt, false);
  };
  std::size_t yellowPixels = 0;
  const Image plain = desktop("false");
  for (std::uint32_t row = 0; row < 100; ++row)
    for (std::uint32_t col = 0; col < 200; ++col) {
      if (col < 100) ASSERT_EQ(rgb(plain, col, row), 0x336699u) << col << "," << row;
      else yellowPixels += rgb(plain, col, row) == 0xffff00u;
    }
  EXPECT_EQ(yellowPixels, 100u * 100);

  const Image over = desktop("true");
  EXPECT_NE(rgb(over, 150, 10), 0xffff00u);  // the title bar
  EXPECT_NE(over.rgba, plain.rgba);
  EXPECT_EQ(rgb(over, 150, 90), 0xffff00u);  // the image where nothing lies over it
  for (std::uint32_t row = 0; row < 100; ++row)
    for (std::uint32_t col = 0; col < 100; ++col) ASSERT_EQ(rgb(over, col, row), 0x336699u) << col << "," << row;
}

}  // namespace
}  // namespace platform::sim
