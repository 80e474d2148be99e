// Access requests and their pieces. (Placeholder until access requests land.)
#include "core/engine/engine.h"

Reply Engine::access(const json::Value&, std::int64_t id, Instant) {
  return Lines{engine::refusal("computer.access.response", id, "unavailable",
                               "Access requests aren't available yet.")};
}

void Engine::cancel(std::int64_t) {}

json::Value Engine::panel_request(const std::string&, const std::string&, const std::string&,
                                  const std::vector<Requested>&, bool) const {
  return json::Value::object();
}

json::Value Engine::app_entry(const AppTier& app) {
  return json::Value{{"bundleId", app.bundle_id}, {"name", app.bundle_id}, {"tier", tier_name(app.tier)}};
}

json::Value Engine::standing_entry(const Standing&) { return json::Value::object(); }

std::optional<StandingAsk> StandingAsk::parse(const json::Value&, std::uint64_t) { return std::nullopt; }

namespace engine {

json::Value shown_line(std::int64_t id, const std::string& token, const std::vector<Requested>&, const Pending&,
                       bool, const std::optional<PinnedPhone>&) {
  return json::Value{{"kind", "computer.access.shown"}, {"id", id}, {"token", token}};
}

json::Value panel_app(const Requested&, const Strings&) { return json::Value::object(); }

std::vector<std::string> tokens_of(const std::map<std::string, Pending, std::less<>>&, std::int64_t) { return {}; }

std::vector<std::string> lowered_ids(const std::vector<Requested>&) { return {}; }

}  // namespace engine
