// velk-shell: a stand-in for the desktop assistant's shell, to drive and watch the helper by hand
// or from a script. It connects to the helper's socket, sends a "computer.hello", then sends the
// lines of a script (or of standard input) and prints every line it sends ("> ") and receives
// ("< "). See README.md beside this file.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/base/io.h"
#include "core/base/json.h"
#include "core/base/read.h"
#include "core/base/text.h"
#include "core/engine/engine.h"
#include "core/host/server.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kDone = 0;
// The helper closed the connection first, an awaited line never came, or the desktop did not carry
// out a control line.
constexpr int kCutShort = 1;
// Bad arguments, an unreadable file, a script line that is no step, no socket to connect to.
constexpr int kUsage = 2;

constexpr std::string_view kUsageText =
    "usage: velk-shell [--strings FILE] [--no-hello] [--wait SECONDS] [--control PATH] [--transcript FILE] SOCKET "
    "[SCRIPT]\n";

// The 31 texts of the helper's windows, in the order the shell sends them.
constexpr std::pair<const char*, const char*> kTexts[] = {
    {"indicator", "Velk is using {app}"},
    {"stop", "Stop"},
    {"clipboard", "Also allow the clipboard"},
    {"done", "Velk is done"},
    {"panelTitle", "Velk"},
    {"heading", "{session} wants to use these apps"},
    {"reasonLabel", "Reason:"},
    {"allow", "Allow"},
    {"deny", "Deny"},
    {"notAllowed", "Not allowed"},
    {"residual", "You can stop Velk at any time with Escape."},
    {"tierView", "View only"},
    {"tierClick", "View and click"},
    {"tierFull", "Full control"},
    {"warningShell", "This app can run any command on your computer."},
    {"warningFiles", "This app can read and change your files."},
    {"pairHeading", "Pair your phone"},
    {"pairScan", "Scan this code with the Velk app on your phone."},
    {"pairCompare", "Check that your phone shows the same code."},
    {"pairPair", "Pair"},
    {"pairCancel", "Cancel"},
    {"screenHeading", "{session} wants to use your screen"},
    {"backgroundApp", "{action} in {app}"},
    {"backgroundClick", "Clicking"},
    {"backgroundType", "Typing"},
    {"backgroundKey", "Pressing keys"},
    {"screenBody", "Velk will see your whole screen and control the pointer and keyboard."},
    {"screenAllow", "Allow"},
    {"screenDeny", "Don't allow"},
    {"standing", "Allow these apps for this scheduled task {span}"},
    {"standingAllow", "Allow for scheduled runs"},
};
static_assert(std::size(kTexts) == 31);

struct Options {
  std::string socket;
  std::optional<std::string> script;  // none or "-": standard input
  std::optional<std::string> strings_file;
  std::optional<std::string> control;
  std::optional<std::string> transcript;
  bool hello = true;
  double wait = 1.0;
};

// Ends the program at once (a reader thread may still be running): what was printed is flushed.
[[noreturn]] void fail(int status, std::string_view message) {
  std::fflush(stdout);
  std::cerr << "velk-shell: " << message << std::endl;
  std::_Exit(status);
}

std::optional<double> seconds_of(std::string_view text) {
  try {
    std::size_t used = 0;
    double v = std::stod(std::string(text), &used);
    if (used != text.size() || !(v >= 0) || v > 86'400) return std::nullopt;
    return v;
  } catch (...) {
    return std::nullopt;
  }
}

Options parse_args(int argc, char** argv) {
  Options o;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) fail(kUsage, std::string(a) + " needs a value\n" + std::string(kUsageText));
      return argv[++i];
    };
    if (a == "--strings") {
      o.strings_file = value();
    } else if (a == "--no-hello") {
      o.hello = false;
    } else if (a == "--wait") {
      std::string v = value();
      auto s = seconds_of(v);
      if (!s) fail(kUsage, "--wait takes seconds (0 to 86400), not " + v);
      o.wait = *s;
    } else if (a == "--control") {
      o.control = value();
    } else if (a == "--transcript") {
      o.transcript = value();
    } else if (a == "--help" || a == "-h") {
      std::cout << kUsageText;
      std::exit(kDone);
    } else if (a.size() > 1 && a.starts_with("-")) {
      fail(kUsage, "unknown option " + std::string(a) + "\n" + std::string(kUsageText));
    } else {
      positional.emplace_back(a);
    }
  }
  if (positional.empty() || positional.size() > 2) fail(kUsage, std::string(kUsageText.substr(0, kUsageText.size() - 1)));
  o.socket = positional[0];
  if (positional.size() == 2 && positional[1] != "-") o.script = positional[1];
  return o;
}

std::optional<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string slurp(const std::string& path) {
  auto text = read_file(path);
  if (!text) fail(kUsage, "cannot read " + path);
  return *text;
}

// The hello: built-in texts, or the texts of the file (an object of the 31 members or an array of
// the 31 texts), checked as the helper will read them.
json::Value make_hello(const Options& o) {
  json::Value strings = json::Value::object();
  for (const auto& [key, text] : kTexts) strings[key] = text;
  if (o.strings_file) {
    const std::string text = slurp(*o.strings_file);
    auto read = json::read_text(text, [](const json::Node& n) { return engine::read_strings(n); });
    if (!read.ok()) fail(kUsage, *o.strings_file + ": " + read.error());
    strings = json::parse(text).value();
  }
  return {{"kind", "computer.hello"}, {"product", "Velk"}, {"enabled", true}, {"hideOthers", false},
          {"background", false},      {"denied", json::Value::array()},     {"strings", std::move(strings)},
          {"language", "en"}};
}

// A connected Unix stream socket to the helper or the desktop's control channel (`what` says
// which, and what to check when nothing is there).
int connect_to(const std::string& path, std::string_view what, std::string_view hint) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) fail(kUsage, "socket path too long: " + path);
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && !S_ISSOCK(info.st_mode)) fail(kUsage, path + " is not a socket");
  std::memcpy(address.sun_path, path.data(), path.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail(kUsage, std::string("cannot make a socket: ") + std::strerror(errno));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int e = errno;
    ::close(fd);
    const std::string check = " (" + std::string(hint) + ")";
    if (e == ENOENT) fail(kUsage, "no " + std::string(what) + " at " + path + check);
    if (e == ECONNREFUSED) fail(kUsage, "nothing listens on " + path + check);
    fail(kUsage, "cannot connect to " + path + ": " + std::strerror(e));
  }
  return fd;
}

// Sent lines longer than this are printed abridged (a transcript file keeps them whole).
constexpr std::size_t kPrintedWhole = 4096;
constexpr std::size_t kAbridgedTo = 200;

// The start of a long line, cut between two characters, and its size.
std::string abridged(std::string_view line) {
  if (line.size() <= kPrintedWhole) return std::string(line);
  std::size_t cut = kAbridgedTo;
  while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
  return std::string(line.substr(0, cut)) + "... (" + std::to_string(line.size()) + " bytes)";
}

// Everything printed, and what has been received so far.
class Transcript {
 public:
  // Where every line goes whole as well, besides standard output.
  void keep_in(const std::string& path) {
    file_ = std::fopen(path.c_str(), "w");
    if (file_ == nullptr) fail(kUsage, "cannot write " + path);
  }

  // Prints a line; a sent one (`abridge`) over 4 KiB is abridged on standard output.
  void print(std::string_view prefix, std::string_view line, bool abridge = false) {
    std::lock_guard lock(mutex_);
    auto write = [&](std::FILE* to, std::string_view text) {
      std::string out;
      out.reserve(prefix.size() + text.size() + 1);
      out.append(prefix).append(text).push_back('\n');
      std::fwrite(out.data(), 1, out.size(), to);
      std::fflush(to);
    };
    write(stdout, abridge ? std::string_view(abridged(line)) : line);
    if (file_ != nullptr) write(file_, line);
  }

  void sent() {
    std::lock_guard lock(mutex_);
    mark_ = kinds_.size();
  }

  void received(std::string_view line) {
    print("< ", line);
    std::string kind;
    if (auto v = json::parse(line); v.ok())
      if (const std::string* k = json::string_member(*v, "kind")) kind = *k;
    std::lock_guard lock(mutex_);
    kinds_.push_back(std::move(kind));
    last_ = Clock::now();
    changed_.notify_all();
  }

  void closed() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }

  // Whether the script has ended, so that a close of the connection is expected.
  bool ending() {
    std::lock_guard lock(mutex_);
    return ending_;
  }
  void end() {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }

  std::size_t count() {
    std::lock_guard lock(mutex_);
    return kinds_.size();
  }

  // Waits for a line of this kind received since the last line sent; false when time runs out.
  bool await(std::string_view kind, Clock::duration limit) {
    std::unique_lock lock(mutex_);
    auto found = [&] {
      for (std::size_t i = mark_; i < kinds_.size(); ++i)
        if (kinds_[i] == kind) return true;
      return false;
    };
    return changed_.wait_for(lock, limit, found);
  }

  // Waits until nothing has been received for `quiet`, or the connection closes.
  void settle(Clock::duration quiet) {
    std::unique_lock lock(mutex_);
    last_ = std::max(last_, Clock::now());
    while (!closed_) {
      const auto until = last_ + quiet;
      if (Clock::now() >= until) return;
      changed_.wait_until(lock, until);
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> kinds_;
  std::size_t mark_ = 0;
  Clock::time_point last_{};
  bool closed_ = false;
  bool ending_ = false;
  std::FILE* file_ = nullptr;
};

void read_replies(int fd, Transcript& transcript) {
  io::LineFramer framer(std::string::npos);
  auto on_line = [&](std::string_view line) { transcript.received(line); };
  char chunk[server::kReadBuffer];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    framer.feed(std::string_view(chunk, static_cast<std::size_t>(n)), on_line);
  }
  framer.finish(on_line);
  transcript.closed();
  if (transcript.ending()) return;
  if (transcript.count() == 0)
    fail(kCutShort,
         "the helper closed the connection without a word (it closes peers it does not accept: does "
         "its scene sign this velk-shell as the shell?)");
  fail(kCutShort, "the helper closed the connection");
}

// The simulated desktop's control channel: one connection for the whole session, each line
// answered once it has taken effect.
class Control {
 public:
  explicit Control(int fd) : fd_(fd) {}
  ~Control() { ::close(fd_); }

  // Sends a line and waits for its answer: none when the channel closes or stays silent.
  std::optional<std::string> ask(std::string_view line, Clock::duration limit) {
    if (!io::send_all(fd_, std::string(line) + "\n")) return std::nullopt;
    const auto deadline = Clock::now() + limit;
    for (;;) {
      if (auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string answer = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return answer;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      int ready = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count() + 1, 60'000)));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return std::nullopt;
      if (ready == 0) continue;
      char chunk[4096];
      ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_;
  std::string buffer_;
};

// How long the desktop may take to carry out a control line (a look draws and writes a picture).
constexpr auto kControlPatience = std::chrono::seconds(60);

// A step of a script: a line to send, or a directive.
struct ScriptStep {
  enum class Op { send, sleep, await, expect, control } op;
  std::string text;  // the line to send, the kind awaited, or the control line
  double seconds = 0;
};

// A script line read: nothing to do (empty or a comment), a step, or why it is not one.
Result<std::optional<ScriptStep>, std::string> read_step(std::string_view line, const Options& o) {
  using Op = ScriptStep::Op;
  if (text::trim(line).empty() || line.starts_with("#")) return std::optional<ScriptStep>();
  if (!line.starts_with("@")) return std::optional<ScriptStep>(ScriptStep{Op::send, std::string(line)});
  auto words = text::split_white_space(line);
  const std::string_view name = words.empty() ? line : words[0];
  auto seconds = [&](std::size_t i, double fallback) -> Result<double, std::string> {
    if (words.size() <= i) return fallback;
    if (auto s = seconds_of(words[i])) return *s;
    return err(std::string(name) + " takes seconds (0 to 86400), not " + std::string(words[i]));
  };
  if (name == "@sleep") {
    if (words.size() != 2) return err(std::string("@sleep takes seconds: @sleep SECONDS"));
    auto s = seconds(1, 0);
    if (!s.ok()) return err(s.error());
    return std::optional<ScriptStep>(ScriptStep{Op::sleep, {}, *s});
  }
  if (name == "@await" || name == "@expect") {
    if (words.size() != 2 && words.size() != 3) return err(std::string(name) + " takes a kind: " + std::string(name) + " KIND [SECONDS]");
    auto s = seconds(2, 10.0);
    if (!s.ok()) return err(s.error());
    return std::optional<ScriptStep>(ScriptStep{name == "@await" ? Op::await : Op::expect, std::string(words[1]), *s});
  }
  if (name == "@control") {
    if (!o.control) return err(std::string("@control needs --control PATH"));
    const std::string_view payload = text::trim(line.substr(name.size()));
    if (payload.empty()) return err(std::string("@control takes a line for the desktop: @control LINE"));
    return std::optional<ScriptStep>(ScriptStep{Op::control, std::string(payload)});
  }
  return err("unknown directive " + std::string(name) + " (@sleep, @await, @expect, @control)");
}

// The error of a control answer that refuses its line, if it does.
std::optional<std::string> refusal(std::string_view answer) {
  auto v = json::parse(answer);
  if (!v.ok() || !v->is_object()) return "an answer that is not a JSON object";
  if (auto ok = json::bool_member(*v, "ok"); ok && !*ok) {
    const std::string* e = json::string_member(*v, "error");
    return e != nullptr ? *e : "no reason given";
  }
  return std::nullopt;
}

// Carries out the steps, sending lines through `send`. A step that fails ends a script (status 1);
// typed by hand, it is told and the session goes on.
class Runner {
 public:
  Runner(Transcript& transcript, std::optional<Control>& control, bool by_hand,
         std::function<void(std::string_view)> send)
      : transcript_(transcript), control_(control), by_hand_(by_hand), send_(std::move(send)) {}

  void run(const ScriptStep& step) {
    using Op = ScriptStep::Op;
    auto limit = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(step.seconds));
    switch (step.op) {
      case Op::send:
        send_(step.text);
        return;
      case Op::sleep:
        std::this_thread::sleep_for(limit);
        return;
      case Op::await:
      case Op::expect:
        if (transcript_.await(step.text, limit)) return;
        if (step.op == Op::expect) {
          transcript_.print("# ", "no \"" + step.text + "\" line came within " + text::number(step.seconds) + " s");
          return;
        }
        return failed("no \"" + step.text + "\" line came within " + text::number(step.seconds) + " s");
      case Op::control: {
        transcript_.print("@ ", step.text, true);
        std::optional<std::string> answer = control_->ask(step.text, kControlPatience);
        if (!answer) fail(kCutShort, "the control channel closed or did not answer");
        transcript_.print("= ", *answer);
        if (auto why = refusal(*answer)) return failed("the desktop did not carry out " + step.text + ": " + *why);
        return;
      }
    }
  }

 private:
  void failed(const std::string& why) {
    if (!by_hand_) fail(kCutShort, why);
    std::fflush(stdout);
    std::cerr << "velk-shell: " << why << std::endl;
  }

  Transcript& transcript_;
  std::optional<Control>& control_;
  bool by_hand_;
  std::function<void(std::string_view)> send_;
};

// A script's steps, each line checked before anything is sent; a line that is no step ends the
// program naming it.
std::vector<ScriptStep> read_script(const std::string& text, const std::string& name, const Options& o) {
  std::vector<ScriptStep> steps;
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto step = read_step(line, o);
    if (!step.ok()) fail(kUsage, name + ":" + std::to_string(number) + ": " + step.error());
    if (*step) steps.push_back(std::move(**step));
  }
  return steps;
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  const Options options = parse_args(argc, argv);
  const json::Value hello = make_hello(options);
  // A script (a file, or standard input that is not a terminal) is read and checked whole before
  // anything is sent; lines typed by hand are taken one at a time.
  const bool by_hand = !options.script && ::isatty(STDIN_FILENO) == 1;
  std::vector<ScriptStep> steps;
  if (options.script) {
    auto text = read_file(*options.script);
    if (!text) fail(kUsage, "cannot read " + *options.script);
    steps = read_script(*text, *options.script, options);
  } else if (!by_hand) {
    std::stringstream in;
    in << std::cin.rdbuf();
    steps = read_script(in.str(), "standard input", options);
  }

  Transcript transcript;
  if (options.transcript) transcript.keep_in(*options.transcript);
  // The control channel first: a helper whose connection closed at once would end.
  std::optional<Control> control;
  if (options.control)
    control.emplace(connect_to(*options.control, "control channel", "is the helper running with VELK_SIM_CONTROL set to it?"));
  const int fd = connect_to(options.socket, "socket", "is the helper running?");

  std::thread reader;
  // The reader starts once the hello is sent, so the transcript always begins with it.
  auto read_on = [&] {
    if (!reader.joinable()) reader = std::thread([&] { read_replies(fd, transcript); });
  };
  auto send = [&](std::string_view line) {
    transcript.print("> ", line, true);
    transcript.sent();
    if (!io::send_all(fd, std::string(line) + "\n")) {
      // The reader sees the end of the connection too, reports it and ends the program.
      read_on();
      reader.join();
    }
  };
  Runner runner(transcript, control, by_hand, send);

  if (options.hello) send(json::write(hello));
  read_on();
  if (by_hand) {
    for (std::string line; std::getline(std::cin, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      auto step = read_step(line, options);
      if (!step.ok()) {
        std::cerr << "velk-shell: " << step.error() << std::endl;
        continue;
      }
      if (*step) runner.run(**step);
    }
  } else {
    for (const ScriptStep& step : steps) runner.run(step);
  }

  transcript.end();
  transcript.settle(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.wait)));
  ::shutdown(fd, SHUT_RDWR);
  reader.join();
  ::close(fd);
  return kDone;
}
