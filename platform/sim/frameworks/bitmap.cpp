#include "platform/sim/frameworks/bitmap.h"

#include <algorithm>
#include <cmath>

#include "platform/sim/world/desktop.h"

namespace platform::sim::cg {

struct BitmapContext {
  std::uint8_t* data = nullptr;
  std::size_t width = 0, height = 0, bytesPerRow = 0;
  ColorSpace space = ColorSpace::deviceGray;
  int interpolation = kInterpolationDefault;
};

namespace {

constexpr std::uint32_t kImageAlphaPremultipliedLast = 1;

struct Rgba {
  double r = 0, g = 0, b = 0, a = 0;
};

// The average of the image over [x0, x1) x [y0, y1) in image pixels, premultiplied.
Rgba average(const Image& image, double x0, double x1, double y0, double y1) {
  Rgba sum;
  double weight = 0;
  const auto firstY = static_cast<std::int64_t>(std::floor(y0));
  const auto firstX = static_cast<std::int64_t>(std::floor(x0));
  for (std::int64_t y = std::max<std::int64_t>(firstY, 0);
       y < std::min<std::int64_t>(static_cast<std::int64_t>(std::ceil(y1)), image.height); ++y) {
    const double wy = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
    for (std::int64_t x = std::max<std::int64_t>(firstX, 0);
         x < std::min<std::int64_t>(static_cast<std::int64_t>(std::ceil(x1)), image.width); ++x) {
      const double w = wy * (std::min<double>(x + 1, x1) - std::max<double>(x, x0));
      if (w <= 0) continue;
      const std::uint8_t* p = image.rgba.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
      const double a = p[3] / 255.0;
      sum.r += w * p[0] * a, sum.g += w * p[1] * a, sum.b += w * p[2] * a, sum.a += w * a;
      weight += w;
    }
  }
  if (weight <= 0) return {};
  return {sum.r / weight, sum.g / weight, sum.b / weight, sum.a / weight};
}

std::uint8_t byte(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace

ContextRef bitmapContextCreate(void* data, std::size_t width, std::size_t height,
                               std::size_t bitsPerComponent, std::size_t bytesPerRow,
                               ColorSpace space, std::uint32_t bitmapInfo) {
  if (data == nullptr || width == 0 || height == 0 || bitsPerComponent != 8) return nullptr;
  const std::size_t channels = space == ColorSpace::deviceGray ? 1 : 4;
  if (space == ColorSpace::deviceGray && bitmapInfo != 0) return nullptr;
  if (space == ColorSpace::deviceRGB && bitmapInfo != kImageAlphaPremultipliedLast) return nullptr;
  if (bytesPerRow < width * channels) return nullptr;
  {
    DesktopLock d;
    if (d->world.fault("bitmapContext")) return nullptr;
  }
  auto context = std::make_shared<BitmapContext>();
  *context = {static_cast<std::uint8_t*>(data), width, height, bytesPerRow, space, kInterpolationDefault};
  return context;
}

void contextSetInterpolationQuality(BitmapContext& context, int quality) {
  context.interpolation = quality;
}

void contextDrawImage(BitmapContext& c, const Rect& rect, const Image& image) {
  if (image.width == 0 || image.height == 0 || rect.width <= 0 || rect.height <= 0 ||
      image.rgba.size() < static_cast<std::size_t>(image.width) * image.height * 4)
    return;
  const double sx = image.width / rect.width, sy = image.height / rect.height;
  const double top = static_cast<double>(c.height) - (rect.y + rect.height);  // flipped to rows
  for (std::size_t row = 0; row < c.height; ++row) {
    for (std::size_t col = 0; col < c.width; ++col) {
      // The pixel's area in image pixels, clipped to the rectangle.
      double x0 = (col - rect.x) * sx, x1 = (col + 1 - rect.x) * sx;
      double y0 = (row - top) * sy, y1 = (row + 1 - top) * sy;
      x0 = std::max(x0, 0.0), y0 = std::max(y0, 0.0);
      x1 = std::min<double>(x1, image.width), y1 = std::min<double>(y1, image.height);
      if (x0 >= x1 || y0 >= y1) continue;
      if (c.interpolation == kInterpolationNone) {
        const double cx = std::floor((x0 + x1) / 2), cy = std::floor((y0 + y1) / 2);
        x0 = cx, x1 = cx + 1, y0 = cy, y1 = cy + 1;
      }
      const Rgba s = average(image, x0, x1, y0, y1);
      std::uint8_t* out = c.data + row * c.bytesPerRow;
      if (c.space == ColorSpace::deviceGray) {
        const double grey = 0.299 * s.r + 0.587 * s.g + 0.114 * s.b;
        out[col] = byte(grey + out[col] * (1 - s.a));
      } else {
        std::uint8_t* px = out + col * 4;
        px[0] = byte(s.r + px[0] * (1 - s.a));
        px[1] = byte(s.g + px[1] * (1 - s.a));
        px[2] = byte(s.b + px[2] * (1 - s.a));
        px[3] = byte(s.a * 255 + px[3] * (1 - s.a));
      }
    }
  }
}

}  // namespace platform::sim::cg
