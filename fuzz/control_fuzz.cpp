// The simulated desktop's control channel: the input is what a script writes to one connection,
// read by the channel's own line reader on a fresh desktop, with the person's input carried out as
// the platform layer does. Every line is answered exactly once, in order, with one JSON object: a
// query's answer, {"ok": true}, or a refusal with its reason; and a stop never passes as a raw
// event.
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <string>
#include <thread>

#include "core/base/io.h"
#include "fuzz/desktop.h"
#include "platform/sim/world/control.h"

namespace {

using Outcome = Result<void, std::string>;

const std::set<std::string> kQueries = {"windows", "pasteboard", "processes", "events", "clock"};

// The name a line asks for when it is a query of a known name, else "ok".
std::string queryOf(std::string_view line) {
  auto value = json::parse(line);
  if (!value.ok() || !value->is_object()) return "ok";
  const std::string* query = json::string_member(*value, "query");
  return query != nullptr && kQueries.contains(*query) ? *query : "ok";
}

// An answer line: one JSON object, {"ok": true}, a refusal with its reason, or one query's answer.
json::Value checkAnswer(const std::string& line) {
  auto answer = json::parse(line);
  fuzz::check(answer.ok() && answer->is_object(), "an answer that is not a JSON object");
  if (auto ok = json::bool_member(*answer, "ok")) {
    const std::string* error = json::string_member(*answer, "error");
    fuzz::check(*ok ? answer->size() == 1 : answer->size() == 2 && error != nullptr && !error->empty(),
                "an answer that is neither {\"ok\": true} nor a refusal with its reason");
  } else {
    fuzz::check(answer->size() == 1 && kQueries.contains(answer->begin().key()), "an answer to no query");
  }
  return std::move(answer).value();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::privateHome();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::sim::Clock::shared().useVirtual();
  fuzz::freshDesktop();
  const std::string_view bytes = fuzz::text(data, size);
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) fuzz::fail("no socket pair");

  // The script writes everything, then reads the answers until the channel's side closes.
  std::string answers;
  std::thread script([&] {
    (void)io::send_all(ends[0], bytes);
    ::shutdown(ends[0], SHUT_WR);
    char chunk[4096];
    for (ssize_t n; (n = ::read(ends[0], chunk, sizeof chunk)) > 0;) answers.append(chunk, static_cast<std::size_t>(n));
  });
  // The channel's reader, here on the main thread, where the person's input is carried out.
  auto emit = [](const json::Value& event) -> Outcome {
    fuzz::check(json::string_member(event, "event") == nullptr || *json::string_member(event, "event") != "stop",
                "a raw stop passed");
    return {};
  };
  auto person = [](const json::Value& input) { return fuzz::sim::person::act(input); };
  fuzz::sim::control::serve(ends[1], emit, person);
  ::shutdown(ends[1], SHUT_RDWR);
  script.join();
  ::close(ends[0]);
  ::close(ends[1]);

  // One answer a line, in the lines' order: a query of a known name gets its answer, any other
  // line "ok" or a refusal.
  const std::vector<std::string_view> lines = fuzz::lines(bytes), answered = fuzz::lines(answers);
  fuzz::check(answers.empty() || answers.back() == '\n', "an answer cut short");
  fuzz::check(answered.size() == lines.size(), "not every line answered exactly once");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    json::Value answer = checkAnswer(std::string(answered[i]));
    fuzz::check(json::member(answer, queryOf(lines[i])) != nullptr || json::member(answer, "ok") != nullptr,
                "an answer out of order");
  }
  fuzz::sim::MainQueue::shared().drain();
  return 0;
}
