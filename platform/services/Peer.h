// The peer check: only a process whose code signature satisfies the requirement (and carries
// the hardened runtime) may talk to the helper.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/sim/frameworks/security.h"

namespace platform::Peer {

// Whether the process at the other end of the connected socket `fd` runs as this helper's user
// and its code satisfies `requirement`, with revocation checks enforced, and was signed with
// the hardened runtime. Every failure is false. Neither reads from nor closes fd.
bool valid(std::int32_t fd, std::string_view requirement);
// Whether the code's signature carries the hardened-runtime flag.
bool hardened(const sim::security::Code& code);

}  // namespace platform::Peer
