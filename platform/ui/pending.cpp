// Windows whose simulated desktop is not built yet: each
// answers that it is unavailable.
#include "platform/ui/Pairing.h"

namespace platform {

PairPanel& PairPanel::shared() {
  static PairPanel panel;
  return panel;
}
Bridged<void> PairPanel::show(const json::Value&) { return err(unavailable("PairPanel::show")); }
Bridged<void> PairPanel::close(std::string_view) { return err(unavailable("PairPanel::close")); }

}  // namespace platform
