#include "platform/sim/world/control.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "core/base/io.h"
#include "core/base/read.h"
#include "core/base/text.h"
#include "platform/sim/frameworks/appkit.h"
#include "platform/sim/frameworks/libproc.h"
#include "platform/sim/frameworks/main_queue.h"
#include "platform/sim/frameworks/process_info.h"
#include "platform/sim/frameworks/windows.h"
#include "platform/sim/world/clock.h"
#include "platform/sim/world/desktop.h"
#include "platform/sim/world/events.h"

namespace platform::sim::control {

namespace {

constexpr std::size_t kMaxLine = 1 << 20;

struct Connection {
  int fd = -1;
  std::shared_ptr<std::atomic<bool>> done;
  std::thread reader;
};

struct Handlers {
  Handler onEmit;
  Handler onPerson;
};

std::atomic<bool> rawStops{false};

struct Channel {
  std::mutex mutex;
  int listener = -1;
  std::string path;
  Handlers handlers;
  std::thread acceptor;
  std::list<Connection> connections;
};

Channel& channel() {
  static Channel c;
  return c;
}

const char* policyName(ActivationPolicy policy) {
  switch (policy) {
    case ActivationPolicy::regular: return "regular";
    case ActivationPolicy::accessory: return "accessory";
    case ActivationPolicy::prohibited: return "prohibited";
  }
  return "regular";
}

json::Value orNull(const std::optional<std::string>& text) {
  return text ? json::Value(*text) : json::Value(nullptr);
}

// The general pasteboard: its items (type -> text, as a scene writes them), change count and
// whether it takes new text.
json::Value pasteboard() {
  DesktopLock d;
  const PasteboardState& board = d->world.pasteboard;
  json::Value items = json::Value::array();
  for (const PasteboardItem& item : board.items) {
    json::Value types = json::Value::object();
    for (const auto& [type, text] : item.types) types[type] = text;
    items.push_back(std::move(types));
  }
  return {{"changeCount", board.changeCount}, {"items", std::move(items)}, {"writable", board.writable}};
}

// Every process in the workspace's order, running apps with their state (terminated ones too),
// this process among them as the scene or the main bundle describes it.
json::Value processes() {
  json::Value list = json::Value::array();
  const auto self = selfPid();
  bool selfListed = false;
  {
    DesktopLock d;
    for (const Process& p : d->world.processes) {
      selfListed = selfListed || p.pid == self;
      json::Value entry = {{"pid", p.pid}, {"process", orNull(p.name)}, {"app", p.app.has_value()}};
      if (p.app) {
        const RunningApp& app = *p.app;
        entry["bundleId"] = orNull(app.bundleIdentifier);
        entry["name"] = orNull(app.localizedName);
        entry["bundlePath"] = orNull(app.bundlePath);
        entry["policy"] = policyName(app.activationPolicy);
        entry["active"] = app.active;
        entry["hidden"] = app.hidden;
        entry["terminated"] = app.terminated;
      }
      list.push_back(std::move(entry));
    }
  }
  if (!selfListed) {
    if (auto app = RunningApplication::withProcessIdentifier(self)) {
      char name[256] = {};
      int length = libproc::procName(self, name, sizeof name);
      list.push_back({{"pid", self},
                      {"process", length > 0 ? json::Value(std::string(name, static_cast<std::size_t>(length)))
                                             : json::Value(nullptr)},
                      {"app", true},
                      {"bundleId", orNull(app->bundleIdentifier())},
                      {"name", orNull(app->localizedName())},
                      {"bundlePath", orNull(app->bundleURL())},
                      {"policy", policyName(app->activationPolicy())},
                      {"active", app->isActive()},
                      {"hidden", app->isHidden()},
                      {"terminated", app->isTerminated()}});
    }
  }
  return list;
}

const char* originName(InputOrigin origin) {
  switch (origin) {
    case InputOrigin::person: return "person";
    case InputOrigin::helper: return "helper";
    case InputOrigin::program: return "program";
  }
  return "program";
}

const char* targetName(cg::events::Target target) {
  switch (target) {
    case cg::events::Target::hidTap: return "hid";
    case cg::events::Target::sessionTap: return "session";
    case cg::events::Target::process: return "process";
    case cg::events::Target::hardware: return "hardware";
  }
  return "hid";
}

// The events the system received, with who posted them and where they went; each process's
// input log; and the seconds since the last event of each origin.
json::Value events() {
  json::Value delivered = json::Value::array();
  for (const cg::events::Delivered& d : cg::events::delivered()) {
    const cg::Event& e = d.event;
    json::Value entry = {{"type", e.type},
                         {"x", e.location.x},
                         {"y", e.location.y},
                         {"flags", e.flags},
                         {"origin", originName(d.origin)},
                         {"to", targetName(d.target)},
                         {"pid", d.pid},
                         {"window", d.window},
                         {"sourcePid", cg::eventGetIntegerValueField(e, cg::kEventSourceUnixProcessID)},
                         {"sourceState", cg::eventGetIntegerValueField(e, cg::kEventSourceStateID)},
                         {"at", d.at}};
    if (e.type == cg::kEventKeyDown || e.type == cg::kEventKeyUp)
      entry["keyCode"] = cg::eventGetIntegerValueField(e, cg::kKeyboardEventKeycode);
    else
      entry["clickCount"] = cg::eventGetIntegerValueField(e, cg::kMouseEventClickState);
    if (!e.unicode.empty()) entry["text"] = text::from_utf16(e.unicode);
    delivered.push_back(std::move(entry));
  }
  json::Value input = json::Value::array();
  {
    DesktopLock d;
    for (const Process& p : d->world.processes) {
      if (p.input.empty()) continue;
      json::Value log = json::Value::array();
      for (const ReceivedInput& r : p.input)
        log.push_back({{"type", r.type}, {"x", r.x}, {"y", r.y}, {"window", r.window}, {"keyCode", r.keyCode},
                       {"clickCount", r.clickCount}, {"flags", r.flags}, {"text", r.text},
                       {"origin", originName(r.origin)}, {"sourcePid", r.sourcePid}, {"at", r.at}});
      input.push_back({{"pid", p.pid}, {"events", std::move(log)}});
    }
  }
  json::Value idle = json::Value::object();
  for (InputOrigin origin : {InputOrigin::person, InputOrigin::helper, InputOrigin::program})
    idle[originName(origin)] = cg::events::secondsSinceLast(origin);
  return {{"delivered", std::move(delivered)}, {"input", std::move(input)}, {"idle", std::move(idle)}};
}

json::Value clock() {
  Clock& c = Clock::shared();
  return {{"uptime", c.uptime()}, {"virtual", c.isVirtual()}};
}

// The answer to a query: {"<query>": what it asks for}; null for a query it does not know. The
// helper's windows are read on the main thread (so only while the application loop runs or a
// test drains the queue); the rest under the desktop's lock, on the channel's thread.
json::Value answer(std::string_view query) {
  json::Value value;
  if (query == "windows") {
    MainQueue::shared().sync([&] { value = appkit::outlines(); });
  } else if (query == "pasteboard") {
    value = pasteboard();
  } else if (query == "processes") {
    value = processes();
  } else if (query == "events") {
    value = events();
  } else if (query == "clock") {
    value = clock();
  } else {
    return nullptr;
  }
  return {{std::string(query), std::move(value)}};
}

// The longest step a script may move a virtual clock by at once: about 30 years.
constexpr double kMaxAdvance = 1e9;

using Outcome = Result<void, std::string>;

// {"virtual": true} freezes the clock, {"virtual": false} gives the real one back, and
// {"advance": seconds} moves a virtual clock on (a real one does not move).
Outcome setClock(const json::Value& line) {
  const json::Value* frozen = json::member(line, "virtual");
  const json::Value* advance = json::member(line, "advance");
  if (frozen == nullptr && advance == nullptr) return err(std::string("clock takes virtual or advance"));
  if (frozen != nullptr && !frozen->is_boolean()) return err(std::string("virtual is true or false"));
  std::optional<double> seconds = json::number_member(line, "advance");
  if (advance != nullptr && (!seconds || !std::isfinite(*seconds) || *seconds <= 0 || *seconds > kMaxAdvance))
    return err(std::string("advance takes seconds, more than 0 and at most 1e9"));
  if (frozen != nullptr) {
    if (frozen->get<bool>())
      Clock::shared().useVirtual();
    else
      Clock::shared().useReal();
  }
  if (!seconds) return {};
  if (!Clock::shared().isVirtual()) return err(std::string("a real clock does not move: freeze it first"));
  Clock::shared().advance(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*seconds)));
  return {};
}

// The person changes a system setting.
Outcome setSettings(const json::Value& settings) {
  std::optional<bool> reduce = json::bool_member(settings, "reduceMotion");
  if (!reduce) return err(std::string("settings takes reduceMotion, true or false"));
  DesktopLock()->world.reduceMotion = *reduce;
  return {};
}

Outcome carryOut(const json::Value& line, const Handlers& handlers) {
  if (const json::Value* step = json::object_member(line, "clock")) return setClock(*step);
  if (const json::Value* settings = json::object_member(line, "settings")) return setSettings(*settings);
  if (const json::Value* input = json::object_member(line, "person")) {
    if (!handlers.onPerson) return err(std::string("nobody plays the person here"));
    return handlers.onPerson(*input);
  }
  if (const json::Value* event = json::object_member(line, "emit")) {
    const std::string* name = json::string_member(*event, "event");
    if (name != nullptr && *name == "stop" && !rawStops.load())
      return err(std::string("a stop comes only from the person's own input: send {\"person\":{\"key\":53}} for Escape"));
    if (!handlers.onEmit) return err(std::string("no events are emitted here"));
    return handlers.onEmit(*event);
  }
  return err(std::string("a line is an object with one of person, emit, query, settings, clock (an object each, a "
                         "query's name a string)"));
}

json::Value failure(std::string error) { return {{"ok", false}, {"error", std::move(error)}}; }

// The one line that answers a line, once it has taken effect.
json::Value reply(std::string_view line, const Handlers& handlers) {
  auto value = json::parse(line);
  if (!value.ok()) return failure("not JSON: " + value.error().message);
  if (!value->is_object()) return failure("a line is a JSON object");
  if (const json::Value* query = json::member(*value, "query")) {
    if (!query->is_string()) return failure("a query is a name");
    json::Value answered = answer(query->get_ref<const std::string&>());
    if (answered.is_null())
      return failure("unknown query " + json::write(*query) + ": windows, pasteboard, processes, events or clock");
    return answered;
  }
  Outcome done = carryOut(*value, handlers);
  if (!done.ok()) return failure(std::move(done).error());
  return {{"ok", true}};
}

// A connection's reader: serves it, then says it is done.
void readConnection(int fd, Handlers handlers, std::shared_ptr<std::atomic<bool>> done) {
  serve(fd, handlers.onEmit, handlers.onPerson);
  done->store(true);
}

// Joins and closes the connections whose reader has finished. Holds the channel's mutex.
void reap(std::list<Connection>& connections) {
  for (auto it = connections.begin(); it != connections.end();) {
    if (!it->done->load()) {
      ++it;
      continue;
    }
    if (it->reader.joinable()) it->reader.join();
    ::close(it->fd);
    it = connections.erase(it);
  }
}

bool sameUser(int fd) {
  struct ucred cred {};
  socklen_t length = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 &&
         length == sizeof cred && cred.uid == ::getuid();
}

void acceptLoop(int listener, Handlers handlers) {
  for (;;) {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;  // the listener was shut down
    }
    if (!sameUser(fd)) {
      ::close(fd);
      continue;
    }
    Channel& c = channel();
    std::lock_guard lock(c.mutex);
    if (c.listener != listener) {
      ::close(fd);
      return;
    }
    reap(c.connections);
    try {
      auto done = std::make_shared<std::atomic<bool>>(false);
      c.connections.push_back(Connection{fd, done, std::thread(readConnection, fd, handlers, done)});
    } catch (...) {
      ::close(fd);
    }
  }
}

}  // namespace

void serve(int fd, const Handler& onEmit, const Handler& onPerson) {
  const Handlers handlers{onEmit, onPerson};
  io::LineFramer framer(kMaxLine);
  // A peer that stopped reading only loses its answers.
  auto send = [fd](const json::Value& answer) { (void)io::send_all(fd, json::write(answer) + "\n"); };
  auto onLine = [&](std::string_view line) { send(reply(line, handlers)); };
  auto onDropped = [&] { send(failure("a line is at most 1 MiB")); };
  char chunk[4096];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    framer.feed(std::string_view(chunk, static_cast<std::size_t>(n)), onLine, onDropped);
  }
  framer.finish(onLine, onDropped);
}

void allowRawStops(bool allow) { rawStops.store(allow); }

Result<void, std::string> start(const std::string& path, Handler onEmit, Handler onPerson) {
  stop();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof address.sun_path)
    return err(std::string("control socket path is empty or too long"));
  std::memcpy(address.sun_path, path.data(), path.size());
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) {
    if (!S_ISSOCK(info.st_mode)) return err("control socket path " + path + " is not a socket");
    ::unlink(path.c_str());
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return err(std::string("cannot create the control socket"));
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 16) != 0) {
    ::close(fd);
    return err("cannot listen on " + path);
  }
  Channel& c = channel();
  std::lock_guard lock(c.mutex);
  c.listener = fd;
  c.path = path;
  c.handlers = {std::move(onEmit), std::move(onPerson)};
  try {
    c.acceptor = std::thread(acceptLoop, fd, c.handlers);
  } catch (...) {
    ::close(fd);
    ::unlink(path.c_str());
    c.listener = -1;
    return err(std::string("cannot start the control channel"));
  }
  return {};
}

void stop() {
  Channel& c = channel();
  std::thread acceptor;
  std::list<Connection> connections;
  int listener = -1;
  std::string path;
  {
    std::lock_guard lock(c.mutex);
    listener = c.listener;
    c.listener = -1;
    path = std::move(c.path);
    acceptor = std::move(c.acceptor);
    connections = std::move(c.connections);
    c.connections.clear();
  }
  if (listener >= 0) ::shutdown(listener, SHUT_RDWR);
  if (acceptor.joinable()) acceptor.join();
  if (listener >= 0) {
    ::close(listener);
    ::unlink(path.c_str());
  }
  for (Connection& connection : connections) ::shutdown(connection.fd, SHUT_RDWR);
  for (Connection& connection : connections) {
    if (connection.reader.joinable()) connection.reader.join();
    ::close(connection.fd);
  }
}

}  // namespace platform::sim::control
