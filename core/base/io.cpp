#include "core/base/io.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace io {

Fd& Fd::operator=(Fd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

int Fd::release() { return std::exchange(fd_, -1); }

namespace {

template <class Write>
bool all(std::string_view bytes, Write write) {
  while (!bytes.empty()) {
    ssize_t n = write(bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

bool write_all(int fd, std::string_view bytes) {
  return all(bytes, [fd](std::string_view b) { return ::write(fd, b.data(), b.size()); });
}

bool send_all(int fd, std::string_view bytes) {
  return all(bytes, [fd](std::string_view b) { return ::send(fd, b.data(), b.size(), MSG_NOSIGNAL); });
}

void LineFramer::feed(std::string_view bytes, const OnLine& on_line, const OnDropped& on_dropped) {
  while (!bytes.empty()) {
    std::size_t end = bytes.find('\n');
    bool complete = end != std::string_view::npos;
    std::string_view piece = bytes.substr(0, end);
    if (!dropping_) {
      if (line_.size() + piece.size() > limit_) {
        dropping_ = true;
        release();
      } else if (!complete) {
        keep(piece);
      } else if (line_.empty()) {
        on_line(piece);  // the whole line is inside this chunk
      } else {
        keep(piece);
        on_line(line_);
      }
    }
    if (!complete) return;
    if (dropping_ && on_dropped) on_dropped();
    next_line();
    bytes.remove_prefix(end + 1);
  }
}

void LineFramer::next_line() {
  dropping_ = false;
  // A long line's room goes with it: a reader that waits (for the engine, say) holds no more
  // than a short line's.
  if (line_.capacity() > kKeptRoom) release();
  line_.clear();
}

void LineFramer::release() {
  // Assigning an empty string would keep the buffer; swapping with one gives it back.
  std::string().swap(line_);
}

void LineFramer::keep(std::string_view piece) {
  std::size_t needed = line_.size() + piece.size();
  if (needed > line_.capacity()) {
    // Grows geometrically, but never past the limit (a fresh string gets exactly what it asks).
    std::string bigger;
    bigger.reserve(std::min(limit_, std::max(needed, 2 * line_.capacity())));
    bigger.append(line_);
    line_.swap(bigger);
  }
  line_.append(piece);
}

void LineFramer::finish(const OnLine& on_line, const OnDropped& on_dropped) {
  if (dropping_ && on_dropped) on_dropped();
  if (!dropping_ && !line_.empty()) on_line(line_);
  next_line();
}

}  // namespace io
