#include "core/host/app.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "core/engine/fake_os.h"
#include "core/host/testing/bridge_double.h"

namespace {

TEST(App, SocketPath) {
  using Args = std::vector<std::string_view>;
  struct Case {
    Args args;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {{"helper"}, std::nullopt},
      {{"helper", "--socket"}, std::nullopt},
      {{"helper", "x", "--socket"}, std::nullopt},
      {{"helper", "--sock", "/a"}, std::nullopt},
      {{"--socket", "/a"}, std::nullopt},  // the program's own name is not an argument
      {{"helper", "--socket", "/a"}, "/a"},
      {{"helper", "-v", "--socket", "/a", "--socket", "/b"}, "/a"},
      {{"helper", "--socket", "--socket", "/b"}, "--socket"},
      {{"helper", "--socket", ""}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(app::socket_path(c.args), c.path) << c.args.size();
}

TEST(App, StateFolderAndPeerRequirement) {
  EXPECT_EQ(app::state_folder("/Users/p", "com.v.c"), "/Users/p/Library/Application Support/com.v.c");
  EXPECT_EQ(app::state_folder(nullptr, "com.v.c"), "/tmp/Library/Application Support/com.v.c");
  EXPECT_EQ(app::state_folder("", "com.v.c"), "Library/Application Support/com.v.c");
  EXPECT_EQ(app::peer_requirement("ABCDE12345", "com.v"),
            "anchor apple generic and certificate leaf[subject.OU] = \"ABCDE12345\" and identifier \"com.v\" and "
            "notarized");
}

json::Value parsed(std::string_view text) { return *json::parse(text); }

std::string describe(const app::PersonEvent& e) {
  if (auto* s = std::get_if<app::StopEvent>(&e)) return "stop " + std::string(stop_reason_name(s->reason));
  if (auto* p = std::get_if<app::PairAnswerEvent>(&e))
    return "pair " + p->pairing_id + (p->match ? " match" : " no");
  if (auto* p = std::get_if<app::PanelAnswerEvent>(&e)) {
    std::string out = "panel " + p->token + (p->clipboard ? " clipboard" : "");
    for (const AppAnswer& a : p->answers) out += " " + a.bundle_id + "=" + (a.tier ? std::string(tier_name(*a.tier)) : "-");
    return out;
  }
  if (auto* s = std::get_if<app::ScreenAnswerEvent>(&e)) return "screen " + s->token + (s->allow ? " allow" : " deny");
  if (std::holds_alternative<app::IndicatorFrontEvent>(e)) return "front";
  return "other";
}

TEST(App, EventsAreReadForgivingly) {
  struct Case {
    const char* event;
    const char* read;
  };
  const Case cases[] = {
      {R"({"event":"stop","by":"escape"})", "stop escape"},
      {R"({"event":"stop","by":"shortcut"})", "stop shortcut"},
      {R"({"event":"stop","by":"button"})", "stop button"},
      {R"({"event":"stop","by":"Escape"})", "stop button"},
      {R"({"event":"stop","by":1})", "stop button"},
      {R"({"event":"stop"})", "stop button"},
      {R"({"event":"pair-answer","pairingId":"p","match":true})", "pair p match"},
      {R"({"event":"pair-answer","pairingId":3,"match":"true"})", "pair  no"},
      {R"({"event":"panel-answer","token":"t","answers":[{"bundleId":"com.a","tier":"click"},{"bundleId":"com.b","tier":null}],"clipboard":true})",
       "panel t clipboard com.a=click com.b=-"},
      {R"({"event":"panel-answer","token":"t","answers":[{"bundleId":"com.a","tier":"click"},{"tier":"view"}]})",
       "panel t"},
      {R"({"event":"panel-answer","token":"t","answers":{"bundleId":"com.a"},"clipboard":1})", "panel t"},
      {R"({"event":"screen-answer","token":"s","allow":true})", "screen s allow"},
      {R"({"event":"screen-answer","allow":"yes"})", "screen  deny"},
      {R"({"event":"indicator-front"})", "front"},
      {R"({"event":"apps-changed"})", "other"},
      {R"({"event":7})", "other"},
      {R"(["stop"])", "other"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(app::read_event(parsed(c.event))), c.read) << c.event;
}

TEST(App, TheStopIsRaisedBeforeItIsQueued) {
  auto events = std::make_shared<Channel<json::Value>>();
  auto interrupt = std::make_shared<Interrupt>();
  auto sender = app::event_sender(events, interrupt);
  // Nobody takes events from the channel, as when the event thread waits for a running action.
  sender(parsed(R"({"event":"apps-changed"})"));
  EXPECT_FALSE(interrupt->raised());
  sender(parsed(R"({"event":"stop","by":"escape"})"));
  EXPECT_TRUE(interrupt->raised());
  // The event thread still gets both, in order.
  EXPECT_EQ(json::write(events->receive()), R"({"event":"apps-changed"})");
  EXPECT_EQ(json::write(events->receive()), R"({"by":"escape","event":"stop"})");
}

TEST(App, PeerCheckCall) {
  struct Case {
    std::optional<std::string> reply;
    bool valid;
  };
  const Case cases[] = {
      {R"({"ok":true,"valid":true})", true},
      {R"({"ok":true,"valid":false})", false},
      {R"({"ok":true,"valid":"true"})", false},
      {R"({"ok":false,"error":"missing fd"})", false},
      {"{", false},
      {std::nullopt, false},
  };
  for (const Case& c : cases) {
    bridge_double::reset();
    bridge_double::respond([&](std::string_view) { return c.reply; });
    EXPECT_EQ(app::peer_valid(9, "anchor apple generic"), c.valid) << c.reply.value_or("null");
    EXPECT_EQ(bridge_double::requests(),
              std::vector<std::string>{R"({"fd":9,"op":"peer-valid","requirement":"anchor apple generic"})"});
  }
  bridge_double::reset();
}

TEST(App, AnEscapedFaultEndsTheProcessWithItsOwnStatus) {
  // Not 70, which tells the shell that the compiled-in policy does not load.
  EXPECT_EXIT(
      {
        app::exit_on_escaped_fault();
        std::thread([] { throw std::runtime_error("fault"); }).join();
      },
      ::testing::ExitedWithCode(75), "^$");
  EXPECT_NE(app::kFault, app::kPolicyFailed);
}

TEST(App, AFaultInAnEngineCallPoisonsTheEngine) {
  auto created = Engine::create(std::make_unique<FakeOs>(), {"com.velk.", "com.velk.assistant"}, std::nullopt);
  ASSERT_TRUE(created.ok());
  app::Guarded engine(std::move(created).value());
  EXPECT_EQ(engine.run([](Engine&, Instant) { return Lines{json::Value(1)}; }).size(), 1u);
  EXPECT_TRUE(engine.run([](Engine&, Instant) -> Lines { throw std::runtime_error("fault"); }).empty());
  EXPECT_TRUE(engine.poisoned());
  bool called = false;
  EXPECT_TRUE(engine.run([&](Engine&, Instant) {
                called = true;
                return Lines{json::Value(1)};
              }).empty());
  EXPECT_FALSE(called);
}

}  // namespace
