// The control channel: lets a script outside the process act as the person and the system do,
// by sending lines to a Unix stream socket, one JSON object per line. One connection's lines are
// carried out strictly in order, each to its end before the next is read, and each is answered
// with one line once it has taken effect:
//   {"person": {...input...}}   hands the person's input to the person handler given at start
//                               (the platform layer carries it out on the main thread);
//   {"emit": {...event...}}     hands the event to the emit handler (the platform layer emits it
//                               on the main thread, as it does the events of its windows and hot
//                               keys), except a "stop", which only the person's own keys or
//                               buttons may cause, unless a test allows raw stops;
//   {"query": NAME}             is answered with {NAME: ...}: "windows" (the outlines of the
//                               helper's windows on screen, front to back, read on the main
//                               thread, so only while the application loop runs), "pasteboard",
//                               "processes", "events", "clock";
//   {"settings": {"reduceMotion": true}}  changes the person's system settings;
//   {"clock": {"virtual": true, "advance": SECONDS}}  freezes the desktop's clock (or gives the
//                               real one back with false) and moves a frozen clock on.
// Every line but a query is answered {"ok": true}, or {"ok": false, "error": "..."} when it is not
// understood or cannot be carried out (and then does nothing). Only the process's own user may
// connect; the socket is created mode 0600.
#pragma once

#include <functional>
#include <string>

#include "core/base/json.h"
#include "core/base/result.h"

namespace platform::sim::control {

// Carries out an event or the person's input and returns once it has taken effect, or says why
// it could not.
using Handler = std::function<Result<void, std::string>(const json::Value& line)>;

// Starts listening at `path` (a stale socket there is replaced; any other file is not).
// Replaces a channel already started. Handlers run on the channel's reader threads, one line of a
// connection at a time.
Result<void, std::string> start(const std::string& path, Handler onEmit, Handler onPerson = nullptr);

// What each connection runs: reads lines from `fd` until its end and carries them out one after the
// other, answering each on `fd`. The handlers run on the calling thread.
void serve(int fd, const Handler& onEmit, const Handler& onPerson);

// Whether an "emit" line may carry a "stop" event. Off in the product; tests of the event path
// turn it on.
void allowRawStops(bool allow);
// Stops listening, closes every connection and removes the socket.
void stop();

}  // namespace platform::sim::control
