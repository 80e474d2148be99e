// Code signing of the simulated desktop. A process is identified by its connection's
// credentials and pinned by a process descriptor; its executable is found through /proc and
// looked up in the scene's signature registry. Every step reports a status; anything unexpected
// is an error, so callers fail closed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/io.h"
#include "core/base/result.h"
#include "platform/sim/world/world.h"

namespace platform::sim::security {

enum class Status {
  badDescriptor,       // not a connected Unix socket, or closed
  noProcess,           // the peer process is gone or cannot be inspected
  unsigned_,           // no signature covers the executable
  invalidRequirement,  // the requirement text does not compile
  requirementFailed,   // the signature does not satisfy the requirement
  revoked,             // the signing certificate was revoked
  modified,            // the executable's content does not match its signature
  notSoleHolder,       // a process other than the peer holds the peer's end of the connection
  traced,              // the peer process is being traced
  injected,            // the peer was started with a dynamic loader injection variable
};

// Flags of the checks, with the platform's values.
inline constexpr std::uint32_t kDefaultFlags = 0;
inline constexpr std::uint32_t kSigningInformation = 2;
inline constexpr std::uint32_t kEnforceRevocationChecks = 1u << 30;
inline constexpr std::uint32_t kCodeSignatureRuntime = 0x10000;

// The peer of a connection: its user, and its process pinned by a process descriptor.
struct PeerToken {
  uid_t uid = 0;
  pid_t pid = 0;
  io::Fd process;
  std::uint64_t peerSocket = 0;  // the inode of the peer's end of the connection
};

// The peer credentials of a connected Unix socket (SO_PEERCRED and SO_PEERPIDFD).
Result<PeerToken, Status> peerToken(int fd);

// A compiled requirement: clauses joined by "and", each one of
//   anchor apple generic
//   certificate leaf[subject.OU] = "<team>"
//   identifier "<identifier>"
//   notarized
class Requirement {
 public:
  struct Clause {
    enum class Kind { appleGeneric, leafTeam, identifier, notarized } kind;
    std::string value;
  };
  const std::vector<Clause>& clauses() const { return clauses_; }

 private:
  friend Result<Requirement, Status> requirementCreateWithString(std::string_view text);
  std::vector<Clause> clauses_;
};

Result<Requirement, Status> requirementCreateWithString(std::string_view text);

// A running process's code: its executable and the signature covering it, if any.
class Code {
 public:
  const std::string& executable() const { return executable_; }
  const std::optional<Signature>& signature() const { return signature_; }

 private:
  friend Result<Code, Status> copyGuestWithAttributes(const PeerToken& token);
  friend Result<void, Status> codeCheckValidity(const Code& code, std::uint32_t flags,
                                                const Requirement& requirement);
  pid_t pid_ = 0;
  // The process, by descriptor. This does not keep its pid from being reused once the process
  // is reaped; every read through /proc is followed by a check that the descriptor's process
  // is still there, so the read cannot have met another process.
  io::Fd process_;
  std::string executable_;
  std::optional<Signature> signature_;
};

// The code of the process the token names. Stands in for the binding of the system's token to
// one run of one program: fails when any other process holds the peer's end of the connection
// (a process that connected, forked and exec'd a signed program), when the process is traced,
// or when it was started with LD_PRELOAD, LD_LIBRARY_PATH or LD_AUDIT in its environment.
Result<Code, Status> copyGuestWithAttributes(const PeerToken& token);

// Verifies the code: its executable's content against the signature, the certificate's
// revocation when asked, and the requirement.
Result<void, Status> codeCheckValidity(const Code& code, std::uint32_t flags,
                                       const Requirement& requirement);

// The signature on disk of a running code.
struct StaticCode {
  std::optional<Signature> signature;
};
Result<StaticCode, Status> codeCopyStaticCode(const Code& code, std::uint32_t flags);

// What the signing information holds: its flags when asked for signing information.
struct SigningInformation {
  std::optional<std::uint32_t> flags;
};
Result<SigningInformation, Status> codeCopySigningInformation(const StaticCode& code,
                                                              std::uint32_t flags);

}  // namespace platform::sim::security
