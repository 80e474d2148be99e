#include "core/host/app.h"

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/engine/testing/engine_fixture.h"
#include "core/engine/testing/fake_os.h"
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

// The event thread's handling of each event against an engine on the scripted platform, its
// lines read from the other end of the outbox's connection.
class EventThread : public EngineFixture {
 protected:
  static inline const std::string kPanel = std::string(64, '1');
  static inline const std::string kScreen = std::string(64, '2');
  static inline const std::string kPairing = std::string(64, '3');

  // Computer use on in background mode; s1 holds the lease, its last background click was on
  // TextEdit; s2 waits for the person's answer to an access request, s3 for the screen; a
  // pairing is under way. The engine then moves behind its mutex.
  void arrange() {
    build(std::nullopt);
    fake->tokens = {kPanel, kScreen, kPairing, std::string(64, '4')};
    turn_on(/*background=*/true, /*hide_others=*/false);
    ASSERT_TRUE(std::holds_alternative<Waiting>(engine->line(
        parsed(R"({"kind":"computer.access","id":21,"session":"s2","apps":["TextEdit"]})"), now)));
    engine->line(parsed(R"({"kind":"computer.screen","id":31,"session":"s3"})"), now);
    ASSERT_TRUE(engine->screen_asks.contains(kScreen));
    engine->line(parsed(R"({"kind":"computer.pair.start","id":41,"targetId":"x"})"), now);
    ASSERT_TRUE(engine->pairing);
    engine->lease.holder = Holder{"s1", "Report", "t", now};
    engine->targets["s1"] = FakeOs::app(100, "com.apple.TextEdit", "TextEdit");
    fake->clear_calls();
    guarded = std::make_unique<app::Guarded>(std::move(*engine));
    engine.reset();

    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    outbox = std::make_unique<server::Outbox>();
    outbox->replace(io::Fd(ends[0]));
    shell = io::Fd(ends[1]);
    interrupt = std::make_unique<Interrupt>();
  }

  // What reached the shell so far, a line each.
  std::string received() {
    std::string bytes;
    char buffer[4096];
    for (;;) {
      ssize_t n = ::recv(shell.get(), buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
  }

  void handle(std::string_view event) { app::handle_event(*guarded, *outbox, *interrupt, parsed(event)); }

  std::unique_ptr<app::Guarded> guarded;
  std::unique_ptr<server::Outbox> outbox;
  std::unique_ptr<Interrupt> interrupt;
  io::Fd shell;
};

TEST_F(EventThread, EachEventReachesItsEngineCall) {
  using Ops = std::vector<std::string>;
  const Ops stop_ops{"release", "save-journal", "screen-panel-close", "unhide", "indicator",
                     "cue",     "thumbnail",    "hotkeys",            "display-awake"};
  struct Case {
    std::string event;
    std::string lines;  // what the shell receives
    Ops ops;            // what the engine call asked of the platform
    bool raised = false;
  };
  const Case cases[] = {
      {R"({"event":"stop","by":"escape"})", R"({"by":"escape","kind":"computer.stopped","session":"s1"})"
                                            "\n",
       stop_ops, true},
      {R"({"event":"stop","by":"Escape"})", R"({"by":"button","kind":"computer.stopped","session":"s1"})"
                                            "\n",
       stop_ops, true},
      {R"({"event":"panel-answer","token":")" + kPanel +
           R"(","answers":[{"bundleId":"com.apple.TextEdit","tier":"click"}]})",
       R"({"denied":[],"granted":[{"bundleId":"com.apple.TextEdit","name":"TextEdit","tier":"click"}],"id":21,"kind":"computer.access.response"})"
       "\n",
       {"open-apps", "resolve-app"}},
      {R"({"event":"panel-answer","token":"other","answers":[]})", "", {}},
      {R"({"event":"screen-answer","token":")" + kScreen + R"(","allow":true})",
       R"({"allowed":true,"id":31,"kind":"computer.screen.response","ok":true})"
       "\n",
       {"screen-panel-close", "thumbnail"}},
      {R"({"event":"screen-answer","token":")" + kScreen + R"("})",
       R"({"allowed":false,"id":31,"kind":"computer.screen.response","ok":true})"
       "\n",
       {"screen-panel-close"}},
      // No phone offered itself yet, so even a match cancels.
      {R"({"event":"pair-answer","pairingId":")" + kPairing + R"(","match":true})",
       R"({"kind":"computer.pair.cancelled"})"
       "\n",
       {"pair-panel-close"}},
      {R"({"event":"pair-answer","pairingId":"other","match":true})", "", {}},
      {R"({"event":"indicator-front"})", "", {"open-apps"}},
      {R"({"event":"apps-changed"})", "", {}},
      {R"({"event":7})", "", {}},
  };
  for (const Case& c : cases) {
    arrange();
    handle(c.event);
    EXPECT_EQ(received(), c.lines) << c.event;
    EXPECT_EQ(fake->ops(), c.ops) << c.event;
    EXPECT_EQ(interrupt->raised(), c.raised) << c.event;
  }
}

TEST_F(EventThread, APoisonedEngineStillLetsTheStopRaiseTheInterruptAndSendsNothing) {
  arrange();
  guarded->run([](Engine&, Instant) -> Lines { throw std::runtime_error("fault"); });
  ASSERT_TRUE(guarded->poisoned());
  for (std::string_view event : {R"({"event":"panel-answer","token":"x"})", R"({"event":"indicator-front"})",
                                 R"({"event":"stop","by":"escape"})"})
    handle(event);
  EXPECT_TRUE(interrupt->raised());
  EXPECT_EQ(received(), "");
  EXPECT_TRUE(fake->calls.empty());
}

TEST_F(EventThread, AnEventThatNeedsNothingStillWaitsItsTurnForTheEngine) {
  arrange();
  std::mutex mutex;
  std::condition_variable changed;
  bool engine_busy = false;
  std::vector<std::string> order;
  std::thread action([&] {
    guarded->run([&](Engine&, Instant) {
      {
        std::lock_guard lock(mutex);
        engine_busy = true;
      }
      changed.notify_all();
      // Long enough for the event to overtake the engine call, if it did not wait for it.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      std::lock_guard lock(mutex);
      order.push_back("engine call");
      return Lines{};
    });
  });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return engine_busy; });
  }
  handle(R"({"event":"apps-changed"})");
  {
    std::lock_guard lock(mutex);
    order.push_back("apps-changed");
  }
  action.join();
  EXPECT_EQ(order, (std::vector<std::string>{"engine call", "apps-changed"}));
}

}  // namespace
