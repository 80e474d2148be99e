// Actions in background mode. (Placeholder until background mode lands.)
#include "core/engine/engine.h"

ActResult Engine::background_click(const std::string&, const Action&, const Target&, Instant) {
  return ActFailure{"Background clicks aren't available yet.", "unavailable", std::nullopt};
}

ActResult Engine::background_keys(const std::string&, const Action&, const Target&, Instant) {
  return ActFailure{"Background keys aren't available yet.", "unavailable", std::nullopt};
}
