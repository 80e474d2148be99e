// The helper as the shell meets it: a separate process on a real socket in a private folder,
// with the simulated desktop behind its bridge.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <stdio.h>
#include <string>
#include <thread>
#include <vector>

#include "core/base/json.h"
#include "core/base/read.h"
#include "core/engine/engine.h"
#include "core/host/server.h"
#include "core/host/testing/helper_process.h"
#include "platform/sim/world/scene.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace helper_process;

namespace {

// A hello line padded with a member so that, without its line feed, it has exactly `size` bytes.
std::string hello_of_size(bool enabled, std::size_t size) {
  json::Value v = hello(enabled);
  v["pad"] = "";
  std::size_t base = json::write(v).size();
  v["pad"] = std::string(size - base, 'p');
  std::string text = json::write(v);
  EXPECT_EQ(text.size(), size);
  return text + "\n";
}

TEST_F(Helper, ExitStatusesOfStartUp) {
  fs::path open_folder = root_ / "open";
  fs::create_directory(open_folder);
  ::chmod(open_folder.c_str(), 0750);
  fs::path link = root_ / "link";
  fs::create_directory_symlink(run_, link);

  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {"no --socket", {"--verbose"}, 64},
      {"--socket last", {"x", "--socket"}, 64},
      {"folder open to the group", {"--socket", (open_folder / "cu.sock").string()}, 73},
      {"symlinked folder", {"--socket", (link / "cu.sock").string()}, 73},
      {"missing parent", {"--socket", (root_ / "missing" / "cu.sock").string()}, 73},
      {"path too long", {"--socket", (run_ / std::string(120, 'a')).string()}, 73},
  };
  for (const Case& c : cases) {
    start(c.args);
    EXPECT_EQ(exit_status(), std::optional<int>(c.status)) << c.name;
    EXPECT_EQ(slurp(root_ / "stdout"), "") << c.name;
    EXPECT_EQ(slurp(root_ / "stderr"), "") << c.name;
  }

  // A platform layer whose bundle names no shell.
  std::ofstream(root_ / "scene.json") << R"({"bundle":{"identifier":"com.velk.assistant"}})";
  start({"--socket", socket_});
  EXPECT_EQ(exit_status(), std::optional<int>(65));
}

TEST_F(Helper, AnswersTheHelloAndEndsWhenTheLastConnectionCloses) {
  // A journal left by an earlier run that does not read counts as none, and is rewritten empty.
  fs::path state = root_ / "home/Library/Application Support" / VELK_HELPER_BUNDLE_ID;
  fs::create_directories(state);
  std::ofstream(state / "held.json") << "{\"keys\":" << std::string(500, '[') << std::string(500, ']') << "}";
  start({"--socket", socket_, "--socket", (root_ / "other.sock").string(), "--ignored"});
  Shell shell = connect();
  ASSERT_TRUE(shell.connected());
  shell.send(line_of(hello(true)));
  EXPECT_EQ(shell.line(), kAvailable);

  struct stat st {};
  ASSERT_EQ(::lstat(socket_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(slurp(state / "held.json"), R"({"keys":[],"buttons":[]})");
  EXPECT_FALSE(fs::exists(state / "held.tmp"));

  shell.close();
  EXPECT_EQ(exit_status(), std::optional<int>(0));
}

TEST_F(Helper, LineFramingAndTheLineLimit) {
  start({"--socket", socket_});
  Shell shell = connect();
  ASSERT_TRUE(shell.connected());

  // Exactly the limit: handled. One byte more: ignored, and the next line is read normally.
  shell.send(hello_of_size(false, 1'048'576));
  auto first = shell.line();
  ASSERT_TRUE(first);
  auto status = json::parse(*first);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(json::bool_member(*status, "available"), false);
  shell.send(hello_of_size(false, 1'048'577));
  shell.send(line_of(hello(true)));
  EXPECT_EQ(shell.line(), kAvailable);

  // Two lines in one write, then one line in three writes, then a line that is not JSON.
  shell.send(line_of(hello(true)) + line_of(hello(true)));
  EXPECT_EQ(shell.line(), kAvailable);
  EXPECT_EQ(shell.line(), kAvailable);
  std::string split = line_of(hello(true));
  shell.send(split.substr(0, 10));
  std::this_thread::sleep_for(50ms);
  shell.send(split.substr(10, 100));
  std::this_thread::sleep_for(50ms);
  shell.send(split.substr(110));
  EXPECT_EQ(shell.line(), kAvailable);
  shell.send("{\n" + std::string(300, '[') + std::string(300, ']') + "\n" + line_of(hello(true)));
  EXPECT_EQ(shell.line(), kAvailable);

  shell.close();
  EXPECT_EQ(exit_status(), std::optional<int>(0));
}

TEST_F(Helper, TheNewestConnectionTakesAllOutput) {
  start({"--socket", socket_});
  Shell first = connect();
  ASSERT_TRUE(first.connected());
  first.send(line_of(hello(true)));
  EXPECT_EQ(first.line(), kAvailable);

  Shell second = connect();
  second.send(line_of(hello(true)));
  EXPECT_EQ(second.line(), kAvailable);  // the second is current now
  first.send(line_of(hello(true)));
  EXPECT_EQ(second.line(), kAvailable);  // the first's hello is answered on the second

  // The current connection goes: output is dropped, and the process keeps running.
  second.close();
  first.send(line_of(hello(true)));
  Shell third = connect();
  third.send(line_of(hello(true)));
  EXPECT_EQ(third.line(), kAvailable);
  EXPECT_EQ(exit_status(0s), std::nullopt);

  third.close();
  first.finish();
  EXPECT_EQ(exit_status(), std::optional<int>(0));
  EXPECT_EQ(first.rest(), "");  // nothing was ever written to it after its own first answer
}

TEST_F(Helper, APeerThatFailsTheCheckIsClosedWithoutAWord) {
  std::ofstream(root_ / "scene.json") << json::write(json::Value{
      {"bundle", {{"identifier", VELK_HELPER_BUNDLE_ID}}}, {"signatures", json::Value::array()}});
  start({"--socket", socket_});
  Shell stranger = connect();
  ASSERT_TRUE(stranger.connected());
  (void)server::write_all(stranger.fd(), line_of(hello(true)));  // may meet a closed connection
  EXPECT_EQ(stranger.rest(), "");
  stranger.close();
  // It never counted as a connection, so its end is not the last one's: the helper keeps running.
  EXPECT_EQ(exit_status(1s), std::nullopt);
}

TEST_F(Helper, AStopOvertakesEventsQueuedBeforeIt) {
  start({"--socket", socket_});
  Shell shell = connect();
  ASSERT_TRUE(shell.connected());
  shell.send(line_of(hello(true)));
  ASSERT_EQ(shell.line(), kAvailable);

  json::Value act = {{"kind", "computer.act"},
                     {"id", 7},
                     {"session", "s1"},
                     {"title", "Test session"},
                     {"action", {{"action", "wait"}, {"duration", 120}}}};
  shell.send(line_of(act));
  // Once the wait has begun it holds the engine, and each "apps-changed" event waits for the engine
  // ahead of the stop. The person presses Escape on the keyboard: it stops the session only once
  // the session holds control and the stop keys are on, and a stop that came before the session
  // took control would be cleared by it, so the pair is sent again until the wait is cut short,
  // which must happen long before its 120 s.
  std::optional<std::string> reply;
  for (auto deadline = Clock::now() + 100s; !reply && Clock::now() < deadline;) {
    control({{{"emit", {{"event", "apps-changed"}}}}, {{"person", {{"key", 53}}}}});
    reply = shell.line(500ms);
  }
  ASSERT_TRUE(reply) << "the wait was not cut short";
  auto other = shell.line();
  ASSERT_TRUE(other);
  // The action's reply and the stop's line come from different threads once the engine is free,
  // so either may reach the socket first.
  std::vector<std::string> lines{*reply, *other};
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       R"({"by":"escape","kind":"computer.stopped","session":"s1"})",
                       R"({"code":"stopped","id":7,"kind":"computer.act.response","message":"The person took back control.","ok":false})"}));

  shell.close();
  EXPECT_EQ(exit_status(), std::optional<int>(0));
}

TEST_F(Helper, AShellThatStopsReadingDoesNotHoldUpTheNextConnection) {
  start({"--socket", socket_});
  Shell deaf = connect();
  ASSERT_TRUE(deaf.connected());
  deaf.send(line_of(hello(true)));
  ASSERT_EQ(deaf.line(), kAvailable);

  // Hellos until the helper stops reading them: its answers, never read, fill the connection
  // and its writer blocks.
  ::fcntl(deaf.fd(), F_SETFL, ::fcntl(deaf.fd(), F_GETFL) | O_NONBLOCK);
  std::string hellos;
  for (int i = 0; i < 200; ++i) hellos += line_of(hello(true));
  std::size_t offset = 0;
  int still = 0;
  for (auto deadline = Clock::now() + kPatience; still < 20 && Clock::now() < deadline;) {
    int before = unread(deaf.fd());
    ssize_t n = ::send(deaf.fd(), hellos.data() + offset, hellos.size() - offset, MSG_NOSIGNAL);
    if (n > 0) offset = (offset + static_cast<std::size_t>(n)) % hellos.size();
    std::this_thread::sleep_for(50ms);
    still = n <= 0 && unread(deaf.fd()) == before ? still + 1 : 0;
  }
  ASSERT_EQ(still, 20) << "the helper kept reading";

  // The new connection is answered at once, not once the blocked write to the old one gives up
  // after the write limit of 10 s.
  Shell next = connect();
  ASSERT_TRUE(next.connected());
  next.send(line_of(hello(true)));
  EXPECT_EQ(next.line(3s), kAvailable) << "answered only after the blocked write gave up";
  EXPECT_LT(proc_status(pid_, "Threads"), 100);

  deaf.close();
  next.close();
  EXPECT_EQ(exit_status(), std::optional<int>(0));
}

TEST_F(Helper, LinesInFlightStayBoundedWhileAnActionHoldsTheEngine) {
  start({"--socket", socket_});
  Shell shell = connect();
  ASSERT_TRUE(shell.connected());
  shell.send(line_of(hello(true)));
  ASSERT_EQ(shell.line(), kAvailable);
  long threads_before = proc_status(pid_, "Threads");
  long memory_before = proc_status(pid_, "VmHWM");
  ASSERT_GT(threads_before, 0);

  json::Value act = {{"kind", "computer.act"},
                     {"id", 1},
                     {"session", "s1"},
                     {"title", "Test session"},
                     {"action", {{"action", "wait"}, {"duration", 120}}}};
  shell.send(line_of(act));
  // 3,000 lines that each wait for the engine. Every 30th is an action, refused once it runs
  // (it names no action), and carries nearly 1 MiB; the others are cancels, which say nothing.
  constexpr int kLines = 3000;
  constexpr int kAnswered = kLines / 30;
  std::atomic<int> sent = 0;
  std::thread sender([&] {
    std::string pad(1'000'000, 'p');
    for (int id = 2; id < 2 + kLines; ++id) {
      json::Value line = {{"kind", "computer.cancel"}, {"id", id}};
      if (id % 30 == 0) line = {{"kind", "computer.act"}, {"id", id}, {"session", "s1"}, {"pad", pad}};
      if (!server::write_all(shell.fd(), line_of(line))) return;
      ++sent;
    }
  });

  // Until the helper has read everything or stops reading.
  int still = 0;
  for (auto deadline = Clock::now() + kPatience; still < 20 && Clock::now() < deadline;) {
    int before_sent = sent, before_unread = unread(shell.fd());
    std::this_thread::sleep_for(50ms);
    bool all_read = sent == kLines && unread(shell.fd()) == 0;
    still = all_read || (sent == before_sent && unread(shell.fd()) == before_unread) ? still + 1 : 0;
  }
  long threads = proc_status(pid_, "Threads");
  long memory = proc_status(pid_, "VmHWM");
  EXPECT_LE(threads, threads_before + 64 + 16);
  EXPECT_LT(memory - memory_before, 50'000) << "kB held by lines in flight";

  // The person presses Escape; every line is then answered, none dropped.
  control({{{"person", {{"key", 53}}}}});
  std::set<std::int64_t> answered;
  std::string stopped;
  while (answered.size() < 1 + kAnswered) {
    auto line = shell.line();
    if (!line) break;
    auto value = json::parse(*line);
    ASSERT_TRUE(value.ok()) << *line;
    const std::string* kind = json::string_member(*value, "kind");
    if (kind == nullptr || *kind != "computer.act.response") continue;
    std::int64_t id = value->at("id").get<std::int64_t>();
    answered.insert(id);
    if (id == 1) stopped = string_or(*value, "code");
  }
  sender.join();
  EXPECT_EQ(stopped, "stopped");
  EXPECT_EQ(answered.size(), static_cast<std::size_t>(1 + kAnswered));

  shell.close();
  EXPECT_EQ(exit_status(), std::optional<int>(0));
}

// The next line of `kind`, skipping the others (status and event lines); null when none comes.
json::Value next(Shell& shell, std::string_view kind) {
  while (auto line = shell.line()) {
    auto value = json::parse(*line);
    if (!value.ok()) break;
    const std::string* k = json::string_member(*value, "kind");
    if (k != nullptr && *k == kind) return std::move(*value);
  }
  return json::Value();
}

// A session on the built-in desktop, whose windows draw what they hold: a click remembers the
// difference hash of the square around its point, which differs from that of another place; a
// match of the remembered element finds it looking as it did while nothing changed there, and
// looking different once the session's typing shows there.
TEST_F(Helper, AClickRemembersHowItsPlaceLookedAndAMatchTellsWhenTypingChangedIt) {
  auto desktop = json::parse(platform::sim::defaultScene());
  ASSERT_TRUE(desktop.ok());
  json::Value more = json::Value::object();
  for (const char* key : {"displays", "cursor", "home", "files", "apps", "windows"}) more[key] = (*desktop)[key];
  write_scene({}, more);
  start({"--socket", socket_});
  Shell shell = connect();
  ASSERT_TRUE(shell.connected());
  // The helper's texts are their own names: the access panel's Allow button reads "allow".
  json::Value strings = json::Value::object();
  for (std::string_view key : engine::kStringKeys) strings[std::string(key)] = key;
  json::Value hi = hello(true);
  hi["strings"] = std::move(strings);
  shell.send(line_of(hi));
  ASSERT_EQ(shell.line(), kAvailable);

  shell.send(line_of({{"kind", "computer.access"}, {"id", 1}, {"session", "s"}, {"apps", {"TextEdit", "Safari"}}}));
  ASSERT_FALSE(next(shell, "computer.access.shown").is_null());
  control({{{"person", {{"click", "allow"}}}}});
  ASSERT_FALSE(next(shell, "computer.access.response").is_null());
  std::this_thread::sleep_for(1600ms);  // the person leaves mouse and keyboard alone

  // Screenshots of a pixel per point: the actions' coordinates are the screen's points.
  std::int64_t id = 1;
  auto act = [&](const json::Value& action) {
    shell.send(line_of({{"kind", "computer.act"},
                        {"id", ++id},
                        {"session", "s"},
                        {"image", {1470, 4000}},
                        {"action", action}}));
    return next(shell, "computer.act.response");
  };
  ASSERT_EQ(act({{"action", "screenshot"}})["screenshot"]["width"], 1470);
  auto hashOf = [](const json::Value& reply) { return reply["target"]["crop"]["hash"].get<std::string>(); };
  const json::Value note = act({{"action", "left_click"}, {"coordinate", {400, 500}}});
  ASSERT_TRUE(note.contains("target")) << json::write(note);
  EXPECT_EQ(note["target"]["element"]["role"], "AXTextArea");
  EXPECT_NE(hashOf(note), "0000000000000000");

  // The square around the reading list on the browser's start page looks different from the note's.
  json::Value elsewhere =
      act({{"action", "match"}, {"app", "Safari"}, {"crop", {{"x", 1130}, {"y", 400}, {"hash", hashOf(note)}}}});
  EXPECT_EQ(elsewhere["match"]["found"], "changed") << json::write(elsewhere);
  EXPECT_GE(elsewhere["match"]["distance"].get<std::int64_t>(), 9);

  const json::Value match = {{"action", "match"},
                             {"app", "com.apple.TextEdit"},
                             {"target", note["target"]["element"]},
                             {"at", note["target"]["at"]},
                             {"crop", {{"x", 400}, {"y", 500}, {"hash", hashOf(note)}}}};
  json::Value same = act(match);
  EXPECT_EQ(same["text"], "Found it, looking as it did.") << json::write(same);
  EXPECT_EQ(same["match"]["found"], "one");
  EXPECT_EQ(same["match"]["distance"], 0);

  // Lines that fill the square around the click.
  ASSERT_EQ(act({{"action", "type"},
                 {"text",
                  "Hello from the helper. This line runs on across the note.\n"
                  "A second line, just as long as the first one was.\n"
                  "A third line to fill the place where the click was.\n"
                  "And a fourth, so that the square is full of words."}})["ok"],
            true);
  json::Value changed = act(match);
  EXPECT_EQ(changed["text"], "Found it, but it looks different.") << json::write(changed);
  EXPECT_EQ(changed["match"]["found"], "changed");
  EXPECT_GE(changed["match"]["distance"].get<std::int64_t>(), 9);

  shell.close();
  EXPECT_EQ(exit_status(), std::optional<int>(0));
}

// Run as a separate program by the tests below (this test program, started again with
// VELK_E2E_PROBE set to the socket path): connects, sends a hello and exits 0 only when the
// hello is answered.
TEST(Probe, DISABLED_AnswersTheHello) {
  const char* path = std::getenv("VELK_E2E_PROBE");
  if (path == nullptr) GTEST_SKIP();
  Shell shell(connect_to(path));
  if (shell.connected() && server::write_all(shell.fd(), line_of(hello(true))) && shell.line(30s) == kAvailable)
    ::_exit(0);
  ::_exit(1);
}

// The exit status of this test program run as the probe, with `extra` added to its environment,
// under this process's trace when `traced`.
int probe(const std::string& socket, const std::string& extra, bool traced = false) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.push_back("VELK_E2E_PROBE=" + socket);
  if (!extra.empty()) env.push_back(extra);
  std::vector<std::string> args{fs::canonical("/proc/self/exe").string(), "--gtest_also_run_disabled_tests",
                                "--gtest_filter=Probe.DISABLED_AnswersTheHello"};
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, 1);
    ::dup2(quiet, 2);
    if (traced && ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(4);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(5);
  }
  for (;;) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    // A traced stop: the exec's trap is swallowed, any other signal passed on.
    int signal = WSTOPSIG(status) == SIGTRAP ? 0 : WSTOPSIG(status);
    ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
  }
}

// The file of the C library this program runs with: harmless to preload.
std::string libc_path() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&::fputs), &info) == 0 || info.dli_fname == nullptr) return {};
  return info.dli_fname;
}

TEST_F(Helper, APeerStartedWithALoaderInjectionVariableOrTracedIsRefused) {
  start({"--socket", socket_});
  Shell keeper = connect();  // keeps the helper running while probes come and go
  ASSERT_TRUE(keeper.connected());
  keeper.send(line_of(hello(true)));
  ASSERT_EQ(keeper.line(), kAvailable);

  ASSERT_FALSE(libc_path().empty());
  struct Case {
    std::string environment;
    int status;
  };
  const Case cases[] = {
      {"", 0},  // the plain signed peer
      {"LD_PRELOAD=" + libc_path(), 1},
      {"LD_LIBRARY_PATH=" + root_.string(), 1},
      {"LD_AUDIT=" + (root_ / "none.so").string(), 1},
  };
  for (const Case& c : cases) EXPECT_EQ(probe(socket_, c.environment), c.status) << c.environment;
  EXPECT_EQ(probe(socket_, "", true), 1) << "traced";
}

// Whether every thread of the process has stopped, waiting for it at most the usual patience.
bool stopped(pid_t pid) {
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (auto deadline = Clock::now() + kPatience; Clock::now() < deadline; std::this_thread::sleep_for(1ms)) {
    bool all = true;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(tasks, ec)) {
      // The state follows the command name, which ends with the last ")".
      const std::string stat = slurp(task.path() / "stat");
      const std::size_t end = stat.rfind(')');
      all = all && end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'T';
    }
    if (!ec && all) return true;
  }
  return false;
}

TEST_F(Helper, AForkedHolderOfAPeerThatExecdASignedProgramIsRefused) {
  std::string sleep_path = fs::canonical("/bin/sleep").string();
  write_scene({sleep_path});
  start({"--socket", socket_});
  Shell keeper = connect();
  ASSERT_TRUE(keeper.connected());
  keeper.send(line_of(hello(true)));
  ASSERT_EQ(keeper.line(), kAvailable);

  // With the helper stopped, a process connects, forks a child that keeps the connection, and
  // execs a signed program; the helper checks it only afterwards.
  int report[2];
  ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
  ASSERT_EQ(::kill(pid_, SIGSTOP), 0);
  // A stop takes effect some time after the signal is sent: until every thread has stopped, the
  // helper could still check the peer before it forked and exec'd.
  ASSERT_TRUE(stopped(pid_)) << "the helper did not stop";
  pid_t peer = ::fork();
  if (peer == 0) {
    int fd = connect_to(socket_);
    if (fd < 0) ::_exit(2);
    if (::fork() == 0) {
      Shell held(fd);
      std::string text = line_of(hello(true));
      bool answered = server::write_all(fd, text) && held.line(30s) == kAvailable;
      char verdict = answered ? 'A' : 'R';
      (void)!::write(report[1], &verdict, 1);
      ::_exit(0);
    }
    ::execl(sleep_path.c_str(), "sleep", "600", static_cast<char*>(nullptr));
    ::_exit(3);
  }
  ::close(report[1]);
  for (auto deadline = Clock::now() + kPatience; Clock::now() < deadline;) {
    std::error_code ec;
    if (fs::read_symlink("/proc/" + std::to_string(peer) + "/exe", ec) == sleep_path) break;
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(peer) + "/exe"), sleep_path);
  ASSERT_EQ(::kill(pid_, SIGCONT), 0);

  char verdict = 0;
  EXPECT_EQ(::read(report[0], &verdict, 1), 1);
  EXPECT_EQ(verdict, 'R') << "the forked holder was served";
  ::close(report[0]);
  ::kill(peer, SIGKILL);
  ::waitpid(peer, nullptr, 0);

  // The refused connection changed nothing: output still goes to the keeper.
  keeper.send(line_of(hello(true)));
  EXPECT_EQ(keeper.line(), kAvailable);
}

}  // namespace
