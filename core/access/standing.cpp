#include "core/access/standing.h"

#include <algorithm>

#include "core/access/crypto.h"
#include "core/base/json.h"
#include "core/base/read.h"
#include "core/base/text.h"

namespace {

// [bundle id, tier]: an array of exactly two elements.
json::Read<AppTier> read_app(const json::Node& n) {
  if (n.kind != json::Kind::Array) return err(json::invalid_type(n, "a tuple of size 2"));
  if (n.size() != 2) return err(json::invalid_length(n.size(), "a tuple of size 2", n.end));
  AppTier out;
  VELK_TRY(json::keep(json::read_string(n.item(0)), out.bundle_id));
  VELK_TRY(json::keep(read_tier(n.item(1)), out.tier));
  return out;
}

json::Read<Standing> read_standing(const json::Node& n) {
  static const json::Field fields[] = {{"schedule"}, {"skill"},     {"sha256"},   {"account"},
                                       {"apps"},     {"grantedMs"}, {"expiresMs"}};
  Standing out;
  auto r = json::read_record(n, "struct Standing", fields, [&](std::size_t f, const json::Node& v) {
    switch (f) {
      case 0: return json::keep(json::read_string(v), out.schedule);
      case 1: return json::keep(json::read_string(v), out.skill);
      case 2: return json::keep(json::read_string(v), out.sha256);
      case 3: return json::keep(json::read_string(v), out.account);
      case 4: return json::keep(json::read_seq(v, read_app), out.apps);
      case 5: return json::keep(json::read_u64(v), out.granted_ms);
      default: return json::keep(json::read_u64(v), out.expires_ms);
    }
  });
  if (!r.ok()) return err(std::move(r).error());
  return out;
}

json::Read<StandingGrants> read_grants(const json::Node& n) {
  static const json::Field fields[] = {{"grants"}};
  StandingGrants out;
  auto r = json::read_record(n, "struct StandingGrants", fields, [&](std::size_t, const json::Node& v) {
    return json::keep(json::read_seq(v, read_standing), out.grants);
  });
  if (!r.ok()) return err(std::move(r).error());
  return out;
}

}  // namespace

StandingGrants StandingGrants::parse(std::optional<std::string_view> text) {
  if (!text) return {};
  auto r = json::read_text(*text, read_grants);
  if (!r.ok()) return {};
  return std::move(r).value();
}

std::optional<std::string> StandingGrants::to_json() const {
  json::Ordered list = json::Ordered::array();
  for (const Standing& g : grants) {
    for (const std::string* s : {&g.schedule, &g.skill, &g.sha256, &g.account})
      if (!text::is_valid_utf8(*s)) return std::nullopt;
    json::Ordered apps = json::Ordered::array();
    for (const AppTier& app : g.apps) {
      if (!text::is_valid_utf8(app.bundle_id)) return std::nullopt;
      apps.push_back(json::Ordered::array({app.bundle_id, tier_name(app.tier)}));
    }
    json::Ordered record = json::Ordered::object();
    record["schedule"] = g.schedule;
    record["skill"] = g.skill;
    record["sha256"] = g.sha256;
    record["account"] = g.account;
    record["apps"] = std::move(apps);
    record["grantedMs"] = g.granted_ms;
    record["expiresMs"] = g.expires_ms;
    list.push_back(std::move(record));
  }
  json::Ordered top = json::Ordered::object();
  top["grants"] = std::move(list);
  return json::write(top);
}

void StandingGrants::keep(Standing grant) {
  std::erase_if(grants, [&](const Standing& g) { return g.schedule == grant.schedule; });
  grants.push_back(std::move(grant));
  if (grants.size() <= kMaxGrants) return;
  // Oldest first; the new grant is the last of its equals. Evict from the front, passing over
  // the new grant so that what the caller reports as stored is stored.
  std::size_t fresh = grants.size() - 1;
  std::vector<std::size_t> order(grants.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return grants[a].granted_ms < grants[b].granted_ms; });
  std::size_t excess = grants.size() - kMaxGrants;
  std::vector<Standing> kept;
  kept.reserve(kMaxGrants);
  for (std::size_t i : order) {
    if (excess > 0 && i != fresh) {
      --excess;
      continue;
    }
    kept.push_back(std::move(grants[i]));
  }
  grants = std::move(kept);
}

bool StandingGrants::revoke(std::string_view schedule) {
  return std::erase_if(grants, [&](const Standing& g) { return g.schedule == schedule; }) > 0;
}

Result<const Standing*, StandingProblem> StandingGrants::for_run(std::string_view schedule,
                                                                 std::string_view account,
                                                                 std::string_view steps_hash,
                                                                 std::uint64_t now_ms) const {
  for (const Standing& g : grants) {
    if (g.schedule != schedule) continue;
    if (g.account != account) return err(StandingProblem::OtherAccount);
    if (g.sha256 != steps_hash) return err(StandingProblem::StepsChanged);
    if (now_ms < g.expires_ms) return &g;
    return err(StandingProblem::Ended);
  }
  return err(StandingProblem::NoAccess);
}

namespace standing {

std::optional<std::string> steps_hash(std::string_view bytes) {
  std::optional<crypto::Sha256> digest = crypto::sha256(bytes);
  if (!digest) return std::nullopt;
  return crypto::hex(*digest);
}

std::uint64_t standing_life_ms(std::uint64_t now_ms, std::optional<std::uint64_t> end_ms) {
  if (!end_ms) return kMaxLifeMs;
  if (*end_ms <= now_ms) return 0;
  return std::min(*end_ms - now_ms, kMaxLifeMs);
}

}  // namespace standing
