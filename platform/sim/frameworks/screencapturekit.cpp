#include "platform/sim/frameworks/screencapturekit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "platform/sim/frameworks/dispatch.h"
#include "platform/sim/world/desktop.h"
#include "platform/sim/world/render.h"

namespace platform::sim::sck {

namespace {

constexpr std::uint32_t kMaxSide = 16384;  // the largest output side the framework produces

// The pixels of a released frame, kept for the next one, as a capture service reuses its
// surfaces: a large screenshot then takes no fresh memory from the system each time (which would
// cost a page fault per 4 KiB). One buffer is kept, the largest given back, up to kKeptBytes.
class SpareFrame {
 public:
  static constexpr std::size_t kKeptBytes = 64u << 20;

  std::vector<std::uint8_t> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(spare_, {});
  }
  void give(std::vector<std::uint8_t> pixels) {
    if (pixels.capacity() > kKeptBytes) return;
    std::lock_guard lock(mutex_);
    if (pixels.capacity() > spare_.capacity()) spare_ = std::move(pixels);
  }

 private:
  std::mutex mutex_;
  std::vector<std::uint8_t> spare_;
};

SpareFrame& spareFrame() {
  static SpareFrame* const spare = new SpareFrame;  // never destroyed: frames may outlive statics
  return *spare;
}

// A drawn frame whose pixels go back to the spare when the last holder lets it go.
CGImageRef frameOf(Image drawn) {
  return CGImageRef(new Image(std::move(drawn)), [](const Image* frame) {
    std::unique_ptr<Image> owned(const_cast<Image*>(frame));  // made non-const by frameOf
    spareFrame().give(std::move(owned->rgba));
  });
}

// Runs a completion on one of the framework's own threads; only when none can run it, on the
// caller's, before the caller waits.
void complete(std::function<void()> job) {
  auto shared = std::make_shared<std::function<void()>>(std::move(job));
  if (!dispatch::globalAsync([shared] { (*shared)(); })) (*shared)();
}

std::optional<SCError> faultError(const World& world, std::string_view name) {
  auto found = world.faults.find(name);
  if (found == world.faults.end()) return std::nullopt;
  if (found->second.is_string()) return SCError{found->second.get<std::string>()};
  return SCError{"The operation couldn't be completed. (" + std::string(name) + ")"};
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> forcedSize(const World& world) {
  auto found = world.faults.find("captureSize");
  if (found == world.faults.end() || !found->second.is_string()) return std::nullopt;
  // Two sides of at most kMaxSide pixels, such as "1360x884"; anything else forces nothing.
  unsigned w = 0, h = 0;
  char rest = 0;
  const std::string& text = found->second.get<std::string>();
  if (text.empty() || text[0] == '-' || std::sscanf(text.c_str(), "%5ux%5u%c", &w, &h, &rest) != 2 ||
      w > kMaxSide || h > kMaxSide)
    return std::nullopt;
  return std::pair{w, h};
}

}  // namespace

void getShareableContent(
    bool excludingDesktopWindows, bool onScreenWindowsOnly,
    std::function<void(std::optional<SCShareableContent>, std::optional<SCError>)> completion) {
  std::optional<SCShareableContent> content;
  std::optional<SCError> error;
  {
    DesktopLock d;
    const World& w = d->world;
    error = faultError(w, "shareableContent");
    if (!error) {
      content.emplace();
      for (const Display& display : w.displays) {
        // A display whose size in points no 32-bit number holds is none the framework shares.
        auto width = truncated<std::uint32_t>(display.bounds.width);
        auto height = truncated<std::uint32_t>(display.bounds.height);
        if (!display.shareable || !width || !height) continue;
        content->displays.push_back({display.id, display.bounds, *width, *height});
      }
      for (const Process& p : w.processes) {
        if (!p.app || p.app->terminated) continue;
        content->applications.push_back(
            {p.app->bundleIdentifier.value_or(""), p.app->localizedName.value_or(""), p.pid});
      }
      for (const Window& win : w.windows) {
        bool on = w.visible(win);
        if (onScreenWindowsOnly && !on) continue;
        if (excludingDesktopWindows && win.layer < 0) continue;
        content->windows.push_back({win.number, win.bounds, win.pid, win.layer, on});
      }
    }
  }
  complete([completion = std::move(completion), content = std::move(content),
            error = std::move(error)]() mutable { completion(std::move(content), std::move(error)); });
}

SCContentFilter SCContentFilter::initWithDisplay(const SCDisplay& display,
                                                 std::vector<SCRunningApplication> including,
                                                 std::vector<SCWindow> excepting) {
  return {display, std::move(including), std::move(excepting)};
}

void captureImage(const SCContentFilter& filter, const SCStreamConfiguration& configuration,
                  std::function<void(CGImageRef, std::optional<SCError>)> completion) {
  std::optional<SCError> error;
  std::optional<RenderRequest> drawing;
  {
    DesktopLock d;
    const World& w = d->world;
    const Display* display = nullptr;
    for (const Display& candidate : w.displays)
      if (candidate.id == filter.display.displayID) display = &candidate;
    error = faultError(w, "screenshot");
    if (!error && display == nullptr) error = SCError{"The display is not available."};
    if (!error && (configuration.width > kMaxSide || configuration.height > kMaxSide))
      error = SCError{"The requested output size is not supported."};
    if (!error && !w.fault("screenshotEmpty")) {
      const Rect bounds = display->bounds;
      const Rect source = configuration.sourceRect.value_or(Rect{0, 0, bounds.width, bounds.height});
      const double scale =
          display->mode && bounds.width > 0 ? display->mode->pixelWidth / bounds.width : 1.0;
      RenderRequest& r = drawing.emplace();
      r.region = Rect{bounds.x + source.x, bounds.y + source.y, source.width, source.height};
      r.width = configuration.width
                    ? configuration.width
                    : static_cast<std::uint32_t>(std::clamp(source.width * scale, 0.0, double{kMaxSide}));
      r.height = configuration.height
                     ? configuration.height
                     : static_cast<std::uint32_t>(std::clamp(source.height * scale, 0.0, double{kMaxSide}));
      if (auto forced = forcedSize(w)) std::tie(r.width, r.height) = *forced;
      r.pids.emplace();
      for (const SCRunningApplication& app : filter.includedApplications) r.pids->insert(app.processID);
      for (const SCWindow& win : filter.exceptingWindows) r.exceptWindows.insert(win.windowID);
      r.cursor = configuration.showsCursor;
      r.clip = bounds;
    }
  }
  // The screen is drawn without the desktop's lock: the helper's own windows paint themselves.
  CGImageRef image;
  if (drawing) image = frameOf(render(*drawing, spareFrame().take()));
  complete([completion = std::move(completion), image = std::move(image),
            error = std::move(error)]() mutable { completion(std::move(image), std::move(error)); });
}

}  // namespace platform::sim::sck
