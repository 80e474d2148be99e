#include "platform/sim/frameworks/coregraphics.h"

#include <algorithm>

#include "platform/sim/world/desktop.h"

namespace platform::sim::cg {

namespace {

const Display* find(const World& w, DirectDisplayID id) {
  for (const Display& d : w.displays)
    if (d.id == id) return &d;
  return nullptr;
}

json::Value info(const World& w, const Window& win, bool visible) {
  json::Value entry = json::Value::object();
  entry["kCGWindowNumber"] = win.number;
  entry["kCGWindowLayer"] = win.layer;
  entry["kCGWindowOwnerPID"] = win.pid;
  entry["kCGWindowBounds"] = {{"X", win.bounds.x},
                              {"Y", win.bounds.y},
                              {"Width", win.bounds.width},
                              {"Height", win.bounds.height}};
  entry["kCGWindowAlpha"] = win.alpha;
  if (visible) entry["kCGWindowIsOnscreen"] = true;
  entry["kCGWindowSharingState"] = 1;
  entry["kCGWindowStoreType"] = 1;
  if (const Process* p = w.process(win.pid); p != nullptr && p->name)
    entry["kCGWindowOwnerName"] = *p->name;
  if (!win.title.empty()) entry["kCGWindowName"] = win.title;
  return entry;
}

}  // namespace

CGError getActiveDisplayList(std::uint32_t maxDisplays, DirectDisplayID* displays,
                             std::uint32_t* count) {
  DesktopLock d;
  const World& w = d->world;
  if (w.fault("displayList")) return kErrorFailure;
  if (count == nullptr) return kErrorIllegalArgument;
  if (displays == nullptr) {
    *count = static_cast<std::uint32_t>(w.displays.size());
    return kErrorSuccess;
  }
  std::uint32_t n = std::min<std::uint32_t>(maxDisplays, static_cast<std::uint32_t>(w.displays.size()));
  for (std::uint32_t i = 0; i < n; ++i) displays[i] = w.displays[i].id;
  *count = n;
  return kErrorSuccess;
}

DirectDisplayID mainDisplayID() {
  DesktopLock d;
  for (const Display& display : d->world.displays)
    if (display.main) return display.id;
  return 0;
}

Rect displayBounds(DirectDisplayID display) {
  DesktopLock d;
  const Display* found = find(d->world, display);
  return found ? found->bounds : Rect{};
}

bool displayIsMain(DirectDisplayID display) {
  DesktopLock d;
  const Display* found = find(d->world, display);
  return found && found->main;
}

std::optional<DisplayMode> displayCopyDisplayMode(DirectDisplayID display) {
  DesktopLock d;
  const Display* found = find(d->world, display);
  return found ? found->mode : std::nullopt;
}

std::optional<json::Value> windowListCopyWindowInfo(std::uint32_t options,
                                                    std::uint32_t relativeToWindow) {
  DesktopLock d;
  const World& w = d->world;
  if (w.fault("windowList")) return std::nullopt;
  bool onScreenOnly = (options & (kWindowListOptionOnScreenOnly | kWindowListOptionOnScreenAboveWindow |
                                  kWindowListOptionOnScreenBelowWindow)) != 0;
  bool above = (options & kWindowListOptionOnScreenAboveWindow) != 0;
  bool below = (options & kWindowListOptionOnScreenBelowWindow) != 0;
  bool including = (options & kWindowListOptionIncludingWindow) != 0;
  bool excludeDesktop = (options & kWindowListExcludeDesktopElements) != 0;
  // The position of the reference window, for the above and below options.
  std::ptrdiff_t reference = -1;
  if (relativeToWindow != kNullWindowID) {
    for (std::size_t i = 0; i < w.windows.size(); ++i)
      if (w.windows[i].number == relativeToWindow) reference = static_cast<std::ptrdiff_t>(i);
  }
  json::Value list = json::Value::array();
  if (including && !above && !below && !onScreenOnly) {
    // Only the reference window itself.
    if (reference >= 0) list.push_back(info(w, w.windows[reference], w.visible(w.windows[reference])));
    return list;
  }
  for (std::size_t i = 0; i < w.windows.size(); ++i) {
    const Window& win = w.windows[i];
    bool visible = w.visible(win);
    auto position = static_cast<std::ptrdiff_t>(i);
    if (reference >= 0 && (above || below)) {
      bool isReference = position == reference;
      bool keep = (above && position < reference) || (below && position > reference) ||
                  (including && isReference);
      if (!keep) continue;
    }
    if (onScreenOnly && !visible) continue;
    if (excludeDesktop && win.layer < 0) continue;
    list.push_back(info(w, win, visible));
  }
  return list;
}

}  // namespace platform::sim::cg
