// The workspace's running applications, launch services, the pasteboard, the file manager,
// bundles and power assertions of the simulated desktop.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "core/base/read.h"
#include "core/base/text.h"
#include "platform/sim/frameworks/appkit.h"
#include "platform/sim/frameworks/foundation.h"
#include "platform/sim/frameworks/iokit.h"
#include "platform/sim/frameworks/main_queue.h"
#include "platform/sim/frameworks/process_info.h"
#include "platform/sim/world/desktop.h"

namespace platform::sim {

namespace {

struct Notification {
  std::string name;
  std::int32_t pid;
};

struct Observers {
  std::mutex mutex;
  std::vector<Workspace::Observer> list;
};

Observers& observers() {
  static Observers o;
  return o;
}

// Delivers notifications on the main queue; called after the desktop's lock is released.
void deliver(const std::vector<Notification>& notes) {
  if (notes.empty()) return;
  std::vector<Workspace::Observer> list;
  {
    std::lock_guard lock(observers().mutex);
    list = observers().list;
  }
  for (const Notification& n : notes)
    for (const Workspace::Observer& o : list)
      MainQueue::shared().async([o, n] { o(n.name, n.pid); });
}

// This process as a running application, built from the main bundle.
RunningApp selfApp(const Desktop& d) {
  RunningApp app;
  app.bundleIdentifier = d.bundle.identifier;
  app.localizedName = d.bundle.name;
  app.bundlePath = d.bundle.bundlePath;
  app.activationPolicy = d.activationPolicy;
  return app;
}

// The app state of a pid: the scene's app, or this process's own.
RunningApp* appOf(Desktop& d, std::int32_t pid, RunningApp& self) {
  if (Process* p = d.world.process(pid)) return p->app ? &*p->app : nullptr;
  if (pid == selfPid()) {
    self = selfApp(d);
    return &self;
  }
  return nullptr;
}

std::string lastComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The path as the file system resolves it: repeated and trailing slashes dropped, "." and ".."
// components applied ("/" has no parent).
std::string trimmed(std::string_view path) {
  if (path.empty() || path.front() != '/') {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return std::string(path);
  }
  std::vector<std::string_view> parts;
  std::size_t at = 0;
  while (at < path.size()) {
    std::size_t slash = path.find('/', at);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(at, slash - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = slash + 1;
  }
  std::string out;
  for (std::string_view part : parts) out.append("/").append(part);
  return out.empty() ? std::string("/") : out;
}

const BundleEntry* bundleAt(const World& w, std::string_view path) {
  std::string p = trimmed(path);
  for (const BundleEntry& b : w.bundles)
    if (b.path == p) return &b;
  return nullptr;
}

void activate(World& w, Process& p, std::vector<Notification>& notes) {
  for (Process& other : w.processes)
    if (other.app) other.app->active = false;
  if (p.app->hidden) {
    p.app->hidden = false;
    notes.push_back({"NSWorkspaceDidUnhideApplicationNotification", p.pid});
  }
  p.app->active = true;
  // Its windows come to the front of their layers, keeping their own order.
  std::vector<Window> mine;
  for (const Window& win : w.windows)
    if (win.pid == p.pid) mine.push_back(win);
  for (auto it = mine.rbegin(); it != mine.rend(); ++it) w.orderFront(*it);
  notes.push_back({"NSWorkspaceDidActivateApplicationNotification", p.pid});
}

// After the active app hid: the next regular app in the window order (the owner of the frontmost
// window on screen) becomes active, as a desktop hands the focus on; with none, no app is active.
void activateNext(World& w, std::vector<Notification>& notes) {
  for (const Window& win : w.windows) {
    if (!w.visible(win)) continue;
    Process* owner = w.process(win.pid);
    if (owner == nullptr || !owner->app || owner->app->terminated ||
        owner->app->activationPolicy != ActivationPolicy::regular)
      continue;
    activate(w, *owner, notes);
    return;
  }
}

}  // namespace

// ---- running applications ----

std::optional<RunningApplication> RunningApplication::withProcessIdentifier(std::int32_t pid) {
  DesktopLock d;
  RunningApp self;
  RunningApp* app = appOf(*d, pid, self);
  if (app == nullptr || app->terminated) return std::nullopt;
  return RunningApplication(pid);
}

std::vector<RunningApplication> RunningApplication::withBundleIdentifier(std::string_view identifier) {
  std::vector<RunningApplication> out;
  for (const RunningApplication& app : Workspace::shared().runningApplications())
    if (app.bundleIdentifier() == identifier) out.push_back(app);
  return out;
}

std::optional<std::string> RunningApplication::bundleIdentifier() const {
  DesktopLock d;
  RunningApp self;
  RunningApp* app = appOf(*d, pid_, self);
  return app ? app->bundleIdentifier : std::nullopt;
}

std::optional<std::string> RunningApplication::localizedName() const {
  DesktopLock d;
  RunningApp self;
  RunningApp* app = appOf(*d, pid_, self);
  return app ? app->localizedName : std::nullopt;
}

std::optional<std::string> RunningApplication::bundleURL() const {
  DesktopLock d;
  RunningApp self;
  RunningApp* app = appOf(*d, pid_, self);
  return app ? app->bundlePath : std::nullopt;
}

ActivationPolicy RunningApplication::activationPolicy() const {
  DesktopLock d;
  RunningApp self;
  RunningApp* app = appOf(*d, pid_, self);
  return app ? app->activationPolicy : ActivationPolicy::prohibited;
}

bool RunningApplication::isHidden() const {
  DesktopLock d;
  RunningApp self;
  RunningApp* app = appOf(*d, pid_, self);
  return app && app->hidden;
}

bool RunningApplication::isTerminated() const {
  DesktopLock d;
  RunningApp self;
  RunningApp* app = appOf(*d, pid_, self);
  return app == nullptr || app->terminated;
}

bool RunningApplication::isActive() const {
  DesktopLock d;
  RunningApp self;
  RunningApp* app = appOf(*d, pid_, self);
  return app && app->active && !app->terminated;
}

namespace {

// Changes a running app under the desktop's lock, then delivers the notifications the change
// posted. False, with nothing changed, when the pid names no running app or `change` declines.
template <class Change>
bool changeApp(std::int32_t pid, Change change) {
  std::vector<Notification> notes;
  {
    DesktopLock d;
    Process* p = d->world.process(pid);
    if (p == nullptr || !p->app || p->app->terminated) return false;
    if (!change(d->world, *p, notes)) return false;
  }
  deliver(notes);
  return true;
}

}  // namespace

bool RunningApplication::hide() {
  return changeApp(pid_, [this](World& world, Process& p, std::vector<Notification>& notes) {
    if (p.app->refusesHide) return false;
    if (!p.app->hidden) {
      const bool wasActive = p.app->active;
      p.app->hidden = true;
      p.app->active = false;
      notes.push_back({"NSWorkspaceDidHideApplicationNotification", pid_});
      if (wasActive) activateNext(world, notes);
    }
    return true;
  });
}

bool RunningApplication::unhide() {
  return changeApp(pid_, [this](World&, Process& p, std::vector<Notification>& notes) {
    if (p.app->hidden) {
      p.app->hidden = false;
      notes.push_back({"NSWorkspaceDidUnhideApplicationNotification", pid_});
    }
    return true;
  });
}

bool RunningApplication::activateWithOptions(std::uint32_t) {
  return changeApp(pid_, [](World& world, Process& p, std::vector<Notification>& notes) {
    activate(world, p, notes);
    return true;
  });
}

bool RunningApplication::terminate() {
  return changeApp(pid_, [this](World&, Process& p, std::vector<Notification>& notes) {
    p.app->terminated = true;
    p.app->active = false;
    notes.push_back({"NSWorkspaceDidTerminateApplicationNotification", pid_});
    return true;
  });
}

// ---- the workspace ----

std::vector<RunningApplication> Workspace::runningApplications() const {
  DesktopLock d;
  std::vector<RunningApplication> out;
  for (const Process& p : d->world.processes)
    if (p.app && !p.app->terminated) out.push_back(RunningApplication(p.pid));
  if (d->world.process(selfPid()) == nullptr) out.push_back(RunningApplication(selfPid()));
  return out;
}

std::optional<RunningApplication> Workspace::frontmostApplication() const {
  DesktopLock d;
  for (const Process& p : d->world.processes)
    if (p.app && p.app->active && !p.app->terminated) return RunningApplication(p.pid);
  return std::nullopt;
}

std::optional<std::string> Workspace::urlForApplicationWithBundleIdentifier(
    std::string_view identifier) const {
  DesktopLock d;
  for (const BundleEntry& b : d->world.bundles)
    if (b.registered && b.identifier && text::ascii_iequals(*b.identifier, identifier)) return b.path;
  return std::nullopt;
}

bool Workspace::accessibilityDisplayShouldReduceMotion() const { return DesktopLock()->world.reduceMotion; }

namespace {

// How much of a pixel (its 4 by 4 sample points) lies inside a shape.
template <class Inside>
double coverage(std::uint32_t px, std::uint32_t py, double scale, Inside inside) {
  int hits = 0;
  for (int sy = 0; sy < 4; ++sy)
    for (int sx = 0; sx < 4; ++sx)
      if (inside((px + (sx + 0.5) / 4) / scale, (py + (sy + 0.5) / 4) / scale)) ++hits;
  return hits / 16.0;
}

bool inRoundedRect(double x, double y, double left, double top, double width, double height, double radius) {
  if (x < left || y < top || x > left + width || y > top + height) return false;
  double cx = std::clamp(x, left + radius, left + width - radius);
  double cy = std::clamp(y, top + radius, top + height - radius);
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
}

// Paints `color` over a pixel with the given coverage.
void blend(std::uint8_t* pixel, Color color, double cover) {
  double a = cover * color.a / 255.0;
  if (a <= 0) return;
  double under = pixel[3] / 255.0;
  double out = a + under * (1 - a);
  const std::uint8_t over[3] = {color.r, color.g, color.b};
  for (int i = 0; i < 3; ++i) {
    pixel[i] = static_cast<std::uint8_t>(std::lround((over[i] * a + pixel[i] * under * (1 - a)) / out));
  }
  pixel[3] = static_cast<std::uint8_t>(std::lround(out * 255));
}

// A colour of the path's own: a hue from its hash, fairly saturated.
Color hueOf(std::string_view path, double lightness) {
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : path) hash = (hash ^ c) * 16777619u;
  double h = (hash % 360) / 60.0;
  double chroma = (1 - std::abs(2 * lightness - 1)) * 0.75;
  double x = chroma * (1 - std::abs(std::fmod(h, 2.0) - 1));
  double r = 0, g = 0, b = 0;
  switch (static_cast<int>(h)) {
    case 0: r = chroma, g = x; break;
    case 1: r = x, g = chroma; break;
    case 2: g = chroma, b = x; break;
    case 3: g = x, b = chroma; break;
    case 4: r = x, b = chroma; break;
    default: r = chroma, b = x; break;
  }
  double m = lightness - chroma / 2;
  auto byte = [m](double v) { return static_cast<std::uint8_t>(std::lround((v + m) * 255)); };
  return {byte(r), byte(g), byte(b), 255};
}

}  // namespace

appkit::NSImage Workspace::iconForFile(std::string_view path) const {
  constexpr double kPoints = 32;
  constexpr double kScale = 2;
  bool bundle = false;
  {
    DesktopLock d;
    bundle = !path.empty() && bundleAt(d->world, path) != nullptr;
  }
  auto image = std::make_shared<Image>();
  image->width = image->height = static_cast<std::uint32_t>(kPoints * kScale);
  image->rgba.assign(static_cast<std::size_t>(image->width) * image->height * 4, 0);
  for (std::uint32_t py = 0; py < image->height; ++py) {
    for (std::uint32_t px = 0; px < image->width; ++px) {
      std::uint8_t* pixel = &image->rgba[(static_cast<std::size_t>(py) * image->width + px) * 4];
      if (bundle) {
        // A rounded square, lighter at the top, with a white ring in the middle.
        double cover = coverage(px, py, kScale, [](double x, double y) {
          return inRoundedRect(x, y, 2, 2, 28, 28, 6.5);
        });
        blend(pixel, hueOf(path, 0.62 - 0.22 * py / image->height), cover);
        double ring = coverage(px, py, kScale, [](double x, double y) {
          double d = std::hypot(x - 16, y - 16);
          return d <= 8 && d >= 5.5;
        });
        blend(pixel, {255, 255, 255, 235}, ring);
      } else {
        // A sheet of paper with a folded corner.
        double edge = coverage(px, py, kScale, [](double x, double y) {
          return x >= 6 && x <= 26 && y >= 3 && y <= 29 && !(x > 19 && y < 3 + (x - 19));
        });
        blend(pixel, {150, 150, 150, 255}, edge);
        double sheet = coverage(px, py, kScale, [](double x, double y) {
          return x >= 7 && x <= 25 && y >= 4 && y <= 28 && !(x > 18.5 && y < 4.5 + (x - 18.5));
        });
        blend(pixel, {250, 250, 250, 255}, sheet);
        double fold = coverage(px, py, kScale, [](double x, double y) {
          return x >= 19 && x <= 25 && y <= 9.5 && y >= 3 + (x - 19);
        });
        blend(pixel, {205, 205, 205, 255}, fold);
      }
    }
  }
  return appkit::NSImage::withCGImage(std::move(image), {kPoints, kPoints});
}

bool Workspace::openApplicationAtURL(const std::string& path, const OpenConfiguration& configuration) {
  std::vector<Notification> notes;
  {
    DesktopLock d;
    World& w = d->world;
    Launch launch{trimmed(path), configuration.activates, configuration.addsToRecentItems, 0};
    const BundleEntry* bundle = bundleAt(w, path);
    if (bundle == nullptr) {
      w.launches.push_back(launch);
      return false;
    }
    Process* running = nullptr;
    for (Process& p : w.processes)
      if (p.app && !p.app->terminated && p.app->bundlePath == bundle->path) running = &p;
    if (running == nullptr) {
      std::int32_t pid = 1000;
      for (const Process& p : w.processes) pid = std::max(pid, p.pid + 1);
      if (pid == selfPid()) ++pid;
      Process p;
      p.pid = pid;
      RunningApp app;
      app.bundleIdentifier = bundle->identifier;
      std::string name = bundle->displayName.value_or(lastComponent(bundle->path));
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".app") == 0) name.resize(name.size() - 4);
      app.localizedName = name;
      app.bundlePath = bundle->path;
      p.name = name;
      p.app = app;
      p.ax.appAttributes["AXRole"] = AxSlot::of(std::string("AXApplication"));
      p.ax.appAttributes["AXTitle"] = AxSlot::of(name);
      p.ax.appAttributes["AXWindows"] = AxSlot::of(std::vector<AxRef>{});
      p.ax.appAttributes["AXChildren"] = AxSlot::of(std::vector<AxRef>{});
      p.ax.appAttributes["AXFocusedWindow"] = AxSlot::none();
      p.ax.appAttributes["AXMainWindow"] = AxSlot::none();
      p.ax.appAttributes["AXFocusedUIElement"] = AxSlot::none();
      w.processes.push_back(std::move(p));
      running = &w.processes.back();
      notes.push_back({"NSWorkspaceDidLaunchApplicationNotification", pid});
    }
    launch.pid = running->pid;
    if (configuration.activates) activate(w, *running, notes);
    w.launches.push_back(launch);
  }
  deliver(notes);
  return true;
}

std::vector<Launch> Workspace::launches() const {
  DesktopLock d;
  return d->world.launches;
}

void Workspace::addObserver(Observer observer) {
  if (!observer) return;
  std::lock_guard lock(observers().mutex);
  observers().list.push_back(std::move(observer));
}

// ---- the pasteboard ----

Pasteboard& Pasteboard::general() {
  static Pasteboard pasteboard;
  return pasteboard;
}

std::vector<std::string> Pasteboard::types() const {
  DesktopLock d;
  std::vector<std::string> out;
  for (const PasteboardItem& item : d->world.pasteboard.items)
    for (const auto& [type, text] : item.types)
      if (std::find(out.begin(), out.end(), type) == out.end()) out.push_back(type);
  return out;
}

std::optional<std::string> Pasteboard::stringForType(std::string_view type) const {
  DesktopLock d;
  for (const PasteboardItem& item : d->world.pasteboard.items)
    for (const auto& [name, text] : item.types)
      if (name == type) return text;
  return std::nullopt;
}

std::int64_t Pasteboard::clearContents() {
  DesktopLock d;
  d->world.pasteboard.items.clear();
  return ++d->world.pasteboard.changeCount;
}

bool Pasteboard::setString(std::string_view text, std::string_view type) {
  DesktopLock d;
  auto& p = d->world.pasteboard;
  if (!p.writable) return false;
  if (p.items.empty()) p.items.emplace_back();
  auto& types = p.items.front().types;
  auto it = std::find_if(types.begin(), types.end(), [&](const auto& t) { return t.first == type; });
  if (it != types.end()) it->second = std::string(text);
  else types.emplace_back(std::string(type), std::string(text));
  return true;
}

std::int64_t Pasteboard::changeCount() const {
  DesktopLock d;
  return d->world.pasteboard.changeCount;
}

std::vector<PasteboardItem> Pasteboard::items() const {
  DesktopLock d;
  return d->world.pasteboard.items;
}

// ---- files and bundles ----

FileManager& FileManager::defaultManager() {
  static FileManager manager;
  return manager;
}

bool FileManager::fileExistsAtPath(std::string_view path) const {
  if (path.empty() || path.front() != '/') return false;
  std::string p = trimmed(path);
  if (p == "/") return true;
  auto within = [&](const std::string& known) {
    return known == p || (known.size() > p.size() && known.compare(0, p.size(), p) == 0 &&
                          known[p.size()] == '/');
  };
  DesktopLock d;
  const World& w = d->world;
  if (within(w.home)) return true;
  for (const BundleEntry& b : w.bundles)
    if (within(b.path)) return true;
  for (const std::string& f : w.files)
    if (within(f)) return true;
  return false;
}

std::string FileManager::displayNameAtPath(std::string_view path) const {
  DesktopLock d;
  if (const BundleEntry* b = bundleAt(d->world, path); b && b->displayName) return *b->displayName;
  return lastComponent(trimmed(path));
}

std::optional<Bundle> Bundle::withPath(std::string_view path) {
  DesktopLock d;
  const BundleEntry* entry = bundleAt(d->world, path);
  if (entry == nullptr) return std::nullopt;
  Bundle b;
  b.identifier_ = entry->identifier;
  b.bundlePath_ = entry->path;
  b.info_ = entry->info;
  if (entry->identifier) b.info_["CFBundleIdentifier"] = *entry->identifier;
  if (const std::string* name = json::string_member(entry->info, "CFBundleName")) b.name_ = *name;
  if (const std::string* exe = json::string_member(entry->info, "CFBundleExecutable"))
    b.executablePath_ = entry->path + "/Contents/MacOS/" + *exe;
  return b;
}

std::string homeDirectory() {
  DesktopLock d;
  return d->world.home;
}

// ---- power ----

namespace iopm {

IOReturn assertionCreateWithName(std::string_view type, std::uint32_t level, std::string_view name,
                                 std::uint32_t* id) {
  if (id == nullptr) return kIOReturnBadArgument;
  DesktopLock d;
  World& w = d->world;
  if (w.powerRefused) return kIOReturnError;
  PowerAssertion a{w.nextAssertion++, std::string(type), level, std::string(name)};
  w.powerAssertions.push_back(a);
  *id = a.id;
  return kIOReturnSuccess;
}

IOReturn assertionRelease(std::uint32_t id) {
  DesktopLock d;
  auto& list = d->world.powerAssertions;
  auto it = std::find_if(list.begin(), list.end(), [&](const PowerAssertion& a) { return a.id == id; });
  if (it == list.end()) return kIOReturnBadArgument;
  list.erase(it);
  return kIOReturnSuccess;
}

std::vector<PowerAssertion> assertions() {
  DesktopLock d;
  return d->world.powerAssertions;
}

}  // namespace iopm

}  // namespace platform::sim
