// Windows whose simulated desktop is not built yet: each
// answers that it is unavailable.
#include "platform/ui/Pairing.h"
#include "platform/ui/Panels.h"

namespace platform {

Panel& Panel::shared() {
  static Panel panel;
  return panel;
}
Bridged<void> Panel::show(const json::Value&) { return err(unavailable("Panel::show")); }
Bridged<void> Panel::close(std::string_view) { return err(unavailable("Panel::close")); }

PairPanel& PairPanel::shared() {
  static PairPanel panel;
  return panel;
}
Bridged<void> PairPanel::show(const json::Value&) { return err(unavailable("PairPanel::show")); }
Bridged<void> PairPanel::close(std::string_view) { return err(unavailable("PairPanel::close")); }

}  // namespace platform
