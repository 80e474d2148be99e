// The shell's socket: setting it up, line framing, the accept loop and the one writer of every
// outgoing line. Knows nothing of the engine; the app supplies the handlers.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/json/json.h"
#include "core/json/result.h"

namespace server {

// Longest incoming line, line feed not counted.
inline constexpr std::size_t kMaxLine = 1'048'576;
// Bytes read from a connection at a time.
inline constexpr std::size_t kReadBuffer = 8'192;

// Why the socket could not be set up; the text is never shown (the process ends with 73).
struct SocketError {
  std::string message;
};

// An open descriptor, closed when the owner goes.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();

 private:
  int fd_ = -1;
};

// Binds a listening Unix stream socket at `path`. The socket's folder must be a real folder of
// this user with no access for group or others; a stale file at the path is removed and the
// socket file is made mode 0600.
Result<Fd, SocketError> bind(const std::string& path);

// Cuts a byte stream into lines at "\n". A line longer than kMaxLine is dropped as it streams
// in, so memory stays bounded by the limit; the next line is read normally.
class LineFramer {
 public:
  using OnLine = std::function<void(std::string_view)>;

  explicit LineFramer(std::size_t limit = kMaxLine) : limit_(limit) {}

  // Feeds more bytes; calls `on_line` for each complete line that fits the limit.
  void feed(std::string_view bytes, const OnLine& on_line);
  // End of input: a last line without "\n" still counts.
  void finish(const OnLine& on_line);
  // Bytes of memory held for a line in progress; never more than the limit.
  std::size_t held() const { return line_.capacity(); }

 private:
  void keep(std::string_view piece);

  std::size_t limit_;
  std::string line_;
  bool dropping_ = false;
};

// The writer of every outgoing line: the most recently accepted connection, or none.
class Outbox {
 public:
  Outbox() = default;
  Outbox(const Outbox&) = delete;
  Outbox& operator=(const Outbox&) = delete;
  ~Outbox();

  // Writes one value as one compact JSON line, whole, or drops it when there is no connection.
  // A write error forgets the connection.
  void send(const json::Value& value);
  // Makes `writer` (a descriptor of a newly accepted connection) the one all output goes to;
  // the previous writer is closed.
  void replace(Fd writer);

 private:
  std::mutex mutex_;
  Fd writer_;
};

// What the accept loop asks of the app.
struct Handlers {
  // The peer check of an accepted connection; false closes it without a word.
  std::function<bool(int fd)> peer_valid;
  // One incoming JSON value, on the connection's reader thread, in order.
  std::function<void(json::Value)> line;
  // The last live connection ended.
  std::function<void()> last_close;
};

// Writes every byte, retrying after interruptions; false on the first error.
bool write_all(int fd, std::string_view bytes);

// Reads one connection's lines until end of input or a read error, passing each JSON value to
// `on_value`; lines that are over the limit, empty or not JSON are ignored.
void read_lines(int fd, const std::function<void(json::Value)>& on_value);

// The accept loop: every connection that passes the peer check becomes the Outbox's target
// and gets a reader thread of its own. Never returns.
[[noreturn]] void serve(Fd listener, std::shared_ptr<Outbox> outbox, Handlers handlers);

}  // namespace server
