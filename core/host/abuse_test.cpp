// The helper under hostile peers: a thousand connections, signed and unsigned, with malformed
// and over-long lines, abrupt closes mid-line and mid-reply, and a peer that never reads, while
// the live connection must get every reply and the helper's threads and memory stay bounded.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/base/io.h"
#include "core/base/json.h"
#include "core/base/read.h"
#include "core/host/testing/helper_process.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace helper_process;

namespace {

constexpr int kSigned = 500;    // from this program, which the scene signs as the shell
constexpr int kUnsigned = 500;  // from a copy of it at a path the scene does not sign
constexpr int kAbusers = 4;     // threads of each program opening them
constexpr int kLiveRequests = 200;
// Ids of the live connection's requests; the abusers' are smaller.
constexpr std::int64_t kLiveIds = 1'000'000;

std::string permissions(std::int64_t id) { return line_of({{"kind", "computer.permissions"}, {"id", id}}); }

// One hostile connection, in the `n`th of several ways; its descriptor, still open.
io::Fd abuse(const std::string& socket, int n) {
  io::Fd fd(connect_to(socket));
  if (!fd.valid()) return fd;
  auto send = [&](std::string_view bytes) { (void)io::write_all(fd.get(), bytes); };
  std::string hello = line_of(helper_process::hello(true));
  switch (n % 9) {
    case 0:  // a line cut short by the close
      send(hello.substr(0, hello.size() / 2));
      break;
    case 1:  // not JSON: bytes of every kind, NULs and invalid UTF-8 among them
      send(std::string("{\"kind\":\"computer.hello\"\0\xff\xfe\x80}\n", 32) + "{\n}{\n\n\n");
      break;
    case 2:  // nested deeper than any reader goes, then more left open at the close
      send(std::string(20'000, '[') + "\n" + std::string(5'000, '{'));
      break;
    case 3:  // a line over the limit, closed in its middle
      send(std::string(1'200'000, 'x'));
      break;
    case 4:  // a whole line over the limit, then a hello
      send("{\"pad\":\"" + std::string(1'100'000, 'p') + "\"}\n" + hello);
      break;
    case 5: {  // many requests, closed after a glance at their first replies
      std::string lines;
      for (int i = 0; i < 300; ++i) lines += permissions(n);
      send(lines);
      char some[1024];
      (void)::recv(fd.get(), some, sizeof some, MSG_DONTWAIT);
      break;
    }
    case 6:  // a hello, closed while it is answered
      send(hello);
      break;
    case 7:  // JSON that is no message: arrays, numbers, strings, objects of the wrong shape
      send("[1,2]\n7\n\"computer.hello\"\n{\"kind\":7}\n{\"kind\":\"computer.act\",\"action\":[]}\n"
           "{\"kind\":\"computer.hello\",\"strings\":{}}\n");
      break;
    default:  // a request, then the end of its input
      send(permissions(n));
      ::shutdown(fd.get(), SHUT_WR);
      break;
  }
  return fd;
}

// Hostile connections number `from` to `to` from `threads` threads at once. With `silent`, each
// must then be closed by the helper without a word; the count of those that were written to.
int abuse_many(const std::string& socket, int from, int to, int threads, bool silent = false) {
  std::atomic<int> next = from, written = 0;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&] {
      for (int n = next++; n < to; n = next++) {
        io::Fd fd = abuse(socket, n);
        if (!silent || !fd.valid()) continue;
        // The helper's close ends it; a connection it kept open counts as served.
        ::shutdown(fd.get(), SHUT_WR);
        timeval patience{std::chrono::duration_cast<std::chrono::seconds>(kPatience).count(), 0};
        ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        char buffer[4096];
        ssize_t got = 0;
        while ((got = ::read(fd.get(), buffer, sizeof buffer)) < 0 && errno == EINTR) {
        }
        if (got > 0 || (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) ++written;
      }
    });
  for (auto& w : workers) w.join();
  return written;
}

// Run as the unsigned program by the test below (a copy of this test program started with
// VELK_ABUSE_SOCKET set); exits 0 when the helper wrote to none of its connections.
TEST(Stranger, DISABLED_Abuses) {
  const char* socket = std::getenv("VELK_ABUSE_SOCKET");
  if (socket == nullptr) GTEST_SKIP();
  ::signal(SIGPIPE, SIG_IGN);
  ::_exit(abuse_many(socket, 0, kUnsigned, kAbusers, /*silent=*/true) == 0 ? 0 : 1);
}

// Starts the program at `path` as the stranger; its pid.
pid_t start_stranger(const std::string& path, const std::string& socket) {
  return spawn({path, "--gtest_also_run_disabled_tests", "--gtest_filter=Stranger.DISABLED_Abuses"},
               {"VELK_ABUSE_SOCKET=" + socket}, {});
}

// The highest thread count of a process, sampled while it runs.
class ThreadWatch {
 public:
  explicit ThreadWatch(pid_t pid)
      : sampler_([this, pid] {
          while (!done_) {
            most_ = std::max(most_.load(), proc_status(pid, "Threads"));
            std::this_thread::sleep_for(2ms);
          }
        }) {}
  ~ThreadWatch() { stop(); }
  long stop() {
    done_ = true;
    if (sampler_.joinable()) sampler_.join();
    return most_;
  }

 private:
  std::atomic<bool> done_ = false;
  std::atomic<long> most_ = 0;
  std::thread sampler_;
};

// Bytes that arrived on a socket and have not been read.
int waiting(int fd) {
  int bytes = -1;
  ::ioctl(fd, FIONREAD, &bytes);
  return bytes;
}

using Abuse = Helper;

TEST_F(Abuse, AThousandHostileConnectionsLeaveTheHelperUpAndTheLiveConnectionWhole) {
  fs::path stranger = root_ / "stranger";
  fs::copy_file("/proc/self/exe", stranger);
  fs::permissions(stranger, fs::perms::owner_all);
  write_scene({}, {{"displays", json::Value::array({{{"id", 1}, {"bounds", {0, 0, 1470, 956}}, {"scale", 2}}})}});
  start({"--socket", socket_});

  Shell keeper = connect();  // keeps the helper running while connections come and go
  ASSERT_TRUE(keeper.connected());
  keeper.send(line_of(hello(true)));
  ASSERT_EQ(keeper.line(), kAvailable);
  const long threads_before = proc_status(pid_, "Threads");
  const long kept_before = proc_status(pid_, "VmRSS");
  const long peak_before = proc_status(pid_, "VmHWM");
  ASSERT_GT(threads_before, 0);
  ThreadWatch watch(pid_);

  // The unsigned abusers come and go throughout. (They start before any other connection is
  // made: until the stranger execs, its copy of such a connection would count as another holder
  // of it, which the peer check refuses.)
  pid_t abusers = start_stranger(stranger.string(), socket_);
  ASSERT_GT(abusers, 0);

  // A peer that never reads: hellos until their answers pile up unread.
  Shell deaf = connect();
  ASSERT_TRUE(deaf.connected());
  ::fcntl(deaf.fd(), F_SETFL, ::fcntl(deaf.fd(), F_GETFL) | O_NONBLOCK);
  std::string hellos;
  for (int i = 0; i < 1000; ++i) hellos += line_of(hello(true));
  std::size_t offset = 0;
  for (auto deadline = Clock::now() + kPatience; waiting(deaf.fd()) < 200 * int(kAvailable.size() + 1);) {
    ASSERT_LT(Clock::now(), deadline) << "the never-reading peer's hellos were not answered";
    ssize_t n = ::send(deaf.fd(), hellos.data() + offset, hellos.size() - offset, MSG_NOSIGNAL);
    if (n > 0) offset = (offset + static_cast<std::size_t>(n)) % hellos.size();
    std::this_thread::sleep_for(1ms);
  }

  // Half the signed abusers while an action holds the engine, so that their lines wait in flight;
  // each connection is the newest for a while and takes what output there is.
  keeper.send(line_of({{"kind", "computer.act"}, {"id", 9}, {"session", "holder"}, {"title", "Held"},
                       {"action", {{"action", "wait"}, {"duration", 1}}}}));
  abuse_many(socket_, 0, kSigned / 2, kAbusers);
  // Once the engine is free again (this request waits for it), the other half, whose replies are
  // written while they close.
  Shell probe = connect();
  probe.send(permissions(kLiveIds - 1));
  for (auto line = probe.line(); line && line->find("\"id\":999999,") == std::string::npos;) line = probe.line();
  probe.close();
  abuse_many(socket_, kSigned / 2, kSigned, kAbusers);

  // The live connection, the newest from now on: every request it makes is answered on it.
  Shell live = connect();
  ASSERT_TRUE(live.connected());
  std::set<std::int64_t> asked, answered;
  for (std::int64_t id = kLiveIds; id < kLiveIds + kLiveRequests; ++id) {
    live.send(permissions(id));
    asked.insert(id);
    // Among the answers to the never-reading peer's hellos, which are still read and come here.
    while (!answered.contains(id)) {
      auto line = live.line();
      if (!line) break;
      auto value = json::parse(*line);
      ASSERT_TRUE(value.ok()) << *line;
      auto got = json::i64_member(*value, "id");
      if (string_or(*value, "kind") == "computer.permissions.response" && got && *got >= kLiveIds)
        answered.insert(*got);
    }
    ASSERT_TRUE(answered.contains(id)) << "no answer to " << id;
  }
  int status = -1;
  ASSERT_EQ(::waitpid(abusers, &status, 0), abusers);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "an unsigned peer was written to: " << status;
  EXPECT_EQ(answered, asked);
  EXPECT_EQ(exit_status(0s), std::nullopt) << "the helper ended";

  // Threads: a reader and at most 64 lines in flight for each connection open at once; once the
  // abusers are gone, the readers of the three connections still open.
  EXPECT_LT(watch.stop(), threads_before + kAbusers * 70) << "threads at once";
  long threads = proc_status(pid_, "Threads");
  for (auto deadline = Clock::now() + kPatience; threads > threads_before + 2 && Clock::now() < deadline;) {
    std::this_thread::sleep_for(10ms);
    threads = proc_status(pid_, "Threads");
  }
  EXPECT_LE(threads, threads_before + 2) << "threads left behind";
  // Memory: lines over the limit are dropped as they come, and what lines and connections took
  // is given back.
  EXPECT_LT(proc_status(pid_, "VmHWM") - peak_before, 12 * 1024) << "kB more at the peak";
  EXPECT_LT(proc_status(pid_, "VmRSS") - kept_before, 8 * 1024) << "kB more kept";

  deaf.close();
  live.close();
  keeper.close();
  EXPECT_EQ(exit_status(), std::optional<int>(0));
}

}  // namespace
