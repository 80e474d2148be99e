// Parsing and writing shell lines: our parser against plain nlohmann::json::parse.
#include <benchmark/benchmark.h>

#include <string>

#include "core/base/json.h"
#include "core/base/text.h"

namespace {

std::string typical_line() {
  std::string line = R"({"kind":"computer.act","id":42,"session":"s-1","action":{"action":"left_click","coordinate":[512.5,300],"text":"cmd+shift"},"image":{"longEdge":1568,"maxPatches":1200},"grid":1000,"notes":[)";
  for (int i = 0; line.size() < 2000; ++i) {
    if (i) line += ",";
    line += R"({"app":"com.example.app)" + std::to_string(i) + R"(","tier":"click","n":)" + std::to_string(i * 7) + "}";
  }
  return line + "]}";
}

std::string big_line() {
  std::string line = "[";
  while (line.size() < (1 << 20) - 64) line += R"({"x":12.5,"y":-3,"name":"element title","ok":true},)";
  line += "null]";
  return line;
}

void BM_ParseOurs(benchmark::State& state, const std::string& text) {
  for (auto _ : state) benchmark::DoNotOptimize(json::parse(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
void BM_ParseTree(benchmark::State& state, const std::string& text) {
  for (auto _ : state) benchmark::DoNotOptimize(json::parse_tree(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
void BM_ParsePlain(benchmark::State& state, const std::string& text) {
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
void BM_Write(benchmark::State& state, const std::string& text) {
  json::Value v = *json::parse(text);
  for (auto _ : state) benchmark::DoNotOptimize(json::write(v));
}

const std::string kTypical = typical_line();
const std::string kBig = big_line();

BENCHMARK_CAPTURE(BM_ParseOurs, typical_2k, kTypical);
BENCHMARK_CAPTURE(BM_ParsePlain, typical_2k, kTypical);
BENCHMARK_CAPTURE(BM_ParseTree, typical_2k, kTypical);
BENCHMARK_CAPTURE(BM_Write, typical_2k, kTypical);
BENCHMARK_CAPTURE(BM_ParseOurs, line_1mib, kBig);
BENCHMARK_CAPTURE(BM_ParsePlain, line_1mib, kBig);
BENCHMARK_CAPTURE(BM_ParseTree, line_1mib, kBig);
BENCHMARK_CAPTURE(BM_Write, line_1mib, kBig);

// A hello whose background text is 1 MiB of "{app}", filled as each background action announces
// itself: one pass over the template, however many placeholders it holds.
void BM_FillRepeatedPlaceholder(benchmark::State& state) {
  std::string text;
  while (text.size() < static_cast<std::size_t>(state.range(0))) text += "{app}";
  for (auto _ : state)
    benchmark::DoNotOptimize(text::fill(text, {{"{app}", "TextEdit"}, {"{action}", "typing"}}));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FillRepeatedPlaceholder)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
