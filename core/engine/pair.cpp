// Phone pairing. (Placeholder until pairing lands.)
#include "core/engine/engine.h"

json::Value Engine::pair_start(const json::Value&, std::int64_t id, Instant) {
  return engine::refusal("computer.pair.start.response", id, "unavailable", "Pairing isn't available yet.");
}

void Engine::pair_offer(const json::Value&, Instant) {}

Lines Engine::pair_answer(const std::string&, bool, Instant) { return {}; }

json::Value Engine::pair_state(std::int64_t id) {
  return json::Value{{"kind", "computer.pair.state.response"}, {"id", id}, {"phone", nullptr}, {"pairing", false}};
}

json::Value Engine::pair_forget(std::int64_t id) {
  json::Value line = pair_state(id);
  line["ok"] = false;
  return line;
}

bool Engine::drop_standing() { return false; }
