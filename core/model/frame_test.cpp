#include "core/model/frame.h"

#include <gtest/gtest.h>

namespace {

TEST(ShotSize, WorkedSizes) {
  struct Case {
    std::uint32_t w, h;
    Target target;
    PixelSize expected;
  };
  const Case cases[] = {
      {800, 600, {}, {800, 600}},
      {1920, 1080, {}, {1448, 815}},
      {2940, 1912, {}, {1361, 885}},
      {5120, 2880, {}, {1448, 815}},
      {1920, 1080, {1568, std::nullopt}, {1568, 882}},
      {0, 0, {}, {1, 1}},
      {1920, 1080, {0, std::nullopt}, {1, 1}},
      {1920, 1080, {1568, 0}, {1, 1}},
  };
  for (const Case& c : cases) {
    PixelSize got = frame::shot_size(c.w, c.h, c.target);
    EXPECT_EQ(got, c.expected) << c.w << "x" << c.h << " -> " << got.width << "x" << got.height;
  }
}

}  // namespace
