#include "platform/sim/world/png.h"

#include <png.h>

#include <cstring>
#include <fstream>
#include <limits>

namespace platform::sim::png {

namespace {

// Larger images are refused rather than allocated.
constexpr std::uint64_t kMaxPixels = 1ull << 26;

bool sized(const Image& image) {
  return image.width > 0 && image.height > 0 &&
         std::uint64_t{image.width} * image.height <= kMaxPixels &&
         image.rgba.size() == std::uint64_t{image.width} * image.height * 4;
}

}  // namespace

Result<Image, std::string> read(const std::string& path) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str()))
    return err("cannot read the PNG file " + path);
  png.format = PNG_FORMAT_RGBA;
  if (png.width == 0 || png.height == 0 || std::uint64_t{png.width} * png.height > kMaxPixels) {
    png_image_free(&png);
    return err("the PNG file " + path + " is empty or too large");
  }
  Image image;
  image.width = png.width;
  image.height = png.height;
  image.rgba.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr)) {
    png_image_free(&png);
    return err("cannot read the PNG file " + path);
  }
  return image;
}

Result<std::vector<std::uint8_t>, std::string> encode(const Image& image) {
  if (!sized(image)) return err(std::string("the image has no pixels or the wrong size"));
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = image.width;
  png.height = image.height;
  png.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_get_memory_size(png, size, 0, image.rgba.data(), 0, nullptr))
    return err(std::string("the image did not encode"));
  std::vector<std::uint8_t> bytes(size);
  if (!png_image_write_to_memory(&png, bytes.data(), &size, 0, image.rgba.data(), 0, nullptr))
    return err(std::string("the image did not encode"));
  bytes.resize(size);
  return bytes;
}

Result<void, std::string> write(const Image& image, const std::string& path) {
  auto bytes = encode(image);
  if (!bytes.ok()) return err(bytes.error());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes->data()),
            static_cast<std::streamsize>(bytes->size()));
  out.close();
  if (!out) return err("cannot write " + path);
  return {};
}

}  // namespace platform::sim::png
