// Descriptor-level helpers shared by the host and the simulated desktop: the one owned
// descriptor, the one write loop and the one line framer.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace io {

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

// Writes every byte, retrying after interruptions; false on the first error.
bool write_all(int fd, std::string_view bytes);
// The same on a socket, without the signal a write to a closed peer would raise.
bool send_all(int fd, std::string_view bytes);

// Cuts a byte stream into lines at "\n". A line longer than the limit is dropped as it streams
// in, so memory stays bounded by the limit; the next line is read normally.
class LineFramer {
 public:
  using OnLine = std::function<void(std::string_view)>;
  // Told when a line over the limit has ended (or the input ended within it).
  using OnDropped = std::function<void()>;

  explicit LineFramer(std::size_t limit) : limit_(limit) {}

  // Feeds more bytes; calls `on_line` for each complete line that fits the limit.
  void feed(std::string_view bytes, const OnLine& on_line, const OnDropped& on_dropped = nullptr);
  // End of input: a last line without "\n" still counts.
  void finish(const OnLine& on_line, const OnDropped& on_dropped = nullptr);
  // Bytes of memory held for a line in progress; never more than the limit, and no more than
  // kKeptRoom between lines.
  std::size_t held() const { return line_.capacity(); }

  // Room for a line kept from one line to the next; a longer line's room is given back.
  static constexpr std::size_t kKeptRoom = 65'536;

 private:
  void keep(std::string_view piece);
  // Ends the line in progress.
  void next_line();
  // Gives the line's memory back.
  void release();

  std::size_t limit_;
  std::string line_;
  bool dropping_ = false;
};

}  // namespace io
