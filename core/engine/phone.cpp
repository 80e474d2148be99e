// Phone approvals of access requests. (Placeholder until phone approvals land.)
#include "core/engine/engine.h"

json::Value Engine::phone_answer(const json::Value& message, Instant) {
  const std::string* token = json::string_member(message, "token");
  return json::Value{{"kind", "computer.access.phone.refused"},
                     {"token", token ? *token : std::string()},
                     {"reason", "phone approvals aren't available yet"}};
}
