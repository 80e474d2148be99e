// The answer to a waiting access request, from the person's panel or a paired phone: grants the
// apps, gives them back to the screen, stores a scheduled run's standing grant and builds the
// request's "computer.access.response".

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "core/base/text.h"
#include "core/engine/engine.h"
#include "core/engine/spans.h"

namespace {

constexpr std::string_view kResponse = "computer.access.response";
constexpr std::uint64_t kPhoneGrantMs = 1'800'000;

// Stores the standing grant a scheduled run asked for, made of the apps just granted, and returns
// the line's "standing" member: {"schedule", "expires"}, or null when nothing was stored. A store
// that could not be read is never overwritten, so a failed read cannot erase the grants of other
// schedules.
json::Value store_standing(Os& os, const StandingAsk& ask, const std::vector<AppTier>& apps) {
  std::optional<std::string> steps = os.read_steps(ask.path);
  if (!steps) return nullptr;
  // Without a digest the grant would be bound to no steps at all: store nothing.
  std::optional<std::string> steps_hash = standing::steps_hash(*steps);
  if (!steps_hash) return nullptr;
  const std::uint64_t now_ms = os.unix_ms();
  const std::uint64_t life = standing::standing_life_ms(now_ms, ask.expires);
  if (life == 0) return nullptr;

  const StandingRead stored = os.standing_read();
  if (stored.kind == StandingRead::Kind::Failed) return nullptr;
  StandingGrants list = StandingGrants::parse(
      stored.kind == StandingRead::Kind::Text ? std::optional<std::string_view>(stored.text) : std::nullopt);

  const std::uint64_t expires = engine::plus_ms(now_ms, life);
  Standing grant{ask.schedule, ask.skill, std::move(*steps_hash), ask.account, apps, now_ms, expires};
  list.keep(grant);
  // Report a grant as stored only when the text written holds it.
  if (std::find(list.grants.begin(), list.grants.end(), grant) == list.grants.end()) return nullptr;
  std::optional<std::string> text = list.to_json();
  if (!text || !os.standing_write(*text)) return nullptr;

  json::Value result = json::Value::object();
  result["schedule"] = ask.schedule;
  result["expires"] = engine::iso_time(expires);
  return result;
}

}  // namespace

std::optional<json::Value> Engine::answer(const std::string& token, GrantSource source,
                                          std::vector<AppAnswer> answers, bool clipboard, Instant now) try {
  auto found = pending.find(token);
  if (found == pending.end()) return std::nullopt;
  const engine::Pending record = std::move(found->second);
  pending.erase(found);

  const bool asked_clipboard = grants.asks_clipboard(token);
  auto answered = grants.answer(token, source, answers, clipboard, now);
  if (!answered.ok()) return engine::refusal(kResponse, record.id, "invalid", answered.error().text());
  const std::vector<AppTier>& granted = answered->granted;

  // Granted apps the helper hid come back, whatever the case of their bundle ids.
  std::vector<std::string> lowered;
  for (const AppTier& app : granted) lowered.push_back(text::ascii_lower(app.bundle_id));
  std::vector<std::int64_t> pids;
  std::vector<HiddenApp> still_hidden;
  for (HiddenApp& app : hidden) {
    if (std::find(lowered.begin(), lowered.end(), text::ascii_lower(app.bundle_id)) != lowered.end())
      pids.push_back(app.pid);
    else
      still_hidden.push_back(std::move(app));
  }
  hidden = std::move(still_hidden);
  if (!pids.empty()) os->unhide(pids);

  if (!granted.empty()) {
    std::vector<std::string> ids;
    std::optional<std::string> front;
    for (const AppTier& app : granted) {
      ids.push_back(app.bundle_id);
      if (!front && app.tier > Tier::View) front = app.bundle_id;
    }
    os->open_apps(ids, front);
  }

  json::Value granted_entries = json::Value::array();
  for (const AppTier& app : granted) granted_entries.push_back(app_entry(app));
  json::Value denied = json::Value(record.denied);
  for (const std::string& bundle_id : answered->declined) {
    std::optional<AppInfo> app = os->resolve(bundle_id);
    json::Value entry = json::Value::object();
    entry["bundleId"] = bundle_id;
    entry["name"] = app ? app->name : bundle_id;
    entry["code"] = "declined";
    entry["reason"] = "not allowed by the person";
    denied.push_back(std::move(entry));
  }

  json::Value line = json::Value::object();
  line["kind"] = kResponse;
  line["id"] = record.id;
  line["granted"] = std::move(granted_entries);
  line["denied"] = std::move(denied);
  if (asked_clipboard) line["clipboard"] = answered->clipboard;
  if (source == GrantSource::Phone && !granted.empty())
    line["until"] = engine::iso_time(engine::plus_ms(os->unix_ms(), kPhoneGrantMs));
  if (record.standing && !granted.empty()) line["standing"] = store_standing(*os, *record.standing, granted);
  return line;
} catch (const std::exception&) {
  return std::nullopt;  // an unforeseen fault must not take the host down
}
