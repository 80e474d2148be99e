#include "platform/services/Peer.h"

#include <unistd.h>

namespace platform::Peer {

namespace security = sim::security;

bool valid(std::int32_t fd, std::string_view requirement) {
  auto token = security::peerToken(fd);
  if (!token.ok() || token->uid != ::getuid()) return false;
  auto code = security::copyGuestWithAttributes(*token);
  if (!code.ok()) return false;
  auto compiled = security::requirementCreateWithString(requirement);
  if (!compiled.ok()) return false;
  if (!security::codeCheckValidity(*code, security::kEnforceRevocationChecks, *compiled).ok())
    return false;
  return hardened(*code);
}

bool hardened(const security::Code& code) {
  auto staticCode = security::codeCopyStaticCode(code, security::kDefaultFlags);
  if (!staticCode.ok()) return false;
  auto info = security::codeCopySigningInformation(*staticCode, security::kSigningInformation);
  if (!info.ok() || !info->flags) return false;
  return (*info->flags & security::kCodeSignatureRuntime) != 0;
}

}  // namespace platform::Peer
