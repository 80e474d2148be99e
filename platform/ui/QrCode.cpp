#include "platform/ui/QrCode.h"

#include <qrencode.h>

#include <memory>

namespace platform {

std::optional<GreyImage> qrImage(std::string_view text) {
  // Far more than any QR code holds; keeps the size within an int.
  if (text.size() > 65536) return std::nullopt;
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
                        QR_ECLEVEL_M),
      &QRcode_free);
  if (!code || code->width <= 0) return std::nullopt;
  const int modules = code->width;
  const int side = (modules + 2 * kQrQuietModules) * kQrPixelsPerModule;
  GreyImage image{side, side, std::vector<std::uint8_t>(static_cast<std::size_t>(side) * side, 255)};
  for (int my = 0; my < modules; ++my)
    for (int mx = 0; mx < modules; ++mx) {
      if ((code->data[my * modules + mx] & 1) == 0) continue;  // the low bit marks a dark module
      int x0 = (mx + kQrQuietModules) * kQrPixelsPerModule, y0 = (my + kQrQuietModules) * kQrPixelsPerModule;
      for (int y = y0; y < y0 + kQrPixelsPerModule; ++y)
        std::fill_n(image.pixels.begin() + static_cast<std::ptrdiff_t>(y) * side + x0, kQrPixelsPerModule, 0);
    }
  return image;
}

}  // namespace platform
