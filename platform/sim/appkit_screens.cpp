#include "platform/sim/appkit_screens.h"

#include <atomic>

#include "platform/sim/desktop.h"

namespace platform::sim {

namespace {
std::atomic<bool> reduceMotion{false};
}  // namespace

std::vector<Screen> Screen::screens() {
  DesktopLock d;
  const std::vector<Display>& displays = d->world.displays;
  const Display* main = nullptr;
  for (const Display& display : displays)
    if (display.main) main = &display;
  if (main == nullptr && !displays.empty()) main = &displays.front();
  if (main == nullptr) return {};
  // Global points have y downwards from the main display's top; screen frames have y upwards
  // from its bottom.
  const double height = main->bounds.height;
  auto screen = [&](const Display& display) {
    const Rect& b = display.bounds;
    Screen s{{{b.x, height - (b.y + b.height)}, {b.width, b.height}}};
    s.deviceDescription["NSScreenNumber"] = display.id;
    return s;
  };
  std::vector<Screen> list{screen(*main)};
  for (const Display& display : displays)
    if (&display != main) list.push_back(screen(display));
  return list;
}

bool accessibilityDisplayShouldReduceMotion() { return reduceMotion.load(); }
void setAccessibilityDisplayShouldReduceMotion(bool on) { reduceMotion.store(on); }

}  // namespace platform::sim
