#include "platform/sim/frameworks/imageio.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>

namespace platform::sim::imageio {

struct Destination {
  std::vector<std::uint8_t>* data = nullptr;
  std::shared_ptr<const Image> image;
  double quality = 0.75;
  bool finalized = false;
};

DestinationRef createWithData(std::vector<std::uint8_t>& data, std::string_view type,
                              std::size_t count) {
  if (type != kUTTypeJPEG || count != 1) return nullptr;
  auto destination = std::make_shared<Destination>();
  destination->data = &data;
  return destination;
}

void addImage(Destination& destination, std::shared_ptr<const Image> image,
              std::optional<double> lossyQuality) {
  destination.image = std::move(image);
  if (lossyQuality) destination.quality = std::clamp(*lossyQuality, 0.0, 1.0);
}

bool finalize(Destination& destination) {
  const Image* image = destination.image.get();
  if (destination.finalized || image == nullptr || image->width == 0 || image->height == 0 ||
      image->rgba.size() != static_cast<std::size_t>(image->width) * image->height * 4)
    return false;
  destination.finalized = true;
  tjhandle handle = tjInitCompress();
  if (handle == nullptr) return false;
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  const int quality = std::max(1, static_cast<int>(std::lround(destination.quality * 100)));
  const int status = tjCompress2(handle, image->rgba.data(), static_cast<int>(image->width), 0,
                                 static_cast<int>(image->height), TJPF_RGBA, &jpeg, &size,
                                 TJSAMP_420, quality, 0);
  if (status == 0) destination.data->assign(jpeg, jpeg + size);
  tjFree(jpeg);
  tjDestroy(handle);
  return status == 0;
}

}  // namespace platform::sim::imageio
