#include "platform/sim/world/control.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "bridge/bridge.h"
#include "platform/services/Bridge.h"
#include "platform/sim/frameworks/appkit.h"
#include "platform/sim/frameworks/appkit_screens.h"
#include "platform/sim/frameworks/main_queue.h"
#include "platform/sim/testing/scene.h"
#include "platform/sim/world/clock.h"
#include "platform/sim/world/events.h"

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

// One line from the connection, without its line feed; empty at the end.
std::string readLine(int fd) {
  std::string line;
  char c = 0;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

json::Value readAnswer(int fd) {
  auto value = json::parse(readLine(fd));
  return value.ok() ? *value : json::Value("unreadable");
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

const json::Value kOk = {{"ok", true}};

// The error of a refusal, or what came instead.
std::string refusal(const json::Value& answer) {
  if (answer.is_object() && answer.value("ok", true) == false && answer.contains("error") && answer["error"].is_string())
    return answer["error"].get<std::string>();
  return "not a refusal: " + json::write(answer);
}

TEST(ControlChannel, EmitsEachEventLineOnTheMainThreadAndAnswersEveryLine) {
  testing::TempDir dir;
  std::string path = dir.file("control.sock");
  bool onMainThread = true;
  ASSERT_TRUE(control::start(path, [&](const json::Value& event) -> Result<void, std::string> {
                MainQueue::shared().async([&onMainThread] {
                  onMainThread = onMainThread && MainQueue::isMainThread();
                });
                emitOnMain(event);
                return {};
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
  std::vector<std::string> refusals;
  std::size_t oks = 0;
  for (int i = 0; i < 10; ++i) {
    json::Value answer = readAnswer(fd);
    if (answer == kOk)
      ++oks;
    else
      refusals.push_back(refusal(answer));
  }
  ::close(fd);
  control::stop();
  velk_cu_set_callback(nullptr);

  EXPECT_EQ(events, (std::vector<std::string>{R"({"event":"at-limit"})",
                                              R"({"event":"apps-changed","n":1})",
                                              R"({"event":"apps-changed"})", R"({"event":"last"})"}));
  EXPECT_EQ(oks, 4u);
  ASSERT_EQ(refusals.size(), 6u);
  EXPECT_EQ(refusals[0].rfind("not JSON: ", 0), 0u) << refusals[0];
  EXPECT_EQ(refusals[2], "a line is a JSON object");
  EXPECT_EQ(refusals[4], "a line is at most 1 MiB");
  EXPECT_EQ(refusals[5], "a line is at most 1 MiB");
  EXPECT_TRUE(onMainThread);
  EXPECT_NE(::access(path.c_str(), F_OK), 0);  // removed on stop
}

TEST(ControlChannel, ReplacesAStaleSocketButNoOtherFile) {
  testing::TempDir dir;
  std::string file = dir.file("plain");
  std::ofstream(file) << "keep me";
  EXPECT_FALSE(control::start(file, nullptr).ok());
  std::ifstream in(file);
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "keep me");

  std::string path = dir.file("control.sock");
  ASSERT_TRUE(control::start(path, nullptr).ok());
  control::stop();
  int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(stale);
  EXPECT_TRUE(control::start(path, nullptr).ok());
  int fd = connectTo(path);
  EXPECT_GE(fd, 0);
  ::close(fd);
  control::stop();
}

// A channel on a fresh socket whose handlers count what reaches them.
struct Channel {
  testing::TempDir dir;
  std::atomic<int> emitted = 0;
  std::atomic<int> personal = 0;
  int fd = -1;

  Channel() {
    std::string path = dir.file("control.sock");
    auto count = [](std::atomic<int>& n) {
      return [&n](const json::Value&) -> Result<void, std::string> {
        ++n;
        return {};
      };
    };
    EXPECT_TRUE(control::start(path, count(emitted), count(personal)).ok());
    fd = connectTo(path);
    EXPECT_GE(fd, 0);
  }
  ~Channel() {
    ::close(fd);
    control::stop();
  }
  json::Value ask(const std::string& query) { return tell(R"({"query":")" + query + "\"}"); }
  // Sends a line and reads its answer.
  json::Value tell(const std::string& line) {
    send(fd, line + "\n");
    return readAnswer(fd);
  }
};

TEST(ControlChannel, AnswersThePasteboardAndTheProcessesWithTheirState) {
  testing::load(R"({
    "bundle": {"identifier": "com.velk.assistant.computer", "name": "Computer Use"},
    "apps": [{"pid": 40, "bundleId": "com.example.Editor", "name": "Editor", "active": true},
             {"pid": 41, "name": "Mail", "process": "mail-daemon", "hidden": true, "policy": "accessory"},
             {"pid": 42, "bundleId": "com.example.Gone", "terminated": true}],
    "processes": [{"pid": 90, "name": "WindowServer"}, {"pid": 91}],
    "pasteboard": {"items": [{"public.utf8-plain-text": "hello", "public.html": "<b>hello</b>"},
                             {"org.nspasteboard.ConcealedType": ""}],
                   "changeCount": 7, "writable": false}
  })");
  Channel channel;
  EXPECT_EQ(channel.ask("pasteboard"), json::parse(R"({"pasteboard": {
    "changeCount": 7, "writable": false,
    "items": [{"public.html": "<b>hello</b>", "public.utf8-plain-text": "hello"},
              {"org.nspasteboard.ConcealedType": ""}]}})").value());

  json::Value answer = channel.ask("processes");
  ASSERT_TRUE(answer.contains("processes")) << answer;
  const json::Value& list = answer["processes"];
  ASSERT_EQ(list.size(), 6u) << list;
  EXPECT_EQ(list[0], json::parse(R"({"pid": 40, "app": true, "process": "Editor", "bundleId": "com.example.Editor",
    "name": "Editor", "bundlePath": null, "policy": "regular", "active": true, "hidden": false,
    "terminated": false})").value());
  EXPECT_EQ(list[1]["process"], "mail-daemon");
  EXPECT_EQ(list[1]["policy"], "accessory");
  EXPECT_EQ(list[1]["hidden"], true);
  EXPECT_EQ(list[2]["terminated"], true) << "an app that quit is still listed";
  EXPECT_EQ(list[3], json::parse(R"({"pid": 90, "app": false, "process": "WindowServer"})").value());
  EXPECT_EQ(list[4], json::parse(R"({"pid": 91, "app": false, "process": null})").value());
  EXPECT_EQ(list[5]["pid"], static_cast<std::int64_t>(::getpid())) << "this process, as a running app";
  EXPECT_EQ(list[5]["bundleId"], "com.velk.assistant.computer");
  EXPECT_EQ(list[5]["name"], "Computer Use");
}

TEST(ControlChannel, AClockLineStepsOnlyAFrozenClockAndOnlyByASaneAmount) {
  Channel channel;
  EXPECT_EQ(channel.tell(R"({"clock":{"virtual":true}})"), kOk);
  json::Value start = channel.ask("clock")["clock"];
  ASSERT_EQ(start["virtual"], true) << start;
  double at = start["uptime"].get<double>();
  struct Step {
    const char* line;
    double moved;
  };
  const Step steps[] = {
      {R"({"clock":{"advance":2.5}})", 2.5},   {R"({"clock":{"advance":0}})", 0},
      {R"({"clock":{"advance":-1}})", 0},      {R"({"clock":{"advance":"1"}})", 0},
      {R"({"clock":{"advance":1e300}})", 0},   {R"({"clock":{"advance":1e9}})", 1e9},
      {R"({"clock":{"advance":1}})", 1},       {R"({"clock":{"virtual":1,"advance":1}})", 0},
  };
  for (const Step& step : steps) {
    json::Value answer = channel.tell(step.line);
    if (step.moved > 0)
      EXPECT_EQ(answer, kOk) << step.line;
    else
      EXPECT_EQ(answer["ok"], false) << step.line << " " << answer;
    double now = channel.ask("clock")["clock"]["uptime"].get<double>();
    EXPECT_NEAR(now - at, step.moved, 1e-6) << step.line;
    at = now;
  }
  EXPECT_EQ(channel.tell(R"({"clock":{"virtual":false}})"), kOk);
  EXPECT_EQ(refusal(channel.tell(R"({"clock":{"advance":1000}})")), "a real clock does not move: freeze it first");
  json::Value real = channel.ask("clock")["clock"];
  Clock::shared().useReal();
  EXPECT_EQ(real["virtual"], false);
  EXPECT_LT(real["uptime"].get<double>(), at) << "a real clock is not moved";
}

TEST(ControlChannel, LongestStepsHoldTheClockAtItsLastInstant) {
  Channel channel;
  double at = 0;
  for (int step = 1; step <= 10; ++step) {
    EXPECT_EQ(channel.tell(R"({"clock":{"virtual":true,"advance":1e9}})"), kOk) << "step " << step;
    double now = channel.ask("clock")["clock"]["uptime"].get<double>();
    EXPECT_GE(now, at) << "after step " << step;
    at = now;
  }
  EXPECT_EQ(Clock::shared().now(), Clock::time_point::max());
  Clock::shared().useReal();
}

TEST(ControlChannel, AnswersTheEventsWithTheirOriginsTheInputLogsAndTheIdleTimes) {
  testing::load(R"({"displays": [{"id": 1, "bounds": [0, 0, 200, 100], "main": true}],
    "apps": [{"pid": 40, "name": "Editor", "active": true}],
    "windows": [{"number": 5, "pid": 40, "bounds": [0, 0, 100, 100]}]})");
  cg::events::reset();
  Clock::shared().useVirtual();
  cg::Event click;
  click.type = cg::kEventLeftMouseDown;
  click.location = {10, 20};
  click.fields[cg::kMouseEventClickState] = 1;
  cg::events::hardware(click);
  Clock::shared().advance(std::chrono::seconds(3));
  static const cg::EventSourceRef source = cg::eventSourceCreate(cg::kEventSourceStatePrivate);
  cg::eventPost(cg::EventTapLocation::hid, *cg::eventCreateMouseEvent(source.get(), cg::kEventMouseMoved, {150, 50}, 0));
  Channel channel;
  json::Value answer = channel.ask("events")["events"];
  Clock::shared().useReal();
  cg::events::reset();
  ASSERT_EQ(answer["delivered"].size(), 2u) << answer;
  const json::Value& first = answer["delivered"][0];
  EXPECT_EQ(first["origin"], "person");
  EXPECT_EQ(first["to"], "hardware");
  EXPECT_EQ(first["pid"], 40);
  EXPECT_EQ(first["window"], 5);
  EXPECT_EQ(first["sourcePid"], 0);
  EXPECT_EQ(first["sourceState"], 1);
  EXPECT_EQ(first["clickCount"], 1);
  const json::Value& second = answer["delivered"][1];
  EXPECT_EQ(second["origin"], "helper");
  EXPECT_EQ(second["to"], "hid");
  EXPECT_EQ(second["window"], 0) << "over the desktop";
  EXPECT_EQ(second["sourcePid"], static_cast<std::int64_t>(::getpid()));
  EXPECT_EQ(answer["input"], json::parse(R"([{"pid": 40, "events": [{"type": 1, "x": 10, "y": 20, "window": 5,
    "keyCode": 0, "clickCount": 1, "flags": 0, "text": "", "origin": "person", "sourcePid": 0,
    "at": )" + json::write(first["at"]) + "}]}]").value());
  EXPECT_DOUBLE_EQ(answer["idle"]["person"].get<double>(), 3);
  EXPECT_DOUBLE_EQ(answer["idle"]["helper"].get<double>(), 0);
}

TEST(ControlChannel, ALineItDoesNotUnderstandIsRefusedWithWhyAndDoesNothing) {
  testing::load(R"({"pasteboard": {"text": "kept", "changeCount": 3}})");
  Channel channel;
  struct Case {
    const char* line;
    const char* error;  // how the refusal begins
  };
  const Case cases[] = {
      {"", "not JSON"},
      {"not json", "not JSON"},
      {"[]", "a line is a JSON object"},
      {"null", "a line is a JSON object"},
      {R"("query")", "a line is a JSON object"},
      {"{}", "a line is an object with one of"},
      {R"({"query":"nothing"})", R"(unknown query "nothing")"},
      {R"({"query":5})", "a query is a name"},
      {R"({"query":["pasteboard"]})", "a query is a name"},
      {R"({"person":5})", "a line is an object with one of"},
      {R"({"person":"key"})", "a line is an object with one of"},
      {R"({"emit":"stop"})", "a line is an object with one of"},
      {R"({"emit":{"event":"stop","by":"escape"}})", "a stop comes only from the person's own input"},
      {R"({"settings":true})", "a line is an object with one of"},
      {R"({"settings":{"reduceMotion":1}})", "settings takes reduceMotion"},
      {R"({"clock":5})", "a line is an object with one of"},
      {R"({"clock":{"speed":2}})", "clock takes virtual or advance"},
      {R"({"pasteboard":{"text":"replaced"}})", "a line is an object with one of"},
      {"{\"query\":\"pasteboard\"", "not JSON"},
  };
  for (const Case& c : cases) {
    json::Value answer = channel.tell(c.line);
    EXPECT_EQ(refusal(answer).rfind(c.error, 0), 0u) << c.line << " -> " << answer;
  }
  json::Value board = channel.ask("pasteboard");
  EXPECT_EQ(board["pasteboard"]["items"], json::parse(R"([{"public.utf8-plain-text": "kept"}])").value()) << board;
  EXPECT_EQ(board["pasteboard"]["changeCount"], 3);
  EXPECT_EQ(channel.emitted, 0);
  EXPECT_EQ(channel.personal, 0);
  EXPECT_FALSE(Clock::shared().isVirtual());
}

TEST(ControlChannel, ALinesAnswerComesOnlyOnceTheLineHasTakenEffectAndLinesTakeEffectInOrder) {
  testing::TempDir dir;
  std::string path = dir.file("control.sock");
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> done;  // what the handlers finished, in order
  bool released = false;          // the second line may go on
  auto record = [&](const json::Value& line) {
    std::lock_guard lock(m);
    done.push_back(json::write(line));
  };
  ASSERT_TRUE(control::start(
                  path,
                  [&](const json::Value& line) -> Result<void, std::string> {
                    std::unique_lock lock(m);
                    cv.wait(lock, [&] { return released; });
                    lock.unlock();
                    record(line);
                    return {};
                  },
                  [&](const json::Value& line) -> Result<void, std::string> {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    record(line);
                    return {};
                  })
                  .ok());
  int fd = connectTo(path);
  ASSERT_GE(fd, 0);
  // Two lines in one write: the slow one first.
  send(fd, "{\"person\":{\"key\":53}}\n{\"emit\":{\"event\":\"after\"}}\n");
  json::Value first = readAnswer(fd);
  {
    std::lock_guard lock(m);
    EXPECT_EQ(done, (std::vector<std::string>{R"({"key":53})"})) << "answered once carried out, not before";
    released = true;
  }
  cv.notify_all();
  json::Value second = readAnswer(fd);
  ::close(fd);
  control::stop();
  EXPECT_EQ(first, kOk);
  EXPECT_EQ(second, kOk);
  EXPECT_EQ(done, (std::vector<std::string>{R"({"key":53})", R"({"event":"after"})"}));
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

// The request that shows the access panel for the editor, token "t1".
json::Value accessPanel() {
  return {{"op", "panel"}, {"token", "t1"}, {"title", "Computer use"}, {"reason", "A test"},
          {"apps", {{{"bundleId", "com.maker.Editor"}, {"name", "Editor"}, {"ceiling", "full"}}}},
          {"strings", {{"heading", "Use these apps?"}, {"reasonLabel", "Reason:"}, {"notAllowed", "Not allowed"},
                       {"residual", "Escape stops it."}, {"deny", "Deny"}, {"allow", "Allow"},
                       {"tiers", {{"full", "Full control"}}}}}};
}

TEST(BridgeRun, ThePersonsClickOnAllowThroughTheControlChannelAnswersTheAccessPanel) {
  sim::testing::TempDir dir;
  std::string path = dir.file("control.sock");
  ASSERT_EQ(::setenv("VELK_SIM_CONTROL", path.c_str(), 1), 0);
  sim::testing::load(R"({"displays": [{"id": 1, "bounds": [0, 0, 1440, 900], "main": true}],
    "apps": [{"pid": 501, "bundleId": "com.maker.Editor", "name": "Editor", "active": true}],
    "windows": [{"pid": 501, "bounds": [0, 0, 1440, 900], "color": "#ffffff"}]})");
  sim::resetScreens();
  runEvents.clear();
  velk_cu_set_callback(stopOnLast);
  const json::Value panel = accessPanel();
  std::string shown;
  std::thread script([&] {
    shown = call(json::write(panel));
    int fd = -1;
    while ((fd = sim::connectTo(path)) < 0) std::this_thread::yield();
    sim::send(fd, "{\"person\":{\"click\":\"Allow\"}}\n{\"emit\":{\"event\":\"last\"}}\n");
    ::close(fd);
  });
  velk_cu_run();  // returns once the last event stops the loop
  script.join();
  sim::control::stop();
  velk_cu_set_callback(nullptr);
  ::unsetenv("VELK_SIM_CONTROL");
  EXPECT_EQ(shown, R"({"ok":true})");
  ASSERT_EQ(runEvents.size(), 2u);
  json::Value answer = json::parse(runEvents[0]).value();
  EXPECT_EQ(answer["event"], "panel-answer");
  EXPECT_EQ(answer["token"], "t1");
  EXPECT_EQ(answer["answers"][0]["tier"], "full");
  EXPECT_EQ(runEvents[1], R"({"event":"last"})");
}

// The platform layer's own handlers: a person's line is answered only once it has taken effect
// on the main thread, so lines sent together take effect in their order: the look sees the panel
// that the click then answers.
TEST(BridgeRun, ThePersonsLinesAreAnsweredOnceCarriedOutOnTheMainThreadInTheirOrder) {
  sim::testing::TempDir dir;
  std::string path = dir.file("control.sock");
  ASSERT_EQ(::setenv("VELK_SIM_CONTROL", path.c_str(), 1), 0);
  ASSERT_EQ(::setenv("VELK_SIM_PICTURES", dir.path().c_str(), 1), 0);
  sim::testing::load(R"({"displays": [{"id": 1, "bounds": [0, 0, 800, 600], "main": true}]})");
  sim::resetScreens();
  runEvents.clear();
  velk_cu_set_callback(stopOnLast);
  const json::Value panel = accessPanel();
  std::vector<std::string> answers;
  bool pictureOnAnswer = false;
  std::size_t eventsOnAnswer = 0;
  std::thread script([&] {
    (void)call(json::write(panel));
    int fd = -1;
    while ((fd = sim::connectTo(path)) < 0) std::this_thread::yield();
    // The main thread is busy when the lines arrive: an answer that did not wait for it would
    // come first.
    sim::MainQueue::shared().async([] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); });
    sim::send(fd, "{\"person\":{\"look\":\"seen\"}}\n{\"person\":{\"click\":\"Allow\"}}\n");
    answers.push_back(sim::readLine(fd));
    pictureOnAnswer = ::access((dir.path() + "/seen.png").c_str(), F_OK) == 0;
    answers.push_back(sim::readLine(fd));
    eventsOnAnswer = runEvents.size();
    sim::send(fd, "{\"person\":{\"click\":\"Allow\"}}\n{\"emit\":{\"event\":\"last\"}}\n");
    answers.push_back(sim::readLine(fd));
    answers.push_back(sim::readLine(fd));
    ::close(fd);
  });
  velk_cu_run();  // returns once the last event stops the loop
  script.join();
  sim::control::stop();
  velk_cu_set_callback(nullptr);
  ::unsetenv("VELK_SIM_CONTROL");
  ::unsetenv("VELK_SIM_PICTURES");
  EXPECT_TRUE(pictureOnAnswer) << "the picture is written when the look is answered";
  EXPECT_EQ(eventsOnAnswer, 1u) << "the panel answered when the click is answered";
  ASSERT_FALSE(runEvents.empty());
  EXPECT_EQ(json::parse(runEvents[0]).value()["event"], "panel-answer");
  EXPECT_EQ(answers, (std::vector<std::string>{
                         R"({"ok":true})", R"({"ok":true})",
                         R"({"error":"no button titled \"Allow\" on the helper's windows on screen","ok":false})",
                         R"({"ok":true})"}))
      << "the panel closed with its answer";
}

TEST(ControlChannel, RawStopsPassOnlyWhenATestAllowsThem) {
  sim::testing::TempDir dir;
  std::string path = dir.file("control.sock");
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> seen;
  auto record = [&](const json::Value& event) -> Result<void, std::string> {
    std::lock_guard lock(m);
    seen.push_back(json::write(event));
    cv.notify_all();
    return {};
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
  ASSERT_TRUE(sim::control::start(path, [&](const json::Value&) -> Result<void, std::string> {
                std::lock_guard lock(m);
                seen.push_back(sim::Workspace::shared().accessibilityDisplayShouldReduceMotion());
                cv.notify_all();
                return {};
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
