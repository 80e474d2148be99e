// Re-finding a remembered element among an app's elements, and reading an action.
#include <benchmark/benchmark.h>

#include <span>
#include <string>
#include <vector>

#include "core/model/action.h"
#include "core/model/element.h"

namespace {

// A window of `count` elements: buttons and fields in groups, a few sharing the target's title.
std::vector<Element> window(std::size_t count) {
  std::vector<Element> elements;
  elements.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    Element e;
    e.role = i % 3 == 0 ? "AXButton" : (i % 3 == 1 ? "AXStaticText" : "AXTextField");
    e.title = i % 97 == 0 ? "Save As\u2026" : "Item number " + std::to_string(i);
    e.path = {"AXSplitGroup", "AXGroup#list-" + std::to_string(i % 7)};
    e.window = "Untitled";
    e.index = static_cast<std::uint32_t>(i / 21);
    e.frame = {static_cast<double>(i % 40) * 30, static_cast<double>(i / 40) * 20, 28, 18};
    elements.push_back(std::move(e));
  }
  return elements;
}

void BM_FindAmongElements(benchmark::State& state) {
  const std::vector<Element> candidates = window(static_cast<std::size_t>(state.range(0)));
  Element target;
  target.role = "AXButton";
  target.title = "save as";
  target.path = {"AXSplitGroup", "AXGroup#list-3"};
  target.window = "Untitled";
  for (auto _ : state) benchmark::DoNotOptimize(element::find(target, candidates, 40));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * candidates.size()));
}
BENCHMARK(BM_FindAmongElements)->Arg(100)->Arg(3000);

// A session's target and a candidate with long titles a few edits apart: the title comparison
// grows with the length, not with its square.
void BM_FindLongTitle(benchmark::State& state) {
  std::string title;
  for (int64_t i = 0; i < state.range(0); ++i) title += static_cast<char>('a' + i * 7 % 26);
  Element target;
  target.role = "AXStaticText";
  target.title = title;
  Element candidate = target;
  candidate.title[static_cast<std::size_t>(state.range(0) / 2)] = '#';
  for (auto _ : state) benchmark::DoNotOptimize(element::find(target, std::span(&candidate, 1), 40));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_FindLongTitle)->Arg(1000)->Arg(100000);

void BM_ReadAction(benchmark::State& state) {
  const json::Value value = *json::parse(
      R"({"action":"match","app":"TextEdit","at":[0.5,0.5],"crop":{"x":10,"y":20,"hash":"00ff00ff00ff00ff"},
          "target":{"role":"AXButton","title":"Save","path":["AXWindow","AXGroup"],"frame":[1,2,3,4]}})");
  for (auto _ : state) benchmark::DoNotOptimize(Action::deserialize(value));
}
BENCHMARK(BM_ReadAction);

}  // namespace

BENCHMARK_MAIN();
