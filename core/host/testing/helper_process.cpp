#include "core/host/testing/helper_process.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include "core/base/io.h"
#include "core/base/read.h"

extern char** environ;

namespace helper_process {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

int connect_to(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.data(), path.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

Shell::Shell(Shell&& other) noexcept : fd_(std::exchange(other.fd_, -1)), buffer_(std::move(other.buffer_)) {}

Shell& Shell::operator=(Shell&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    buffer_ = std::move(other.buffer_);
  }
  return *this;
}

void Shell::close() {
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

void Shell::send(std::string_view bytes) { ASSERT_TRUE(io::write_all(fd_, bytes)); }

void Shell::finish() { ::shutdown(fd_, SHUT_WR); }

std::optional<std::string> Shell::line(Clock::duration limit) {
  auto deadline = Clock::now() + limit;
  for (;;) {
    std::size_t end = buffer_.find('\n');
    if (end != std::string::npos) {
      std::string line = buffer_.substr(0, end);
      buffer_.erase(0, end + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    char chunk[65536];
    ssize_t n;
    if (busy_) {
      n = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        std::this_thread::yield();  // a helper thread may be waiting for this processor
        continue;
      }
    } else {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      n = ::read(fd_, chunk, sizeof chunk);
    }
    if (n <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

std::string Shell::rest() {
  std::string out = std::exchange(buffer_, {});
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n <= 0) return out;
    out.append(chunk, static_cast<std::size_t>(n));
  }
}

namespace {

// 31 texts of the helper's windows.
json::Value strings() {
  json::Value s = json::Value::array();
  for (int i = 0; i < 31; ++i) s.push_back("text " + std::to_string(i));
  return s;
}

}  // namespace

json::Value hello(bool enabled) {
  return {{"kind", "computer.hello"}, {"product", "Velk"},        {"enabled", enabled},
          {"hideOthers", false},      {"strings", strings()},     {"language", "en"}};
}

std::string line_of(const json::Value& v) { return json::write(v) + "\n"; }

long proc_status(pid_t pid, std::string_view key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':')
      return std::stol(line.substr(key.size() + 1));
  return -1;
}

int unread(int fd) {
  int queued = -1;
  ::ioctl(fd, TIOCOUTQ, &queued);
  return queued;
}

std::string string_or(const json::Value& object, std::string_view key) {
  const std::string* s = json::string_member(object, key);
  return s ? *s : std::string();
}

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const Streams& streams) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string_view entry(*e);
    if (entry.starts_with("HOME=") || entry.starts_with("VELK_SIM_")) continue;
    env_text.emplace_back(entry);
  }
  env_text.insert(env_text.end(), env.begin(), env.end());
  std::vector<std::string> argv_text = args;
  std::vector<char*> argv, envp;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, streams.in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, streams.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, streams.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

void Helper::SetUp() {
  if (std::string(VELK_HELPER_EXECUTABLE).empty()) GTEST_SKIP() << "the helper is built without a platform layer";
  ::signal(SIGPIPE, SIG_IGN);
  std::string pattern = (fs::temp_directory_path() / "velk-e2e-XXXXXX").string();
  root_ = ::mkdtemp(pattern.data());
  ::chmod(root_.c_str(), 0700);
  run_ = root_ / "run";
  fs::create_directory(run_);
  ::chmod(run_.c_str(), 0700);
  fs::create_directory(root_ / "home");
  socket_ = (run_ / "cu.sock").string();
  write_scene();
}

void Helper::TearDown() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (!root_.empty()) {
    if (spawned_) {
      EXPECT_EQ(slurp(root_ / "stdout"), "");
      EXPECT_EQ(slurp(root_ / "stderr"), "");
    }
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
}

void Helper::write_scene(const std::vector<std::string>& also, const json::Value& more) {
  json::Value signatures = json::Value::array();
  std::vector<std::string> paths{fs::canonical("/proc/self/exe").string()};
  paths.insert(paths.end(), also.begin(), also.end());
  for (const std::string& path : paths)
    signatures.push_back({{"path", path},
                          {"identifier", VELK_SHELL_ID},
                          {"team", VELK_TEAM_ID},
                          {"anchor", "apple"},
                          {"notarized", true},
                          {"hardenedRuntime", true}});
  json::Value scene = {
      {"bundle", {{"identifier", VELK_HELPER_BUNDLE_ID}, {"name", "Velk Computer Use"}}},
      {"permissions", {{"accessibility", "granted"}, {"screenRecording", "granted"}, {"inputMonitoring", "granted"}}},
      {"signatures", signatures}};
  for (const auto& [key, value] : more.items()) scene[key] = value;
  std::ofstream(root_ / "scene.json") << json::write(scene);
}

void Helper::start(const std::vector<std::string>& args) {
  std::vector<std::string> argv{VELK_HELPER_EXECUTABLE};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_ = spawn(argv,
               {"HOME=" + (root_ / "home").string(), "VELK_SIM_SCENE=" + (root_ / "scene.json").string(),
                "VELK_SIM_CONTROL=" + control_path()},
               {"/dev/null", (root_ / "stdout").string(), (root_ / "stderr").string()});
  ASSERT_GT(pid_, 0);
  spawned_ = true;
}

std::optional<int> Helper::exit_status(Clock::duration limit) {
  auto deadline = Clock::now() + limit;
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      return 128 + WTERMSIG(status);
    }
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
}

Shell Helper::connect(const std::string& path) {
  auto deadline = Clock::now() + kPatience;
  for (;;) {
    int fd = connect_to(path);
    if (fd >= 0 || Clock::now() >= deadline) return Shell(fd);
    std::this_thread::sleep_for(10ms);
  }
}

std::vector<json::Value> Helper::control(const std::vector<json::Value>& lines) {
  std::vector<json::Value> answers;
  Shell control = connect(control_path());
  EXPECT_TRUE(control.connected());
  if (!control.connected()) return answers;
  for (const auto& line : lines) {
    control.send(line_of(line));
    std::optional<std::string> answer = control.line();
    auto value = answer ? json::parse(*answer) : json::parse("null");
    EXPECT_TRUE(value.ok()) << answer.value_or("no answer");
    answers.push_back(value.ok() ? *value : json::Value());
  }
  return answers;
}

}  // namespace helper_process
