// Image I/O of the simulated desktop: an image destination that writes one image into a data
// buffer in a given type. JPEG is encoded by libjpeg-turbo.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/sim/world/world.h"

namespace platform::sim::imageio {

inline constexpr std::string_view kUTTypeJPEG = "public.jpeg";

struct Destination;
using DestinationRef = std::shared_ptr<Destination>;

// A destination writing into `data` (which must outlive it); null for a type other than JPEG
// or a count other than 1.
DestinationRef createWithData(std::vector<std::uint8_t>& data, std::string_view type,
                              std::size_t count);
// Adds the image; `lossyQuality` 0 to 1 (default 0.75, as the framework's).
void addImage(Destination& destination, std::shared_ptr<const Image> image,
              std::optional<double> lossyQuality);
// Encodes the image into the data; false when there is no image or encoding fails.
bool finalize(Destination& destination);

}  // namespace platform::sim::imageio
