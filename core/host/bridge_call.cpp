#include "core/host/bridge_call.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "bridge/bridge.h"
#include "core/base/text.h"

namespace macos {
namespace {

json::Value failed(const char* error) { return json::Value{{"ok", false}, {"error", error}}; }

// Set once by init and only read afterwards.
std::atomic<const EventSender*> events{nullptr};
std::once_flag events_once;

}  // namespace

json::Value call(std::string_view op, json::Value arguments) {
  try {
    if (arguments.is_object()) arguments["op"] = std::string(op);
    std::string request = json::write(arguments);
    if (request.find('\0') != std::string::npos) return failed("a NUL in the request");

    char* reply = velk_cu_call(request.c_str());
    if (reply == nullptr) return failed("no answer");
    std::string text;
    try {
      text = text::lossy_utf8(std::string_view(reply, std::strlen(reply)));
    } catch (...) {
      velk_cu_free(reply);
      throw;
    }
    velk_cu_free(reply);

    auto value = json::parse(text);
    if (!value.ok()) return failed("an answer that isn't JSON");
    return std::move(value).value();
  } catch (...) {
    // Nothing escapes a bridge call: a fault here reads like a call that got no answer.
    return failed("no answer");
  }
}

void init(EventSender sender) {
  std::call_once(events_once, [&] {
    events.store(new EventSender(std::move(sender)), std::memory_order_release);
  });
  velk_cu_set_callback([](const char* text) { on_event(text); });
}

void on_event(const char* text) {
  if (text == nullptr) return;
  try {
    auto value = json::parse(std::string_view(text, std::strlen(text)));
    if (!value.ok()) return;
    const EventSender* sender = events.load(std::memory_order_acquire);
    if (sender == nullptr) return;
    (*sender)(std::move(value).value());
  } catch (...) {
    // The callback never lets a fault into the platform layer; the event is lost.
  }
}

void run() {
  velk_cu_run();
  ::_exit(0);
}

}  // namespace macos
