// Whole shell lines through the engine, over the scripted platform, after a valid hello: the input
// is a byte stream cut into lines as the socket's reader cuts it. Each line is handled as the host
// handles it ("computer.hello" read and applied, anything else through Engine::line). So that
// grants and answers can be reached, an object with an "event" member and no "kind" is handed to
// the engine as the platform's event would be. Every line advances the clock by a second; every
// fifth line runs the periodic upkeep. Properties, over every line sent (replies, the hello's,
// the events' and the upkeep's):
// - every request is answered at most once: no more answers of a kind carry an id than requests
//   of that kind were made with it;
// - a request's own reply carries its id;
// - a reply with "ok" false is a refusal: a known code and a message.
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/base/io.h"
#include "core/base/read.h"
#include "core/engine/engine.h"
#include "core/engine/testing/fake_os.h"
#include "core/host/app.h"
#include "core/host/server.h"
#include "fuzz/fuzz.h"

namespace {

using namespace std::chrono_literals;

json::Value strings() {
  json::Value s = json::Value::object();
  for (const char* key : {"stop", "clipboard", "panelTitle", "reasonLabel", "allow", "deny", "notAllowed", "residual",
                          "tierView", "tierClick", "tierFull", "warningShell", "warningFiles", "pairHeading",
                          "pairScan", "pairCompare", "pairPair", "pairCancel", "backgroundClick", "backgroundType",
                          "backgroundKey", "screenBody", "screenAllow", "screenDeny", "standing", "standingAllow"})
    s[key] = key;
  s["indicator"] = "Working in {app}";
  s["done"] = "Done";
  s["heading"] = "{session} asks";
  s["screenHeading"] = "{session} wants the screen";
  s["backgroundApp"] = "{app} ({action})";
  return s;
}

// With VELK_FUZZ_SHOW set, every line read and answered is shown (for writing seeds).
const bool kShow = std::getenv("VELK_FUZZ_SHOW") != nullptr;

// The kind of the reply a request of `kind` gets, for the requests that carry an id to answer.
std::optional<std::string_view> answer_kind(std::string_view kind) {
  static const std::map<std::string_view, std::string_view> kinds = {
      {"computer.act", "computer.act.response"},
      {"computer.access", "computer.access.response"},
      {"computer.screen", "computer.screen.response"},
      {"computer.pair.start", "computer.pair.start.response"},
      {"computer.pair.state", "computer.pair.state.response"},
      {"computer.pair.forget", "computer.pair.state.response"},
      {"computer.permissions", "computer.permissions.response"},
      {"computer.permissions.request", "computer.permissions.response"},
      {"computer.standing.use", "computer.standing.use.response"},
      {"computer.standing.list", "computer.standing.list.response"},
      {"computer.standing.revoke", "computer.standing.revoke.response"},
  };
  auto found = kinds.find(kind);
  if (found == kinds.end()) return std::nullopt;
  return found->second;
}

const std::set<std::string_view> kCodes = {"invalid",    "unavailable", "busy",         "person-active", "permission",
                                           "denied",     "not-approved", "tier",         "out-of-bounds", "stopped",
                                           "secure-input", "needs-screen", "focus-changed", "secret"};

// An answer: its kind and the id it carries.
using Answer = std::pair<std::string, std::int64_t>;

// The requests made so far and the answers sent, by kind and id.
struct Ledger {
  std::map<Answer, std::size_t> asked;
  std::map<Answer, std::size_t> answered;
};

// Every line the engine answers must be one JSON object that the shell can read back as a line;
// `own` is the answer of the request that produced the lines, when they are its reply.
void check_sent(Ledger& ledger, const Lines& lines, const std::optional<Answer>& own = std::nullopt) {
  for (const json::Value& line : lines) {
    if (kShow) std::fprintf(stderr, "< %s\n", json::write(line).c_str());
    fuzz::check(line.is_object(), "a line that is not an object");
    const std::string text = json::write(line);
    fuzz::check(text.find('\n') == std::string::npos, "a line with a line feed inside");
    fuzz::check(json::parse(text).ok(), "a line that does not read back");

    const std::string* kind = json::string_member(line, "kind");
    fuzz::check(kind != nullptr, "a line without a kind");
    // The answer to "computer.pair.forget" says with "ok" whether the phone was forgotten.
    if (json::bool_member(line, "ok") == false && *kind != "computer.pair.state.response") {
      const std::string* code = json::string_member(line, "code");
      const std::string* message = json::string_member(line, "message");
      fuzz::check(code != nullptr && kCodes.count(*code) == 1, "a failure without a refusal code");
      fuzz::check(message != nullptr && !message->empty(), "a refusal without its message");
    }
    if (!kind->ends_with(".response")) continue;
    auto id = json::i64_member(line, "id");
    fuzz::check(id.has_value(), "a reply without its id");
    const Answer answer{*kind, *id};
    if (own && own->first == *kind) fuzz::check(*id == own->second, "a reply with another request's id");
    fuzz::check(++ledger.answered[answer] <= ledger.asked[answer], "a request answered twice, or an answer nobody asked");
  }
}

bool is_hello(const json::Value& v) {
  const std::string* kind = json::string_member(v, "kind");
  return kind != nullptr && *kind == "computer.hello";
}

// The engine's state after start-up and a valid hello, made once: compiling the policy is the
// costliest step, and each input starts from a fresh engine in exactly this state.
struct Started {
  Policy policy;
  std::vector<std::string> own_apps;
  Hello settings;
};

const Started& started() {
  static const Started state = [] {
    auto made = Engine::create(std::make_unique<FakeOs>(), {"com.velk.", "com.velk.assistant"}, std::nullopt);
    fuzz::check(made.ok(), "the engine could not be made");
    const json::Value hello = {{"kind", "computer.hello"}, {"product", "Velk"},    {"enabled", true},
                               {"hideOthers", true},       {"strings", strings()}, {"language", "en"}};
    fuzz::check(made->hello(engine::read_hello(hello).value()).ok(), "the valid hello was refused");
    return Started{made->policy, made->own_apps, *made->settings};
  }();
  return state;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto os = std::make_unique<FakeOs>();
  FakeOs* fake = os.get();
  // Short panel tokens, so that answers can name them: "t1" to "t9", then the long ones.
  for (int i = 1; i <= 9; ++i) fake->tokens.push_back("t" + std::to_string(i));
  Engine engine;
  engine.os = std::move(os);
  engine.policy = started().policy;
  engine.own_apps = started().own_apps;
  engine.settings = started().settings;

  Instant now{std::chrono::hours(1)};
  std::size_t count = 0;
  Ledger ledger;
  auto handle = [&](std::string_view text) {
    auto value = json::parse(text);
    if (!value.ok()) return;
    if (kShow) std::fprintf(stderr, "> %s\n", json::write(*value).c_str());
    now += 1s;
    if (is_hello(*value)) {
      auto read = engine::read_hello(*value);
      if (!read.ok()) {
        check_sent(ledger, {engine::unreadable_hello(read.error())});
      } else {
        auto done = engine.hello(std::move(read).value());
        check_sent(ledger, done.ok() ? *done : done.error().lines);
      }
    } else if (value->is_object() && !value->contains("kind") && value->contains("event")) {
      check_sent(ledger, app::apply(engine, app::read_event(*value), now));
    } else {
      std::optional<Answer> own;
      if (const std::string* kind = json::string_member(*value, "kind"))
        if (auto answer = answer_kind(*kind)) {
          own = Answer{std::string(*answer), engine::request_id(*value)};
          ++ledger.asked[*own];
        }
      Reply reply = engine.line(*value, now);
      if (auto* waiting = std::get_if<Waiting>(&reply))
        check_sent(ledger, {waiting->line}, own);
      else
        check_sent(ledger, std::get<Lines>(reply), own);
    }
    if (++count % 5 == 0) check_sent(ledger, engine.tick(now));
    fake->clear_calls();
  };

  io::LineFramer framer(server::kMaxLine);
  framer.feed(fuzz::text(data, size), handle);
  framer.finish(handle);
  return 0;
}
