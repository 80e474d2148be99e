// Answers to access requests. (Placeholder until access answers land.)
#include "core/engine/engine.h"

std::optional<json::Value> Engine::answer(const std::string&, GrantSource, std::vector<AppAnswer>, bool, Instant) {
  return std::nullopt;
}
