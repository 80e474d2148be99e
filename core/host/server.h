// The shell's socket: setting it up, reading a connection's lines, the accept loop and the one
// writer of every outgoing line. Knows nothing of the engine; the app supplies the handlers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/base/io.h"
#include "core/base/json.h"
#include "core/base/result.h"

namespace server {

using io::Fd;

// Longest incoming line, line feed not counted.
inline constexpr std::size_t kMaxLine = 1'048'576;
// Bytes read from a connection at a time.
inline constexpr std::size_t kReadBuffer = 8'192;
// Most lines of one connection in flight at once (read, not yet handled to the end).
inline constexpr std::size_t kLinesInFlight = 64;
// How long a write to the shell may make no progress before it counts as failed.
inline constexpr std::chrono::milliseconds kWriteStall{10'000};

// Why the socket could not be set up; the text is never shown (the process ends with 73).
struct SocketError {
  std::string message;
};

// Binds a listening Unix stream socket at `path`. The socket's folder must be a real folder of
// this user with no access for group or others; a stale file at the path is removed and the
// socket file is made mode 0600.
Result<Fd, SocketError> bind(const std::string& path);

// The writer of every outgoing line: the most recently accepted connection, or none.
class Outbox {
 public:
  explicit Outbox(std::chrono::milliseconds stall = kWriteStall) : stall_(stall) {}
  Outbox(const Outbox&) = delete;
  Outbox& operator=(const Outbox&) = delete;
  ~Outbox();

  // Writes one value as one compact JSON line, whole, or drops it when there is no connection.
  // A write error, or a write that makes no progress for the stall limit, forgets the
  // connection.
  void send(const json::Value& value);
  // Makes `writer` (a descriptor of a newly accepted connection) the one all output goes to.
  // The previous connection is shut down for writing, so a write blocked on it fails at once
  // and never holds up the new one; it can still be read.
  void replace(Fd writer);

 private:
  struct Connection {
    Fd fd;
    std::mutex writing;  // one line at a time, whole
  };

  std::chrono::milliseconds stall_;
  std::mutex mutex_;  // guards current_ only; never held during a write
  std::shared_ptr<Connection> current_;
};

// The lines of one connection in flight: at most a limit at once.
class InFlight {
 public:
  // A place among the lines in flight, given back when it goes.
  class Slot {
   public:
    Slot() = default;
    Slot(Slot&& other) noexcept = default;
    Slot& operator=(Slot&& other) noexcept;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot();

   private:
    friend class InFlight;
    explicit Slot(std::shared_ptr<InFlight> owner) : owner_(std::move(owner)) {}
    std::shared_ptr<InFlight> owner_;
  };

  explicit InFlight(std::size_t limit) : limit_(limit) {}

  // Waits until fewer than the limit are in flight and takes a place.
  static Slot enter(const std::shared_ptr<InFlight>& lines);
  std::size_t count();

 private:
  void leave();

  std::size_t limit_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::size_t count_ = 0;
};

// One incoming JSON value with its place among the connection's lines in flight; the place is
// given back when the slot goes, which lets the reader read on.
using OnValue = std::function<void(json::Value, InFlight::Slot)>;

// What the accept loop asks of the app.
struct Handlers {
  // The peer check of an accepted connection; false closes it without a word.
  std::function<bool(int fd)> peer_valid;
  // One incoming JSON value, on the connection's reader thread, in order.
  OnValue line;
  // The last live connection ended.
  std::function<void()> last_close;
};

// Writes every byte, retrying after interruptions; false on the first error.
using io::write_all;

// Reads one connection's lines until end of input or a read error, passing each JSON value to
// `on_value`; lines that are over the limit, empty or not JSON are ignored. Before each value
// the reader waits for a place among `in_flight` lines, so it stops reading while the limit
// is reached.
void read_lines(int fd, const OnValue& on_value, std::size_t in_flight = kLinesInFlight);

// The accept loop: every connection that passes the peer check becomes the Outbox's target
// and gets a reader thread of its own. Never returns.
[[noreturn]] void serve(Fd listener, std::shared_ptr<Outbox> outbox, Handlers handlers);

}  // namespace server
