// The session engine on its hot paths: one shell line through admission (a look at the screen,
// a refusal that stops early) and the text of a full UI tree. The scripted platform answers at
// once, so what is measured is the engine's own work plus the fake's recording of each call.
#include <benchmark/benchmark.h>

#include <memory>

#include "core/engine/engine.h"
#include "core/engine/testing/fake_os.h"

namespace {

json::Value hello_message() {
  json::Value strings = json::Value::object();
  for (std::string_view key : engine::kStringKeys) strings[std::string(key)] = key;
  return {{"kind", "computer.hello"}, {"product", "Velk"}, {"enabled", true}, {"hideOthers", false},
          {"strings", strings}, {"language", "en"}};
}

struct Bench {
  FakeOs* fake = nullptr;
  std::unique_ptr<Engine> engine;
  Instant now = Instant{} + std::chrono::hours(1);

  Bench() {
    auto os = std::make_unique<FakeOs>();
    fake = os.get();
    engine = std::make_unique<Engine>(std::move(*Engine::create(std::move(os), {"com.velk."}, std::nullopt)));
    (void)engine->hello(*engine::read_hello(hello_message()));
    (void)engine->grants.request("t", "s1", {Requested{"com.apple.TextEdit", "TextEdit", {}, Tier::Full}}, false, now);
    const AppAnswer answer{"com.apple.TextEdit", Tier::Full};
    (void)engine->grants.answer("t", GrantSource::Person, {&answer, 1}, false, now);
  }

  void run(const json::Value& message, benchmark::State& state) {
    for (auto _ : state) {
      fake->clear_calls();
      benchmark::DoNotOptimize(engine->line(message, now));
    }
  }
};

void BM_ActScreenshot(benchmark::State& state) {
  Bench b;
  b.run({{"kind", "computer.act"}, {"id", 1}, {"session", "s1"}, {"action", {{"action", "screenshot"}}}}, state);
}
BENCHMARK(BM_ActScreenshot);

void BM_ActRefusedEarly(benchmark::State& state) {
  Bench b;
  b.run({{"kind", "computer.act"}, {"id", 1}, {"session", "s1"}, {"grid", 0}, {"action", {{"action", "left_click"}}}},
        state);
}
BENCHMARK(BM_ActRefusedEarly);

void BM_ReadUiFullTree(benchmark::State& state) {
  Bench b;
  for (std::uint32_t i = 0; i < 400; ++i)
    b.fake->tree.push_back(UiNode{i % 16, "AXButton", "Button " + std::to_string(i), std::nullopt, false,
                                  static_cast<double>(i % 40) * 30, static_cast<double>(i / 40) * 30, 20, 20});
  b.engine->frames.insert_or_assign("s1", Frame{0, 0, 1470, 956, 1361, 885});
  b.run({{"kind", "computer.act"}, {"id", 1}, {"session", "s1"}, {"action", {{"action", "read_ui"}, {"app", "TextEdit"}}}},
        state);
}
BENCHMARK(BM_ReadUiFullTree);

}  // namespace

BENCHMARK_MAIN();
