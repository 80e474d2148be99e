// Power management of the simulated desktop: named power assertions.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/sim/world/world.h"

namespace platform::sim::iopm {

using IOReturn = std::int32_t;
inline constexpr IOReturn kIOReturnSuccess = 0;
inline constexpr IOReturn kIOReturnError = static_cast<IOReturn>(0xe00002bc);
inline constexpr IOReturn kIOReturnBadArgument = static_cast<IOReturn>(0xe00002c2);
inline constexpr std::uint32_t kAssertionLevelOff = 0;
inline constexpr std::uint32_t kAssertionLevelOn = 255;

// Creates an assertion and writes its identifier; fails when the scene's power section refuses.
IOReturn assertionCreateWithName(std::string_view type, std::uint32_t level, std::string_view name,
                                 std::uint32_t* id);
IOReturn assertionRelease(std::uint32_t id);
// The assertions held now, oldest first.
std::vector<PowerAssertion> assertions();

}  // namespace platform::sim::iopm
