// The helper as the shell meets it, for end-to-end tests: the built executable started as a
// separate process on a real socket in a private folder, with the simulated desktop behind its
// bridge, and the shell's side of a connection.
#pragma once

#include <sys/types.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"

namespace helper_process {

using Clock = std::chrono::steady_clock;

// How long a wait for the helper may take before it counts as never coming: generous, so that a
// loaded machine does not fail a test that works.
inline constexpr Clock::duration kPatience = std::chrono::seconds(60);

// The answer to a hello that turns computer use on.
inline const std::string kAvailable = R"({"available":true,"kind":"computer.status"})";

std::string slurp(const std::filesystem::path& p);

// A connected Unix stream socket, or -1.
int connect_to(const std::string& path);

// One shell connection.
class Shell {
 public:
  explicit Shell(int fd) : fd_(fd) {}
  Shell(Shell&& other) noexcept;
  Shell& operator=(Shell&& other) noexcept;
  ~Shell() { close(); }

  bool connected() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void close();
  void send(std::string_view bytes);
  // Ends this side's input to the helper; what the helper writes can still be read.
  void finish();

  // The next line, waiting at most `limit`; none at the end of input or when time runs out.
  std::optional<std::string> line(Clock::duration limit = kPatience);
  // Makes line() wait by polling the socket without sleeping, so that a benchmark does not count
  // its own wake-up in a round trip.
  void busy_wait(bool on) { busy_ = on; }
  // Everything still to come, until the other end closes.
  std::string rest();

 private:
  int fd_ = -1;
  std::string buffer_;
  bool busy_ = false;
};

// Where a started program's standard streams come from and go to.
struct Streams {
  std::string in = "/dev/null";
  std::string out = "/dev/null";
  std::string err = "/dev/null";
};

// Starts `args` (the program first) with this process's environment less HOME and VELK_SIM_*,
// plus `env`; -1 when it cannot be started.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const Streams& streams);

// A hello with 31 texts of the helper's windows.
json::Value hello(bool enabled);
// A value as one line.
std::string line_of(const json::Value& v);
// A number of the helper's /proc/<pid>/status ("Threads", "VmHWM" in kB, ...); -1 when unread.
long proc_status(pid_t pid, std::string_view key);
// Bytes written to a socket that its peer has not read yet.
int unread(int fd);
std::string string_or(const json::Value& object, std::string_view key);

// A private folder with a scene that signs this test program as the shell; the helper started in
// it, killed at the end if it is still running; it must have written nothing to stdout or stderr.
class Helper : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A scene that signs this test program, and the programs at `also`, as the shell; `more`
  // adds members (displays, apps, ...).
  void write_scene(const std::vector<std::string>& also = {}, const json::Value& more = json::Value::object());
  // Starts the helper with these arguments (the program name is added).
  void start(const std::vector<std::string>& args);
  // The helper's exit status, waiting at most `limit`; none if it is still running.
  std::optional<int> exit_status(Clock::duration limit = kPatience);
  // A connection to the helper's socket, once it is listening.
  Shell connect(const std::string& path);
  Shell connect() { return connect(socket_); }

  // Sends lines to the simulated desktop's control channel, platform events ({"emit": event}) and
  // the person's input ({"person": input}), one at a time: each has taken effect when its answer
  // comes. Returns the answers.
  std::vector<json::Value> control(const std::vector<json::Value>& lines);

  std::string control_path() const { return (root_ / "control.sock").string(); }

  std::filesystem::path root_, run_;
  std::string socket_;
  pid_t pid_ = -1;
  bool spawned_ = false;
};

}  // namespace helper_process
