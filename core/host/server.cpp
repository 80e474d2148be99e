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

Outbox::~Outbox() = default;

void Outbox::send(const json::Value& value) {
  try {
    std::string line = json::write(value);
    line.push_back('\n');
    std::shared_ptr<Connection> connection;
    {
      std::lock_guard lock(mutex_);
      connection = current_;
    }
    if (!connection) return;
    bool written;
    {
      std::lock_guard lock(connection->writing);
      written = write_all(connection->fd.get(), line);
    }
    if (written) return;
    // Forgotten only if it is still the current one; its descriptor closes with the last user.
    std::lock_guard lock(mutex_);
    if (current_ == connection) current_.reset();
  } catch (...) {
    // Out of memory for the line: it is lost, like a line to a failed connection.
  }
}

void Outbox::replace(Fd writer) {
  std::shared_ptr<Connection> next;
  if (writer.valid()) {
    // A send that cannot progress for the stall limit fails with EAGAIN; a descriptor that is
    // not a socket keeps plain blocking writes.
    timeval limit{};
    limit.tv_sec = static_cast<time_t>(stall_.count() / 1000);
    limit.tv_usec = static_cast<suseconds_t>(stall_.count() % 1000 * 1000);
    ::setsockopt(writer.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    try {
      next = std::make_shared<Connection>();
      next->fd = std::move(writer);
    } catch (...) {
      // No memory for it: output is dropped, as without a connection.
    }
  }
  std::shared_ptr<Connection> previous;
  {
    std::lock_guard lock(mutex_);
    previous = std::exchange(current_, std::move(next));
  }
  // Ends a write blocked on the older connection at once; reading it goes on.
  if (previous) ::shutdown(previous->fd.get(), SHUT_WR);
}

InFlight::Slot& InFlight::Slot::operator=(Slot&& other) noexcept {
  if (this != &other) {
    if (owner_) owner_->leave();
    owner_ = std::move(other.owner_);
  }
  return *this;
}

InFlight::Slot::~Slot() {
  if (owner_) owner_->leave();
}

InFlight::Slot InFlight::enter(const std::shared_ptr<InFlight>& lines) {
  std::unique_lock lock(lines->mutex_);
  lines->freed_.wait(lock, [&] { return lines->count_ < lines->limit_; });
  ++lines->count_;
  return Slot(lines);
}

std::size_t InFlight::count() {
  std::lock_guard lock(mutex_);
  return count_;
}

void InFlight::leave() {
  {
    std::lock_guard lock(mutex_);
    --count_;
  }
  freed_.notify_one();
}

void read_lines(int fd, const OnValue& on_value, std::size_t in_flight) {
  auto lines = std::make_shared<InFlight>(in_flight);
  io::LineFramer framer(kMaxLine);
  auto on_line = [&](std::string_view line) {
    auto value = json::parse(line);
    if (!value.ok()) return;
    InFlight::Slot slot = InFlight::enter(lines);
    on_value(std::move(value).value(), std::move(slot));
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
