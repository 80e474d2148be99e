// What an independent decoder (zbar) reads in a picture: the texts of the QR codes it finds.
#pragma once

#include <zbar.h>

#include <string>
#include <vector>

#include "platform/sim/world/world.h"
#include "platform/ui/QrCode.h"

namespace platform::testing {

inline std::vector<std::string> scanQr(const GreyImage& image) {
  zbar::zbar_image_scanner_t* scanner = zbar::zbar_image_scanner_create();
  zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
  zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
  zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_BINARY, 1);
  zbar::zbar_image_t* picture = zbar::zbar_image_create();
  zbar::zbar_image_set_format(picture, zbar_fourcc('Y', '8', '0', '0'));
  zbar::zbar_image_set_size(picture, static_cast<unsigned>(image.width), static_cast<unsigned>(image.height));
  zbar::zbar_image_set_data(picture, image.pixels.data(), image.pixels.size(), nullptr);
  std::vector<std::string> found;
  if (zbar::zbar_scan_image(scanner, picture) > 0)
    for (const zbar::zbar_symbol_t* s = zbar::zbar_image_first_symbol(picture); s != nullptr;
         s = zbar::zbar_symbol_next(s))
      found.emplace_back(zbar::zbar_symbol_get_data(s), zbar::zbar_symbol_get_data_length(s));
  zbar::zbar_image_destroy(picture);
  zbar::zbar_image_scanner_destroy(scanner);
  return found;
}

// The luma of straight RGBA pixels, composited over white.
inline GreyImage greyOf(const sim::Image& image) {
  GreyImage grey{static_cast<int>(image.width), static_cast<int>(image.height), {}};
  grey.pixels.reserve(static_cast<std::size_t>(image.width) * image.height);
  for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    double a = image.rgba[i + 3] / 255.0;
    double luma = 0.299 * image.rgba[i] + 0.587 * image.rgba[i + 1] + 0.114 * image.rgba[i + 2];
    grey.pixels.push_back(static_cast<std::uint8_t>(luma * a + 255 * (1 - a) + 0.5));
  }
  return grey;
}

}  // namespace platform::testing
