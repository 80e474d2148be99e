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
#include <thread>
#include <vector>

#include "bridge/bridge.h"
#include "platform/services/Bridge.h"
#include "platform/sim/appkit.h"
#include "platform/sim/main_queue.h"
#include "platform/sim/testing/scene.h"

namespace platform::sim {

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

namespace {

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
  // The limit is 1 MiB of line, whatever the reads' sizes: one byte more is dropped.
  const std::string justOver = "{\"emit\":{\"event\":\"just-over\"}}";
  send(fd, std::string((1 << 20) + 1 - justOver.size(), ' ') + justOver + "\n");
  const std::string atLimit = "{\"emit\":{\"event\":\"at-limit\"}}";
  send(fd, std::string((1 << 20) - atLimit.size(), ' ') + atLimit + "\n");
  send(fd, "{\"emit\":{\"event\":\"apps-changed\",\"n\":1}}\r\n{\"emit\":{\"event\":\"apps-");
  send(fd, "changed\"}}\n{\"emit\":{\"event\":\"last\"}}\n");
  MainQueue::shared().run();  // until the last event arrives
  ::close(fd);
  control::stop();
  velk_cu_set_callback(nullptr);

  EXPECT_EQ(events, (std::vector<std::string>{R"({"event":"at-limit"})",
                                              R"({"event":"apps-changed","n":1})",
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

namespace platform {
namespace {

std::vector<std::string> runEvents;

void stopOnLast(const char* event) {
  runEvents.emplace_back(event);
  if (std::string(event) == R"({"event":"last"})") sim::MainQueue::shared().stop();
}

TEST(BridgeRun, BecomesAnAccessoryAppAndServesTheControlChannel) {
  sim::testing::TempDir dir;
  std::string path = dir.file("control.sock");
  ASSERT_EQ(::setenv("VELK_SIM_CONTROL", path.c_str(), 1), 0);
  sim::testing::load("{}");
  runEvents.clear();
  velk_cu_set_callback(stopOnLast);
  std::string prompted, registered;
  std::thread script([&] {
    // A main-thread operation from another thread is served once the loop runs.
    prompted = call(R"({"op":"request-permission","which":"accessibility"})");
    registered = call(R"({"op":"hotkeys","on":true,"stop":{"code":47,"modifiers":["control","option","command"]}})");
    int fd = -1;
    while ((fd = sim::connectTo(path)) < 0) std::this_thread::yield();
    // A stop emitted raw is not the person's: only their keys stop a session.
    sim::send(fd, "{\"emit\":{\"event\":\"stop\",\"by\":\"escape\"}}\n");
    sim::send(fd, "{\"person\":{\"key\":53,\"modifiers\":[\"command\"]}}\n");  // not a stop key
    sim::send(fd, "{\"person\":{\"key\":47,\"modifiers\":[\"control\",\"option\",\"command\"]}}\n");
    sim::send(fd, "{\"person\":{\"key\":53}}\n{\"emit\":{\"event\":\"last\"}}\n");
    ::close(fd);
  });
  velk_cu_run();  // returns only because the last event stops the loop
  script.join();
  sim::control::stop();
  (void)call(R"({"op":"hotkeys","on":false})");
  velk_cu_set_callback(nullptr);
  ::unsetenv("VELK_SIM_CONTROL");
  EXPECT_EQ(prompted, R"({"ok":true})");
  EXPECT_EQ(registered, R"({"ok":true})");
  EXPECT_EQ(sim::Application::shared().activationPolicy(), sim::ActivationPolicy::accessory);
  EXPECT_EQ(runEvents, (std::vector<std::string>{R"({"by":"shortcut","event":"stop"})",
                                                 R"({"by":"escape","event":"stop"})",
                                                 R"({"event":"last"})"}));
}

TEST(ControlChannel, RawStopsPassOnlyWhenATestAllowsThem) {
  sim::testing::TempDir dir;
  std::string path = dir.file("control.sock");
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> seen;
  auto record = [&](const json::Value& event) {
    std::lock_guard lock(m);
    seen.push_back(json::write(event));
    cv.notify_all();
  };
  for (bool allow : {false, true}) {
    seen.clear();
    sim::control::allowRawStops(allow);
    ASSERT_TRUE(sim::control::start(path, record).ok());
    int fd = sim::connectTo(path);
    ASSERT_GE(fd, 0);
    sim::send(fd, "{\"emit\":{\"event\":\"stop\",\"by\":\"shortcut\"}}\n{\"emit\":{\"event\":\"last\"}}\n");
    {
      std::unique_lock lock(m);
      cv.wait(lock, [&] { return !seen.empty() && seen.back() == R"({"event":"last"})"; });
    }
    ::close(fd);
    sim::control::stop();
    std::vector<std::string> expected{R"({"event":"last"})"};
    if (allow) expected.insert(expected.begin(), R"({"by":"shortcut","event":"stop"})");
    EXPECT_EQ(seen, expected) << allow;
  }
  sim::control::allowRawStops(false);
}

TEST(ControlChannel, ASettingsLineChangesThePersonsReduceMotion) {
  sim::testing::load(R"({"settings": {"reduceMotion": false}})");
  sim::testing::TempDir dir;
  std::string path = dir.file("control.sock");
  std::mutex m;
  std::condition_variable cv;
  std::vector<bool> seen;  // the setting as each "last" event found it
  ASSERT_TRUE(sim::control::start(path, [&](const json::Value&) {
                std::lock_guard lock(m);
                seen.push_back(sim::Workspace::shared().accessibilityDisplayShouldReduceMotion());
                cv.notify_all();
              }).ok());
  int fd = sim::connectTo(path);
  ASSERT_GE(fd, 0);
  const char* lines[] = {
      R"({"settings": {"reduceMotion": true}})",  R"({"settings": {"reduceMotion": "no"}})",
      R"({"settings": {}})",                      R"({"settings": {"reduceMotion": false}})",
  };
  for (const char* line : lines) sim::send(fd, std::string(line) + "\n{\"emit\":{\"event\":\"last\"}}\n");
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return seen.size() == 4; });
  }
  ::close(fd);
  sim::control::stop();
  EXPECT_EQ(seen, (std::vector<bool>{true, true, true, false})) << "only a boolean changes it";
}

TEST(BridgeRunDeathTest, OffTheMainThreadStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(std::thread([] { velk_cu_run(); }).join(), "");
}

}  // namespace
}  // namespace platform
