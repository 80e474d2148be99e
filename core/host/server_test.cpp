#include "core/host/server.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How long a step that should come at once may take before it counts as never coming.
constexpr auto kPatience = 60s;

namespace {

// A private temporary folder, removed afterwards.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "velk-host-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::permissions(path_, fs::perms::owner_all, ec);
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string bind_error(const std::string& path) {
  auto r = server::bind(path);
  return r.ok() ? std::string("bound") : r.error().message;
}

TEST(Bind, RefusesFoldersThatAreNotPrivate) {
  TempDir tmp;
  fs::path open_folder = tmp.path() / "open";
  fs::create_directory(open_folder);
  ::chmod(open_folder.c_str(), 0750);
  fs::path group_read = tmp.path() / "group";
  fs::create_directory(group_read);
  ::chmod(group_read.c_str(), 0740);
  fs::path real = tmp.path() / "real";
  fs::create_directory(real);
  ::chmod(real.c_str(), 0700);
  fs::path link = tmp.path() / "link";
  fs::create_directory_symlink(real, link);
  fs::path file = tmp.path() / "file";
  std::ofstream(file) << "x";

  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {(open_folder / "s.sock").string(), open_folder.string() + " must be a private directory (0700) of this user"},
      {(group_read / "s.sock").string(), group_read.string() + " must be a private directory (0700) of this user"},
      {(link / "s.sock").string(), link.string() + " must be a private directory (0700) of this user"},
      // A slash or "." after the link's name would make it stand for its target.
      {link.string() + "//s.sock", link.string() + " must be a private directory (0700) of this user"},
      {link.string() + "/./s.sock", link.string() + " must be a private directory (0700) of this user"},
      {link.string() + "/.//./s.sock", link.string() + " must be a private directory (0700) of this user"},
      {(file / "s.sock").string(), file.string() + " must be a private directory (0700) of this user"},
      {(tmp.path() / "missing" / "s.sock").string(), (tmp.path() / "missing").string() + ": No such file or directory"},
      {"s.sock", "no directory"},
      {"", "no directory"},
  };
  for (const Case& c : cases) EXPECT_EQ(bind_error(c.path), c.error) << c.path;
}

TEST(Bind, PathTooLongForASocketAddress) {
  TempDir tmp;
  ::chmod(tmp.path().c_str(), 0700);
  std::string path = (tmp.path() / std::string(120, 'a')).string();
  EXPECT_EQ(bind_error(path), "bind " + path + ": File name too long");
}

TEST(Bind, ReplacesAStaleFileAndMakesTheSocketPrivate) {
  TempDir tmp;
  ::chmod(tmp.path().c_str(), 0700);
  std::string path = (tmp.path() / "s.sock").string();
  std::ofstream(path) << "stale";
  {
    auto first = server::bind(path);
    ASSERT_TRUE(first.ok()) << first.error().message;
  }
  // The socket file of the first listener is stale now; a second bind replaces it too.
  auto listener = server::bind(path);
  ASSERT_TRUE(listener.ok()) << listener.error().message;
  struct stat st {};
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(Bind, OwnerBitsOfTheFolderAreNotLookedAt) {
  TempDir tmp;
  ::chmod(tmp.path().c_str(), 0500);
  std::string error = bind_error((tmp.path() / "s.sock").string());
  // Passes the folder check; binding itself may then be refused by the folder's mode.
  EXPECT_TRUE(error == "bound" || error.rfind("bind ", 0) == 0) << error;
}

// A connected pair of sockets: the test writes into one end and the reader reads the other.
struct Pair {
  Pair() {
    int fds[2];
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
    near = server::Fd(fds[0]);
    far = server::Fd(fds[1]);
  }
  server::Fd near, far;
};

std::vector<json::Value> read_all(std::vector<std::string> writes) {
  Pair p;
  std::vector<json::Value> values;
  std::thread reader([&] { server::read_lines(p.far.get(), [&](json::Value v, server::InFlight::Slot) { values.push_back(std::move(v)); }); });
  for (const std::string& w : writes) {
    std::string_view rest = w;
    while (!rest.empty()) {
      ssize_t n = ::write(p.near.get(), rest.data(), rest.size());
      if (n <= 0) break;
      rest.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  p.near = server::Fd();
  reader.join();
  return values;
}

std::string json_string_line(std::size_t total) {  // a JSON string value of `total` bytes
  return "\"" + std::string(total - 2, 'x') + "\"";
}

TEST(ReadLines, FramingAndLimits) {
  auto values = read_all({"{\"a\":1}\n[2]\n", "{\"b\"", ":2}\n", "nope\n", "\n", "{\n", "  3  \n",
                          json_string_line(server::kMaxLine) + "\n",
                          json_string_line(server::kMaxLine + 1) + "\n", "{\"after\":true}\n",
                          std::string(200, '[') + std::string(200, ']') + "\n", "{\"last\":1}"});
  ASSERT_EQ(values.size(), 7u);
  EXPECT_EQ(json::write(values[0]), "{\"a\":1}");
  EXPECT_EQ(json::write(values[1]), "[2]");
  EXPECT_EQ(json::write(values[2]), "{\"b\":2}");
  EXPECT_EQ(json::write(values[3]), "3");
  EXPECT_EQ(values[4].get_ref<const std::string&>().size(), server::kMaxLine - 2);
  EXPECT_EQ(json::write(values[5]), "{\"after\":true}");
  EXPECT_EQ(json::write(values[6]), "{\"last\":1}");
}

TEST(ReadLines, ALineCutOffByAReadErrorIsDropped) {
  Pair p;
  // Data left unread at the writer's end makes its close reset the connection.
  ASSERT_EQ(::write(p.far.get(), "x", 1), 1);
  ASSERT_EQ(::write(p.near.get(), "{\"a\":1}\n[2]", 11), 11);
  p.near = server::Fd();
  std::vector<std::string> values;
  server::read_lines(p.far.get(), [&](json::Value v, server::InFlight::Slot) { values.push_back(json::write(v)); });
  EXPECT_EQ(values, std::vector<std::string>{"{\"a\":1}"});
}

TEST(ReadLines, LinesInFlightAreBoundedAndNoneIsDropped) {
  constexpr std::size_t kBound = 4;
  Pair p;
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<std::string> values;
  std::vector<server::InFlight::Slot> held;
  std::thread reader([&] {
    server::read_lines(
        p.far.get(),
        [&](json::Value v, server::InFlight::Slot slot) {
          std::lock_guard lock(mutex);
          values.push_back(json::write(v));
          held.push_back(std::move(slot));
          arrived.notify_all();
        },
        kBound);
  });
  std::string lines;
  for (int i = 0; i < 10; ++i) lines += std::to_string(i) + "\n";
  ASSERT_TRUE(server::write_all(p.near.get(), lines));
  p.near = server::Fd();

  std::unique_lock lock(mutex);
  ASSERT_TRUE(arrived.wait_for(lock, kPatience, [&] { return values.size() >= kBound; }));
  // A reader that went on past the bound would have handed over more by now.
  lock.unlock();
  std::this_thread::sleep_for(100ms);
  lock.lock();
  EXPECT_EQ(values.size(), kBound);
  // Each line that ends lets one more in, until all have come, in order.
  while (values.size() < 10) {
    std::size_t before = values.size();
    held.erase(held.begin());
    lock.unlock();
    lock.lock();
    ASSERT_TRUE(arrived.wait_for(lock, kPatience, [&] { return values.size() > before; }));
  }
  held.clear();
  lock.unlock();
  reader.join();
  EXPECT_EQ(values, (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}));
}

std::string drain(int fd) {  // everything until the end of input
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

TEST(Outbox, WritesWholeCompactLinesToTheCurrentConnection) {
  server::Outbox outbox;
  outbox.send(json::Value{{"dropped", true}});  // no connection yet
  Pair first, second;
  outbox.replace(server::Fd(::dup(first.near.get())));
  outbox.send(json::Value{{"z", 1}, {"a", json::Value::array({1.5, nullptr})}});
  outbox.replace(server::Fd(::dup(second.near.get())));
  outbox.send(json::Value{{"to", "second"}});
  first.near = server::Fd();
  second.near = server::Fd();
  outbox.replace(server::Fd());
  EXPECT_EQ(drain(first.far.get()), "{\"a\":[1.5,null],\"z\":1}\n");
  EXPECT_EQ(drain(second.far.get()), "{\"to\":\"second\"}\n");
}

TEST(Outbox, AFailedWriteForgetsTheConnection) {
  ::signal(SIGPIPE, SIG_IGN);
  server::Outbox outbox;
  Pair gone;
  outbox.replace(server::Fd(gone.near.release()));
  gone.far = server::Fd();
  outbox.send(json::Value{{"lost", 1}});
  Pair next;
  outbox.replace(server::Fd(next.near.release()));
  outbox.send(json::Value{{"n", 2}});
  outbox.replace(server::Fd());
  EXPECT_EQ(drain(next.far.get()), "{\"n\":2}\n");
}

// Waits until the reading end of a socket holds unread bytes.
bool holds_bytes(int fd) {
  for (auto deadline = std::chrono::steady_clock::now() + kPatience; std::chrono::steady_clock::now() < deadline;) {
    int queued = 0;
    if (::ioctl(fd, FIONREAD, &queued) == 0 && queued > 0) return true;
    std::this_thread::sleep_for(1ms);
  }
  return false;
}

// A line far larger than any socket buffer, so that its write blocks while nobody reads.
json::Value huge_line() { return json::Value{{"pad", std::string(8 << 20, 'x')}}; }

TEST(Outbox, ReplacingNeverWaitsBehindABlockedWrite) {
  ::signal(SIGPIPE, SIG_IGN);
  server::Outbox outbox(std::chrono::hours(1));  // no stall limit in sight
  Pair stuck, next;
  outbox.replace(server::Fd(stuck.near.release()));
  auto sending = std::async(std::launch::async, [&] { outbox.send(huge_line()); });
  ASSERT_TRUE(holds_bytes(stuck.far.get()));  // the write has begun and cannot finish

  auto replacing = std::async(std::launch::async, [&] { outbox.replace(server::Fd(::dup(next.near.get()))); });
  bool replaced = replacing.wait_for(kPatience) == std::future_status::ready;
  bool failed = sending.wait_for(replaced ? kPatience : 0s) == std::future_status::ready;
  if (!replaced || !failed) stuck.far = server::Fd();  // lets the write fail, so the test can end
  EXPECT_TRUE(replaced) << "the replacement waits behind the blocked write";
  EXPECT_TRUE(failed) << "the blocked write goes on";
  replacing.wait();
  sending.wait();

  outbox.send(json::Value{{"n", 1}});
  outbox.replace(server::Fd());
  next.near = server::Fd();
  EXPECT_EQ(drain(next.far.get()), "{\"n\":1}\n");
}

TEST(Outbox, AWriteThatMakesNoProgressFailsAndForgetsTheConnection) {
  ::signal(SIGPIPE, SIG_IGN);
  server::Outbox outbox(50ms);
  Pair stalled;
  outbox.replace(server::Fd(stalled.near.release()));
  auto sending = std::async(std::launch::async, [&] { outbox.send(huge_line()); });
  if (sending.wait_for(kPatience) != std::future_status::ready) {
    ADD_FAILURE() << "a write with no progress never fails";
    stalled.far = server::Fd();  // lets the write fail, so the test can end
  }
  sending.wait();
  ASSERT_TRUE(stalled.far.valid());
  outbox.send(json::Value{{"after", true}});  // no connection now: dropped
  std::string received = drain(stalled.far.get());  // ends: the forgotten writer was closed
  EXPECT_LT(received.size(), json::write(huge_line()).size());
  EXPECT_EQ(received.find("after"), std::string::npos);
}

TEST(Outbox, LinesOfConcurrentSendersNeverInterleave) {
  server::Outbox outbox;
  Pair p;
  outbox.replace(server::Fd(p.near.release()));
  std::string received;
  std::thread reader([&] { received = drain(p.far.get()); });
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t)
    senders.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) outbox.send(json::Value{{"t", t}, {"pad", std::string(100'000, 'a' + t)}});
    });
  for (auto& s : senders) s.join();
  outbox.replace(server::Fd());
  reader.join();
  std::size_t lines = 0;
  std::size_t start = 0;
  while (start < received.size()) {
    std::size_t end = received.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    auto v = json::parse(std::string_view(received).substr(start, end - start));
    ASSERT_TRUE(v.ok());
    ++lines;
    start = end + 1;
  }
  EXPECT_EQ(lines, 80u);
}

}  // namespace
