// Fingerprints of accessibility elements: what the helper remembers of the element it acted on,
// and how it finds that element again among an app's current elements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/base/json.h"
#include "core/base/read.h"
#include "core/base/result.h"
#include "core/model/frame.h"

struct Element {
  std::optional<std::string> identifier;  // present only when non-empty on the platform side
  std::string role;
  std::optional<std::string> subrole;
  std::string title;                      // the title, else the description
  std::vector<std::string> path;          // ancestors below the window, outermost first
  std::string window;                     // the window's title
  std::uint32_t index = 0;                // earlier siblings with the same role
  Rect frame;                             // global screen points
  bool secret = false;                    // a secure text field

  // Object form (role and frame required, other members defaulted) or the members as an array
  // in the order above. Failure texts name "struct Element".
  static json::Read<Element> read(const json::Node& node);
  static Result<Element, std::string> deserialize(const json::Value& value);

  // Every member, identifier and subrole left out when absent, frame as [x, y, width, height].
  json::Value serialize() const;

  // The screen point at a fraction of the frame, each fraction clamped to 0..1.
  Point point(Point fraction) const;
  // The fraction of the frame at a screen point, clamped to 0..1; 0.5 along an axis without extent.
  Point fraction(Point at) const;

  friend bool operator==(const Element&, const Element&) = default;
};

// What re-finding an element gave: nothing, exactly one candidate (a copy), or several.
struct FindOutcome {
  struct None {
    friend bool operator==(const None&, const None&) = default;
  };
  struct One {
    Element element;
    friend bool operator==(const One&, const One&) = default;
  };
  struct Many {
    std::size_t count = 0;
    friend bool operator==(const Many&, const Many&) = default;
  };

  std::variant<None, One, Many> value;

  friend bool operator==(const FindOutcome&, const FindOutcome&) = default;
};

namespace element {

// A title as compared: trimmed, lowercased, trailing ":" "…" and "..." removed, inner white
// space collapsed to single spaces.
std::string normal(std::string_view title);

// Differing bits of two 64-bit hexadecimal hashes; none when either does not read.
std::optional<unsigned> hash_distance(std::string_view a, std::string_view b);

// Finds the remembered element among the candidates: same role, then the identifier or the
// subrole, path and a close title; ties narrowed by index, window and an origin within
// `tolerance` screen points.
FindOutcome find(const Element& target, std::span<const Element> candidates, double tolerance);

}  // namespace element
