#include "platform/sim/render.h"

#include <cmath>

#include "platform/sim/desktop.h"

namespace platform::sim {

namespace {

struct Layer {
  Window window;
  std::shared_ptr<const Image> painted;  // the content's own pixels at the output scale
};

void blend(std::uint8_t* dst, const std::uint8_t* src, double alpha) {
  double a = src[3] / 255.0 * alpha;
  for (int c = 0; c < 3; ++c)
    dst[c] = static_cast<std::uint8_t>(std::lround(src[c] * a + dst[c] * (1 - a)));
  dst[3] = 255;
}

const std::uint8_t* sample(const Image& image, const Rect& bounds, double x, double y) {
  if (image.width == 0 || image.height == 0 || bounds.width <= 0 || bounds.height <= 0)
    return nullptr;
  auto col = static_cast<std::int64_t>(std::floor((x - bounds.x) / bounds.width * image.width));
  auto row = static_cast<std::int64_t>(std::floor((y - bounds.y) / bounds.height * image.height));
  if (col < 0 || row < 0 || col >= image.width || row >= image.height) return nullptr;
  return &image.rgba[(static_cast<std::size_t>(row) * image.width + static_cast<std::size_t>(col)) * 4];
}

// The pointer: a small arrow whose tip is at the cursor, black with a white edge.
bool arrow(double dx, double dy, bool& edge) {
  if (dx < 0 || dy < 0 || dy > 16 || dx > dy * 0.7 || dx > 10) return false;
  edge = dx < 1.2 || dx > dy * 0.7 - 1.2 || dy > 15;
  return true;
}

}  // namespace

Image render(const RenderRequest& request) {
  Image out;
  if (request.width == 0 || request.height == 0) return out;
  out.width = request.width;
  out.height = request.height;
  out.rgba.assign(static_cast<std::size_t>(out.width) * out.height * 4, 0);
  for (std::size_t i = 3; i < out.rgba.size(); i += 4) out.rgba[i] = 255;
  if (request.region.width <= 0 || request.region.height <= 0) return out;
  double sx = request.region.width / request.width;
  double sy = request.region.height / request.height;

  std::vector<Layer> layers;
  double cursorX = 0, cursorY = 0;
  {
    DesktopLock d;
    const World& w = d->world;
    for (auto it = w.windows.rbegin(); it != w.windows.rend(); ++it) {
      if (!w.visible(*it) || it->alpha <= 0) continue;
      if (request.pids && !request.pids->count(it->pid)) continue;
      if (request.exceptWindows.count(it->number)) continue;
      layers.push_back({*it, nullptr});
    }
    cursorX = w.cursorX;
    cursorY = w.cursorY;
  }
  // The owners paint without the lock held.
  for (Layer& layer : layers) {
    if (!layer.window.content) continue;
    auto image = std::make_shared<Image>();
    double scale = 1 / std::min(sx, sy);
    image->width = static_cast<std::uint32_t>(std::max(1.0, std::round(layer.window.bounds.width * scale)));
    image->height = static_cast<std::uint32_t>(std::max(1.0, std::round(layer.window.bounds.height * scale)));
    image->rgba.assign(static_cast<std::size_t>(image->width) * image->height * 4, 0);
    layer.window.content->paint(*image, scale);
    layer.painted = std::move(image);
  }
  for (std::uint32_t row = 0; row < out.height; ++row) {
    double y = request.region.y + (row + 0.5) * sy;
    for (std::uint32_t col = 0; col < out.width; ++col) {
      double x = request.region.x + (col + 0.5) * sx;
      if (request.clip && !request.clip->contains(x, y)) continue;
      std::uint8_t* px = &out.rgba[(static_cast<std::size_t>(row) * out.width + col) * 4];
      for (const Layer& layer : layers) {
        const Window& win = layer.window;
        if (!win.bounds.contains(x, y)) continue;
        const Image* image = layer.painted ? layer.painted.get() : win.image.get();
        if (image != nullptr) {
          if (const std::uint8_t* s = sample(*image, win.bounds, x, y)) blend(px, s, win.alpha);
        } else {
          const std::uint8_t c[4] = {win.color.r, win.color.g, win.color.b, win.color.a};
          blend(px, c, win.alpha);
        }
      }
      bool edge = false;
      if (request.cursor && arrow(x - cursorX, y - cursorY, edge)) {
        std::uint8_t v = edge ? 255 : 0;
        px[0] = px[1] = px[2] = v;
      }
    }
  }
  return out;
}

std::optional<Image> renderDisplay(std::uint32_t display, std::uint32_t width, std::uint32_t height,
                                   const std::optional<std::set<std::int32_t>>& pids, bool cursor) {
  Rect bounds;
  {
    DesktopLock d;
    const Display* found = nullptr;
    for (const Display& each : d->world.displays)
      if (each.id == display) found = &each;
    if (found == nullptr) return std::nullopt;
    bounds = found->bounds;
  }
  RenderRequest request;
  request.region = bounds;
  request.width = width;
  request.height = height;
  request.pids = pids;
  request.cursor = cursor;
  return render(request);
}

}  // namespace platform::sim
