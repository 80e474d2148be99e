#include "core/host/app.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>

#include "core/base/read.h"
#include "core/base/threads.h"
#include "core/host/bridge_call.h"
#include "core/host/bridge_os.h"
#include "core/host/local.h"

namespace app {
namespace {

using namespace std::chrono_literals;

constexpr auto kTickPause = 5s;
// Largest "held.json" worth reading: far more than every key and button held at once.
constexpr std::size_t kMaxJournal = 1'048'576;

// Runs body on a thread that nothing else holds meanwhile; false when no thread is free and the
// system cannot start one. Threads are kept for reuse (starting one costs more than most lines'
// work) and end after two seconds without work.
template <class F>
bool start(F&& body) {
  static threads::Pool* const pool = new threads::Pool(std::chrono::seconds(2));  // never destroyed
  try {
    // Shared, since a body may hold what cannot be copied (a line's in-flight slot); it is
    // destroyed, and its slot given back, when its job ends.
    auto shared = std::make_shared<std::decay_t<F>>(std::forward<F>(body));
    return pool->run([shared] { (*shared)(); });
  } catch (...) {
    return false;
  }
}

void send_all(server::Outbox& outbox, const Lines& lines) {
  for (const json::Value& line : lines) outbox.send(line);
}

std::string string_or_empty(const json::Value& object, std::string_view key) {
  const std::string* s = json::string_member(object, key);
  return s ? *s : std::string();
}

bool is_hello(const json::Value& value) {
  const std::string* kind = json::string_member(value, "kind");
  return kind != nullptr && *kind == "computer.hello";
}

// "computer.hello" is applied on the connection's reader, before its next line is read.
void hello(Guarded& engine, server::Outbox& outbox, const json::Value& message) {
  auto read = engine::read_hello(message);
  if (!read.ok()) {
    outbox.send(engine::unreadable_hello(read.error()));
    return;
  }
  Lines lines = engine.run([&](Engine& e, Instant) -> Lines {
    auto applied = e.hello(std::move(read).value());
    if (!applied.ok()) return std::move(applied).error().lines;
    return std::move(applied).value();
  });
  send_all(outbox, lines);
}

void line(Guarded& engine, server::Outbox& outbox, const json::Value& message) {
  Lines lines = engine.run([&](Engine& e, Instant now) -> Lines {
    Reply reply = e.line(message, now);
    if (auto* waiting = std::get_if<Waiting>(&reply)) return Lines{std::move(waiting->line)};
    return std::get<Lines>(std::move(reply));
  });
  send_all(outbox, lines);
}

std::optional<Held> read_journal(const std::string& path) {
  auto bytes = read_regular_file(path, kMaxJournal);
  if (!bytes) return std::nullopt;
  auto held = Held::parse(*bytes);
  if (!held.ok()) return std::nullopt;
  return std::move(held).value();
}

}  // namespace

// The build's settings come from CMake (VELK_HELPER_BUNDLE_ID, VELK_MAKER_PREFIX, VELK_TEAM_ID).
const Settings& settings() {
  static const Settings s{VELK_HELPER_BUNDLE_ID, VELK_MAKER_PREFIX, VELK_TEAM_ID};
  return s;
}

void exit_on_escaped_fault() {
  std::set_terminate([] { ::_exit(kFault); });
}

std::optional<std::string> socket_path(const std::vector<std::string_view>& args) {
  for (std::size_t i = 1; i < args.size(); ++i)
    if (args[i] == "--socket") {
      if (i + 1 < args.size()) return std::string(args[i + 1]);
      return std::nullopt;
    }
  return std::nullopt;
}

std::string state_folder(const char* home, std::string_view helper_bundle_id) {
  std::filesystem::path folder(home != nullptr ? home : "/tmp");
  return (folder / "Library" / "Application Support" / helper_bundle_id).string();
}

std::string peer_requirement(std::string_view team_id, std::string_view shell_id) {
  return "anchor apple generic and certificate leaf[subject.OU] = \"" + std::string(team_id) +
         "\" and identifier \"" + std::string(shell_id) + "\" and notarized";
}

bool is_stop(const json::Value& event) {
  const std::string* name = json::string_member(event, "event");
  return name != nullptr && *name == "stop";
}

std::function<void(json::Value)> event_sender(std::shared_ptr<Channel<json::Value>> events,
                                              std::shared_ptr<Interrupt> interrupt) {
  return [events, interrupt](json::Value event) {
    if (is_stop(event)) interrupt->raise();
    events->send(std::move(event));
  };
}

PersonEvent read_event(const json::Value& event) {
  const std::string* name = json::string_member(event, "event");
  if (name == nullptr) return OtherEvent{};
  auto flag = [&](std::string_view key) { return json::bool_member(event, key) == true; };
  if (*name == "stop") {
    std::string by = string_or_empty(event, "by");
    return StopEvent{by == "escape" ? StopReason::Escape : by == "shortcut" ? StopReason::Shortcut : StopReason::Button};
  }
  if (*name == "pair-answer") return PairAnswerEvent{string_or_empty(event, "pairingId"), flag("match")};
  if (*name == "panel-answer") {
    PanelAnswerEvent answer{string_or_empty(event, "token"), {}, flag("clipboard")};
    if (const json::Value* answers = json::member(event, "answers")) {
      auto read = grants::answers_from(*answers);
      if (read.ok()) answer.answers = std::move(read).value();
    }
    return answer;
  }
  if (*name == "screen-answer") return ScreenAnswerEvent{string_or_empty(event, "token"), flag("allow")};
  if (*name == "indicator-front") return IndicatorFrontEvent{};
  return OtherEvent{};
}

Lines apply(Engine& engine, const PersonEvent& event, Instant now) {
  auto one = [](std::optional<json::Value> line) { return line ? Lines{std::move(*line)} : Lines{}; };
  if (auto* stop = std::get_if<StopEvent>(&event)) return one(engine.stop(stop->reason));
  if (auto* pair = std::get_if<PairAnswerEvent>(&event)) return engine.pair_answer(pair->pairing_id, pair->match, now);
  if (auto* panel = std::get_if<PanelAnswerEvent>(&event))
    return one(engine.answer(panel->token, GrantSource::Person, panel->answers, panel->clipboard, now));
  if (auto* screen = std::get_if<ScreenAnswerEvent>(&event))
    return engine.screen_answer(screen->token, screen->allow, now);
  if (std::holds_alternative<IndicatorFrontEvent>(event)) engine.indicator_front();
  return {};
}

bool peer_valid(int fd, const std::string& requirement) {
  json::Value reply = macos::call("peer-valid", json::Value{{"fd", fd}, {"requirement", requirement}});
  return json::bool_member(reply, "valid") == true;
}

void handle_event(Guarded& engine, server::Outbox& outbox, Interrupt& interrupt, const json::Value& event) {
  PersonEvent what = read_event(event);
  // Raised on arrival already (event_sender); raised again in its turn, so that it also
  // reaches whatever took control in between.
  if (std::holds_alternative<StopEvent>(what)) interrupt.raise();
  // Every event takes the engine mutex in turn, also one that needs nothing of it.
  send_all(outbox, engine.run([&](Engine& e, Instant now) { return apply(e, what, now); }));
}

void person_events(std::shared_ptr<Guarded> engine, std::shared_ptr<server::Outbox> outbox,
                   std::shared_ptr<Channel<json::Value>> events, std::shared_ptr<Interrupt> interrupt) {
  bool started = start([engine, outbox, events, interrupt] {
    for (;;) {
      try {
        handle_event(*engine, *outbox, *interrupt, events->receive());
      } catch (...) {
        // This event is lost; the next one is handled.
      }
    }
  });
  if (!started) ::_exit(kNoThread);
}

void ticks(std::shared_ptr<Guarded> engine, std::shared_ptr<server::Outbox> outbox) {
  bool started = start([engine, outbox] {
    for (;;) {
      std::this_thread::sleep_for(kTickPause);
      try {
        send_all(*outbox, engine->run([](Engine& e, Instant now) { return e.tick(now); }));
      } catch (...) {
      }
    }
  });
  if (!started) ::_exit(kNoThread);
}

void shell_lines(std::shared_ptr<Guarded> engine, std::shared_ptr<server::Outbox> outbox, std::string path,
                 std::string requirement) {
  bool started = start([engine, outbox, path = std::move(path), requirement = std::move(requirement)] {
    auto listener = server::bind(path);
    if (!listener.ok()) ::_exit(kSocketFailed);

    server::Handlers handlers;
    handlers.peer_valid = [requirement](int fd) { return peer_valid(fd, requirement); };
    handlers.line = [engine, outbox](json::Value message, server::InFlight::Slot slot) {
      if (is_hello(message)) {
        hello(*engine, *outbox, message);
        return;
      }
      // Lost when no thread can be started for it. The slot goes with the thread's end.
      start([engine, outbox, message = std::move(message), slot = std::move(slot)] {
        try {
          line(*engine, *outbox, message);
        } catch (...) {
        }
      });
    };
    handlers.last_close = [engine] {
      engine->run([](Engine& e, Instant) {
        e.stop(StopReason::ShellGone);  // its line is not sent: nobody is left to read it
        return Lines{};
      });
      ::_exit(0);
    };
    server::serve(std::move(listener).value(), outbox, std::move(handlers));
  });
  if (!started) ::_exit(kNoThread);
}

void main(int argc, char** argv) {
  std::vector<std::string_view> args(argv, argv + argc);
  std::optional<std::string> path = socket_path(args);
  if (!path) ::_exit(kNoSocketPath);

  std::string folder = state_folder(std::getenv("HOME"), settings().helper_bundle_id);
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  std::string journal_path = folder + "/held.json";
  std::optional<Held> journal = read_journal(journal_path);

  json::Value shell = macos::call("shell-id", json::Value::object());
  const std::string* shell_id = json::string_member(shell, "id");
  if (shell_id == nullptr || shell_id->empty()) ::_exit(kNoShellId);

  auto interrupt = std::make_shared<Interrupt>();
  std::vector<std::string> own_apps{settings().maker_prefix, *shell_id};
  auto created = Engine::create(std::make_unique<MacOs>(journal_path, interrupt), std::move(own_apps), journal);
  if (!created.ok()) ::_exit(kPolicyFailed);

  auto engine = std::make_shared<Guarded>(std::move(created).value());
  auto outbox = std::make_shared<server::Outbox>();

  auto events = std::make_shared<Channel<json::Value>>();
  macos::init(event_sender(events, interrupt));

  person_events(engine, outbox, events, interrupt);
  ticks(engine, outbox);
  shell_lines(engine, outbox, *path, peer_requirement(settings().team_id, *shell_id));
  macos::run();
}

}  // namespace app
