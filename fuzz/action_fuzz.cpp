// The action reader and everything asked of an action once read: its limits, the grid mapping,
// the points it touches, its click and its chords. Property: an action that reads and validates
// (after its grid mapping, as a request maps it) touches only points inside the display of the
// screenshot its pixels belong to, and a zoom's region starts inside it.
#include "core/base/json.h"
#include "core/base/read.h"
#include "core/model/action.h"
#include "core/model/frame.h"
#include "fuzz/fuzz.h"

namespace {

// A display in global points and its pixel size, as the display list reports them.
struct Display {
  double x, y, w, h;
  std::uint32_t pixelWidth, pixelHeight;
};

// A laptop's screen, monitors beside it (one above it, one farther out), one to the left at a
// fraction of a point, a tiny one, and the largest and farthest a display can be.
constexpr Display kDisplays[] = {
    {0, 0, 1470, 956, 2940, 1912},
    {1470, -100, 1920, 1080, 1920, 1080},
    {2560, 0, 1920, 1080, 1920, 1080},
    {-1366.75, 0, 1366.75, 768.5, 1366, 768},
    {0, 0, 3, 1, 3, 1},
    {16777216, -16777216, 1048576, 1048576, 16777216, 16777216},
};

bool inside(const Display& d, double x, double y) {
  return x >= d.x && x < d.x + d.w && y >= d.y && y < d.y + d.h;
}

// Every point the action touches lies on the display the screenshot shows.
void checkPoints(const Action& action, const Display& display, const Frame& frame) {
  for (const Touch& touch : action.touches().points) {
    auto pixel = touch.pixel();
    if (!pixel) continue;
    auto point = frame.to_point(pixel->x, pixel->y);
    if (point.ok()) fuzz::check(inside(display, point->x, point->y), "a pixel of the screenshot off its display");
  }
  if (const auto* zoom = action.as<Action::Zoom>()) {
    auto region = frame.region(zoom->region);
    if (region.ok()) fuzz::check(inside(display, region->x, region->y), "a zoom that starts off its display");
  }
}

}  // namespace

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
  for (double grid : {0.5, 1.0, 1000.0}) (void)action->from_grid(1470, 956, grid).validate();
  if (!action->validate().ok()) return 0;
  (void)action->touches();
  (void)action->click();
  (void)action->chords();

  for (const Display& display : kDisplays) {
    const PixelSize shot = frame::shot_size(display.pixelWidth, display.pixelHeight, Target::fallback());
    const Frame frame{display.x, display.y, display.w, display.h, shot.width, shot.height};
    checkPoints(*action, display, frame);
    // A request's grid is a finite number of at least 1.
    for (double grid : {1.0, 1000.0, 1568.5}) {
      const Action mapped = action->from_grid(shot.width, shot.height, grid);
      if (mapped.validate().ok()) checkPoints(mapped, display, frame);
    }
  }
  return 0;
}
