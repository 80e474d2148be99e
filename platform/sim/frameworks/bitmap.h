// Bitmap drawing contexts of the simulated desktop's Core Graphics: a context over a caller's
// buffer, its interpolation quality, and drawing an image scaled into a rectangle of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/sim/world/world.h"

namespace platform::sim::cg {

enum class ColorSpace { deviceGray, deviceRGB };

inline constexpr int kInterpolationDefault = 0;
inline constexpr int kInterpolationNone = 1;
inline constexpr int kInterpolationLow = 2;
inline constexpr int kInterpolationMedium = 4;
inline constexpr int kInterpolationHigh = 3;

struct BitmapContext;
using ContextRef = std::shared_ptr<BitmapContext>;

// A context drawing into `data` (rows top to bottom). Only 8-bit grey without alpha (bitmap info
// 0) and 8-bit RGB with premultiplied alpha last are supported; anything else, a row shorter than
// the width, or the scene's fault "bitmapContext" gives null.
ContextRef bitmapContextCreate(void* data, std::size_t width, std::size_t height,
                               std::size_t bitsPerComponent, std::size_t bytesPerRow,
                               ColorSpace space, std::uint32_t bitmapInfo);
void contextSetInterpolationQuality(BitmapContext& context, int quality);
// Draws the image scaled into the rectangle (context pixels, origin at the bottom-left); the
// image's top row goes to the rectangle's top. Each pixel takes the average of the image area it
// covers (nearest pixel at quality none), converted to the context's colour space.
void contextDrawImage(BitmapContext& context, const Rect& rect, const Image& image);

}  // namespace platform::sim::cg
