// The helper process: start-up, the engine behind its mutex, and the threads that feed it (events
// from the person, the periodic tick, the shell's socket and one thread per shell line).
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/engine/engine.h"
#include "core/host/channel.h"
#include "core/host/interrupt.h"
#include "core/host/server.h"

namespace app {

// Exit statuses (sysexits).
inline constexpr int kNoSocketPath = 64;
inline constexpr int kNoShellId = 65;
inline constexpr int kPolicyFailed = 70;
inline constexpr int kNoThread = 71;
inline constexpr int kSocketFailed = 73;
// A fault that escaped every handler, at any time after start-up began; unlike 70 it says
// nothing about the policy, and the helper may be started again.
inline constexpr int kFault = 75;

// Makes a fault that escapes everything end the process with kFault, without a word.
void exit_on_escaped_fault();

// Settings of the build.
struct Settings {
  std::string helper_bundle_id;  // names the state folder
  std::string maker_prefix;      // the maker's bundle-identifier prefix, ending in "."
  std::string team_id;           // the maker's code-signing team identifier
};
const Settings& settings();

// The socket path: the argument after the first "--socket"; none without one.
std::optional<std::string> socket_path(const std::vector<std::string_view>& args);
// The state folder under HOME ("/tmp" when HOME is unset).
std::string state_folder(const char* home, std::string_view helper_bundle_id);
// The code-signing requirement every socket peer must satisfy.
std::string peer_requirement(std::string_view team_id, std::string_view shell_id);

// The one engine behind one mutex. A fault that escapes an engine call poisons it: every later
// holder releases it without calling the engine.
class Guarded {
 public:
  explicit Guarded(Engine engine) : engine_(std::move(engine)) {}

  // Runs `call(engine, now)` under the mutex, `now` read after taking it; the lines it returns,
  // or none when the engine is poisoned or the call faulted.
  template <class F>
  Lines run(F&& call) {
    std::lock_guard lock(mutex_);
    if (poisoned_) return {};
    try {
      return call(engine_, std::chrono::steady_clock::now());
    } catch (...) {
      poisoned_ = true;
      return {};
    }
  }

  bool poisoned() {
    std::lock_guard lock(mutex_);
    return poisoned_;
  }

 private:
  std::mutex mutex_;
  bool poisoned_ = false;
  Engine engine_;
};

// What one platform event asks of the engine.
struct StopEvent {
  StopReason reason;
};
struct PanelAnswerEvent {
  std::string token;
  std::vector<AppAnswer> answers;
  bool clipboard = false;
};
struct ScreenAnswerEvent {
  std::string token;
  bool allow = false;
};
struct PairAnswerEvent {
  std::string pairing_id;
  bool match = false;
};
struct IndicatorFrontEvent {};
struct OtherEvent {};
using PersonEvent =
    std::variant<StopEvent, PanelAnswerEvent, ScreenAnswerEvent, PairAnswerEvent, IndicatorFrontEvent, OtherEvent>;

// Reads an event forgivingly: a missing or mistyped member takes its default.
PersonEvent read_event(const json::Value& event);
// Whether an event is the person's stop.
bool is_stop(const json::Value& event);
// What the bridge callback does with each event: the person's stop raises the interrupt at once,
// before it is queued, so it overtakes whatever waits for the engine ahead of it; then the event
// goes on the channel, to be handled in order.
std::function<void(json::Value)> event_sender(std::shared_ptr<Channel<json::Value>> events,
                                              std::shared_ptr<Interrupt> interrupt);
// Hands one event to the engine; the lines to send.
Lines apply(Engine& engine, const PersonEvent& event, Instant now);

// Asks the platform whether the process behind a connection satisfies the requirement.
bool peer_valid(int fd, const std::string& requirement);

// One event in its turn on the event thread: a stop raises the interrupt (also when the engine
// is poisoned), then the event goes to its engine call under the engine mutex, which every event
// takes, and the call's lines go out after the mutex is released.
void handle_event(Guarded& engine, server::Outbox& outbox, Interrupt& interrupt, const json::Value& event);

// The event thread: each event in order, under the engine mutex.
void person_events(std::shared_ptr<Guarded> engine, std::shared_ptr<server::Outbox> outbox,
                   std::shared_ptr<Channel<json::Value>> events, std::shared_ptr<Interrupt> interrupt);
// The tick thread: every 5 seconds.
void ticks(std::shared_ptr<Guarded> engine, std::shared_ptr<server::Outbox> outbox);
// The socket thread: binds the socket (or ends the process with 73) and serves it.
void shell_lines(std::shared_ptr<Guarded> engine, std::shared_ptr<server::Outbox> outbox, std::string path,
                 std::string requirement);

// The whole start-up; never returns.
[[noreturn]] void main(int argc, char** argv);

}  // namespace app
