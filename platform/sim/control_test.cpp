#include "platform/sim/control.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

#include "bridge/bridge.h"
#include "platform/services/Bridge.h"
#include "platform/sim/main_queue.h"
#include "platform/sim/testing/scene.h"

namespace platform::sim {
namespace {

int connectTo(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void send(int fd, const std::string& text) {
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

std::mutex mutex;
std::condition_variable arrived;
std::vector<std::string> events;

void onEvent(const char* event) {
  std::lock_guard lock(mutex);
  events.emplace_back(event);
  if (std::string(event).find("\"last\"") != std::string::npos) MainQueue::shared().stop();
}

TEST(ControlChannel, EmitsEachEventLineOnTheMainThreadAndIgnoresTheRest) {
  testing::TempDir dir;
  std::string path = dir.file("control.sock");
  bool onMainThread = true;
  ASSERT_TRUE(control::start(path, [&](const json::Value& event) {
                MainQueue::shared().async([&onMainThread] {
                  onMainThread = onMainThread && MainQueue::isMainThread();
                });
                emitOnMain(event);
              }).ok());
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  events.clear();
  velk_cu_set_callback(onEvent);
  int fd = connectTo(path);
  ASSERT_GE(fd, 0);
  send(fd, "not json\n{\"emit\":5}\n[{\"emit\":{}}]\n{\"event\":\"stop\"}\n");
  send(fd, std::string(2 << 20, ' ') + "{\"emit\":{\"event\":\"too-long\"}}\n");
  send(fd, "{\"emit\":{\"event\":\"stop\",\"by\":\"escape\"}}\r\n{\"emit\":{\"event\":\"apps-");
  send(fd, "changed\"}}\n{\"emit\":{\"event\":\"last\"}}\n");
  MainQueue::shared().run();  // until the last event arrives
  ::close(fd);
  control::stop();
  velk_cu_set_callback(nullptr);

  EXPECT_EQ(events, (std::vector<std::string>{R"({"by":"escape","event":"stop"})",
                                              R"({"event":"apps-changed"})", R"({"event":"last"})"}));
  EXPECT_TRUE(onMainThread);
  EXPECT_NE(::access(path.c_str(), F_OK), 0);  // removed on stop
}

TEST(ControlChannel, ReplacesAStaleSocketButNoOtherFile) {
  testing::TempDir dir;
  std::string file = dir.file("plain");
  std::ofstream(file) << "keep me";
  EXPECT_FALSE(control::start(file, [](const json::Value&) {}).ok());
  std::ifstream in(file);
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "keep me");

  std::string path = dir.file("control.sock");
  ASSERT_TRUE(control::start(path, [](const json::Value&) {}).ok());
  control::stop();
  int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(stale);
  EXPECT_TRUE(control::start(path, [](const json::Value&) {}).ok());
  int fd = connectTo(path);
  EXPECT_GE(fd, 0);
  ::close(fd);
  control::stop();
}

}  // namespace
}  // namespace platform::sim
