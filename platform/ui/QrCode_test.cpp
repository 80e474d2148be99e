#include "platform/ui/QrCode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/testing/qr_scan.h"

namespace platform {
namespace {

using testing::scanQr;

constexpr int kQuiet = kQrQuietModules * kQrPixelsPerModule;

// A module's colour, sampled at its centre (module coordinates from the code's corner).
bool dark(const GreyImage& image, int x, int y) {
  return image.at(kQuiet + x * kQrPixelsPerModule + kQrPixelsPerModule / 2,
                  kQuiet + y * kQrPixelsPerModule + kQrPixelsPerModule / 2) == 0;
}

// The error correction level of the first copy of the format information beside the top-left
// finder pattern: 1 L, 0 M, 3 Q, 2 H; -1 when its check bits do not match.
int correctionLevel(const GreyImage& image) {
  int bits = 0;
  auto take = [&](int x, int y) { bits = (bits << 1) | int(dark(image, x, y)); };
  for (int x = 0; x <= 5; ++x) take(x, 8);
  take(7, 8);
  take(8, 8);
  take(8, 7);
  for (int y = 5; y >= 0; --y) take(8, y);
  int format = bits ^ 0x5412;
  int remainder = (format >> 10) << 10;
  for (int bit = 14; bit >= 10; --bit)
    if (remainder & (1 << bit)) remainder ^= 0x537 << (bit - 10);
  if (remainder != (format & 0x3ff)) return -1;
  return format >> 13;
}

const std::string kPairingText =
    "velk-computer-pair:1:x:" + std::string(64, 'a') + ":" + std::string(64, '0') + ":2026-12-15T05:05:00.000Z";

TEST(QrImage, AScannerReadsExactlyTheText) {
  const std::string texts[] = {
      kPairingText,
      "velk-computer-pair:1:Zoë’s Mäc:" + std::string(64, 'f') + ":" + std::string(64, '9') +
          ":+10000-01-01T00:00:00.000Z",
      "a",
  };
  for (const std::string& text : texts) {
    auto image = qrImage(text);
    ASSERT_TRUE(image) << text;
    EXPECT_EQ(scanQr(*image), std::vector<std::string>{text});
  }
}

TEST(QrImage, EachModuleIsEightPixelsAtLevelMInsideAQuietZone) {
  auto image = qrImage(kPairingText);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->width, image->height);
  ASSERT_EQ(image->width % kQrPixelsPerModule, 0);
  int modules = image->width / kQrPixelsPerModule - 2 * kQrQuietModules;
  EXPECT_EQ((modules - 17) % 4, 0) << modules;  // a QR code's side is 17 + 4 * version modules
  EXPECT_EQ(correctionLevel(*image), 0);

  // Nearest-neighbour scaling: every 8 by 8 block is one colour, black or white.
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x) {
      std::uint8_t p = image->at(x, y);
      ASSERT_TRUE(p == 0 || p == 255);
      ASSERT_EQ(p, image->at(x - x % 8, y - y % 8)) << x << "," << y;
    }

  // The row through the middle of the top-left finder pattern: the quiet zone, then dark,
  // light, dark, light, dark in 1:1:3:1:1 modules, 56 pixels in all, then the light separator.
  int row = kQuiet + 3 * kQrPixelsPerModule + 4;
  std::vector<int> runs;
  const int end = kQuiet + 8 * kQrPixelsPerModule;
  int x = 0;
  while (x < end) {
    int start = x;
    while (x < end && image->at(x, row) == image->at(start, row)) ++x;
    runs.push_back(x - start);
  }
  EXPECT_EQ(runs, (std::vector<int>{kQuiet, 8, 8, 24, 8, 8, 8}));
  EXPECT_EQ(image->at(kQuiet, kQuiet), 0);
  EXPECT_EQ(image->at(kQuiet - 1, kQuiet - 1), 255);
}

TEST(QrImage, ATextTooLongForAnyCodeGivesNoImage) {
  EXPECT_FALSE(qrImage(std::string(3000, 'x')));
  EXPECT_TRUE(qrImage(std::string(2000, 'x')));
}

}  // namespace
}  // namespace platform
