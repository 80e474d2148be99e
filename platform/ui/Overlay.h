// The pointer overlay that shows where a session acts: a blue arrow that glides to the target
// and a ring that ripples out on a press, in click-through windows, one per screen.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/base/json.h"
#include "platform/services/Bridge.h"
#include "platform/sim/frameworks/quartzcore.h"
#include "platform/ui/OverlayWindows.h"

namespace platform {

class Overlay {
 public:
  // The layers of one screen.
  struct Layers {
    std::shared_ptr<OverlayWindow> window;
    std::shared_ptr<sim::ca::ShapeLayer> pointer;
    std::shared_ptr<sim::ca::ShapeLayer> ripple;
  };
  // Where the pointer was placed: a display and a point in its window's coordinates.
  struct Placement {
    std::uint32_t display = 0;
    sim::ca::Point point;
  };

  static Overlay& shared();
  explicit Overlay(std::shared_ptr<OverlaySystem> system);

  // The bridge operation "cue": "kind" is "off", "point", "press" or "path"; but for "off", "x"
  // and "y" in global points (top-left origin, y down); for "path" also "fromX" and "fromY".
  Bridged<void> cue(const json::Value& request);
  // Glides the pointer through one or two global points.
  void move(const std::vector<sim::ca::Point>& points);
  // Plays the ripple at the pointer's place.
  void press();
  // Hides the pointer and, 0.3 s later, the windows.
  void fadeOut();

  const std::map<std::uint32_t, Layers>& displays() const { return state_->displays; }
  const std::optional<Placement>& at() const { return state_->at; }
  std::uint64_t generation() const { return state_->generation; }

  static const sim::ca::Color& blue();

 private:
  struct State {
    std::map<std::uint32_t, Layers> displays;
    std::optional<Placement> at;
    std::uint64_t generation = 0;
  };
  Layers build(const OverlayScreen& screen);

  std::shared_ptr<OverlaySystem> system_;
  // Shared with the delayed ordering-out, which holds it weakly.
  std::shared_ptr<State> state_;
};

}  // namespace platform
