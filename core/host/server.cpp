#include "core/host/server.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

namespace server {
namespace {

std::string describe(int error) { return std::generic_category().message(error); }

void set_cloexec(int fd) {
  int flags = ::fcntl(fd, F_GETFD);
  if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

}  // namespace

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

Result<Fd, SocketError> bind(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return err(SocketError{"no directory"});
  std::string folder = path.substr(0, slash);
  // "dir/" and "dir/." would make lstat follow "dir" when it is a link: check "dir" itself.
  for (;;) {
    if (folder.ends_with('/')) folder.pop_back();
    else if (folder.ends_with("/.")) folder.resize(folder.size() - 2);
    else break;
  }
  if (folder.empty()) folder = "/";

  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) return err(SocketError{folder + ": " + describe(errno)});
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
    return err(SocketError{folder + " must be a private directory (0700) of this user"});

  // A stale socket of an earlier run; if it cannot go, binding fails below.
  ::unlink(path.c_str());

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path)
    return err(SocketError{"bind " + path + ": " + describe(ENAMETOOLONG)});
  std::memcpy(address.sun_path, path.data(), path.size());

  Fd listener(::socket(AF_UNIX, SOCK_STREAM, 0));
  if (!listener.valid()) return err(SocketError{"bind " + path + ": " + describe(errno)});
  set_cloexec(listener.get());
  if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener.get(), -1) != 0)
    return err(SocketError{"bind " + path + ": " + describe(errno)});
  if (::chmod(path.c_str(), 0600) != 0)
    return err(SocketError{"chmod " + path + ": " + describe(errno)});
  return listener;
}

void LineFramer::feed(std::string_view bytes, const OnLine& on_line) {
  while (!bytes.empty()) {
    std::size_t end = bytes.find('\n');
    bool complete = end != std::string_view::npos;
    std::string_view piece = bytes.substr(0, end);
    if (!dropping_) {
      if (line_.size() + piece.size() > limit_) {
        dropping_ = true;
        line_ = std::string();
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
    line_.clear();
    dropping_ = false;
    bytes.remove_prefix(end + 1);
  }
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

void LineFramer::finish(const OnLine& on_line) {
  if (!dropping_ && !line_.empty()) on_line(line_);
  line_.clear();
  dropping_ = false;
}

Outbox::~Outbox() = default;

void Outbox::send(const json::Value& value) {
  try {
    std::string line = json::write(value);
    line.push_back('\n');
    std::lock_guard lock(mutex_);
    if (!writer_.valid()) return;
    if (!write_all(writer_.get(), line)) writer_ = Fd();
  } catch (...) {
    // Out of memory for the line: it is lost, like a line to a failed connection.
  }
}

void Outbox::replace(Fd writer) {
  std::lock_guard lock(mutex_);
  writer_ = std::move(writer);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void read_lines(int fd, const std::function<void(json::Value)>& on_value) {
  LineFramer framer;
  auto on_line = [&](std::string_view line) {
    auto value = json::parse(line);
    if (value.ok()) on_value(std::move(value).value());
  };
  char buffer[kReadBuffer];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;  // a line cut off by a failed connection is not a line
    if (n == 0) break;
    framer.feed(std::string_view(buffer, static_cast<std::size_t>(n)), on_line);
  }
  framer.finish(on_line);
}

void serve(Fd listener, std::shared_ptr<Outbox> outbox, Handlers handlers) {
  auto shared = std::make_shared<const Handlers>(std::move(handlers));
  auto live = std::make_shared<std::atomic<std::size_t>>(0);
  auto count_off = [shared, live] {
    if (live->fetch_sub(1) == 1) shared->last_close();
  };

  for (;;) {
    int accepted = ::accept(listener.get(), nullptr, nullptr);
    if (accepted < 0) {
      // Out of descriptors or memory would fail again at once: give the system a moment.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    Fd reader(accepted);
    set_cloexec(reader.get());
    if (!shared->peer_valid(reader.get())) continue;

    Fd writer(::fcntl(reader.get(), F_DUPFD_CLOEXEC, 0));
    if (!writer.valid()) continue;
    outbox->replace(std::move(writer));
    live->fetch_add(1);

    int fd = reader.get();
    try {
      std::thread([fd, shared, count_off] {
        Fd owned(fd);
        try {
          read_lines(owned.get(), shared->line);
        } catch (...) {
          // A fault while reading ends this connection like a read error.
        }
        owned = Fd();
        count_off();
      }).detach();
      reader.release();
    } catch (...) {
      // No reader thread: this connection's work is lost.
      outbox->replace(Fd());
      reader = Fd();
      count_off();
    }
  }
}

}  // namespace server
