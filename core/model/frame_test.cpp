#include "core/model/frame.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const Frame kLaptop{0, 0, 1470, 956, 1361, 885};

std::string outside(std::string what, std::string size = "1361\u00d7885") {
  return what + " is outside the screenshot (" + size +
         "): coordinates are pixels of the last screenshot, from (0, 0) at its top left";
}

TEST(FrameToPoint, MapsPixelsAndRefusesTheRest) {
  struct Case {
    Frame frame;
    double x, y;
    Point point;
    std::string error;
  };
  const Case cases[] = {
      {kLaptop, 680.5, 442.5, {735, 478}, ""},
      {kLaptop, 0, 0, {0, 0}, ""},
      {kLaptop, 1360.9, 884.9, {std::fma(1360.9, 1470.0 / 1361, 0.0), std::fma(884.9, 956.0 / 885, 0.0)}, ""},
      {{1470, -200, 1920, 1080, 1448, 815}, 0, 0, {1470, -200}, ""},
      {{1470, -200, 1920, 1080, 1448, 815}, 724, 407.5, {std::fma(724.0, 1920.0 / 1448, 1470.0), std::fma(407.5, 1080.0 / 815, -200.0)}, ""},
      {kLaptop, 1361, 0, {}, outside("(1361, 0)")},
      {kLaptop, 0, 885, {}, outside("(0, 885)")},
      {kLaptop, -1, 5, {}, outside("(-1, 5)")},
      {kLaptop, -0.0, 20.5, {-0.0, std::fma(20.5, 956.0 / 885, 0.0)}, ""},
      {kLaptop, 0.1, -1e-7, {}, outside("(0.1, -0.0000001)")},
      {kLaptop, 1e21, 0, {}, outside("(1000000000000000000000, 0)")},
      {kLaptop, kInf, 5, {}, "x is not a number"},
      {kLaptop, kNaN, kInf, {}, "x is not a number"},
      {kLaptop, 5, -kInf, {}, "y is not a number"},
      {{0, 0, 100, 100, 0, 0}, 0, 0, {}, outside("(0, 0)", "0\u00d70")},
  };
  for (const Case& c : cases) {
    auto point = c.frame.to_point(c.x, c.y);
    if (c.error.empty()) {
      ASSERT_TRUE(point.ok()) << c.x << "," << c.y << ": " << point.error().text();
      EXPECT_EQ(*point, c.point) << c.x << "," << c.y;
    } else {
      ASSERT_FALSE(point.ok()) << c.x << "," << c.y;
      EXPECT_EQ(point.error().text(), c.error);
    }
  }
  // The Outside case keeps its parts for callers that need them.
  auto refused = kLaptop.to_point(-1, 5);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), (FrameError{FrameError::Outside{"(-1, 5)", 1361, 885}}));
}

TEST(FrameToPoint, FusesEachProductAndSum) {
  // With one rounding, x + px × ratio can differ from the twice-rounded sum; pick a pixel where
  // it does and check the fused result.
  const Frame frame{0.1, 0, 1470, 956, 1361, 885};
  const double ratio = 1470.0 / 1361;
  double px = 1;
  while (px < 1361 && std::fma(px, ratio, 0.1) == px * ratio + 0.1) px += 1;
  ASSERT_LT(px, 1361) << "no pixel tells the two apart";
  auto point = frame.to_point(px, 0);
  ASSERT_TRUE(point.ok());
  EXPECT_EQ(point->x, std::fma(px, ratio, 0.1));
}

TEST(FrameToPoint, APixelInsideTheScreenshotIsAPointInsideTheDisplay) {
  // A third monitor: the rounding of the last fraction of the last pixel reaches the display's
  // right and bottom edges, which belong to the next display.
  const Frame third{2560, 0, 1920, 1080, 1448, 815};
  const double lastX = std::nextafter(1448.0, 0), lastY = std::nextafter(815.0, 0);
  ASSERT_EQ(std::fma(lastX, 1920.0 / 1448, 2560.0), 4480) << "the sum no longer reaches the edge";
  auto point = third.to_point(lastX, lastY);
  ASSERT_TRUE(point.ok());
  EXPECT_EQ(point->x, std::nextafter(4480.0, 0));
  EXPECT_LT(point->y, 1080);
  auto region = third.region({lastX, lastY, 1448, 815});
  ASSERT_TRUE(region.ok());
  EXPECT_EQ(region->x, std::nextafter(4480.0, 0));
  EXPECT_LT(region->y, 1080);
}

TEST(FrameRegion, MapsRectanglesAndRefusesTheRest) {
  struct Case {
    Region region;
    Rect rect;
    std::string error;
  };
  const Case cases[] = {
      {{0, 0, 1361, 885}, {0, 0, 1470, 956}, ""},
      {{0, 0, 680.5, 442.5}, {0, 0, (1470.0 / 1361) * 680.5, (956.0 / 885) * 442.5}, ""},
      {{0, 0, 1362, 885}, {}, outside("[0, 0, 1362, 885]")},
      {{-1, 0, 10, 10}, {}, outside("[-1, 0, 10, 10]")},
      {{0, 0, 10, 885.5}, {}, outside("[0, 0, 10, 885.5]")},
      {{10, 10, 10, 20}, {}, "a region is [x0, y0, x1, y1] with x0 < x1 and y0 < y1"},
      {{10, 20, 30, 5}, {}, "a region is [x0, y0, x1, y1] with x0 < x1 and y0 < y1"},
      {{-50, -50, -60, -40}, {}, "a region is [x0, y0, x1, y1] with x0 < x1 and y0 < y1"},
      {{kNaN, 0, 1, 1}, {}, "x0 is not a number"},
      {{0, kInf, kInf, 1}, {}, "y0 is not a number"},
      {{0, 0, kInf, 1}, {}, "x1 is not a number"},
      {{0, 0, 1, -kInf}, {}, "y1 is not a number"},
  };
  for (const Case& c : cases) {
    auto rect = kLaptop.region(c.region);
    if (c.error.empty()) {
      ASSERT_TRUE(rect.ok()) << rect.error().text();
      EXPECT_EQ(*rect, c.rect);
    } else {
      ASSERT_FALSE(rect.ok()) << c.error;
      EXPECT_EQ(rect.error().text(), c.error);
    }
  }
  // A frame without pixels refuses every rectangle that reaches past 0.
  const Frame empty{0, 0, 100, 100, 0, 0};
  EXPECT_EQ(empty.region({0, 0, 1, 1}).error().text(), outside("[0, 0, 1, 1]", "0\u00d70"));
}

TEST(FrameRegion, StartsAtTheDisplayOrigin) {
  // A second display left of and above the main one: every rectangle is offset by its origin,
  // fused with the scaling, and the size is scaled alone.
  const Frame second{1470, -200, 1920, 1080, 1448, 815};
  const double sx = 1920.0 / 1448, sy = 1080.0 / 815;
  struct Case {
    Region region;
    Rect rect;
  };
  const Case cases[] = {
      {{0, 0, 1448, 815}, {1470, -200, 1920, 1080}},
      {{724, 407.5, 1000, 600}, {std::fma(724.0, sx, 1470.0), std::fma(407.5, sy, -200.0), sx * 276, sy * 192.5}},
      {{0.5, 0.25, 1.5, 1.25}, {std::fma(0.5, sx, 1470.0), std::fma(0.25, sy, -200.0), sx, sy}},
  };
  for (const Case& c : cases) {
    auto rect = second.region(c.region);
    ASSERT_TRUE(rect.ok()) << rect.error().text();
    EXPECT_EQ(*rect, c.rect) << c.region.x0 << "," << c.region.y0;
  }
}

TEST(ShotSize, WorkedSizes) {
  struct Case {
    std::uint32_t w, h;
    Target target;
    PixelSize expected;
  };
  const Target no_patches{1568, std::nullopt};
  const Case cases[] = {
      {800, 600, {}, {800, 600}},
      {1920, 1080, {}, {1448, 815}},
      {2940, 1912, {}, {1361, 885}},
      {5120, 2880, {}, {1448, 815}},
      {1920, 1080, no_patches, {1568, 882}},
      {1080, 1920, no_patches, {882, 1568}},
      {1000, 500, no_patches, {1000, 500}},
      {0, 0, {}, {1, 1}},
      {0, 0, no_patches, {1, 1}},
      {1920, 1080, {0, std::nullopt}, {1, 1}},
      {1920, 1080, {0, 1568}, {1, 1}},
      {1920, 1080, {1568, 0}, {1, 1}},
      {1, 1, {}, {1, 1}},
      {100000, 1, {1568, std::nullopt}, {1568, 1}},
      {4294967295u, 4294967295u, {4294967295u, std::nullopt}, {4294967295u, 4294967295u}},
      {4294967295u, 1, {4294967295u, 1}, {28, 1}},
  };
  for (const Case& c : cases) {
    PixelSize got = frame::shot_size(c.w, c.h, c.target);
    EXPECT_EQ(got, c.expected) << c.w << "x" << c.h << " -> " << got.width << "x" << got.height;
  }
}

TEST(ShotSize, NeverLargerThanTheSourceAndWithinTheBudget) {
  const std::uint32_t sizes[] = {1, 27, 28, 29, 640, 1000, 1366, 1512, 2560, 3024, 6016};
  const Target targets[] = {{}, {1000, std::nullopt}, {1000, 500}, {4000, 100}, {64, 1}};
  for (std::uint32_t w : sizes)
    for (std::uint32_t h : sizes)
      for (const Target& t : targets) {
        PixelSize got = frame::shot_size(w, h, t);
        EXPECT_LE(got.width, w);
        EXPECT_LE(got.height, h);
        EXPECT_LE(std::max(got.width, got.height), std::max<std::uint32_t>(t.long_edge, 1));
        if (t.max_patches && *t.max_patches > 0) {
          const std::uint64_t patches = ((got.width + 27) / 28) * std::uint64_t{(got.height + 27) / 28};
          EXPECT_LE(patches, *t.max_patches) << w << "x" << h;
        }
      }
}

TEST(TargetRead, MembersAndForms) {
  const std::tuple<std::string, Target, std::string> cases[] = {
      {R"({"longEdge":1000})", {1000, std::nullopt}, ""},
      {R"({"longEdge":1000,"maxPatches":null})", {1000, std::nullopt}, ""},
      {R"({"longEdge":1000,"maxPatches":500,"other":true})", {1000, 500}, ""},
      {R"({"longEdge":0,"maxPatches":4294967295})", {0, 4294967295u}, ""},
      {R"([1000])", {1000, std::nullopt}, ""},
      {R"([1000,64])", {1000, 64}, ""},
      {R"({"maxPatches":500})", {}, "missing field `longEdge`"},
      {R"({"longEdge":1568.5})", {}, "invalid type: floating point `1568.5`, expected u32"},
      {R"({"longEdge":1e3})", {}, "invalid type: floating point `1000.0`, expected u32"},
      {R"({"longEdge":-1})", {}, "invalid value: integer `-1`, expected u32"},
      {R"({"longEdge":1000,"maxPatches":"5"})", {}, "invalid type: string \"5\", expected u32"},
      {R"([])", {}, "invalid length 0, expected struct Target with 2 elements"},
      {R"([1,2,3])", {}, "invalid length 3, expected 2 elements in sequence"},
      {R"(1568)", {}, "invalid type: integer `1568`, expected struct Target"},
  };
  for (const auto& [text, target, error] : cases) {
    auto value = json::parse(text);
    ASSERT_TRUE(value.ok()) << text;
    auto read = Target::deserialize(*value);
    if (error.empty()) {
      ASSERT_TRUE(read.ok()) << text << ": " << read.error();
      EXPECT_EQ(*read, target) << text;
    } else {
      ASSERT_FALSE(read.ok()) << text;
      EXPECT_EQ(read.error(), error) << text;
    }
  }
  EXPECT_EQ(Target::fallback(), (Target{1568, 1568}));
}

}  // namespace
