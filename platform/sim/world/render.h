// Rendering of the simulated screen: the windows of a chosen set of apps composited over black,
// back to front, sampled at pixel centres; what screen capture reads. The helper's own windows
// paint themselves through their content, without the desktop's lock held.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "platform/sim/world/world.h"

namespace platform::sim {

struct RenderRequest {
  Rect region;                                // in global points
  std::uint32_t width = 0;                    // output pixels
  std::uint32_t height = 0;
  std::optional<std::set<std::int32_t>> pids;  // the apps whose windows show; none: all
  bool cursor = false;                         // draw the pointer's sprite
  std::optional<Rect> clip;                    // only what lies in it shows (a display's bounds)
  std::set<std::uint32_t> exceptWindows;       // window numbers left out
};

// RGBA pixels of the region: opaque, black where nothing shows; an empty image for a zero output
// size. The pixels go into `storage` when it is given (its contents do not matter).
Image render(const RenderRequest& request, std::vector<std::uint8_t> storage = {});
// One display's whole bounds; none for an unknown display.
std::optional<Image> renderDisplay(std::uint32_t display, std::uint32_t width, std::uint32_t height,
                                   const std::optional<std::set<std::int32_t>>& pids, bool cursor);

}  // namespace platform::sim
