// Screen consent in background mode. (Placeholder until screen consent lands.)
#include "core/engine/engine.h"

std::optional<json::Value> Engine::screen(const json::Value&, std::int64_t id, Instant) {
  return engine::refusal("computer.screen.response", id, "unavailable", "Screen consent isn't available yet.");
}

void Engine::take_screen(const std::string&, Instant) {}

Lines Engine::screen_answer(const std::string&, bool, Instant) { return {}; }
