#include "platform/sim/frameworks/security.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "core/base/text.h"
#include "platform/sim/world/desktop.h"

#ifndef SO_PEERPIDFD
#define SO_PEERPIDFD 77
#endif

namespace platform::sim::security {

namespace {

// The pid a process descriptor refers to, from its fdinfo; 0 when unknown or exited.
pid_t pidOf(int pidfd) {
  std::ifstream info("/proc/self/fdinfo/" + std::to_string(pidfd));
  std::string line;
  while (std::getline(info, line)) {
    if (line.rfind("Pid:", 0) != 0) continue;
    try {
      long pid = std::stol(line.substr(4));
      return pid > 0 ? static_cast<pid_t>(pid) : 0;
    } catch (...) {
      return 0;
    }
  }
  return 0;
}

// The process behind the descriptor has not been reaped, so its pid still names it.
bool stillThere(int pidfd) {
  return ::syscall(SYS_pidfd_send_signal, pidfd, 0, nullptr, 0) == 0;
}

std::optional<std::string> executableOf(pid_t pid) {
  std::array<char, 4096> buffer{};
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  ssize_t n = ::readlink(link.c_str(), buffer.data(), buffer.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return std::nullopt;
  return std::string(buffer.data(), static_cast<std::size_t>(n));
}

std::optional<std::string> sha256Of(pid_t pid) {
  std::string link = "/proc/" + std::to_string(pid) + "/exe";
  io::Fd file(::open(link.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::nullopt;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx == nullptr) return std::nullopt;
  bool good = EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
  std::array<unsigned char, 65536> chunk{};
  while (good) {
    ssize_t n = ::read(file.get(), chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) good = false;
    if (n <= 0) break;
    good = EVP_DigestUpdate(ctx, chunk.data(), static_cast<std::size_t>(n)) == 1;
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int size = 0;
  good = good && EVP_DigestFinal_ex(ctx, digest.data(), &size) == 1 && size == 32;
  EVP_MD_CTX_free(ctx);
  if (!good) return std::nullopt;
  return text::hex(std::string_view(reinterpret_cast<const char*>(digest.data()), size));
}

// Tokens of a requirement text: words, quoted strings and the punctuation [ ] =.
struct Token {
  enum class Kind { word, string, punct } kind;
  std::string text;
};

std::optional<std::vector<Token>> tokenize(std::string_view s) {
  std::vector<Token> tokens;
  std::size_t i = 0;
  auto wordChar = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '.' || c == '_' || c == '-';
  };
  while (i < s.size()) {
    char c = s[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
    } else if (c == '[' || c == ']' || c == '=') {
      tokens.push_back({Token::Kind::punct, std::string(1, c)});
      ++i;
    } else if (c == '"') {
      std::string value;
      ++i;
      bool closed = false;
      while (i < s.size()) {
        char d = s[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        if (d == '\\') {
          if (i >= s.size()) return std::nullopt;
          d = s[i++];
          if (d != '"' && d != '\\') return std::nullopt;
        } else if (static_cast<unsigned char>(d) < 0x20) {
          return std::nullopt;
        }
        value += d;
      }
      if (!closed) return std::nullopt;
      tokens.push_back({Token::Kind::string, std::move(value)});
    } else if (wordChar(c)) {
      std::size_t start = i;
      while (i < s.size() && wordChar(s[i])) ++i;
      tokens.push_back({Token::Kind::word, std::string(s.substr(start, i - start))});
    } else {
      return std::nullopt;
    }
  }
  return tokens;
}

bool satisfies(const Signature& s, const Requirement::Clause& clause) {
  switch (clause.kind) {
    case Requirement::Clause::Kind::appleGeneric: return s.appleAnchor;
    case Requirement::Clause::Kind::leafTeam: return !s.team.empty() && s.team == clause.value;
    case Requirement::Clause::Kind::identifier: return s.identifier == clause.value;
    case Requirement::Clause::Kind::notarized: return s.notarized;
  }
  return false;
}

// The inode of the socket at the other end of the connected Unix socket `fd`, asked of the
// kernel's socket diagnostics (UNIX_DIAG_PEER).
std::optional<std::uint64_t> peerInode(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
  io::Fd diag(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!diag.valid()) return std::nullopt;
  struct {
    nlmsghdr header;
    unix_diag_req request;
  } ask{};
  ask.header.nlmsg_len = sizeof ask;
  ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ask.header.nlmsg_flags = NLM_F_REQUEST;
  ask.request.sdiag_family = AF_UNIX;
  ask.request.udiag_states = ~0u;
  ask.request.udiag_ino = static_cast<std::uint32_t>(st.st_ino);
  ask.request.udiag_show = UDIAG_SHOW_PEER;
  ask.request.udiag_cookie[0] = ask.request.udiag_cookie[1] = ~0u;  // no cookie
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(diag.get(), &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
      static_cast<ssize_t>(sizeof ask))
    return std::nullopt;
  alignas(nlmsghdr) char reply[8192];
  ssize_t n = ::recv(diag.get(), reply, sizeof reply, 0);
  if (n <= 0) return std::nullopt;
  auto* header = reinterpret_cast<nlmsghdr*>(reply);
  if (!NLMSG_OK(header, static_cast<std::uint32_t>(n)) || header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
      header->nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg)))
    return std::nullopt;
  auto* message = static_cast<unix_diag_msg*>(NLMSG_DATA(header));
  if (message->udiag_ino != st.st_ino) return std::nullopt;
  int left = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof *message));
  for (auto* attribute = reinterpret_cast<rtattr*>(message + 1); RTA_OK(attribute, left);
       attribute = RTA_NEXT(attribute, left)) {
    if (attribute->rta_type == UNIX_DIAG_PEER && RTA_PAYLOAD(attribute) >= sizeof(std::uint32_t)) {
      std::uint32_t peer = 0;
      std::memcpy(&peer, RTA_DATA(attribute), sizeof peer);
      if (peer != 0) return peer;
    }
  }
  return std::nullopt;
}

// Whether a process other than `pid` has the socket with this inode open, among the processes
// whose descriptors can be read (all of this user's).
bool heldElsewhere(std::uint64_t inode, pid_t pid) {
  std::string target = "socket:[" + std::to_string(inode) + "]";
  DIR* processes = ::opendir("/proc");
  if (processes == nullptr) return true;
  bool found = false;
  while (!found) {
    dirent* entry = ::readdir(processes);
    if (entry == nullptr) break;
    char* end = nullptr;
    long other = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || other <= 0 || other == pid) continue;
    std::string folder = "/proc/" + std::string(entry->d_name) + "/fd";
    DIR* fds = ::opendir(folder.c_str());
    if (fds == nullptr) continue;  // gone, or another user's
    std::array<char, 64> link{};
    for (dirent* fd = ::readdir(fds); fd != nullptr && !found; fd = ::readdir(fds)) {
      if (fd->d_name[0] == '.') continue;
      ssize_t size = ::readlinkat(::dirfd(fds), fd->d_name, link.data(), link.size());
      found = size > 0 && std::string_view(link.data(), static_cast<std::size_t>(size)) == target;
    }
    ::closedir(fds);
  }
  ::closedir(processes);
  return found;
}

// A whole file under /proc; none when it cannot be read.
std::optional<std::string> procFile(pid_t pid, const char* name) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream content;
  content << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return content.str();
}

// Whether the status names a tracer; unknown counts as traced.
bool tracedBy(const std::string& status) {
  std::size_t at = status.find("\nTracerPid:");
  if (at == std::string::npos) return true;
  return std::strtol(status.c_str() + at + 11, nullptr, 10) != 0;
}

// Whether the environment the process started with names a dynamic loader injection variable.
bool loaderInjected(std::string_view environment) {
  while (!environment.empty()) {
    std::size_t end = environment.find('\0');
    std::string_view entry = environment.substr(0, end);
    for (std::string_view name : {"LD_PRELOAD=", "LD_LIBRARY_PATH=", "LD_AUDIT="})
      if (entry.starts_with(name)) return true;
    if (end == std::string_view::npos) break;
    environment.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace

Result<PeerToken, Status> peerToken(int fd) {
  int domain = 0;
  socklen_t length = sizeof domain;
  if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0 || domain != AF_UNIX)
    return err(Status::badDescriptor);
  // A listening socket reports its own creator as its peer; only a connection has one.
  int listening = 0;
  length = sizeof listening;
  if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || listening != 0)
    return err(Status::badDescriptor);
  struct ucred cred {};
  length = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred ||
      cred.pid <= 0)
    return err(Status::badDescriptor);
  int pidfd = -1;
  length = sizeof pidfd;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &length) != 0 || pidfd < 0)
    return err(Status::noProcess);
  PeerToken token;
  token.process = io::Fd(pidfd);
  token.uid = cred.uid;
  token.pid = cred.pid;
  if (pidOf(pidfd) != cred.pid) return err(Status::noProcess);
  auto peer = peerInode(fd);
  if (!peer) return err(Status::badDescriptor);
  token.peerSocket = *peer;
  return token;
}

Result<Requirement, Status> requirementCreateWithString(std::string_view text) {
  auto tokens = tokenize(text);
  if (!tokens || tokens->empty()) return err(Status::invalidRequirement);
  const std::vector<Token>& t = *tokens;
  auto word = [&t](std::size_t i, std::string_view w) {
    return i < t.size() && t[i].kind == Token::Kind::word && t[i].text == w;
  };
  auto punct = [&t](std::size_t i, char c) {
    return i < t.size() && t[i].kind == Token::Kind::punct && t[i].text[0] == c;
  };
  auto string = [&t](std::size_t i) { return i < t.size() && t[i].kind == Token::Kind::string; };
  Requirement r;
  std::size_t i = 0;
  for (;;) {
    using Kind = Requirement::Clause::Kind;
    if (word(i, "anchor") && word(i + 1, "apple") && word(i + 2, "generic")) {
      r.clauses_.push_back({Kind::appleGeneric, {}});
      i += 3;
    } else if (word(i, "certificate") && word(i + 1, "leaf") && punct(i + 2, '[') &&
               word(i + 3, "subject.OU") && punct(i + 4, ']') && punct(i + 5, '=') &&
               string(i + 6)) {
      r.clauses_.push_back({Kind::leafTeam, t[i + 6].text});
      i += 7;
    } else if (word(i, "identifier") && string(i + 1)) {
      r.clauses_.push_back({Kind::identifier, t[i + 1].text});
      i += 2;
    } else if (word(i, "notarized")) {
      r.clauses_.push_back({Kind::notarized, {}});
      i += 1;
    } else {
      return err(Status::invalidRequirement);
    }
    if (i == t.size()) return r;
    if (!word(i, "and")) return err(Status::invalidRequirement);
    ++i;
  }
}

Result<Code, Status> copyGuestWithAttributes(const PeerToken& token) {
  if (token.pid <= 0 || token.process.get() < 0) return err(Status::noProcess);
  auto executable = executableOf(token.pid);
  auto status = procFile(token.pid, "status");
  auto environment = procFile(token.pid, "environ");
  bool elsewhere = token.peerSocket == 0 || heldElsewhere(token.peerSocket, token.pid);
  // Each read above met the token's process only if it is still there now.
  if (!executable || !status || !environment || !stillThere(token.process.get()))
    return err(Status::noProcess);
  if (elsewhere) return err(Status::notSoleHolder);
  if (tracedBy(*status)) return err(Status::traced);
  if (loaderInjected(*environment)) return err(Status::injected);
  Code code;
  code.pid_ = token.pid;
  code.process_ = io::Fd(::fcntl(token.process.get(), F_DUPFD_CLOEXEC, 0));
  if (code.process_.get() < 0) return err(Status::noProcess);
  code.executable_ = *executable;
  DesktopLock d;
  for (const Signature& s : d->signatures) {
    if (s.path == *executable) {
      code.signature_ = s;
      break;
    }
  }
  return code;
}

Result<void, Status> codeCheckValidity(const Code& code, std::uint32_t flags,
                                       const Requirement& requirement) {
  if (!code.signature_) return err(Status::unsigned_);
  const Signature& s = *code.signature_;
  if (s.sha256) {
    auto digest = sha256Of(code.pid_);
    // Read before the check that the process is still the one pinned, so the content read
    // belongs to it.
    if (!digest || !stillThere(code.process_.get())) return err(Status::noProcess);
    if (*digest != *s.sha256) return err(Status::modified);
  }
  if ((flags & kEnforceRevocationChecks) != 0 && s.revoked) return err(Status::revoked);
  for (const Requirement::Clause& clause : requirement.clauses())
    if (!satisfies(s, clause)) return err(Status::requirementFailed);
  if (!stillThere(code.process_.get())) return err(Status::noProcess);
  return {};
}

Result<StaticCode, Status> codeCopyStaticCode(const Code& code, std::uint32_t) {
  return StaticCode{code.signature()};
}

Result<SigningInformation, Status> codeCopySigningInformation(const StaticCode& code,
                                                              std::uint32_t flags) {
  SigningInformation info;
  if ((flags & kSigningInformation) != 0 && code.signature)
    info.flags = code.signature->hardenedRuntime ? kCodeSignatureRuntime : 0u;
  return info;
}

}  // namespace platform::sim::security
