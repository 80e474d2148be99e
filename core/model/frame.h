// The geometry of a session's screenshots: where a screenshot's pixels lie on the screen, and how
// large a screenshot is made.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/base/read.h"
#include "core/base/result.h"

// A position: screen points, screenshot pixels or fractions, as the user says.
struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

// A rectangle by its top-left corner and size.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// A rectangle by its edges: left x0, top y0, right x1, bottom y1.
struct Region {
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  friend bool operator==(const Region&, const Region&) = default;
};

// Why a pixel or pixel rectangle cannot be mapped to the screen.
struct FrameError {
  // A complete text.
  struct Message {
    std::string text;
    friend bool operator==(const Message&, const Message&) = default;
  };
  // Coordinates outside the screenshot: `what` is them as written, width and height the
  // screenshot's pixel size.
  struct Outside {
    std::string what;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const Outside&, const Outside&) = default;
  };

  std::variant<Message, Outside> value;

  // The text the session receives.
  std::string text() const;
  friend bool operator==(const FrameError&, const FrameError&) = default;
};

// One screenshot's geometry: the captured display's bounds in global screen points and the
// screenshot's size in pixels.
struct Frame {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  // The screen point of a pixel; pixels on or beyond the right and bottom edges are outside.
  Result<Point, FrameError> to_point(double px, double py) const;
  // The screen rectangle of a pixel rectangle given by its edges.
  Result<Rect, FrameError> region(const Region& pixels) const;

  friend bool operator==(const Frame&, const Frame&) = default;
};

// The size a request asks screenshots to have: the longer side at most `long_edge` pixels and, when
// given, at most `max_patches` patches of 28 x 28 pixels.
struct Target {
  std::uint32_t long_edge = 1568;
  std::optional<std::uint32_t> max_patches = 1568;

  // The size used when a request names none, or one that does not read.
  static Target fallback() { return {}; }

  // {"longEdge": integer, "maxPatches": integer or null} or [longEdge, maxPatches].
  static json::Read<Target> read(const json::Node& node);
  static Result<Target, std::string> deserialize(const json::Value& value);

  friend bool operator==(const Target&, const Target&) = default;
};

struct PixelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

namespace frame {

// The pixel size of a screenshot of a source of the given size: never larger than the source,
// within the target's long edge and patch budget, at least 1 x 1.
PixelSize shot_size(std::uint32_t width, std::uint32_t height, const Target& target);

}  // namespace frame
