// The control channel: lets a script outside the process act as the person and the system do,
// by sending lines to a Unix stream socket. A line {"emit": {...event...}} hands the event to
// the handler given at start (the platform layer emits it on the main thread, as it does the
// events of its windows and hot keys). Anything else is ignored. Only the process's own user
// may connect; the socket is created mode 0600.
#pragma once

#include <functional>
#include <string>

#include "core/json/json.h"
#include "core/json/result.h"

namespace platform::sim::control {

using Handler = std::function<void(const json::Value& event)>;

// Starts listening at `path` (a stale socket there is replaced; any other file is not).
// Replaces a channel already started.
Result<void, std::string> start(const std::string& path, Handler onEmit);
// Stops listening, closes every connection and removes the socket.
void stop();

}  // namespace platform::sim::control
