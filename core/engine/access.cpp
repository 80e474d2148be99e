// Access requests: "computer.access" (resolve, judge, register, panel, shown line) and
// "computer.cancel", with the pieces they share with the answers and the phone approvals.

#include <algorithm>
#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/read.h"
#include "core/base/text.h"
#include "core/engine/engine.h"
#include "core/engine/spans.h"

namespace {

constexpr std::string_view kResponse = "computer.access.response";
constexpr std::uint64_t kRequestLifeMs = std::chrono::milliseconds(grants::kRequestLife).count();
constexpr std::uint64_t kDayMs = 86'400'000;
constexpr std::size_t kMaxStandingText = 1024;

json::Value denied_entry(std::string_view bundle_id, std::string_view name, std::string_view code,
                         std::string_view reason) {
  json::Value entry = json::Value::object();
  entry["bundleId"] = bundle_id;
  entry["name"] = name;
  entry["code"] = code;
  entry["reason"] = reason;
  return entry;
}


// A text of the standing ask: a string of 1 to 1,024 bytes.
const std::string* standing_text(const json::Value& standing, std::string_view key) {
  const std::string* s = json::string_member(standing, key);
  if (s == nullptr || s->empty() || s->size() > kMaxStandingText) return nullptr;
  return s;
}

json::Value requested_json(const Requested& app, json::Value warnings) {
  json::Value entry = json::Value::object();
  entry["bundleId"] = app.bundle_id;
  entry["name"] = app.name;
  entry["ceiling"] = tier_name(app.ceiling);
  entry["warnings"] = std::move(warnings);
  return entry;
}

}  // namespace

std::optional<StandingAsk> StandingAsk::parse(const json::Value& message, std::uint64_t now_ms) {
  const json::Value* standing = json::object_member(message, "standing");
  if (standing == nullptr) return std::nullopt;

  StandingAsk ask;
  std::uint64_t life = standing::kMaxLifeMs;
  const json::Value* expires = json::member(*standing, "expires");
  if (expires != nullptr && !expires->is_null()) {
    std::optional<std::uint64_t> end = json::as_u64(*expires);
    if (!end || *end <= now_ms) return std::nullopt;
    ask.expires = *end;
    life = std::min(*end - now_ms, standing::kMaxLifeMs);
  }

  const std::string* schedule = standing_text(*standing, "schedule");
  const std::string* skill = standing_text(*standing, "skill");
  const std::string* path = standing_text(*standing, "path");
  const std::string* account = standing_text(*standing, "account");
  if (!schedule || !skill || !path || !account) return std::nullopt;
  ask.schedule = *schedule;
  ask.skill = *skill;
  ask.path = *path;
  ask.account = *account;
  ask.days = std::max<std::uint64_t>(1, life / kDayMs + (life % kDayMs != 0 ? 1 : 0));
  return ask;
}

Reply Engine::access(const json::Value& message, std::int64_t id, Instant now) {
  if (!enabled()) return Lines{engine::refusal(kResponse, id, "unavailable", "Computer use is turned off.")};
  const std::string* session = json::string_member(message, "session");
  if (session == nullptr) return Lines{engine::refusal(kResponse, id, "invalid", "no session")};

  const std::string* title_member = json::string_member(message, "title");
  const std::string title = title_member ? *title_member : "a session";
  const std::string* reason_member = json::string_member(message, "reason");
  const std::string reason = reason_member ? *reason_member : "";
  const bool clipboard = json::bool_member(message, "clipboard").value_or(false);
  std::vector<std::string> names;
  if (const json::Value::array_t* apps = json::array_member(message, "apps")) {
    for (const json::Value& app : *apps)
      if (const std::string* name = app.get_ptr<const std::string*>()) names.push_back(*name);
  }
  if (names.empty() || names.size() > grants::kMaxApps)
    return Lines{engine::refusal(kResponse, id, "invalid", "ask for 1 to 16 apps")};

  std::vector<Requested> requested;
  std::vector<json::Value> denied;
  for (const std::string& name : names) {
    std::optional<AppInfo> app = os->resolve(name);
    if (!app) {
      denied.push_back(denied_entry(name, name, "not-found", "not found on this Mac"));
      continue;
    }
    if (!app->bundle_id) {
      denied.push_back(denied_entry(name, app->name, "unidentified", "not an app computer use can identify"));
      continue;
    }
    const std::string& bundle_id = *app->bundle_id;
    const Judgement judgement =
        policy.judge(bundle_id, app->category ? std::optional<std::string_view>(*app->category) : std::nullopt);
    if (const Judgement::Denied* no = judgement.denied()) {
      denied.push_back(denied_entry(bundle_id, app->name, reason_code(no->reason), reason_phrase(no->reason)));
      continue;
    }
    const Judgement::Allowed& allowed = *judgement.allowed();
    const bool repeated = std::any_of(requested.begin(), requested.end(), [&](const Requested& r) {
      return text::ascii_iequals(r.bundle_id, bundle_id);
    });
    if (repeated) continue;
    requested.push_back(Requested{bundle_id, app->name, allowed.warnings, allowed.ceiling});
  }

  if (requested.empty()) {
    json::Value line = json::Value::object();
    line["kind"] = kResponse;
    line["id"] = id;
    line["granted"] = json::Value::array();
    line["denied"] = json::Value(denied);
    return Lines{std::move(line)};
  }

  std::string token = os->token();
  if (!grants.request(token, *session, requested, clipboard, now).ok())
    return Lines{engine::refusal(kResponse, id, "busy", "Too many access requests are waiting.")};

  engine::Pending record;
  record.issued = os->unix_ms();
  record.standing = StandingAsk::parse(message, record.issued);
  record.denied = std::move(denied);
  record.asked = now;
  record.id = id;
  const engine::Pending& stored = pending.insert_or_assign(token, std::move(record)).first->second;

  os->panel(panel_request(token, title, reason, requested, clipboard));
  std::optional<PinnedPhone> phone = os->pinned_phone();
  json::Value line = engine::shown_line(id, token, requested, stored, clipboard, phone);
  return Waiting{std::move(token), std::move(line), id};
}

void Engine::cancel(std::int64_t id) {
  for (const std::string& token : engine::tokens_of(pending, id)) {
    pending.erase(token);
    os->panel_close(token);
  }
}

json::Value Engine::panel_request(const std::string& token, const std::string& title, const std::string& reason,
                                  const std::vector<Requested>& apps, bool clipboard) const {
  if (!settings) return json::Value::object();
  const Strings& s = settings->strings;
  auto record = pending.find(token);
  const StandingAsk* ask =
      record != pending.end() && record->second.standing ? &*record->second.standing : nullptr;

  json::Value panel_apps = json::Value::array();
  for (const Requested& app : apps) panel_apps.push_back(engine::panel_app(app, s));

  json::Value standing = nullptr;
  if (ask != nullptr) {
    standing = json::Value::object();
    standing["text"] = s.standing;
    standing["days"] = ask->days;
    standing["language"] = settings->language;
  }

  json::Value tiers = json::Value::object();
  tiers["view"] = s.tier_view;
  tiers["click"] = s.tier_click;
  tiers["full"] = s.tier_full;
  json::Value strings = json::Value::object();
  strings["heading"] = text::fill(s.heading, {{"{session}", title}});
  strings["reasonLabel"] = s.reason_label;
  strings["allow"] = ask != nullptr ? s.standing_allow : s.allow;
  strings["deny"] = s.deny;
  strings["notAllowed"] = s.not_allowed;
  strings["residual"] = s.residual;
  strings["clipboard"] = s.clipboard;
  strings["tiers"] = std::move(tiers);

  json::Value request = json::Value::object();
  request["token"] = token;
  request["title"] = s.panel_title;
  request["reason"] = reason;
  request["apps"] = std::move(panel_apps);
  request["clipboard"] = clipboard;
  request["standing"] = std::move(standing);
  request["strings"] = std::move(strings);
  return request;
}

json::Value Engine::app_entry(const AppTier& app) {
  std::optional<AppInfo> found = os->resolve(app.bundle_id);
  json::Value entry = json::Value::object();
  entry["bundleId"] = app.bundle_id;
  entry["name"] = found ? found->name : app.bundle_id;
  entry["tier"] = tier_name(app.tier);
  return entry;
}

json::Value Engine::standing_entry(const Standing& grant) {
  json::Value apps = json::Value::array();
  for (const AppTier& app : grant.apps) apps.push_back(app_entry(app));
  json::Value entry = json::Value::object();
  entry["schedule"] = grant.schedule;
  entry["skill"] = grant.skill;
  entry["apps"] = std::move(apps);
  entry["granted"] = engine::iso_time(grant.granted_ms);
  entry["expires"] = engine::iso_time(grant.expires_ms);
  return entry;
}

namespace engine {

json::Value shown_line(std::int64_t id, const std::string& token, const std::vector<Requested>& apps,
                       const Pending& record, bool clipboard, const std::optional<PinnedPhone>& phone) {
  json::Value shown_apps = json::Value::array();
  for (const Requested& app : apps) {
    json::Value warnings = json::Value::array();
    for (Warning w : app.warnings) warnings.push_back(warning_name(w));
    shown_apps.push_back(requested_json(app, std::move(warnings)));
  }

  json::Value line = json::Value::object();
  line["kind"] = "computer.access.shown";
  line["id"] = id;
  line["token"] = token;
  line["apps"] = std::move(shown_apps);
  line["denied"] = json::Value(record.denied);
  line["issuedAt"] = iso_time(record.issued);
  line["expiresAt"] = iso_time(plus_ms(record.issued, kRequestLifeMs));
  if (clipboard) line["clipboard"] = true;
  if (record.standing) line["keepDays"] = record.standing->days;
  if (phone) {
    json::Value shown_phone = json::Value::object();
    shown_phone["keyId"] = phone->key_id;
    shown_phone["label"] = phone->label;
    line["phone"] = std::move(shown_phone);
  }
  return line;
}

json::Value panel_app(const Requested& app, const Strings& strings) {
  json::Value warnings = json::Value::array();
  for (Warning w : app.warnings) warnings.push_back(w == Warning::Shell ? strings.warning_shell : strings.warning_files);
  return requested_json(app, std::move(warnings));
}

std::vector<std::string> tokens_of(const std::map<std::string, Pending, std::less<>>& pending, std::int64_t id) {
  std::vector<std::string> tokens;
  for (const auto& [token, record] : pending)
    if (record.id == id) tokens.push_back(token);
  return tokens;
}

std::vector<std::string> lowered_ids(const std::vector<Requested>& apps) {
  std::vector<std::string> ids;
  ids.reserve(apps.size());
  for (const Requested& app : apps) ids.push_back(text::ascii_lower(app.bundle_id));
  return ids;
}

}  // namespace engine
