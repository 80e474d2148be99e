// A test fixture: an engine over the scripted platform, with helpers to apply settings, grant
// apps and send actions.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/engine.h"
#include "core/engine/testing/fake_os.h"

class EngineFixture : public ::testing::Test {
 public:
  static inline const std::vector<std::string> kOwnApps = {"com.velk.", "com.velk.shell"};

  void SetUp() override {
    build(std::nullopt);
    fake->clear_calls();
  }

  void build(std::optional<Held> journal, std::unique_ptr<FakeOs> os = nullptr) {
    if (!os) os = std::make_unique<FakeOs>();
    fake = os.get();
    fake->clock = now;
    auto made = Engine::create(std::move(os), kOwnApps, std::move(journal));
    ASSERT_TRUE(made.ok());
    engine.emplace(std::move(*made));
  }

  // The 31 texts of a hello, each its own name in capitals, with the placeholders where the shell
  // puts them.
  static json::Value strings_json() {
    json::Value s = json::Value::object();
    for (const char* key : {"stop", "clipboard", "panelTitle", "reasonLabel", "allow", "deny", "notAllowed",
                            "residual", "tierView", "tierClick", "tierFull", "warningShell", "warningFiles",
                            "pairHeading", "pairScan", "pairCompare", "pairPair", "pairCancel", "backgroundClick",
                            "backgroundType", "backgroundKey", "screenBody", "screenAllow", "screenDeny",
                            "standing", "standingAllow"})
      s[key] = std::string(key) + "!";
    s["indicator"] = "Working in {app}";
    s["done"] = "Done";
    s["heading"] = "{session} asks";
    s["screenHeading"] = "{session} wants the screen";
    s["backgroundApp"] = "{app} ({action})";
    return s;
  }

  static json::Value hello_json(bool enabled = true) {
    return json::Value{{"kind", "computer.hello"}, {"product", "Velk"},       {"enabled", enabled},
                       {"hideOthers", true},       {"strings", strings_json()}, {"language", "en"}};
  }

  // Applies a hello; the lines it answered.
  Lines hello(json::Value message) {
    auto read = engine::read_hello(message);
    EXPECT_TRUE(read.ok()) << (read.ok() ? "" : read.error());
    auto applied = engine->hello(std::move(*read));
    return applied.ok() ? *applied : applied.error().lines;
  }

  void turn_on(bool background = false, bool hide_others = true) {
    json::Value h = hello_json();
    h["background"] = background;
    h["hideOthers"] = hide_others;
    hello(h);
    fake->clear_calls();
  }

  // Grants apps to a session as the person would in the panel.
  void grant(const std::string& session, const std::vector<std::pair<std::string, Tier>>& apps, bool clipboard = false,
             std::optional<Instant> at = std::nullopt, GrantSource source = GrantSource::Person) {
    const Instant when = at.value_or(now);
    std::vector<Requested> requested;
    std::vector<AppAnswer> answers;
    for (const auto& [id, tier] : apps) {
      requested.push_back(Requested{id, id, {}, Tier::Full});
      answers.push_back(AppAnswer{id, tier});
    }
    const std::string token = "grant-" + std::to_string(++grants_made_);
    ASSERT_TRUE(engine->grants.request(token, session, requested, clipboard, when).ok());
    ASSERT_TRUE(engine->grants.answer(token, source, answers, clipboard, when).ok());
  }

  // One "computer.act" with the action given as JSON text; more members may be added.
  Lines act(const std::string& action, const std::string& session = "s1", json::Value more = json::Value::object(),
            std::optional<Instant> at = std::nullopt) {
    json::Value message = {{"kind", "computer.act"}, {"id", 1}, {"session", session}};
    auto parsed = json::parse(action);
    EXPECT_TRUE(parsed.ok()) << action;
    message["action"] = *parsed;
    for (auto& [key, value] : more.items()) message[key] = value;
    Reply reply = engine->line(message, at.value_or(now));
    return std::get<Lines>(reply);
  }

  // The one line of a reply, as compact JSON.
  static std::string only(const Lines& lines) {
    EXPECT_EQ(lines.size(), 1u);
    return lines.empty() ? std::string() : json::write(lines.front());
  }

  static std::string texts(const Lines& lines) {
    std::string out;
    for (const auto& l : lines) out += json::write(l) + "\n";
    return out;
  }

  // Gives the session a frame as a screenshot of the default display would.
  void give_frame(const std::string& session = "s1") {
    engine->frames.insert_or_assign(session, Frame{0, 0, 1470, 956, 1361, 885});
  }

  // Session "s1", granted TextEdit and Finder in full, holds the lease and has a screenshot whose
  // pixels are screen points; the calls so far are forgotten.
  void hold(bool background = false) {
    turn_on(background);
    grant("s1", {{"com.apple.TextEdit", Tier::Full}, {"com.apple.finder", Tier::Full}});
    act(R"({"action":"cursor_position"})");
    fresh();
  }

  // Forgets the calls so far and gives "s1" a screenshot whose pixels are screen points.
  void fresh() {
    engine->frames.insert_or_assign("s1", Frame{0, 0, 1470, 956, 1470, 956});
    fake->clear_calls();
  }

  // The calls after the admission of an action, checking that admission made exactly `admitted`.
  std::vector<std::string> calls_after(const std::vector<std::string>& admitted) const {
    std::vector<std::string> calls = fake->calls;
    EXPECT_GE(calls.size(), admitted.size());
    if (calls.size() < admitted.size()) return calls;
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + admitted.size()), admitted);
    return std::vector<std::string>(calls.begin() + admitted.size(), calls.end());
  }

  // The end of every successful action of "s1" on the default desktop: the settle pause and the
  // fresh screenshot of the granted apps.
  static inline const std::string kSettle = R"({"op":"sleep","seconds":0.35})";
  static inline const std::string kDisplays = R"({"op":"displays"})";
  static inline const std::string kCapture =
      R"({"display":1,"height":885,"include":["com.apple.finder","com.apple.textedit"],"op":"capture","width":1361})";

  FakeOs* fake = nullptr;
  std::optional<Engine> engine;
  Instant now = Instant{} + std::chrono::hours(24);

 private:
  int grants_made_ = 0;
};

inline Instant operator+(Instant t, double seconds) {
  return t + std::chrono::duration_cast<Instant::duration>(std::chrono::duration<double>(seconds));
}
