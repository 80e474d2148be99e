// Standing-grant messages: a scheduled run uses its schedule's standing grant, and the shell lists
// and revokes the stored grants.

#include <string>
#include <string_view>

#include "core/base/read.h"
#include "core/engine/engine.h"
#include "core/engine/spans.h"

namespace {

constexpr std::string_view kUseResponse = "computer.standing.use.response";

using engine::text_member;

// The stored list as far as it can be read: a failed read, like nothing stored, gives no grants.
StandingGrants stored_grants(const StandingRead& stored) {
  return StandingGrants::parse(stored.kind == StandingRead::Kind::Text ? std::optional<std::string_view>(stored.text)
                                                                        : std::nullopt);
}

std::string_view problem_message(StandingProblem problem) {
  switch (problem) {
    case StandingProblem::NoAccess:
      return "This schedule has no standing access: ask the person.";
    case StandingProblem::Ended:
      return "The schedule's access ended: ask the person to renew it.";
    case StandingProblem::StepsChanged:
      return "The saved run changed since the person allowed it: ask again.";
    case StandingProblem::OtherAccount:
      break;
  }
  return "The schedule's access is another account's.";
}

}  // namespace

json::Value Engine::standing_use(const json::Value& message, std::int64_t id, Instant now) {
  const std::string session = text_member(message, "session");
  const std::string schedule = text_member(message, "schedule");
  if (session.empty() || schedule.empty())
    return engine::refusal(kUseResponse, id, "invalid", "no session or schedule");
  std::optional<std::string> steps = os->read_steps(text_member(message, "path"));
  if (!steps) return engine::refusal(kUseResponse, id, "not-approved", "The saved run's steps can't be read.");

  const std::optional<std::string> steps_hash = standing::steps_hash(*steps);
  if (!steps_hash) return engine::no_hashing(kUseResponse, id);

  const std::uint64_t now_ms = os->unix_ms();
  const StandingGrants list = stored_grants(os->standing_read());
  auto found = list.for_run(schedule, text_member(message, "account"), *steps_hash, now_ms);
  if (!found.ok()) return engine::refusal(kUseResponse, id, "not-approved", problem_message(found.error()));
  const Standing& grant = **found;

  // for_run gives only a grant that has not ended, so its end lies ahead of now_ms.
  grants.grant_standing(session, grant.apps, engine::later(now, grant.expires_ms - now_ms));

  json::Value granted = json::Value::array();
  for (const AppTier& app : grant.apps) granted.push_back(app_entry(app));
  json::Value line = json::Value::object();
  line["kind"] = kUseResponse;
  line["id"] = id;
  line["ok"] = true;
  line["granted"] = std::move(granted);
  line["expires"] = engine::iso_time(grant.expires_ms);
  return line;
}

json::Value Engine::standing_list(std::int64_t id) {
  const StandingGrants list = stored_grants(os->standing_read());
  json::Value entries = json::Value::array();
  for (const Standing& grant : list.grants) entries.push_back(standing_entry(grant));
  json::Value line = json::Value::object();
  line["kind"] = "computer.standing.list.response";
  line["id"] = id;
  line["grants"] = std::move(entries);
  return line;
}

json::Value Engine::standing_revoke(const json::Value& message, std::int64_t id) {
  const std::string schedule = text_member(message, "schedule");
  bool revoked = false;
  // A store that could not be read holds no grant to revoke, so nothing is written over it.
  StandingGrants list = stored_grants(os->standing_read());
  if (list.revoke(schedule)) {
    std::optional<std::string> text = list.to_json();
    revoked = text && os->standing_write(*text);
  }
  json::Value line = json::Value::object();
  line["kind"] = "computer.standing.revoke.response";
  line["id"] = id;
  line["ok"] = true;
  line["revoked"] = revoked;
  return line;
}
