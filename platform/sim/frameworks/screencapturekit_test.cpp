// The capture framework's frames: a released frame's pixels serve the next capture.
#include "platform/sim/frameworks/screencapturekit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "platform/sim/testing/scene.h"

namespace platform::sim::sck {
namespace {

CGImageRef capture(const SCContentFilter& filter, std::uint32_t width, std::uint32_t height) {
  SCStreamConfiguration config;
  config.width = width;
  config.height = height;
  std::promise<CGImageRef> done;
  captureImage(filter, config, [&done](CGImageRef image, std::optional<SCError>) { done.set_value(std::move(image)); });
  auto arrived = done.get_future();
  if (arrived.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return nullptr;
  return arrived.get();
}

TEST(CaptureImage, AReleasedFramesPixelsServeTheNextCapture) {
  testing::load(R"({"displays": [{"id": 1, "bounds": [0, 0, 64, 48]}], "apps": [{"pid": 5}],
                    "windows": [{"pid": 5, "bounds": [0, 0, 32, 48], "color": "#ff0000"}]})");
  const SCDisplay display{1, Rect{0, 0, 64, 48}, 64, 48};
  const SCContentFilter filter = SCContentFilter::initWithDisplay(display, {{"", "", 5}}, {});

  CGImageRef first = capture(filter, 640, 480);
  ASSERT_TRUE(first);
  const std::uint8_t* pixels = first->rgba.data();
  first.reset();
  CGImageRef second = capture(filter, 320, 240);  // smaller: it fits the same memory
  ASSERT_TRUE(second);
  EXPECT_EQ(second->rgba.data(), pixels);
  EXPECT_EQ(second->rgba.size(), 320u * 240 * 4);
  // While a frame is held, the next one has memory of its own.
  CGImageRef third = capture(filter, 320, 240);
  ASSERT_TRUE(third);
  EXPECT_NE(third->rgba.data(), second->rgba.data());
  EXPECT_EQ(third->rgba, second->rgba);
}

}  // namespace
}  // namespace platform::sim::sck
