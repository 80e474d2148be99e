// The QR code of the pairing panel: the pairing text as a picture the phone scans.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace platform {

// A grey picture: one byte per pixel, rows from the top, 0 black and 255 white.
struct GreyImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;

  std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// Each module of the code covers this many pixels in both directions.
inline constexpr int kQrPixelsPerModule = 8;
// The white margin around the code, in modules, that scanners need to find it.
inline constexpr int kQrQuietModules = 4;

// The QR code of the text's UTF-8 bytes (byte mode, error correction level M), scaled without
// smoothing; none when the text does not fit in a QR code.
std::optional<GreyImage> qrImage(std::string_view text);

}  // namespace platform
