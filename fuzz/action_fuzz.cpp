// The action reader and everything asked of an action once read: its limits, the grid mapping,
// the points it touches, its click and its chords.
#include "core/json/json.h"
#include "core/json/read.h"
#include "core/model/action.h"
#include "fuzz/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::text(data, size);
  // From the text itself: failures carry positions, repeated keys are seen.
  (void)json::read_text(text, [](const json::Node& n) { return Action::read(n); });
  // As the engine reads a message's "action" member.
  auto value = json::parse(text);
  if (!value.ok()) return 0;
  auto action = Action::deserialize(*value);
  if (!action.ok()) return 0;
  (void)action->tag();
  if (!action->validate().ok()) return 0;
  (void)action->touches();
  (void)action->click();
  (void)action->chords();
  for (double grid : {1.0, 0.5, 1000.0}) {
    const Action mapped = action->from_grid(1470, 956, grid);
    (void)mapped.touches();
    (void)mapped.validate();
  }
  return 0;
}
