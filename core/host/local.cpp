#include "core/host/local.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <limits>

#include "core/base/io.h"
#include "core/base/text.h"

namespace app {

using io::write_all;

std::optional<std::string> read_regular_file(const std::string& path, std::size_t limit) {
  // Non-blocking, so that a FIFO put at the path cannot hold the open.
  io::Fd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file.valid()) return std::nullopt;
  struct stat st {};
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > limit)
    return std::nullopt;

  // The file may have grown since: read at most one byte past the limit to notice.
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size) + 1);
  char chunk[65'536];
  while (bytes.size() <= limit) {
    std::size_t want = std::min(sizeof chunk, limit + 1 - bytes.size());
    ssize_t n = ::read(file.get(), chunk, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return bytes;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  return std::nullopt;
}

std::optional<std::string> read_steps(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  if (path.substr(path.rfind('/') + 1) != "steps.json") return std::nullopt;
  // A NUL would cut the path short for the system: "/etc/passwd\0/steps.json" names another file.
  if (path.find('\0') != std::string_view::npos) return std::nullopt;
  return read_regular_file(std::string(path), kMaxSteps);
}

std::string temporary_path(std::string_view journal) {
  std::size_t slash = journal.rfind('/');
  std::size_t dot = journal.rfind('.');
  std::size_t name = slash == std::string_view::npos ? 0 : slash + 1;
  // A leading dot starts a hidden name, not an extension.
  if (dot == std::string_view::npos || dot <= name) return std::string(journal) + ".tmp";
  return std::string(journal.substr(0, dot)) + ".tmp";
}

void write_journal(const std::string& journal, std::string_view bytes) {
  std::string tmp = temporary_path(journal);
  io::Fd file(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666));
  if (!file.valid()) return;
  bool written = write_all(file.get(), bytes);
  file = io::Fd();
  if (!written) {
    ::unlink(tmp.c_str());
    return;
  }
  ::rename(tmp.c_str(), journal.c_str());
}

std::string token() {
  unsigned char random[32];
  if (::getentropy(random, sizeof random) != 0) return {};
  return text::hex(std::string_view(reinterpret_cast<const char*>(random), sizeof random));
}

std::uint64_t unix_ms() {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  if (ms <= 0) return 0;
  return static_cast<std::uint64_t>(ms);
}

}  // namespace app
