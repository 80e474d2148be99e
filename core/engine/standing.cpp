// Standing-grant messages. (Placeholder until standing grants land.)
#include "core/engine/engine.h"

json::Value Engine::standing_use(const json::Value&, std::int64_t id, Instant) {
  return engine::refusal("computer.standing.use.response", id, "unavailable",
                         "Standing grants aren't available yet.");
}

json::Value Engine::standing_list(std::int64_t id) {
  return json::Value{{"kind", "computer.standing.list.response"}, {"id", id}, {"grants", json::Value::array()}};
}

json::Value Engine::standing_revoke(const json::Value&, std::int64_t id) {
  return json::Value{{"kind", "computer.standing.revoke.response"}, {"id", id}, {"ok", true}, {"revoked", false}};
}
