// The platform side of the bridge: the four exported functions, the envelope of requests and
// replies, events, the error type, the typed reader of request members, the thread hops and the
// table of operations.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <memory>
#include <utility>
#include <vector>

#include "core/base/json.h"
#include "core/base/result.h"
#include "platform/sim/frameworks/dispatch.h"
#include "platform/sim/frameworks/main_queue.h"

namespace platform {

// The platform layer's error: the request is unusable (invalid) or could not be carried out
// (failed). Both become the reply {"ok": false, "error": text}.
class BridgeError {
 public:
  enum class Kind { invalid, failed };

  BridgeError() = default;
  static BridgeError invalid(std::string text) { return {Kind::invalid, std::move(text)}; }
  static BridgeError failed(std::string text) { return {Kind::failed, std::move(text)}; }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }

 private:
  BridgeError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_ = Kind::failed;
  std::string text_;
};

template <class T>
using Bridged = Result<T, BridgeError>;

// Kinds of request member that `field` reads.
namespace as {
struct Text { using type = std::string; };
struct Integer { using type = std::int64_t; };
struct Number { using type = double; };
struct Boolean { using type = bool; };
struct Texts { using type = std::vector<std::string>; };
struct Integers { using type = std::vector<std::int64_t>; };
struct Int32 { using type = std::int32_t; };                     // a pid or a descriptor
struct Int32s { using type = std::vector<std::int32_t>; };
struct Object { using type = json::Value; };                      // a JSON object
struct Objects { using type = std::vector<json::Value>; };        // an array of objects
struct TextMap { using type = std::map<std::string, std::string>; };  // an object of strings
struct NumberMap { using type = std::map<std::string, double>; };     // an object of numbers
inline constexpr Text text{};
inline constexpr Integer integer{};
inline constexpr Number number{};
inline constexpr Boolean boolean{};
inline constexpr Texts texts{};
inline constexpr Integers integers{};
inline constexpr Int32 int32{};
inline constexpr Int32s int32s{};
inline constexpr Object object{};
inline constexpr Objects objects{};
inline constexpr TextMap textMap{};
inline constexpr NumberMap numberMap{};
}  // namespace as

// A required member of a request. An absent key, null, or a value the kind refuses gives
// BridgeError invalid "missing <key>". Integers accept any whole number within 64-bit signed
// range (3 and 3.0, not 3.5 or "3"), 32-bit integers (pids, descriptors) only whole numbers
// within the signed 32-bit range, so that no value wraps to name another process; numbers accept any number a double holds exactly; lists
// accept only arrays whose every element passes.
Bridged<std::string> field(const json::Value& request, std::string_view key, as::Text);
Bridged<std::int64_t> field(const json::Value& request, std::string_view key, as::Integer);
Bridged<double> field(const json::Value& request, std::string_view key, as::Number);
Bridged<bool> field(const json::Value& request, std::string_view key, as::Boolean);
Bridged<std::vector<std::string>> field(const json::Value& request, std::string_view key, as::Texts);
Bridged<std::vector<std::int64_t>> field(const json::Value& request, std::string_view key,
                                         as::Integers);
Bridged<std::int32_t> field(const json::Value& request, std::string_view key, as::Int32);
Bridged<std::vector<std::int32_t>> field(const json::Value& request, std::string_view key, as::Int32s);
Bridged<json::Value> field(const json::Value& request, std::string_view key, as::Object);
Bridged<std::vector<json::Value>> field(const json::Value& request, std::string_view key,
                                        as::Objects);
Bridged<std::map<std::string, std::string>> field(const json::Value& request, std::string_view key,
                                                  as::TextMap);
Bridged<std::map<std::string, double>> field(const json::Value& request, std::string_view key,
                                             as::NumberMap);

// Hands an event (an object with "event") to the registered callback, synchronously, on the
// calling thread (always the main thread). Dropped when no callback is registered or the event
// cannot be written as JSON. Never fails.
void emit(const json::Value& event);
// Queues an event to be emitted on the main thread; for producers on other threads.
void emitOnMain(json::Value event);

// Runs body on the main thread and returns its result there: at once on the main thread,
// otherwise through the main queue while the caller waits. An exception escaping body is caught
// on the main thread and becomes a failed BridgeError; nothing is thrown to the caller.
template <class F>
auto onMain(F&& body) -> decltype(body());

// Runs body as a task on a worker thread of the global queue and waits for it; its result, or
// "no result" when the task could not run.
template <class F>
auto blocking(F&& body) -> decltype(body());

// The table of operations: reads the members of `op`'s row, runs its service on its thread and
// builds the reply.
Bridged<json::Value> dispatch(std::string_view op, const json::Value& request);

// The operation names, in the table's order.
const std::vector<std::string_view>& operations();

// The envelope of one call: request text in, reply text out (exactly what velk_cu_call returns).
std::string call(std::string_view request);

// The reply text of a reply value: compact JSON with sorted keys, or the fixed encoding failure
// when a number in it is not finite.
std::string replyText(const Bridged<json::Value>& reply);

// The bodies of the exported functions.
char* velkComputerCall(const char* request);
void velkComputerFree(char* reply);
void velkComputerRun();
void velkComputerSetCallback(void (*callback)(const char*));

// ---- templates ----

namespace detail {
BridgeError fromException(std::exception_ptr error);

template <class R>
R guarded(auto& body) {
  try {
    return body();
  } catch (...) {
    return err(fromException(std::current_exception()));
  }
}
}  // namespace detail

template <class F>
auto onMain(F&& body) -> decltype(body()) {
  using R = decltype(body());
  if (sim::MainQueue::isMainThread()) return detail::guarded<R>(body);
  std::optional<R> carried;
  sim::MainQueue::shared().sync([&] { carried.emplace(detail::guarded<R>(body)); });
  if (!carried) return err(BridgeError::failed("no result"));
  return std::move(*carried);
}

template <class F>
auto blocking(F&& body) -> decltype(body()) {
  using R = decltype(body());
  // The slot and the semaphore are shared with the task, which may still be signalling when the
  // caller, woken, has returned.
  struct Shared {
    std::optional<R> slot;
    sim::dispatch::Semaphore done;
  };
  std::shared_ptr<Shared> shared;
  try {
    shared = std::make_shared<Shared>();
    bool started = sim::dispatch::globalAsync([shared, &body] {
      try {
        shared->slot.emplace(detail::guarded<R>(body));
      } catch (...) {
        // The result could not be kept; the slot stays empty.
      }
      shared->done.signal();
    });
    if (started) shared->done.wait();
  } catch (...) {
    // The task could not be started; the slot stays empty.
  }
  if (!shared || !shared->slot) return err(BridgeError::failed("no result"));
  return std::move(shared->slot).value();
}

}  // namespace platform
