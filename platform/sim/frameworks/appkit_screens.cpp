#include "platform/sim/frameworks/appkit_screens.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/sim/world/desktop.h"

namespace platform::sim {

namespace {

struct ScreenSettings {
  std::mutex mutex;
  std::map<std::uint32_t, ScreenInsets> insets;
  std::optional<std::uint32_t> main;
};

ScreenSettings& screenSettings() {
  static ScreenSettings settings;
  return settings;
}

}  // namespace

std::vector<Screen> Screen::screens() {
  std::map<std::uint32_t, ScreenInsets> insets;
  {
    auto& settings = screenSettings();
    std::lock_guard lock(settings.mutex);
    insets = settings.insets;
  }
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
    Screen s;
    s.frame = {{b.x, height - (b.y + b.height)}, {b.width, b.height}};
    s.deviceDescription["NSScreenNumber"] = display.id;
    s.displayID = display.id;
    auto it = insets.find(display.id);
    ScreenInsets in = it != insets.end() ? it->second : ScreenInsets{};
    double menuBar = std::clamp(in.menuBar, 0.0, b.height);
    double dock = std::clamp(in.dock, 0.0, b.height - menuBar);
    s.visibleFrame = {{s.frame.origin.x, s.frame.origin.y + dock}, {b.width, b.height - menuBar - dock}};
    return s;
  };
  std::vector<Screen> list{screen(*main)};
  for (const Display& display : displays)
    if (&display != main) list.push_back(screen(display));
  return list;
}

std::optional<Screen> Screen::mainScreen() {
  std::optional<std::uint32_t> focus;
  {
    auto& settings = screenSettings();
    std::lock_guard lock(settings.mutex);
    focus = settings.main;
  }
  std::vector<Screen> all = screens();
  if (all.empty()) return std::nullopt;
  if (focus) {
    for (const Screen& s : all)
      if (s.displayID == *focus) return s;
  }
  return all.front();
}

void setScreenInsets(std::uint32_t display, ScreenInsets insets) {
  auto& settings = screenSettings();
  std::lock_guard lock(settings.mutex);
  settings.insets[display] = insets;
}

void setMainScreen(std::optional<std::uint32_t> display) {
  auto& settings = screenSettings();
  std::lock_guard lock(settings.mutex);
  settings.main = display;
}

void resetScreens() {
  auto& settings = screenSettings();
  std::lock_guard lock(settings.mutex);
  settings.insets.clear();
  settings.main.reset();
}


}  // namespace platform::sim
