// The core's side of the bridge: JSON requests to the platform layer, events back from it, and
// the hand-over of the main thread to the platform's run loop.
#pragma once

#include <functional>
#include <string_view>

#include "core/base/json.h"

namespace macos {

// Where the bridge callback delivers each event; it must never wait for the engine.
using EventSender = std::function<void(json::Value)>;

// Sends one operation: `arguments` (an object) gets "op" set to `op`, is written as JSON and
// passed to the platform layer. Never fails: a request that cannot be sent or an answer that
// cannot be read comes back as {"ok": false, "error": ...}. Any thread, any number at once.
json::Value call(std::string_view op, json::Value arguments);

// Keeps the first sender for the life of the process and registers the event callback.
void init(EventSender sender);

// The C-callable event callback: reads the lent text and hands the value to the sender.
// Texts that are not JSON, and events before init, are dropped.
void on_event(const char* text);

// Runs the platform layer's application loop on the main thread; should it ever return, the
// process ends with status 0.
[[noreturn]] void run();

}  // namespace macos
