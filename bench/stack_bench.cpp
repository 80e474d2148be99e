// The whole stack as the shell meets it: the helper executable on a real socket, its engine, the
// bridge and the simulated desktop with the built-in scene. Each benchmark sends one action at a
// time and reports the round trip's median and 99th percentile; a click's 350 ms settle (its pause
// and the fresh screenshot after it) is taken out, since it is a deliberate wait and not overhead.
// The helper's resident memory is read from /proc when idle and after 100 screenshots.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/json/json.h"
#include "core/json/read.h"
#include "platform/sim/scene.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kSettle = 350ms;

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

// The helper's /proc/<pid>/status number for `key` ("VmRSS" in kB, "Threads").
long status_of(pid_t pid, std::string_view key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':')
      return std::stol(line.substr(key.size() + 1));
  return -1;
}

// One line-based connection.
class Line {
 public:
  Line() = default;
  explicit Line(int fd) : fd_(fd) {}
  Line(Line&& o) noexcept : fd_(std::exchange(o.fd_, -1)), buffer_(std::move(o.buffer_)) {}
  Line& operator=(Line&& o) noexcept {
    std::swap(fd_, o.fd_);
    std::swap(buffer_, o.buffer_);
    return *this;
  }
  ~Line() {
    if (fd_ >= 0) ::close(fd_);
  }

  static Line to(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) fail("socket path too long");
    std::memcpy(address.sun_path, path.data(), path.size());
    for (auto deadline = Clock::now() + 30s; Clock::now() < deadline; std::this_thread::sleep_for(10ms)) {
      int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return Line(fd);
      ::close(fd);
    }
    fail("cannot connect to " + path);
  }

  void send(const json::Value& value) {
    std::string text = json::write(value) + "\n";
    for (std::size_t at = 0; at < text.size();) {
      ssize_t n = ::write(fd_, text.data() + at, text.size() - at);
      if (n <= 0) fail("write failed");
      at += static_cast<std::size_t>(n);
    }
  }

  json::Value next() {
    for (auto deadline = Clock::now() + 30s;;) {
      if (std::size_t end = buffer_.find('\n'); end != std::string::npos) {
        auto value = json::parse(std::string_view(buffer_).substr(0, end));
        buffer_.erase(0, end + 1);
        if (!value.ok()) fail("the helper sent a line that is not JSON");
        return std::move(*value);
      }
      if (Clock::now() >= deadline) fail("no line from the helper");
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 1000) <= 0) continue;
      char chunk[1 << 16];
      ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n <= 0) fail("the helper closed the connection");
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // The next line of `kind`, skipping others (status and event lines).
  json::Value next(std::string_view kind) {
    for (;;) {
      json::Value line = next();
      const std::string* k = json::string_member(line, "kind");
      if (k != nullptr && *k == kind) return line;
    }
  }

 private:
  int fd_ = -1;
  std::string buffer_;
};

json::Value hello() {
  json::Value strings = json::Value::object();
  for (const char* key : {"indicator", "stop", "clipboard", "done", "panelTitle", "heading", "reasonLabel", "allow",
                          "deny", "notAllowed", "residual", "tierView", "tierClick", "tierFull", "warningShell",
                          "warningFiles", "pairHeading", "pairScan", "pairCompare", "pairPair", "pairCancel",
                          "screenHeading", "backgroundApp", "backgroundClick", "backgroundType", "backgroundKey",
                          "screenBody", "screenAllow", "screenDeny", "standing", "standingAllow"})
    strings[key] = key;
  return {{"kind", "computer.hello"}, {"product", "Velk"}, {"enabled", true}, {"hideOthers", false},
          {"strings", strings}, {"language", "en"}};
}

// The helper, started once for every benchmark with the built-in desktop, which is told to sign
// this program as the shell; TextEdit is granted full control through the access panel.
class Stack {
 public:
  static Stack& shared() {
    static Stack stack;
    return stack;
  }

  Line& shell() { return shell_; }
  pid_t pid() const { return pid_; }

  json::Value act(const json::Value& action) {
    shell_.send({{"kind", "computer.act"}, {"id", ++id_}, {"session", "bench"}, {"action", action}});
    return shell_.next("computer.act.response");
  }

  ~Stack() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

 private:
  Stack() {
    ::signal(SIGPIPE, SIG_IGN);
    std::string pattern = (fs::temp_directory_path() / "velk-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) fail("no temporary folder");
    root_ = pattern;
    fs::create_directory(root_ / "home");
    write_scene();
    spawn();
    shell_ = Line::to((root_ / "cu.sock").string());
    shell_.send(hello());
    shell_.next("computer.status");
    grant();
  }

  void write_scene() {
    auto scene = json::parse(platform::sim::defaultScene());
    if (!scene.ok()) fail("the built-in scene does not parse");
    json::Value& signatures = (*scene)["signatures"];
    for (json::Value& s : signatures) s["path"] = fs::canonical("/proc/self/exe").string();
    std::ofstream(root_ / "scene.json") << json::write(*scene);
  }

  void spawn() {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string_view entry(*e);
      if (!entry.starts_with("HOME=") && !entry.starts_with("VELK_SIM_")) env.emplace_back(entry);
    }
    env.push_back("HOME=" + (root_ / "home").string());
    env.push_back("VELK_SIM_SCENE=" + (root_ / "scene.json").string());
    env.push_back("VELK_SIM_CONTROL=" + (root_ / "control.sock").string());
    std::vector<std::string> args{VELK_HELPER_EXECUTABLE, "--socket", (root_ / "cu.sock").string()};
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) fail("cannot start the helper");
  }

  // Asks for TextEdit and answers the access panel as the person would.
  void grant() {
    shell_.send({{"kind", "computer.access"}, {"id", ++id_}, {"session", "bench"}, {"apps", {"TextEdit"}}});
    json::Value shown = shell_.next("computer.access.shown");
    const std::string* token = json::string_member(shown, "token");
    if (token == nullptr) fail("the access panel was not shown: " + json::write(shown));
    Line control = Line::to((root_ / "control.sock").string());
    control.send({{"emit",
                   {{"event", "panel-answer"},
                    {"token", *token},
                    {"answers", {{{"bundleId", "com.apple.TextEdit"}, {"tier", "full"}}}},
                    {"clipboard", false}}}});
    shell_.next("computer.access.response");
  }

  fs::path root_;
  pid_t pid_ = -1;
  Line shell_;
  std::int64_t id_ = 0;
};

bool ok(const json::Value& reply) {
  std::optional<bool> ok = json::bool_member(reply, "ok");
  return !ok || *ok;
}

// Runs `action` once per iteration and reports the round trip's p50 and p99 in microseconds, less
// `deduct` each.
void measure(benchmark::State& state, const json::Value& action, bool must_succeed,
             Clock::duration deduct = Clock::duration::zero()) {
  Stack* stack = nullptr;
  try {
    stack = &Stack::shared();
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  std::vector<double> micros;
  for (auto _ : state) {
    auto start = Clock::now();
    json::Value reply = stack->act(action);
    auto took = Clock::now() - start - deduct;
    if (ok(reply) != must_succeed) {
      state.SkipWithError(("unexpected reply: " + json::write(reply)).c_str());
      return;
    }
    double seconds = std::chrono::duration<double>(took).count();
    state.SetIterationTime(std::max(seconds, 0.0));
    micros.push_back(seconds * 1e6);
  }
  std::sort(micros.begin(), micros.end());
  auto at = [&](double q) { return micros[std::min(micros.size() - 1, static_cast<std::size_t>(q * micros.size()))]; };
  state.counters["p50_us"] = at(0.50);
  state.counters["p99_us"] = at(0.99);
}

// The median of a screenshot's round trip, which a click's settle includes.
Clock::duration screenshot_median() {
  std::vector<Clock::duration> took;
  for (int i = 0; i < 21; ++i) {
    auto start = Clock::now();
    Stack::shared().act({{"action", "screenshot"}});
    took.push_back(Clock::now() - start);
  }
  std::nth_element(took.begin(), took.begin() + 10, took.end());
  return took[10];
}

// Resident memory in MiB: of the idle helper (after the hello and one grant), then after 100
// screenshots. Registered first, so that nothing else has run before the idle reading.
void BM_ResidentMemory(benchmark::State& state) {
  Stack* stack = nullptr;
  try {
    stack = &Stack::shared();
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  double idle = 0, after = 0;
  for (auto _ : state) {
    idle = static_cast<double>(status_of(stack->pid(), "VmRSS")) / 1024;
    for (int i = 0; i < 100; ++i) stack->act({{"action", "screenshot"}});
    after = static_cast<double>(status_of(stack->pid(), "VmRSS")) / 1024;
  }
  state.counters["idle_MiB"] = idle;
  state.counters["after_100_screenshots_MiB"] = after;
}
BENCHMARK(BM_ResidentMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// An action on an app the session was not granted: refused after the platform names the app.
void BM_RefusedAction(benchmark::State& state) {
  measure(state, {{"action", "read_ui"}, {"app", "Finder"}}, false);
}
BENCHMARK(BM_RefusedAction)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

// An action the engine refuses before it asks the platform anything.
void BM_RefusedEarly(benchmark::State& state) {
  measure(state, {{"action", "left_click"}, {"coordinate", {-5, 10}}}, false);
}
BENCHMARK(BM_RefusedEarly)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

void BM_Screenshot(benchmark::State& state) { measure(state, {{"action", "screenshot"}}, true); }
BENCHMARK(BM_Screenshot)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

// A click into the editor's document, less its settle (the pause and the screenshot after it).
void BM_ClickWithoutSettle(benchmark::State& state) {
  Clock::duration settle = kSettle;
  try {
    settle += screenshot_median();
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  measure(state, {{"action", "left_click"}, {"coordinate", {660, 400}}}, true, settle);
}
BENCHMARK(BM_ClickWithoutSettle)->UseManualTime()->Iterations(30)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
