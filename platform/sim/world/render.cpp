#include "platform/sim/world/render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/sim/frameworks/dispatch.h"
#include "platform/sim/world/app_render.h"
#include "platform/sim/world/desktop.h"

namespace platform::sim {

namespace {

constexpr double kMaxPaintedSide = 4096;
// An app window's face is drawn no finer than this many pixels per point (finer captures sample
// it), so that its text stays a size the font renders.
constexpr double kMaxFaceScale = 8;
// A face drawn for a capture is drawn whole when it has no more pixels than this, so that other
// captures at the same scale (crop hashes elsewhere on it) find it drawn.
constexpr std::size_t kWholeFacePixels = std::size_t{1} << 20;

// Output pixels [col0, col1) x [row0, row1).
struct Span {
  std::size_t col0 = 0, col1 = 0, row0 = 0, row1 = 0;
  bool empty() const { return col0 >= col1 || row0 >= row1; }
};

// Output columns [col0, col1) showing the image's columns from `source` on, one each.
struct Run {
  std::size_t col0 = 0, col1 = 0;
  std::size_t source = 0;
};

struct Layer {
  Window window;
  std::optional<WindowFace> face = std::nullopt;   // what an app window draws over its colour or image
  std::shared_ptr<const Image> painted = nullptr;  // the content's own pixels (or a face's) at the output scale
  Span span{};                                     // the output pixels it covers
  std::vector<std::int64_t> cols{}, rows{};        // its image's pixel under each sample, or -1
  std::vector<Run> runs{};                         // of an opaque image: its columns, copied a run at a time
};

// The faces drawn lately, each as drawn for a picture of the whole window at some size, kept until
// the face changes (its elements, their values, the window's bounds) or newer drawings push it out:
// a capture of an unchanged desktop draws nothing again.
class KeptFaces {
 public:
  struct Drawing {
    PixelBox box;                        // the part of the picture drawn
    std::shared_ptr<const Image> pixels;
    bool opaque = false;                 // every pixel of it
  };

  std::optional<Drawing> find(const WindowFace& face, std::uint32_t columns, std::uint32_t rows,
                              const PixelBox& need) {
    std::lock_guard lock(mutex_);
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      if (it->columns != columns || it->rows != rows || !it->drawing.box.contains(need) || !(it->face == face))
        continue;
      kept_.splice(kept_.begin(), kept_, it);
      return it->drawing;
    }
    return std::nullopt;
  }

  void keep(const WindowFace& face, std::uint32_t columns, std::uint32_t rows, const Drawing& drawing) {
    std::lock_guard lock(mutex_);
    kept_.remove_if([&](const Kept& k) {
      if (k.columns != columns || k.rows != rows || !(k.face == face)) return false;
      bytes_ -= k.drawing.pixels->rgba.size();
      return true;
    });
    kept_.push_front({face, columns, rows, drawing});
    bytes_ += drawing.pixels->rgba.size();
    while (kept_.size() > kMaxKept || (bytes_ > kMaxBytes && kept_.size() > 1)) {
      bytes_ -= kept_.back().drawing.pixels->rgba.size();
      kept_.pop_back();
    }
  }

 private:
  static constexpr std::size_t kMaxKept = 32;
  static constexpr std::size_t kMaxBytes = std::size_t{64} << 20;
  struct Kept {
    WindowFace face;
    std::uint32_t columns, rows;
    Drawing drawing;
  };
  std::mutex mutex_;
  std::list<Kept> kept_;  // the latest used first
  std::size_t bytes_ = 0;
};

KeptFaces& keptFaces() {
  static KeptFaces* const kept = new KeptFaces;  // never destroyed: captures may run at exit
  return *kept;
}

// Draws rows [0, height) of a picture `width` pixels wide with `draw(top, bottom)`: in bands on
// several of the framework's threads when the picture is large, as a compositor spreads its work
// over the graphics hardware, else at once on the caller's. Returns when every band is drawn.
template <class Draw>
void drawInBands(std::size_t height, std::size_t width, const Draw& draw) {
  constexpr std::size_t kPixelsPerBand = 256 * 1024;
  constexpr std::size_t kMaxBands = 3;
  std::size_t bands = std::min(kMaxBands, height * width / kPixelsPerBand);
  if (bands <= 1) return draw(0, height);
  static const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());  // asks the system
  bands = std::min(bands, processors);
  if (bands <= 1) return draw(0, height);
  // Shared with the band jobs: one may still be signalling when the caller, woken, returns.
  auto done = std::make_shared<dispatch::Semaphore>();
  std::size_t started = 0;
  for (std::size_t band = 1; band < bands; ++band) {
    const std::size_t top = height * band / bands, bottom = height * (band + 1) / bands;
    if (dispatch::globalAsync([&draw, done, top, bottom] {
          draw(top, bottom);
          done->signal();
        }))
      ++started;
    else
      draw(top, bottom);
  }
  draw(0, height / bands);
  for (std::size_t i = 0; i < started; ++i) done->wait();
}

void blend(std::uint8_t* dst, const std::uint8_t* src, double alpha) {
  double a = src[3] / 255.0 * alpha;
  for (int c = 0; c < 3; ++c)
    dst[c] = static_cast<std::uint8_t>(std::lround(src[c] * a + dst[c] * (1 - a)));
  dst[3] = 255;
}

// Where an axis's sample points (ascending) fall in [low, high): the index range [first, end).
std::pair<std::size_t, std::size_t> within(const std::vector<double>& points, double low, double high) {
  auto first = std::lower_bound(points.begin(), points.end(), low);
  auto end = std::lower_bound(first, points.end(), high);
  return {static_cast<std::size_t>(first - points.begin()), static_cast<std::size_t>(end - points.begin())};
}

// For each sample point, the image's pixel index along that axis (the image stretched over
// [origin, origin + length)), or -1 outside the image.
std::vector<std::int64_t> pixelIndices(const std::vector<double>& points, double origin, double length,
                                       std::uint32_t pixels) {
  std::vector<std::int64_t> out(points.size(), -1);
  if (pixels == 0 || length <= 0) return out;
  for (std::size_t i = 0; i < points.size(); ++i) {
    // Compared before the conversion: a point far off the image has no integer index.
    const double index = std::floor((points[i] - origin) / length * pixels);
    if (index >= 0 && index < pixels) out[i] = static_cast<std::int64_t>(index);
  }
  return out;
}

// The pointer: a small arrow whose tip is at the cursor, black with a white edge.
bool arrow(double dx, double dy, bool& edge) {
  if (dx < 0 || dy < 0 || dy > 16 || dx > dy * 0.7 || dx > 10) return false;
  edge = dx < 1.2 || dx > dy * 0.7 - 1.2 || dy > 15;
  return true;
}

// A layer whose face shows: its pixels under the samples of its span, taken from the kept
// drawing of the face at this scale, or drawn (the sampled part, or the whole window when small).
// The layer's columns and rows index that drawing.
void paintFace(Layer& layer, const std::vector<double>& xs, const std::vector<double>& ys, double scale) {
  const Rect& b = layer.window.bounds;
  const auto columns = static_cast<std::uint32_t>(std::max(1.0, std::round(b.width * scale)));
  const auto rows = static_cast<std::uint32_t>(std::max(1.0, std::round(b.height * scale)));
  layer.cols = pixelIndices(xs, b.x, b.width, columns);
  layer.rows = pixelIndices(ys, b.y, b.height, rows);
  Span& s = layer.span;
  while (s.col0 < s.col1 && layer.cols[s.col0] < 0) ++s.col0;
  while (s.col1 > s.col0 && layer.cols[s.col1 - 1] < 0) --s.col1;
  while (s.row0 < s.row1 && layer.rows[s.row0] < 0) ++s.row0;
  while (s.row1 > s.row0 && layer.rows[s.row1 - 1] < 0) --s.row1;
  if (s.empty()) return;
  const PixelBox need{static_cast<std::uint32_t>(layer.cols[s.col0]), static_cast<std::uint32_t>(layer.rows[s.row0]),
                      static_cast<std::uint32_t>(layer.cols[s.col1 - 1] + 1),
                      static_cast<std::uint32_t>(layer.rows[s.row1 - 1] + 1)};
  KeptFaces& kept = keptFaces();
  std::optional<KeptFaces::Drawing> drawing = kept.find(*layer.face, columns, rows, need);
  if (!drawing) {
    const PixelBox whole{0, 0, columns, rows};
    const PixelBox box = whole.pixels() <= kWholeFacePixels ? whole : need;
    auto pixels = std::make_shared<const Image>(drawFace(*layer.face, columns, rows, box));
    bool opaque = true;
    for (std::size_t i = 3; i < pixels->rgba.size() && opaque; i += 4) opaque = pixels->rgba[i] == 255;
    drawing = KeptFaces::Drawing{box, std::move(pixels), opaque};
    kept.keep(*layer.face, columns, rows, *drawing);
  }
  for (std::size_t col = s.col0; col < s.col1; ++col) layer.cols[col] -= drawing->box.x0;
  for (std::size_t row = s.row0; row < s.row1; ++row) layer.rows[row] -= drawing->box.y0;
  layer.painted = std::move(drawing->pixels);
  // At the output's scale nearly every sample takes the next column: a row is a few runs.
  if (drawing->opaque && layer.window.alpha >= 1)
    for (std::size_t col = s.col0; col < s.col1; ++col) {
      const auto source = static_cast<std::size_t>(layer.cols[col]);
      if (layer.runs.empty() || layer.runs.back().col1 != col ||
          layer.runs.back().source + (col - layer.runs.back().col0) != source)
        layer.runs.push_back({col, col, source});
      layer.runs.back().col1 = col + 1;
    }
}

}  // namespace

Image render(const RenderRequest& request, std::vector<std::uint8_t> storage) {
  Image out;
  if (request.width == 0 || request.height == 0) return out;
  out.width = request.width;
  out.height = request.height;
  out.rgba = std::move(storage);  // every byte is written below: only new bytes get cleared
  out.rgba.resize(static_cast<std::size_t>(out.width) * out.height * 4);
  const std::size_t stride = static_cast<std::size_t>(out.width) * 4;
  // Opaque black over rows [row0, row1): a black row, then copies of it.
  auto black = [&](std::size_t row0, std::size_t row1) {
    if (row0 >= row1) return;
    std::uint8_t* first = out.rgba.data() + row0 * stride;
    std::memset(first, 0, stride);
    for (std::size_t i = 3; i < stride; i += 4) first[i] = 255;
    for (std::size_t row = row0 + 1; row < row1; ++row) std::memcpy(out.rgba.data() + row * stride, first, stride);
  };
  if (request.region.width <= 0 || request.region.height <= 0) {
    black(0, out.height);
    return out;
  }
  double sx = request.region.width / request.width;
  double sy = request.region.height / request.height;

  // Each pixel samples the global point at its centre; layers paint back to front, each over the
  // pixels whose centres it covers (inside the clip).
  std::vector<double> xs(out.width), ys(out.height);
  for (std::uint32_t col = 0; col < out.width; ++col) xs[col] = request.region.x + (col + 0.5) * sx;
  for (std::uint32_t row = 0; row < out.height; ++row) ys[row] = request.region.y + (row + 0.5) * sy;
  auto [clipCol0, clipCol1] = request.clip ? within(xs, request.clip->x, request.clip->x + request.clip->width)
                                           : std::pair<std::size_t, std::size_t>{0, xs.size()};
  auto [clipRow0, clipRow1] = request.clip ? within(ys, request.clip->y, request.clip->y + request.clip->height)
                                           : std::pair<std::size_t, std::size_t>{0, ys.size()};
  // The pixels whose centres fall in a rectangle, inside the clip: [col0, col1) x [row0, row1).
  auto span = [&](double x, double y, double width, double height) {
    Span s;
    std::tie(s.col0, s.col1) = within(xs, x, x + width);
    std::tie(s.row0, s.row1) = within(ys, y, y + height);
    s.col0 = std::max(s.col0, clipCol0), s.col1 = std::min(s.col1, clipCol1);
    s.row0 = std::max(s.row0, clipRow0), s.row1 = std::min(s.row1, clipRow1);
    return s;
  };

  std::vector<Layer> layers;
  double cursorX = 0, cursorY = 0;
  {
    DesktopLock d;
    const World& w = d->world;
    for (auto it = w.windows.rbegin(); it != w.windows.rend(); ++it) {
      if (!w.visible(*it) || it->alpha <= 0) continue;
      if (request.pids && !request.pids->count(it->pid)) continue;
      if (request.exceptWindows.count(it->number)) continue;
      Layer& layer = layers.emplace_back(Layer{*it});
      const Rect& b = it->bounds;
      layer.span = span(b.x, b.y, b.width, b.height);
      // Only a window that covers sampled pixels is read (and drawn).
      if (!layer.span.empty()) layer.face = faceOf(w, *it);
    }
    cursorX = w.cursorX;
    cursorY = w.cursorY;
  }
  for (Layer& layer : layers) {
    const Rect& b = layer.window.bounds;
    if (layer.span.empty()) continue;
    // The output's own scale, but never a side past kMaxPaintedSide pixels: a tiny region scaled
    // up paints the window no finer than that.
    const double scale = std::min(1 / std::min(sx, sy), kMaxPaintedSide / std::max({b.width, b.height, 1.0}));
    if (layer.face) {
      paintFace(layer, xs, ys, std::min(scale, kMaxFaceScale));
      continue;
    }
    // The owners paint without the lock held; a window that covers no sampled pixel is not painted.
    if (layer.window.content) {
      auto image = std::make_shared<Image>();
      image->width = static_cast<std::uint32_t>(std::max(1.0, std::round(b.width * scale)));
      image->height = static_cast<std::uint32_t>(std::max(1.0, std::round(b.height * scale)));
      image->rgba.assign(static_cast<std::size_t>(image->width) * image->height * 4, 0);
      layer.window.content->paint(*image, scale);
      layer.painted = std::move(image);
    }
    const Image* image = layer.painted ? layer.painted.get() : layer.window.image.get();
    if (image == nullptr) continue;
    if (image->rgba.size() < static_cast<std::size_t>(image->width) * image->height * 4) {
      layer.span = {};  // a malformed image shows nothing
      continue;
    }
    layer.cols = pixelIndices(xs, b.x, b.width, image->width);
    layer.rows = pixelIndices(ys, b.y, b.height, image->height);
    // The image's columns along a row rise with the samples, so those on the image are one run.
    while (layer.span.col0 < layer.span.col1 && layer.cols[layer.span.col0] < 0) ++layer.span.col0;
    while (layer.span.col1 > layer.span.col0 && layer.cols[layer.span.col1 - 1] < 0) --layer.span.col1;
  }
  const Span pointer = request.cursor ? span(cursorX, cursorY, 10.5, 16.5) : Span{};

  // Rows [top, bottom) of the whole picture: black, every layer back to front, the pointer.
  auto draw = [&](std::size_t top, std::size_t bottom) {
    black(top, bottom);
    for (const Layer& layer : layers) {
      const Window& win = layer.window;
      const std::size_t row0 = std::max(layer.span.row0, top), row1 = std::min(layer.span.row1, bottom);
      const std::size_t col0 = layer.span.col0, col1 = layer.span.col1;
      if (col0 >= col1 || row0 >= row1) continue;
      const Image* image = layer.painted ? layer.painted.get() : win.image.get();
      if (image == nullptr) {
        const std::uint8_t c[4] = {win.color.r, win.color.g, win.color.b, win.color.a};
        const bool opaque = c[3] == 255 && win.alpha >= 1;
        for (std::size_t row = row0; row < row1; ++row) {
          std::uint8_t* px = out.rgba.data() + row * stride + col0 * 4;
          for (std::size_t col = col0; col < col1; ++col, px += 4) {
            if (opaque) std::memcpy(px, c, 4);
            else blend(px, c, win.alpha);
          }
        }
        continue;
      }
      const bool whole = win.alpha >= 1;
      if (!layer.runs.empty()) {
        for (std::size_t row = row0; row < row1; ++row) {
          if (layer.rows[row] < 0) continue;
          const std::uint8_t* source =
              image->rgba.data() + static_cast<std::size_t>(layer.rows[row]) * image->width * 4;
          std::uint8_t* line = out.rgba.data() + row * stride;
          for (const Run& run : layer.runs)
            std::memcpy(line + run.col0 * 4, source + run.source * 4, (run.col1 - run.col0) * 4);
        }
        continue;
      }
      for (std::size_t row = row0; row < row1; ++row) {
        if (layer.rows[row] < 0) continue;
        const std::uint8_t* source =
            image->rgba.data() + static_cast<std::size_t>(layer.rows[row]) * image->width * 4;
        std::uint8_t* px = out.rgba.data() + row * stride + col0 * 4;
        for (std::size_t col = col0; col < col1; ++col, px += 4) {
          const std::uint8_t* s = source + static_cast<std::size_t>(layer.cols[col]) * 4;
          if (whole && s[3] == 255) std::memcpy(px, s, 4);  // opaque: alpha 255 as well
          else blend(px, s, win.alpha);
        }
      }
    }
    for (std::size_t row = std::max(pointer.row0, top); row < std::min(pointer.row1, bottom); ++row)
      for (std::size_t col = pointer.col0; col < pointer.col1; ++col) {
        bool edge = false;
        if (!arrow(xs[col] - cursorX, ys[row] - cursorY, edge)) continue;
        std::uint8_t* px = out.rgba.data() + row * stride + col * 4;
        px[0] = px[1] = px[2] = edge ? 255 : 0;
      }
  };
  drawInBands(out.height, out.width, draw);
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
