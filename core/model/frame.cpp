#include "core/model/frame.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/text.h"

std::string FrameError::text() const {
  if (const auto* m = std::get_if<Message>(&value)) return m->text;
  const auto& o = std::get<Outside>(value);
  return o.what + " is outside the screenshot (" + std::to_string(o.width) + "\u00d7" +
         std::to_string(o.height) + "): coordinates are pixels of the last screenshot, from (0, 0) at its top left";
}

namespace {

FrameError message(std::string text) { return {FrameError::Message{std::move(text)}}; }

// `v` (mapped from a pixel inside the screenshot) kept inside the display's extent from `start`:
// the rounding of the last fraction of the last pixel can land on the far edge, which belongs to
// the next display, and is moved back to the last point before it.
double within(double v, double start, double extent) {
  const double end = start + extent;
  return v < end ? v : std::max(start, std::nextafter(end, start));
}

}  // namespace

Result<Point, FrameError> Frame::to_point(double px, double py) const {
  if (!std::isfinite(px)) return err(message("x is not a number"));
  if (!std::isfinite(py)) return err(message("y is not a number"));
  if (px < 0 || py < 0 || px >= width || py >= height)
    return err(FrameError{FrameError::Outside{"(" + text::number(px) + ", " + text::number(py) + ")", width, height}});
  const double sx = w / width;
  const double sy = h / height;
  return Point{within(std::fma(px, sx, x), x, w), within(std::fma(py, sy, y), y, h)};
}

Result<Rect, FrameError> Frame::region(const Region& r) const {
  const std::pair<double, const char*> edges[] = {{r.x0, "x0"}, {r.y0, "y0"}, {r.x1, "x1"}, {r.y1, "y1"}};
  for (const auto& [v, name] : edges)
    if (!std::isfinite(v)) return err(message(std::string(name) + " is not a number"));
  if (r.x1 <= r.x0 || r.y1 <= r.y0) return err(message("a region is [x0, y0, x1, y1] with x0 < x1 and y0 < y1"));
  if (r.x0 < 0 || r.y0 < 0 || r.x1 > width || r.y1 > height)
    return err(FrameError{FrameError::Outside{"[" + text::number(r.x0) + ", " + text::number(r.y0) + ", " +
                                                  text::number(r.x1) + ", " + text::number(r.y1) + "]",
                                              width, height}});
  const double sx = w / width;
  const double sy = h / height;
  return Rect{within(std::fma(r.x0, sx, x), x, w), within(std::fma(r.y0, sy, y), y, h), sx * (r.x1 - r.x0),
              sy * (r.y1 - r.y0)};
}

json::Read<Target> Target::read(const json::Node& node) {
  static constexpr json::Field kFields[] = {{"longEdge", true}, {"maxPatches", false}};
  Target target{0, std::nullopt};
  VELK_TRY(json::read_record(node, "struct Target", kFields, [&](std::size_t f, const json::Node& v) -> json::Read<void> {
    if (f == 0) {
      auto n = json::read_u32(v);
      if (!n.ok()) return err(std::move(n).error());
      target.long_edge = *n;
    } else if (v.kind != json::Kind::Null) {
      auto n = json::read_u32(v);
      if (!n.ok()) return err(std::move(n).error());
      target.max_patches = *n;
    }
    return {};
  }));
  return target;
}

Result<Target, std::string> Target::deserialize(const json::Value& value) {
  return json::read_value(value, Target::read);
}

namespace frame {

PixelSize shot_size(std::uint32_t width, std::uint32_t height, const Target& target) {
  constexpr double kPatch = 28;
  const double W = width == 0 ? 1.0 : static_cast<double>(width);
  const double H = height == 0 ? 1.0 : static_cast<double>(height);
  auto side = [](double scale, double source) { return std::max(std::floor(scale * source), 1.0); };

  double s = std::min(target.long_edge / std::max(W, H), 1.0);
  if (target.max_patches) {
    const double budget = *target.max_patches;
    auto patches = [&](double t) { return std::ceil(side(t, W) / kPatch) * std::ceil(side(t, H) / kPatch); };
    if (patches(s) > budget) s = std::min(s, std::sqrt(budget * kPatch * kPatch / (W * H)));
    while (s > 0 && patches(s) > budget) s = s * 0.99;
  }
  constexpr double kMax = std::numeric_limits<std::uint32_t>::max();
  return {static_cast<std::uint32_t>(std::min(side(s, W), kMax)), static_cast<std::uint32_t>(std::min(side(s, H), kMax))};
}

}  // namespace frame
