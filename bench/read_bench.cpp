// Reading a 1 MiB shell value against parsing it: an action whose array form has a long tail, an
// action with a large member that is no field, and hellos with a large text and a large unknown
// member. Each benchmark also reports the most heap memory one run held ("peak_bytes"), counted by
// this program's own allocation functions.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "core/base/json.h"
#include "core/base/read.h"
#include "core/engine/engine.h"
#include "core/model/action.h"

namespace {

std::atomic<std::size_t> held_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

void* allocate(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (!p) throw std::bad_alloc();
  const std::size_t now = held_bytes += malloc_usable_size(p);
  std::size_t peak = peak_bytes.load();
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void release(void* p) {
  if (!p) return;
  held_bytes -= malloc_usable_size(p);
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace {

constexpr std::size_t kSize = 1 << 20;

// ["screenshot",0,0,...]: refused for its length once the tail is counted.
std::string array_tail() {
  std::string text = R"(["screenshot",0)";
  while (text.size() < kSize - 2) text += ",0";
  return text + "]";
}

// {"action":"screenshot","display":1,"padding":[0,0,...]}: the padding is no field.
std::string ignored_member() {
  std::string text = R"({"action":"screenshot","display":1,"padding":[0)";
  while (text.size() < kSize - 3) text += ",0";
  return text + "]}";
}

std::string strings(const std::string& background_app) {
  std::string text = "{";
  for (const char* key : {"indicator", "stop", "clipboard", "done", "panelTitle", "heading", "reasonLabel", "allow",
                          "deny", "notAllowed", "residual", "tierView", "tierClick", "tierFull", "warningShell",
                          "warningFiles", "pairHeading", "pairScan", "pairCompare", "pairPair", "pairCancel",
                          "screenHeading", "backgroundApp", "backgroundClick", "backgroundType", "backgroundKey",
                          "screenBody", "screenAllow", "screenDeny", "standing", "standingAllow"}) {
    if (text.size() > 1) text += ",";
    text += std::string("\"") + key + "\":\"" + (std::string(key) == "backgroundApp" ? background_app : key) + "\"";
  }
  return text + "}";
}

std::string hello(const std::string& background_app, const std::string& more) {
  return R"({"kind":"computer.hello","product":"Velk","enabled":true,"hideOthers":false,"strings":)" +
         strings(background_app) + R"(,"language":"en")" + more + "}";
}

// A hello whose background text is 1 MiB of "{app}".
std::string hello_text() {
  std::string app;
  while (app.size() < kSize - 1024) app += "{app}";
  return hello(app, "");
}

// A hello with a 1 MiB member it does not know.
std::string hello_unknown() {
  std::string padding = R"(,"padding":[0)";
  while (padding.size() < kSize - 1024) padding += ",0";
  return hello("{app} is in use", padding + "]");
}

const std::string kArrayTail = array_tail();
const std::string kIgnoredMember = ignored_member();
const std::string kHelloText = hello_text();
const std::string kHelloUnknown = hello_unknown();

// Runs `work` once outside the timing to find the memory it holds at most, then times it.
template <class F>
void measure(benchmark::State& state, std::size_t bytes, F&& work) {
  const std::size_t before = held_bytes.load();
  peak_bytes = before;
  work();
  state.counters["peak_bytes"] = static_cast<double>(peak_bytes.load() - before);
  for (auto _ : state) work();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

// The shell's line as the server parses it.
void BM_Parse(benchmark::State& state, const std::string& text) {
  measure(state, text.size(), [&] { benchmark::DoNotOptimize(json::parse(text)); });
}

// What reading adds once the line is parsed.
void BM_ReadAction(benchmark::State& state, const std::string& text) {
  const json::Value value = *json::parse(text);
  measure(state, text.size(), [&] { benchmark::DoNotOptimize(Action::deserialize(value)); });
}
void BM_ReadHello(benchmark::State& state, const std::string& text) {
  const json::Value value = *json::parse(text);
  measure(state, text.size(), [&] { benchmark::DoNotOptimize(engine::read_hello(value)); });
}

// Reading straight from the text, positions and all, as stored records are read.
void BM_ReadActionText(benchmark::State& state, const std::string& text) {
  measure(state, text.size(), [&] {
    benchmark::DoNotOptimize(json::read_text(text, [](const json::Node& n) { return Action::read(n); }));
  });
}

BENCHMARK_CAPTURE(BM_Parse, action_array_tail, kArrayTail)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadAction, action_array_tail, kArrayTail)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadActionText, action_array_tail, kArrayTail)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Parse, action_ignored_member, kIgnoredMember)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadAction, action_ignored_member, kIgnoredMember)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadActionText, action_ignored_member, kIgnoredMember)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Parse, hello_text, kHelloText)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadHello, hello_text, kHelloText)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Parse, hello_unknown_member, kHelloUnknown)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadHello, hello_unknown_member, kHelloUnknown)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
