// The whole stack as the shell meets it: the helper executable on a real socket, its engine, the
// bridge and the simulated desktop with the built-in scene. Each benchmark sends one action at a
// time and reports the round trip's median and 99th percentile; a click's 350 ms settle (its pause
// and the fresh screenshot after it) is taken out, since it is a deliberate wait and not overhead.
// The benchmark reads its replies by polling the socket, so that its own wake-up is not counted.
// The helper's resident memory is read from /proc when idle and after 100 screenshots.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <utility>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/quantile.h"
#include "core/base/json.h"
#include "core/base/read.h"
#include "core/engine/engine.h"
#include "core/host/testing/helper_process.h"
#include "platform/sim/world/scene.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kSettle = 350ms;

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

using helper_process::Shell;

// The next line of `kind` from `shell`, skipping others (status and event lines).
json::Value next(Shell& shell, std::string_view kind) {
  for (;;) {
    std::optional<std::string> line = shell.line();
    if (!line) fail("no line from the helper");
    auto value = json::parse(*line);
    if (!value.ok()) fail("the helper sent a line that is not JSON");
    const std::string* k = json::string_member(*value, "kind");
    if (k != nullptr && *k == kind) return std::move(*value);
  }
}

// A connection to `path`, once it is listening.
Shell connect(const std::string& path) {
  for (auto deadline = Clock::now() + 30s; Clock::now() < deadline; std::this_thread::sleep_for(10ms))
    if (int fd = helper_process::connect_to(path); fd >= 0) return Shell(fd);
  fail("cannot connect to " + path);
}

// A hello whose texts are their own names: the access panel's Allow button reads "allow".
json::Value hello() {
  json::Value strings = json::Value::object();
  for (std::string_view key : engine::kStringKeys) strings[std::string(key)] = key;
  json::Value message = helper_process::hello(true);
  message["strings"] = std::move(strings);
  return message;
}

// The helper, started once for every benchmark with the built-in desktop, which is told to sign
// this program as the shell; TextEdit is granted full control through the access panel.
class Stack {
 public:
  // The built-in desktop as it is.
  static Stack& shared() {
    static Stack stack(std::nullopt);
    return stack;
  }
  // The built-in desktop moved up and left by (600, 380) points and seen through a display of 48
  // by 30 points, which then shows a corner of the editor's text: a screenshot costs little there,
  // so a click's settle can be taken out of its round trip without the noise of a large capture.
  static Stack& small() {
    static Stack stack(json::Value::array({{{"id", 1}, {"bounds", {0, 0, 48, 30}}, {"scale", 1}, {"main", true}}}),
                       {-600, -380});
    return stack;
  }

  pid_t pid() const { return pid_; }

  json::Value act(const json::Value& action) {
    send({{"kind", "computer.act"}, {"id", ++id_}, {"session", "bench"}, {"action", action}});
    return next(shell_, "computer.act.response");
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
  explicit Stack(const std::optional<json::Value>& displays, std::pair<double, double> shift = {0, 0}) {
    ::signal(SIGPIPE, SIG_IGN);
    // The helper's state folder in memory where the system has such a folder: a click writes its
    // journal of held input twice, and on a disk file system renaming over a file can start a
    // write to the disk, which is the file system's cost rather than the helper's.
    std::error_code ec;
    const fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "velk-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) fail("no temporary folder");
    root_ = pattern;
    fs::create_directory(root_ / "home");
    write_scene(displays, shift);
    spawn();
    shell_ = connect((root_ / "cu.sock").string());
    send(hello());
    next(shell_, "computer.status");
    grant();
    shell_.busy_wait(true);
  }

  // Moves every window, element and the pointer of `value` by `shift`.
  static void move(json::Value& value, std::pair<double, double> shift) {
    if (value.is_object()) {
      for (auto& [key, member] : value.items()) {
        if ((key == "frame" || key == "bounds") && member.is_array() && member.size() == 4) {
          member[0] = member[0].get<double>() + shift.first;
          member[1] = member[1].get<double>() + shift.second;
        } else {
          move(member, shift);
        }
      }
    } else if (value.is_array()) {
      for (json::Value& item : value) move(item, shift);
    }
  }

  void write_scene(const std::optional<json::Value>& displays, std::pair<double, double> shift) {
    auto scene = json::parse(platform::sim::defaultScene());
    if (!scene.ok()) fail("the built-in scene does not parse");
    move((*scene)["apps"], shift);
    move((*scene)["windows"], shift);
    json::Value& cursor = (*scene)["cursor"];
    cursor = json::Value::array({cursor[0].get<double>() + shift.first, cursor[1].get<double>() + shift.second});
    if (displays) (*scene)["displays"] = *displays;
    json::Value& signatures = (*scene)["signatures"];
    for (json::Value& s : signatures) s["path"] = fs::canonical("/proc/self/exe").string();
    std::ofstream(root_ / "scene.json") << json::write(*scene);
  }

  void spawn() {
    pid_ = helper_process::spawn({VELK_HELPER_EXECUTABLE, "--socket", (root_ / "cu.sock").string()},
                                 {"HOME=" + (root_ / "home").string(),
                                  "VELK_SIM_SCENE=" + (root_ / "scene.json").string(),
                                  "VELK_SIM_CONTROL=" + (root_ / "control.sock").string()},
                                 {});
    if (pid_ <= 0) fail("cannot start the helper");
  }

  void send(const json::Value& value) { shell_.send(helper_process::line_of(value)); }

  // Asks for TextEdit; the person clicks Allow on the access panel, then leaves the mouse alone
  // long enough to count as idle.
  void grant() {
    send({{"kind", "computer.access"}, {"id", ++id_}, {"session", "bench"}, {"apps", {"TextEdit"}}});
    json::Value shown = next(shell_, "computer.access.shown");
    if (json::string_member(shown, "token") == nullptr) fail("the access panel was not shown: " + json::write(shown));
    Shell control = connect((root_ / "control.sock").string());
    control.send(helper_process::line_of({{"person", {{"click", "allow"}}}}));
    next(shell_, "computer.access.response");
    std::this_thread::sleep_for(1600ms);
  }

  fs::path root_;
  pid_t pid_ = -1;
  Shell shell_{-1};
  std::int64_t id_ = 0;
};

bool ok(const json::Value& reply) {
  std::optional<bool> ok = json::bool_member(reply, "ok");
  return !ok || *ok;
}

// Runs `action` once per iteration and reports the round trip's p50 and p99 in microseconds.
void measure(benchmark::State& state, Stack& (*which)(), const json::Value& action, bool must_succeed) {
  Stack* stack = nullptr;
  try {
    stack = &which();
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  std::vector<double> micros;
  for (auto _ : state) {
    auto start = Clock::now();
    json::Value reply = stack->act(action);
    auto took = Clock::now() - start;
    if (ok(reply) != must_succeed) {
      state.SkipWithError(("unexpected reply: " + json::write(reply)).c_str());
      return;
    }
    double seconds = std::chrono::duration<double>(took).count();
    state.SetIterationTime(std::max(seconds, 0.0));
    micros.push_back(seconds * 1e6);
  }
  state.counters["p50_us"] = bench::quantile(micros, 0.50);
  state.counters["p99_us"] = bench::quantile(micros, 0.99);
}

// One click's settle on `stack`, timed: a pause of 350 ms as the system keeps it (a sleep wakes a
// little late), then a screenshot's round trip after that pause.
Clock::duration settle_sample(Stack& stack) {
  auto start = Clock::now();
  std::this_thread::sleep_for(kSettle);
  stack.act({{"action", "screenshot"}});
  return Clock::now() - start;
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
    idle = static_cast<double>(helper_process::proc_status(stack->pid(), "VmRSS")) / 1024;
    for (int i = 0; i < 100; ++i) stack->act({{"action", "screenshot"}});
    after = static_cast<double>(helper_process::proc_status(stack->pid(), "VmRSS")) / 1024;
  }
  state.counters["idle_MiB"] = idle;
  state.counters["after_100_screenshots_MiB"] = after;
}
BENCHMARK(BM_ResidentMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// An action on an app the session was not granted: refused after the platform names the app.
void BM_RefusedAction(benchmark::State& state) {
  measure(state, Stack::shared, {{"action", "read_ui"}, {"app", "Finder"}}, false);
}
BENCHMARK(BM_RefusedAction)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

// An action the engine refuses before it asks the platform anything.
void BM_RefusedEarly(benchmark::State& state) {
  measure(state, Stack::shared, {{"action", "left_click"}, {"coordinate", {-5, 10}}}, false);
}
BENCHMARK(BM_RefusedEarly)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

void BM_Screenshot(benchmark::State& state) { measure(state, Stack::shared, {{"action", "screenshot"}}, true); }
BENCHMARK(BM_Screenshot)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);

// A click into the editor's window on the small display, less its settle (the pause and the
// screenshot after it). Settles are timed between the clicks, in the same minutes, so that a drift
// of the machine's speed shifts both alike; the figures are the clicks' quantiles less the
// settles' median.
void BM_ClickWithoutSettle(benchmark::State& state) {
  Stack* stack = nullptr;
  try {
    stack = &Stack::small();
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
    return;
  }
  const json::Value click = {{"action", "left_click"}, {"coordinate", {40, 20}}};
  std::vector<double> clicks, settles;
  for (auto _ : state) {
    const Clock::duration settle = settle_sample(*stack);
    auto start = Clock::now();
    json::Value reply = stack->act(click);
    const Clock::duration took = Clock::now() - start;
    if (!ok(reply)) {
      state.SkipWithError(("unexpected reply: " + json::write(reply)).c_str());
      return;
    }
    state.SetIterationTime(std::max(std::chrono::duration<double>(took - settle).count(), 0.0));
    clicks.push_back(std::chrono::duration<double, std::micro>(took).count());
    settles.push_back(std::chrono::duration<double, std::micro>(settle).count());
  }
  const double settle = bench::quantile(settles, 0.50);
  state.counters["p50_us"] = bench::quantile(clicks, 0.50) - settle;
  state.counters["p99_us"] = bench::quantile(clicks, 0.99) - settle;
  state.counters["settle_us"] = settle;
}
BENCHMARK(BM_ClickWithoutSettle)->UseManualTime()->Iterations(60)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
