// velk-shell as a person uses it: its errors, and a script run against the real helper.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/base/json.h"
#include "core/host/testing/helper_process.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

using helper_process::kPatience;
using helper_process::slurp;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

class VelkShell : public ::testing::Test {
 protected:
  void SetUp() override {
    ::signal(SIGPIPE, SIG_IGN);
    std::string pattern = (fs::temp_directory_path() / "velk-shell-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    ::chmod(root_.c_str(), 0700);
    fs::create_directory(root_ / "home");
    socket_ = (root_ / "cu.sock").string();
    control_ = (root_ / "control.sock").string();
  }

  void TearDown() override {
    if (helper_ > 0) {
      ::kill(helper_, SIGKILL);
      ::waitpid(helper_, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Spawns a program with `input` on its standard input and the environment plus `env`.
  pid_t spawn(const std::vector<std::string>& args, const std::string& input, const std::string& name,
              const std::vector<std::string>& env = {}) {
    std::ofstream(root_ / (name + ".in")) << input;
    pid_t pid = helper_process::spawn(args, env,
                                      {(root_ / (name + ".in")).string(), (root_ / (name + ".out")).string(),
                                       (root_ / (name + ".err")).string()});
    EXPECT_GT(pid, 0);
    return pid;
  }

  static int wait_for(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

  Outcome shell(std::vector<std::string> args, const std::string& script = "") {
    args.insert(args.begin(), VELK_SHELL_EXECUTABLE);
    pid_t pid = spawn(args, script, "shell");
    Outcome r;
    r.status = wait_for(pid);
    r.out = slurp(root_ / "shell.out");
    r.err = slurp(root_ / "shell.err");
    return r;
  }

  // Starts the helper with a scene that signs `signed_path` as the shell, and waits until it
  // listens (its socket file gets mode 0600 once it listens).
  void start_helper(const std::string& signed_path) {
    json::Value signature = {{"path", signed_path},   {"identifier", VELK_SHELL_ID}, {"team", VELK_TEAM_ID},
                             {"anchor", "apple"},     {"notarized", true},           {"hardenedRuntime", true}};
    json::Value scene = {
        {"bundle", {{"identifier", VELK_HELPER_BUNDLE_ID}, {"name", "Velk Computer Use"}}},
        {"permissions", {{"accessibility", "granted"}, {"screenRecording", "granted"}, {"inputMonitoring", "granted"}}},
        {"signatures", json::Value::array({signature})}};
    std::ofstream(root_ / "scene.json") << json::write(scene);
    helper_ = spawn({VELK_HELPER_EXECUTABLE, "--socket", socket_}, "", "helper",
                    {"HOME=" + (root_ / "home").string(), "VELK_SIM_SCENE=" + (root_ / "scene.json").string(),
                     "VELK_SIM_CONTROL=" + control_});
    auto deadline = Clock::now() + kPatience;
    struct stat st {};
    auto listening = [&](const std::string& path) {
      return ::lstat(path.c_str(), &st) == 0 && (st.st_mode & 0777) == 0600;
    };
    while (!(listening(socket_) && listening(control_)) && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  }

  std::optional<int> helper_status() {
    if (helper_ <= 0) return std::nullopt;
    int status = wait_for(std::exchange(helper_, -1));
    return status;
  }

  fs::path root_;
  std::string socket_, control_;
  pid_t helper_ = -1;
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string hello_line() {
  // The built-in hello, as velk-shell prints it.
  return R"(> {"background":false,"denied":[],"enabled":true,"hideOthers":false,"kind":"computer.hello","language":"en","product":"Velk","strings":{"allow":"Allow","background)";
}

TEST_F(VelkShell, ClearErrorsBeforeAnythingIsSent) {
  std::ofstream(root_ / "plain") << "not a socket";
  std::ofstream(root_ / "short.json") << R"({"indicator":"x"})";
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{(root_ / "missing.sock").string()},
       "velk-shell: no socket at " + (root_ / "missing.sock").string() + " (is the helper running?)\n"},
      {{(root_ / "plain").string()}, "velk-shell: " + (root_ / "plain").string() + " is not a socket\n"},
      {{"--control", (root_ / "plain").string(), socket_},
       "velk-shell: " + (root_ / "plain").string() + " is not a socket\n"},
      {{"--wait", "soon", socket_}, "velk-shell: --wait takes seconds (0 to 86400), not soon\n"},
      {{"--strings", (root_ / "short.json").string(), socket_},
       "velk-shell: " + (root_ / "short.json").string() + ": missing field `stop` at line 1 column 17\n"},
      {{"--strings", (root_ / "absent.json").string(), socket_},
       "velk-shell: cannot read " + (root_ / "absent.json").string() + "\n"},
      {{socket_, (root_ / "absent.script").string()}, "velk-shell: cannot read " + (root_ / "absent.script").string() + "\n"},
  };
  for (const Case& c : cases) {
    Outcome r = shell(c.args);
    EXPECT_EQ(r.status, 2) << c.error;
    EXPECT_EQ(r.err, c.error);
    EXPECT_EQ(r.out, "");
  }
  // A script is checked whole before anything is sent: the line that is no step is named.
  const std::string script = (root_ / "typo.script").string();
  struct Bad {
    std::string text;
    std::string error;
  };
  const Bad bad[] = {
      {"{\"kind\":\"computer.permissions\",\"id\":1}\n# fine so far\n@sleeep 1\n",
       ":3: unknown directive @sleeep (@sleep, @await, @expect, @control)"},
      {"@sleep soon\n", ":1: @sleep takes seconds (0 to 86400), not soon"},
      {"@await\n", ":1: @await takes a kind: @await KIND [SECONDS]"},
      {"@expect a b c\n", ":1: @expect takes a kind: @expect KIND [SECONDS]"},
      {"\n@control {\"person\":{\"key\":53}}\n", ":2: @control needs --control PATH"},
  };
  for (const Bad& b : bad) {
    std::ofstream(script) << b.text;
    Outcome r = shell({socket_, script});
    EXPECT_EQ(r.status, 2) << b.text;
    EXPECT_EQ(r.err, "velk-shell: " + script + b.error + "\n");
    EXPECT_EQ(r.out, "");
    // The same on standard input that is not a terminal.
    Outcome piped = shell({socket_}, b.text);
    EXPECT_EQ(piped.status, 2) << b.text;
    EXPECT_EQ(piped.err, "velk-shell: standard input" + b.error + "\n");
  }

  Outcome usage = shell({});
  EXPECT_EQ(usage.status, 2);
  EXPECT_TRUE(usage.err.starts_with("velk-shell: usage: velk-shell ")) << usage.err;
}

TEST_F(VelkShell, DrivesTheHelperThroughAScript) {
  if (std::string(VELK_HELPER_EXECUTABLE).empty()) GTEST_SKIP() << "the helper is built without a platform layer";
  start_helper(fs::canonical(VELK_SHELL_EXECUTABLE).string());
  const std::string script =
      "# the reply to the hello comes first\n"
      "@await computer.status\n"
      "\n"
      "{\"kind\":\"computer.permissions\",\"id\":7}\n"
      "@await computer.permissions.response\n"
      "{\"kind\":\"computer.act\",\"id\":8}\n"
      "@await computer.act.response\n";
  Outcome r = shell({"--wait", "0", socket_}, script);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  std::vector<std::string> lines;
  std::istringstream out(r.out);
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 6u) << r.out;
  EXPECT_TRUE(lines[0].starts_with(hello_line())) << lines[0];
  auto hello = json::parse(lines[0].substr(2));
  ASSERT_TRUE(hello.ok());
  EXPECT_EQ((*hello)["strings"].size(), 31u);
  EXPECT_EQ(lines[1], R"(< {"available":true,"kind":"computer.status"})");
  EXPECT_EQ(lines[2], R"(> {"kind":"computer.permissions","id":7})");
  EXPECT_EQ(lines[3], R"(< {"accessibility":true,"id":7,"inputMonitoring":true,"kind":"computer.permissions.response",)"
                      R"("screenRecording":true})");
  EXPECT_EQ(lines[4], R"(> {"kind":"computer.act","id":8})");
  EXPECT_TRUE(lines[5].starts_with(R"(< {"code":"invalid","id":8,"kind":"computer.act.response",)")) << lines[5];
  // velk-shell's close was the last: the helper ends with status 0.
  EXPECT_EQ(helper_status(), std::optional<int>(0));
}

TEST_F(VelkShell, AnExpectedLineThatDoesNotComeIsNotedAndTheScriptGoesOn) {
  if (std::string(VELK_HELPER_EXECUTABLE).empty()) GTEST_SKIP() << "the helper is built without a platform layer";
  start_helper(fs::canonical(VELK_SHELL_EXECUTABLE).string());
  const std::string script =
      "@await computer.status\n"
      "@expect computer.nothing 0.2\n"
      "{\"kind\":\"computer.permissions\",\"id\":7}\n"
      "@expect computer.permissions.response\n";
  Outcome r = shell({"--wait", "0", socket_}, script);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines;
  std::istringstream out(r.out);
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 5u) << r.out;
  EXPECT_EQ(lines[2], R"(# no "computer.nothing" line came within 0.2 s)");
  EXPECT_EQ(lines[3], R"(> {"kind":"computer.permissions","id":7})");
  EXPECT_TRUE(lines[4].starts_with(R"(< {"accessibility":true,"id":7,)")) << lines[4];
}

TEST_F(VelkShell, TheDesktopAnswersEachControlLineAndARefusalEndsAScript) {
  if (std::string(VELK_HELPER_EXECUTABLE).empty()) GTEST_SKIP() << "the helper is built without a platform layer";
  start_helper(fs::canonical(VELK_SHELL_EXECUTABLE).string());
  const std::string script =
      "@await computer.status\n"
      "@control {\"query\":\"clock\"}\n"
      "@control {\"person\":{\"move\":[10,10]}}\n"
      "@control {\"emit\":{\"event\":\"stop\",\"by\":\"escape\"}}\n"
      "{\"kind\":\"computer.permissions\",\"id\":7}\n";
  Outcome r = shell({"--wait", "0", "--control", control_, socket_}, script);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "velk-shell: the desktop did not carry out {\"emit\":{\"event\":\"stop\",\"by\":\"escape\"}}: a stop "
            "comes only from the person's own input: send {\"person\":{\"key\":53}} for Escape\n");
  std::vector<std::string> lines = lines_of(r.out);
  ASSERT_EQ(lines.size(), 8u) << r.out;
  EXPECT_EQ(lines[2], R"(@ {"query":"clock"})");
  EXPECT_TRUE(lines[3].starts_with(R"(= {"clock":{"uptime":)")) << lines[3];
  EXPECT_EQ(lines[4], R"(@ {"person":{"move":[10,10]}})");
  EXPECT_EQ(lines[5], R"(= {"ok":true})");
  EXPECT_EQ(lines[6], R"(@ {"emit":{"event":"stop","by":"escape"}})");
  EXPECT_TRUE(lines[7].starts_with(R"(= {"error":"a stop comes only from)")) << lines[7];
}

TEST_F(VelkShell, ALongSentLineIsPrintedAbridgedAndKeptWholeInTheTranscript) {
  if (std::string(VELK_HELPER_EXECUTABLE).empty()) GTEST_SKIP() << "the helper is built without a platform layer";
  start_helper(fs::canonical(VELK_SHELL_EXECUTABLE).string());
  const std::string exactly = R"({"kind":"computer.nothing","pad":")" + std::string(4096 - 36, 'a') + "\"}";
  // Its 200th byte is the second of a two-byte character.
  const std::string longer =
      R"({"kind":"computer.nothing","pad":")" + std::string(165, 'b') + "é" + std::string(5000, 'b') + "\"}";
  ASSERT_EQ(exactly.size(), 4096u);
  const fs::path kept = root_ / "transcript.txt";
  Outcome r = shell({"--wait", "0", "--transcript", kept.string(), socket_},
                    "@await computer.status\n" + exactly + "\n" + longer + "\n");
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> printed = lines_of(r.out);
  std::vector<std::string> whole = lines_of(slurp(kept));
  ASSERT_EQ(printed.size(), 4u) << r.out;
  ASSERT_EQ(whole.size(), 4u);
  EXPECT_EQ(printed[2], "> " + exactly) << "4 KiB is printed whole";
  EXPECT_EQ(printed[3], "> " + longer.substr(0, 199) + "... (" + std::to_string(longer.size()) + " bytes)")
      << "cut before the two bytes of a character that would be parted";
  EXPECT_EQ(whole[2], "> " + exactly);
  EXPECT_EQ(whole[3], "> " + longer);
}

TEST_F(VelkShell, ByHandAnUnknownDirectiveIsToldAndTheSessionGoesOn) {
  if (std::string(VELK_HELPER_EXECUTABLE).empty()) GTEST_SKIP() << "the helper is built without a platform layer";
  start_helper(fs::canonical(VELK_SHELL_EXECUTABLE).string());
  // Standard input a terminal: a pseudo-terminal this test types into.
  int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(::grantpt(terminal), 0);
  ASSERT_EQ(::unlockpt(terminal), 0);
  const std::string typed =
      "@sleeep 1\n{\"kind\":\"computer.permissions\",\"id\":7}\n@await computer.permissions.response\n\x04";
  pid_t pid = helper_process::spawn({VELK_SHELL_EXECUTABLE, "--wait", "0", socket_}, {},
                                    {::ptsname(terminal), (root_ / "shell.out").string(), (root_ / "shell.err").string()});
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::write(terminal, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
  const int status = wait_for(pid);
  ::close(terminal);
  const std::string out = slurp(root_ / "shell.out");
  EXPECT_EQ(status, 0) << slurp(root_ / "shell.err");
  EXPECT_EQ(slurp(root_ / "shell.err"), "velk-shell: unknown directive @sleeep (@sleep, @await, @expect, @control)\n");
  // The hello's reply may come before or after the next line sent.
  EXPECT_EQ(lines_of(out).size(), 4u) << out;
  EXPECT_NE(out.find("\n> {\"kind\":\"computer.permissions\",\"id\":7}\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n< {\"accessibility\":true,\"id\":7,"), std::string::npos) << out;
  EXPECT_EQ(helper_status(), std::optional<int>(0));
}

TEST_F(VelkShell, APeerTheHelperDoesNotAcceptIsToldWhy) {
  if (std::string(VELK_HELPER_EXECUTABLE).empty()) GTEST_SKIP() << "the helper is built without a platform layer";
  start_helper("/usr/lib/velk/shell");
  Outcome r = shell({socket_}, "@await computer.status\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.out.starts_with(hello_line())) << r.out;
  EXPECT_EQ(r.err,
            "velk-shell: the helper closed the connection without a word (it closes peers it does not accept: "
            "does its scene sign this velk-shell as the shell?)\n");
}

}  // namespace
