// The host's socket side: bytes written into one end of a socket pair, read by the real
// connection reader and answered through the real Outbox, with a second connection that replaces
// the first partway. The first byte chooses the bound on lines in flight (1 to 4) and, now and
// then, a line at the length limit (one byte under it to two over) ahead of the first
// connection's bytes; the next two bytes choose where the rest is cut: the first connection's
// bytes before the second connection comes, its bytes after, and the second's. Each line handed
// over is answered by a line thread of its connection, which ends one line whenever the bound is
// reached (so the reader waits at the bound) and every line once the reader is done.
// Properties:
// - framing: the values handed over are exactly those of the lines the bytes hold, in order
//   (pieces between line feeds, the last one without; none over the limit; each one JSON value);
// - the bound: no more lines of a connection in flight than the bound, and every line answered;
// - the Outbox: every answer is one compact line that reads back as the value sent; the answers
//   sent before the second connection reach the first, all later ones the second, and the first
//   sees its end once replaced.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/base/json.h"
#include "core/host/server.h"
#include "fuzz/fuzz.h"

namespace {

using server::Fd;

// Threads kept for the whole run (making threads is the costliest part of an input), enough for
// every job of an input to run at once.
class Workers {
 public:
  static Workers& shared() {
    static Workers* const workers = new Workers(8);  // never destroyed: its threads never end
    return *workers;
  }

  std::future<void> run(std::function<void()> job) {
    std::packaged_task<void()> task(std::move(job));
    std::future<void> done = task.get_future();
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(task));
    added_.notify_one();
    return done;
  }

 private:
  explicit Workers(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
      std::thread([this] {
        for (;;) {
          std::unique_lock lock(mutex_);
          added_.wait(lock, [&] { return !jobs_.empty(); });
          std::packaged_task<void()> task = std::move(jobs_.front());
          jobs_.pop_front();
          lock.unlock();
          task();
        }
      }).detach();
  }

  std::mutex mutex_;
  std::condition_variable added_;
  std::deque<std::packaged_task<void()>> jobs_;
};

// The values of the lines in `bytes`, as the reader must hand them over, and how many of them
// come from lines that end (with a line feed) within the first `within` bytes.
struct Expected {
  std::vector<json::Value> values;
  std::size_t endedWithin = 0;
};

Expected expectedValues(std::string_view bytes, std::size_t within = 0) {
  Expected expected;
  std::size_t start = 0;
  for (std::string_view line : fuzz::lines(bytes)) {
    const std::size_t end = start + line.size();  // where its line feed is, if any
    start = end + 1;
    if (line.size() > server::kMaxLine) continue;
    auto value = json::parse(line);
    if (!value.ok()) continue;
    expected.values.push_back(std::move(value).value());
    if (end < within) ++expected.endedWithin;
  }
  return expected;
}

// One connection: the shell's end, which the harness writes, and the helper's end, which the real
// reader reads; and its line thread.
class Connection {
 public:
  Connection(int number, std::size_t bound, server::Outbox& outbox) : number_(number), bound_(bound), outbox_(outbox) {
    int fds[2];
    fuzz::check(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0, "no socket pair");
    shell_ = Fd(fds[0]);
    helper_ = Fd(fds[1]);
    reader_ = Workers::shared().run([this] {
      server::read_lines(
          helper_.get(), [this](json::Value value, server::InFlight::Slot slot) { handOver(std::move(value), std::move(slot)); },
          bound_);
      std::lock_guard lock(mutex_);
      readerDone_ = true;
      changed_.notify_all();
    });
    lines_ = Workers::shared().run([this] { answer(); });
  }

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  ~Connection() { finish(); }

  // A descriptor of the helper's end for the Outbox.
  Fd writer() const { return Fd(::fcntl(helper_.get(), F_DUPFD_CLOEXEC, 0)); }
  int shell() const { return shell_.get(); }

  void write(std::string_view bytes) { fuzz::check(server::write_all(shell_.get(), bytes), "the shell's write failed"); }
  // The shell sends nothing more: the reader sees the end of its input.
  void endInput() { ::shutdown(shell_.get(), SHUT_WR); }

  // Waits until `count` values were handed over and the line thread ended what the bound made it
  // end; the number of answers sent so far.
  std::size_t settle(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return received_.size() >= count && held_.size() < bound_; });
    return sent_;
  }

  // Waits until the reader is done and every line was answered.
  void finish() {
    if (reader_.valid()) reader_.get();
    if (lines_.valid()) lines_.get();
  }

  const std::vector<json::Value>& received() const { return received_; }
  std::size_t sent() const { return sent_; }

  json::Value answerOf(std::size_t n) const { return {{"c", number_}, {"n", n}, {"v", received_[n]}}; }

 private:
  void handOver(json::Value value, server::InFlight::Slot slot) {
    std::lock_guard lock(mutex_);
    received_.push_back(std::move(value));
    held_.push_back(std::move(slot));
    fuzz::check(held_.size() <= bound_, "more lines in flight than the bound");
    changed_.notify_all();
  }

  void answer() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return held_.size() == bound_ || readerDone_; });
      if (held_.empty()) return;  // the reader is done and every line ended
      const json::Value answer = answerOf(sent_);
      lock.unlock();
      outbox_.send(answer);
      lock.lock();
      ++sent_;
      server::InFlight::Slot ended = std::move(held_.front());
      held_.pop_front();
      lock.unlock();
      ended = server::InFlight::Slot();  // lets the reader read on
      lock.lock();
      changed_.notify_all();
    }
  }

  int number_;
  std::size_t bound_;
  server::Outbox& outbox_;
  Fd shell_, helper_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<json::Value> received_;
  std::deque<server::InFlight::Slot> held_;
  std::size_t sent_ = 0;
  bool readerDone_ = false;
  std::future<void> reader_, lines_;
};

// Everything the shell reads from its end until the end of input, in a thread of its own so
// that no answer ever waits for the harness.
class ShellReader {
 public:
  explicit ShellReader(int fd)
      : done_(Workers::shared().run([this, fd] {
          char buffer[8192];
          for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0) return;
            bytes_.append(buffer, static_cast<std::size_t>(n));
          }
        })) {}
  ShellReader(const ShellReader&) = delete;
  ShellReader& operator=(const ShellReader&) = delete;
  ~ShellReader() {
    if (done_.valid()) done_.wait();
  }

  // The lines read, once the end came.
  std::vector<std::string> lines() {
    done_.get();
    fuzz::check(bytes_.empty() || bytes_.back() == '\n', "an answer cut off");
    std::vector<std::string> out;
    for (std::string_view line : fuzz::lines(bytes_)) out.emplace_back(line);
    return out;
  }

 private:
  std::string bytes_;
  std::future<void> done_;
};

json::Value readAnswer(const std::string& line) {
  auto value = json::parse(line);
  fuzz::check(value.ok(), "an answer that is not JSON");
  fuzz::check(json::write(*value) == line, "an answer that is not written compactly");
  return std::move(value).value();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::signal(SIGPIPE, SIG_IGN);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::size_t bound = 1 + data[0] % 4;
  std::string first;
  if (data[0] >= 0xfc) first = "\"" + std::string(server::kMaxLine - 3 + data[0] % 4, 'x') + "\"\n";
  std::string_view rest = fuzz::text(data + 3, size - 3);
  const std::size_t cutB = rest.size() * data[2] / 255;
  const std::size_t cutA = cutB * data[1] / 255;
  first.append(rest.substr(0, cutA));
  const std::string_view later = rest.substr(cutA, cutB - cutA);
  const std::string_view second = rest.substr(cutB);
  // The lines wholly in the first connection's bytes before the second connection comes are read
  // while it is the current one.
  const Expected expectedFirst = expectedValues(first + std::string(later), first.size());
  const Expected expectedSecond = expectedValues(second);

  server::Outbox outbox;
  Connection a(0, bound, outbox);
  outbox.replace(a.writer());
  ShellReader shellA(a.shell());
  a.write(first);
  const std::size_t sentToA = a.settle(expectedFirst.endedWithin);

  Connection b(1, bound, outbox);
  outbox.replace(b.writer());
  ShellReader shellB(b.shell());
  a.write(later);
  b.write(second);
  a.endInput();
  b.endInput();
  a.finish();
  b.finish();
  outbox.replace(Fd());  // the end of the second connection's answers

  fuzz::check(a.received() == expectedFirst.values && b.received() == expectedSecond.values, "lines framed wrongly");
  fuzz::check(a.sent() == a.received().size() && b.sent() == b.received().size(), "a line never ended");

  const std::vector<std::string> toA = shellA.lines();
  fuzz::check(toA.size() == sentToA, "the first connection got answers after it was replaced");
  for (std::size_t n = 0; n < toA.size(); ++n)
    fuzz::check(readAnswer(toA[n]) == a.answerOf(n), "an answer changed on its way");
  std::size_t nextA = sentToA, nextB = 0;
  for (const std::string& line : shellB.lines()) {
    const json::Value answer = readAnswer(line);
    if (answer["c"] == 0) {
      fuzz::check(nextA < a.sent() && answer == a.answerOf(nextA++), "the first connection's answer lost or out of order");
    } else {
      fuzz::check(nextB < b.sent() && answer == b.answerOf(nextB++), "an answer lost or out of order");
    }
  }
  fuzz::check(nextA == a.sent() && nextB == b.sent(), "an answer never reached the current connection");
  return 0;
}
