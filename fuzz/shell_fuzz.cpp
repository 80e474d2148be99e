// Whole shell lines through the engine, over the scripted platform, after a valid hello: the input
// is a byte stream cut into lines as the socket's reader cuts it. Each line is handled as the host
// handles it ("computer.hello" read and applied, anything else through Engine::line). So that
// grants and answers can be reached, an object with an "event" member and no "kind" is handed to
// the engine as the platform's event would be. Every line advances the clock by a second; every
// fifth line runs the periodic upkeep.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/engine/engine.h"
#include "core/engine/fake_os.h"
#include "core/host/app.h"
#include "core/host/server.h"
#include "core/json/io.h"
#include "core/json/read.h"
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

// Every line the engine answers must be one JSON object that the shell can read back as a line.
void check_sent(const Lines& lines) {
  for (const json::Value& line : lines) {
    if (kShow) std::fprintf(stderr, "< %s\n", json::write(line).c_str());
    fuzz::check(line.is_object(), "a line that is not an object");
    const std::string text = json::write(line);
    fuzz::check(text.find('\n') == std::string::npos, "a line with a line feed inside");
    fuzz::check(json::parse(text).ok(), "a line that does not read back");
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
  auto handle = [&](std::string_view text) {
    auto value = json::parse(text);
    if (!value.ok()) return;
    if (kShow) std::fprintf(stderr, "> %s\n", json::write(*value).c_str());
    now += 1s;
    if (is_hello(*value)) {
      auto read = engine::read_hello(*value);
      if (!read.ok()) {
        check_sent({engine::unreadable_hello(read.error())});
      } else {
        auto done = engine.hello(std::move(read).value());
        check_sent(done.ok() ? *done : done.error().lines);
      }
    } else if (value->is_object() && !value->contains("kind") && value->contains("event")) {
      check_sent(app::apply(engine, app::read_event(*value), now));
    } else {
      Reply reply = engine.line(*value, now);
      if (auto* waiting = std::get_if<Waiting>(&reply))
        check_sent({waiting->line});
      else
        check_sent(std::get<Lines>(reply));
    }
    if (++count % 5 == 0) check_sent(engine.tick(now));
    fake->clear_calls();
  };

  io::LineFramer framer(server::kMaxLine);
  framer.feed(fuzz::text(data, size), handle);
  framer.finish(handle);
  return 0;
}
