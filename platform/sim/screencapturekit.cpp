#include "platform/sim/screencapturekit.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <thread>

#include "platform/sim/desktop.h"
#include "platform/sim/events.h"

namespace platform::sim::sck {

namespace {

constexpr std::uint32_t kMaxSide = 16384;  // the largest output side the framework produces

// Runs a completion on a thread of its own, as the framework's queues do.
void complete(std::function<void()> job) {
  try {
    std::thread(std::move(job)).detach();
  } catch (...) {
    job();
  }
}

std::optional<SCError> faultError(const World& world, std::string_view name) {
  auto found = world.faults.find(name);
  if (found == world.faults.end()) return std::nullopt;
  if (found->second.is_string()) return SCError{found->second.get<std::string>()};
  return SCError{"The operation couldn't be completed. (" + std::string(name) + ")"};
}

// Pixel columns (or rows) whose centres fall in [low, high) of a source axis mapped onto `count`
// pixels: source coordinate = origin + (pixel + 0.5) * step.
std::pair<std::int64_t, std::int64_t> span(double low, double high, double origin, double step,
                                           std::uint32_t count) {
  auto first = static_cast<std::int64_t>(std::ceil((low - origin) / step - 0.5));
  auto end = static_cast<std::int64_t>(std::ceil((high - origin) / step - 0.5));
  return {std::clamp<std::int64_t>(first, 0, count), std::clamp<std::int64_t>(end, 0, count)};
}

void blend(std::uint8_t* px, Color c, double alpha) {
  double a = alpha * c.a / 255.0;
  if (a >= 1) {
    px[0] = c.r, px[1] = c.g, px[2] = c.b;
    return;
  }
  if (a <= 0) return;
  px[0] = static_cast<std::uint8_t>(std::lround(c.r * a + px[0] * (1 - a)));
  px[1] = static_cast<std::uint8_t>(std::lround(c.g * a + px[1] * (1 - a)));
  px[2] = static_cast<std::uint8_t>(std::lround(c.b * a + px[2] * (1 - a)));
}

struct Mapping {
  double originX, originY;  // global point of the output's top-left corner
  double stepX, stepY;      // points per output pixel
  Rect clip;                // the display's bounds, in global points
};

// Paints a rectangle (global points) of solid colour or of an image stretched over it.
void paintRect(Image& out, const Mapping& m, const Rect& r, Color color, const Image* image,
               double alpha) {
  double left = std::max(r.x, m.clip.x), right = std::min(r.x + r.width, m.clip.x + m.clip.width);
  double top = std::max(r.y, m.clip.y), bottom = std::min(r.y + r.height, m.clip.y + m.clip.height);
  if (left >= right || top >= bottom) return;
  auto [x0, x1] = span(left, right, m.originX, m.stepX, out.width);
  auto [y0, y1] = span(top, bottom, m.originY, m.stepY, out.height);
  const bool solid = image == nullptr || image->width == 0 || image->height == 0;
  for (std::int64_t y = y0; y < y1; ++y) {
    std::uint8_t* row = out.rgba.data() + static_cast<std::size_t>(y) * out.width * 4;
    std::uint32_t iy = 0;
    if (!solid) {
      double gy = m.originY + (static_cast<double>(y) + 0.5) * m.stepY;
      iy = static_cast<std::uint32_t>(
          std::clamp((gy - r.y) / r.height * image->height, 0.0, image->height - 1.0));
    }
    for (std::int64_t x = x0; x < x1; ++x) {
      std::uint8_t* px = row + x * 4;
      if (solid) {
        blend(px, color, alpha);
        continue;
      }
      double gx = m.originX + (static_cast<double>(x) + 0.5) * m.stepX;
      auto ix = static_cast<std::uint32_t>(
          std::clamp((gx - r.x) / r.width * image->width, 0.0, image->width - 1.0));
      const std::uint8_t* src = image->rgba.data() + (static_cast<std::size_t>(iy) * image->width + ix) * 4;
      blend(px, Color{src[0], src[1], src[2], src[3]}, alpha);
    }
  }
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> forcedSize(const World& world) {
  auto found = world.faults.find("captureSize");
  if (found == world.faults.end() || !found->second.is_string()) return std::nullopt;
  unsigned w = 0, h = 0;
  if (std::sscanf(found->second.get<std::string>().c_str(), "%ux%u", &w, &h) != 2) return std::nullopt;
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
        if (!display.shareable) continue;
        content->displays.push_back(
            {display.id, display.bounds, static_cast<std::uint32_t>(display.bounds.width),
             static_cast<std::uint32_t>(display.bounds.height)});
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
  CGImageRef image;
  std::optional<SCError> error;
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
      const double scale = display->mode && bounds.width > 0
                               ? display->mode->pixelWidth / bounds.width
                               : 1.0;
      auto out = std::make_shared<Image>();
      out->width = configuration.width ? configuration.width
                                       : static_cast<std::uint32_t>(std::max(0.0, source.width * scale));
      out->height = configuration.height
                        ? configuration.height
                        : static_cast<std::uint32_t>(std::max(0.0, source.height * scale));
      if (auto forced = forcedSize(w)) std::tie(out->width, out->height) = *forced;
      out->rgba.assign(static_cast<std::size_t>(out->width) * out->height * 4, 0);
      for (std::size_t i = 3; i < out->rgba.size(); i += 4) out->rgba[i] = 255;
      if (out->width > 0 && out->height > 0 && source.width > 0 && source.height > 0) {
        Mapping m{bounds.x + source.x, bounds.y + source.y, source.width / out->width,
                  source.height / out->height, bounds};
        std::set<std::int32_t> pids;
        for (const SCRunningApplication& app : filter.includedApplications) pids.insert(app.processID);
        std::set<std::uint32_t> excepted;
        for (const SCWindow& win : filter.exceptingWindows) excepted.insert(win.windowID);
        // Back to front, so the front window is painted last.
        for (auto it = w.windows.rbegin(); it != w.windows.rend(); ++it) {
          const Window& win = *it;
          if (!w.visible(win) || !pids.count(win.pid) || excepted.count(win.number)) continue;
          paintRect(*out, m, win.bounds, win.color, win.image.get(), win.alpha);
        }
        if (configuration.showsCursor) {
          const cg::EventPoint pointer{w.cursorX, w.cursorY};
          paintRect(*out, m, {pointer.x, pointer.y, kPointerSize, kPointerSize},
                    Color{255, 255, 255, 255}, nullptr, 1);
          paintRect(*out, m, {pointer.x + 1, pointer.y + 1, kPointerSize - 2, kPointerSize - 2},
                    Color{0, 0, 0, 255}, nullptr, 1);
        }
      }
      image = std::move(out);
    }
  }
  complete([completion = std::move(completion), image = std::move(image),
            error = std::move(error)]() mutable { completion(std::move(image), std::move(error)); });
}

}  // namespace platform::sim::sck
