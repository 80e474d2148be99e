// velk-shell: a stand-in for the desktop assistant's shell, to drive and watch the helper by hand
// or from a script. It connects to the helper's socket, sends a "computer.hello", then sends the
// lines of a script (or of standard input) and prints every line it sends ("> ") and receives
// ("< "). See README.md beside this file.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/engine/engine.h"
#include "core/host/server.h"
#include "core/json/io.h"
#include "core/json/json.h"
#include "core/json/read.h"
#include "core/json/text.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kDone = 0;
constexpr int kCutShort = 1;  // the helper closed the connection first, or an awaited line never came
constexpr int kUsage = 2;     // bad arguments, an unreadable file, no socket to connect to

constexpr std::string_view kUsageText =
    "usage: velk-shell [--strings FILE] [--no-hello] [--wait SECONDS] [--control PATH] SOCKET [SCRIPT]\n";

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

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(kUsage, "cannot read " + path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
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

// A connected Unix stream socket, or the reason there is none.
int connect_to(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) fail(kUsage, "socket path too long: " + path);
  std::memcpy(address.sun_path, path.data(), path.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) fail(kUsage, std::string("cannot make a socket: ") + std::strerror(errno));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    const int e = errno;
    ::close(fd);
    if (e == ENOENT) fail(kUsage, "no socket at " + path + " (is the helper running?)");
    if (e == ECONNREFUSED) fail(kUsage, "nothing listens on " + path + " (is the helper running?)");
    fail(kUsage, "cannot connect to " + path + ": " + std::strerror(e));
  }
  return fd;
}

// Everything printed, and what has been received so far.
class Transcript {
 public:
  void print(std::string_view prefix, std::string_view line) {
    std::lock_guard lock(mutex_);
    std::string out;
    out.reserve(prefix.size() + line.size() + 1);
    out.append(prefix).append(line).push_back('\n');
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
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

// One directive of a script: "@sleep S", "@await KIND [S]", "@expect KIND [S]", "@control LINE".
void directive(std::string_view line, const Options& o, Transcript& transcript) {
  auto words = text::split_white_space(line);
  const std::string_view name = words.empty() ? line : words[0];
  if (name == "@sleep" && words.size() == 2) {
    if (auto s = seconds_of(words[1])) {
      std::this_thread::sleep_for(std::chrono::duration<double>(*s));
      return;
    }
  } else if ((name == "@await" || name == "@expect") && (words.size() == 2 || words.size() == 3)) {
    auto s = words.size() == 3 ? seconds_of(words[2]) : std::optional<double>(10.0);
    if (s) {
      auto limit = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*s));
      if (transcript.await(words[1], limit)) return;
      if (name == "@expect") {
        transcript.print("# ", "no \"" + std::string(words[1]) + "\" line came within " + text::number(*s) + " s");
        return;
      }
      fail(kCutShort, "no \"" + std::string(words[1]) + "\" line came within " + text::number(*s) + " s");
    }
  } else if (name == "@control") {
    if (!o.control) fail(kUsage, "@control needs --control PATH");
    const std::string_view payload = text::trim(line.substr(name.size()));
    int fd = connect_to(*o.control);
    bool written = io::write_all(fd, std::string(payload) + "\n");
    ::close(fd);
    if (!written) fail(kCutShort, "the control channel refused the line");
    transcript.print("@ ", payload);
    return;
  }
  fail(kUsage, "unknown script line: " + std::string(line));
}

}  // namespace

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  const Options options = parse_args(argc, argv);
  const json::Value hello = make_hello(options);
  std::ifstream file;
  if (options.script) {
    file.open(*options.script, std::ios::binary);
    if (!file) fail(kUsage, "cannot read " + *options.script);
  }
  std::istream& script = options.script ? static_cast<std::istream&>(file) : std::cin;

  const int fd = connect_to(options.socket);
  Transcript transcript;
  std::thread reader;
  // The reader starts once the hello is sent, so the transcript always begins with it.
  auto read_on = [&] {
    if (!reader.joinable()) reader = std::thread([&] { read_replies(fd, transcript); });
  };
  auto send = [&](std::string_view line) {
    transcript.print("> ", line);
    transcript.sent();
    if (!io::write_all(fd, std::string(line) + "\n")) {
      // The reader sees the end of the connection too, reports it and ends the program.
      read_on();
      reader.join();
    }
  };

  if (options.hello) send(json::write(hello));
  read_on();
  std::string line;
  while (std::getline(script, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (text::trim(line).empty() || line.starts_with("#")) continue;
    if (line.starts_with("@"))
      directive(line, options, transcript);
    else
      send(line);
  }

  transcript.end();
  transcript.settle(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(options.wait)));
  ::shutdown(fd, SHUT_RDWR);
  reader.join();
  ::close(fd);
  return kDone;
}
