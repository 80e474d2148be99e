// Pointer and keyboard actions in the foreground. (Placeholder until the input actions land.)
#include "core/engine/engine.h"

ActResult Engine::input(const std::string&, const Action&, const Target&, Instant) {
  return ActFailure{"Input actions aren't available yet.", "unavailable", std::nullopt};
}

void Engine::note_target(const std::string&, std::int64_t, Point, Instant) {}
