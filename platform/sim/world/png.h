// PNG files of the simulated desktop: window content images in, rendered screens out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/result.h"
#include "platform/sim/world/world.h"

namespace platform::sim::png {

// Reads a PNG file as straight RGBA, whatever its colour type.
Result<Image, std::string> read(const std::string& path);
// Encodes RGBA pixels as PNG bytes.
Result<std::vector<std::uint8_t>, std::string> encode(const Image& image);
// Writes RGBA pixels to a PNG file.
Result<void, std::string> write(const Image& image, const std::string& path);

}  // namespace platform::sim::png
