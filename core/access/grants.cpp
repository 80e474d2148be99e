#include "core/access/grants.h"

#include "core/access/clock.h"
#include "core/base/text.h"

namespace {

using access_clock::Instant;
using access_clock::age;

bool live(const Grant& g, Instant now) { return !g.until || *g.until > now; }

}  // namespace

std::string GrantError::text() const {
  switch (kind) {
    case Kind::NoSuchRequest: return "no such access request (answered, expired or never asked)";
    case Kind::Expired: return "the access request expired before it was answered";
    case Kind::TooMuch: return bundle_id + " can't be granted that much";
    case Kind::TooMany: return "too many access requests at once";
  }
  return {};
}

namespace grants {

json::Read<std::vector<AppAnswer>> read_answers(const json::Node& n) {
  return json::read_seq(n, [](const json::Node& element) -> json::Read<AppAnswer> {
    // As an object "tier" may be left out; as an array both values must stand.
    static const json::Field object_fields[] = {{"bundleId"}, {"tier", false}};
    static const json::Field array_fields[] = {{"bundleId"}, {"tier"}};
    AppAnswer out;
    auto r = json::read_record(
        element, "struct AppAnswer", element.kind == json::Kind::Array ? array_fields : object_fields,
        [&](std::size_t f, const json::Node& v) -> json::Read<void> {
          if (f == 0) {
            auto s = json::read_string(v);
            if (!s.ok()) return err(std::move(s).error());
            out.bundle_id = std::move(s).value();
            return {};
          }
          if (v.kind == json::Kind::Null) return {};
          auto t = read_tier(v);
          if (!t.ok()) return err(std::move(t).error());
          out.tier = *t;
          return {};
        });
    if (!r.ok()) return err(std::move(r).error());
    return out;
  });
}

Result<std::vector<AppAnswer>, std::string> answers_from(const json::Value& answers) {
  return json::read_value(answers, read_answers);
}

}  // namespace grants

Result<void, GrantError> Grants::request(std::string id, std::string session, std::vector<Requested> requested,
                                         bool clipboard, Instant now) {
  std::erase_if(pending_, [&](const auto& entry) { return age(entry.second.asked, now) >= grants::kRequestLife; });
  const GrantError too_many{GrantError::Kind::TooMany, {}};
  if (id.empty() || requested.empty() || requested.size() > grants::kMaxApps ||
      pending_.size() >= grants::kMaxPending || pending_.contains(id))
    return err(too_many);
  pending_.emplace(std::move(id), grants::Pending{std::move(session), std::move(requested), now, clipboard});
  return {};
}

Result<Answered, GrantError> Grants::answer(std::string_view id, GrantSource source,
                                            std::span<const AppAnswer> answers, bool clipboard, Instant now) {
  auto it = pending_.find(id);
  if (it == pending_.end()) return err(GrantError{GrantError::Kind::NoSuchRequest, {}});
  grants::Pending request = std::move(it->second);
  pending_.erase(it);
  if (age(request.asked, now) >= grants::kRequestLife) return err(GrantError{GrantError::Kind::Expired, {}});

  Answered out;
  out.session = request.session;
  for (const Requested& app : request.requested) {
    const AppAnswer* answer = nullptr;
    for (const AppAnswer& a : answers)
      if (text::ascii_iequals(a.bundle_id, app.bundle_id)) {
        answer = &a;
        break;
      }
    if (!answer || !answer->tier) {
      out.declined.push_back(app.bundle_id);
    } else if (*answer->tier > app.ceiling) {
      return err(GrantError{GrantError::Kind::TooMuch, app.bundle_id});
    } else {
      out.granted.push_back({app.bundle_id, *answer->tier});
    }
  }

  std::optional<Instant> until;
  switch (source) {
    case GrantSource::Person:
      if (clipboard && request.clipboard) {
        clipboard_.insert(request.session);
        out.clipboard = true;
      }
      break;
    case GrantSource::Phone:
      until = now + grants::kPhoneGrantLife;
      break;
    case GrantSource::Standing:
      return err(GrantError{GrantError::Kind::NoSuchRequest, {}});
  }

  auto& map = grants_[request.session];
  for (const AppTier& g : out.granted) map[text::ascii_lower(g.bundle_id)] = Grant{until, g.tier, source};
  return out;
}

std::optional<Tier> Grants::tier(std::string_view session, std::string_view bundle_id, Instant now) const {
  auto s = grants_.find(session);
  if (s == grants_.end()) return std::nullopt;
  auto g = s->second.find(text::ascii_lower(bundle_id));
  if (g == s->second.end() || !live(g->second, now)) return std::nullopt;
  return g->second.tier;
}

std::vector<AppTier> Grants::granted(std::string_view session, Instant now) const {
  std::vector<AppTier> out;
  auto s = grants_.find(session);
  if (s == grants_.end()) return out;
  for (const auto& [id, g] : s->second)
    if (live(g, now)) out.push_back({id, g.tier});
  return out;
}

bool Grants::clipboard(std::string_view session, Instant now) const {
  if (!clipboard_.contains(session)) return false;
  auto s = grants_.find(session);
  if (s == grants_.end()) return false;
  for (const auto& entry : s->second)
    if (live(entry.second, now)) return true;
  return false;
}

bool Grants::asks_clipboard(std::string_view id) const {
  auto it = pending_.find(id);
  return it != pending_.end() && it->second.clipboard;
}

const grants::Pending* Grants::pending(std::string_view id) const {
  auto it = pending_.find(id);
  return it == pending_.end() ? nullptr : &it->second;
}

void Grants::grant_standing(std::string_view session, std::span<const AppTier> apps, Instant until) {
  auto s = grants_.find(session);
  if (s == grants_.end()) s = grants_.emplace(std::string(session), std::map<std::string, Grant>{}).first;
  for (const AppTier& app : apps)
    s->second[text::ascii_lower(app.bundle_id)] = Grant{until, app.tier, GrantSource::Standing};
}

void Grants::end_session(std::string_view session) {
  if (auto s = grants_.find(session); s != grants_.end()) grants_.erase(s);
  if (auto c = clipboard_.find(session); c != clipboard_.end()) clipboard_.erase(c);
  std::erase_if(pending_, [&](const auto& entry) { return entry.second.session == session; });
}
