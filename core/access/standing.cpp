#include "core/access/standing.h"

#include <algorithm>

#include "core/access/crypto.h"
#include "core/json/json.h"
#include "core/json/read.h"
#include "core/json/text.h"

namespace {

template <class T, class R>
json::Read<void> into(T& out, R&& read) {
  if (!read.ok()) return err(std::move(read).error());
  out = std::move(read).value();
  return {};
}

// [bundle id, tier]: an array of exactly two elements.
json::Read<AppTier> read_app(const json::Node& n) {
  if (n.kind != json::Kind::Array) return err(json::invalid_type(n, "a tuple of size 2"));
  if (n.items.size() != 2) return err(json::invalid_length(n.items.size(), "a tuple of size 2", n.end));
  AppTier out;
  VELK_TRY(into(out.bundle_id, json::read_string(n.items[0])));
  VELK_TRY(into(out.tier, read_tier(n.items[1])));
  return out;
}

json::Read<Standing> read_standing(const json::Node& n) {
  static const json::Field fields[] = {{"schedule"}, {"skill"},     {"sha256"},   {"account"},
                                       {"apps"},     {"grantedMs"}, {"expiresMs"}};
  Standing out;
  auto r = json::read_record(n, "struct Standing", fields, [&](std::size_t f, const json::Node& v) {
    switch (f) {
      case 0: return into(out.schedule, json::read_string(v));
      case 1: return into(out.skill, json::read_string(v));
      case 2: return into(out.sha256, json::read_string(v));
      case 3: return into(out.account, json::read_string(v));
      case 4: return into(out.apps, json::read_seq(v, read_app));
      case 5: return into(out.granted_ms, json::read_u64(v));
      default: return into(out.expires_ms, json::read_u64(v));
    }
  });
  if (!r.ok()) return err(std::move(r).error());
  return out;
}

json::Read<StandingGrants> read_grants(const json::Node& n) {
  static const json::Field fields[] = {{"grants"}};
  StandingGrants out;
  auto r = json::read_record(n, "struct StandingGrants", fields, [&](std::size_t, const json::Node& v) {
    return into(out.grants, json::read_seq(v, read_standing));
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
