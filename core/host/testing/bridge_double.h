// A scriptable stand-in for the platform layer behind the four bridge functions, for the host's
// own tests: it records every request and answers with whatever the test scripted.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bridge_double {

// Answers one request text; nullopt makes velk_cu_call return null.
using Responder = std::function<std::optional<std::string>(std::string_view request)>;

// Every later call is answered by `responder` (the default answers {"ok":true}).
void respond(Responder responder);
// Every later call is answered with this exact text (the bytes may be anything without a NUL).
void reply_with(std::string text);
// The request texts received since the last reset, in order.
std::vector<std::string> requests();
// Forgets the recorded requests and goes back to the default answer.
void reset();
// Replies handed out and not yet released with velk_cu_free.
std::size_t outstanding();
// Calls the registered event callback with `text`, as the platform's main thread would.
void emit(const char* text);

}  // namespace bridge_double
