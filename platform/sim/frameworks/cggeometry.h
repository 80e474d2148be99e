// Core Graphics geometry of the simulated desktop: rectangles in their dictionary form, as the
// window list carries them, and the containment test.
#pragma once

#include "core/base/json.h"
#include "platform/sim/world/world.h"

namespace platform::sim::cg {

// Reads a rectangle from its dictionary form ({"X", "Y", "Width", "Height"}, each a number).
// False, leaving `rect` alone, when the value is not such a dictionary.
inline bool rectMakeWithDictionaryRepresentation(const json::Value& dict, Rect* rect) {
  if (rect == nullptr || !dict.is_object()) return false;
  double parts[4];
  const char* keys[4] = {"X", "Y", "Width", "Height"};
  for (int i = 0; i < 4; ++i) {
    auto it = dict.find(keys[i]);
    if (it == dict.end() || !it->is_number()) return false;
    parts[i] = it->get<double>();
  }
  *rect = Rect{parts[0], parts[1], parts[2], parts[3]};
  return true;
}

// The framework's rule: the minimum edges are inside, the maximum edges are not.
inline bool rectContainsPoint(const Rect& rect, double x, double y) { return rect.contains(x, y); }

}  // namespace platform::sim::cg
