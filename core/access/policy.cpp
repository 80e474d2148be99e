#include "core/access/policy.h"

#include <algorithm>

#include "core/base/read.h"
#include "core/base/text.h"

namespace {

bool has_white_space(std::string_view s) {
  std::size_t at = 0;
  while (at < s.size())
    if (text::is_white_space(text::next_code_point(s, at))) return true;
  return false;
}

// ---- the document's records; they live only while a policy is compiled ----

struct RawDenied {
  DenyReason reason = DenyReason::PasswordManager;
  std::vector<std::string> bundle_ids;
};

struct RawDeniedCategory {
  DenyReason reason = DenyReason::PasswordManager;
  std::vector<std::string> categories;
};

struct RawCeiling {
  Tier tier = Tier::Full;
  std::string group;
  std::vector<std::string> bundle_ids;
  std::vector<std::string> categories;
};

struct RawWarning {
  Warning warning = Warning::Shell;
  std::vector<std::string> bundle_ids;
  std::vector<std::string> groups;
};

struct RawPolicy {
  std::vector<RawDenied> denied;
  std::vector<RawDeniedCategory> denied_categories;
  std::vector<RawCeiling> ceilings;
  std::vector<RawWarning> warnings;
  std::vector<std::string> desktop_owners;
};

json::Read<std::vector<std::string>> read_strings(const json::Node& n) {
  return json::read_seq(n, json::read_string);
}

json::Read<DenyReason> read_reason(const json::Node& n) {
  auto index = json::read_enum(n, kDenyReasonNames);
  if (!index.ok()) return err(std::move(index).error());
  return static_cast<DenyReason>(*index);
}

json::Read<Warning> read_warning(const json::Node& n) {
  auto index = json::read_enum(n, kWarningNames);
  if (!index.ok()) return err(std::move(index).error());
  return static_cast<Warning>(*index);
}

json::Read<RawDenied> read_denied(const json::Node& n) {
  static const json::Field fields[] = {{"reason"}, {"bundleIds"}};
  RawDenied out;
  auto r = json::read_record(n, "struct RawDenied", fields, [&](std::size_t f, const json::Node& v) {
    return f == 0 ? json::keep(read_reason(v), out.reason) : json::keep(read_strings(v), out.bundle_ids);
  });
  if (!r.ok()) return err(std::move(r).error());
  return out;
}

json::Read<RawDeniedCategory> read_denied_category(const json::Node& n) {
  static const json::Field fields[] = {{"reason"}, {"categories"}};
  RawDeniedCategory out;
  auto r = json::read_record(n, "struct RawDeniedCategory", fields, [&](std::size_t f, const json::Node& v) {
    return f == 0 ? json::keep(read_reason(v), out.reason) : json::keep(read_strings(v), out.categories);
  });
  if (!r.ok()) return err(std::move(r).error());
  return out;
}

json::Read<RawCeiling> read_ceiling(const json::Node& n) {
  static const json::Field fields[] = {{"tier"}, {"group"}, {"bundleIds"}, {"categories"}};
  RawCeiling out;
  auto r = json::read_record(n, "struct RawCeiling", fields, [&](std::size_t f, const json::Node& v) {
    switch (f) {
      case 0: return json::keep(read_tier(v), out.tier);
      case 1: return json::keep(json::read_string(v), out.group);
      case 2: return json::keep(read_strings(v), out.bundle_ids);
      default: return json::keep(read_strings(v), out.categories);
    }
  });
  if (!r.ok()) return err(std::move(r).error());
  return out;
}

json::Read<RawWarning> read_warning_rule(const json::Node& n) {
  static const json::Field fields[] = {{"warning"}, {"bundleIds"}, {"groups"}};
  RawWarning out;
  auto r = json::read_record(n, "struct RawWarning", fields, [&](std::size_t f, const json::Node& v) {
    switch (f) {
      case 0: return json::keep(read_warning(v), out.warning);
      case 1: return json::keep(read_strings(v), out.bundle_ids);
      default: return json::keep(read_strings(v), out.groups);
    }
  });
  if (!r.ok()) return err(std::move(r).error());
  return out;
}

json::Read<RawPolicy> read_policy(const json::Node& n) {
  static const json::Field fields[] = {
      {"denied"}, {"deniedCategories"}, {"ceilings"}, {"warnings"}, {"desktopOwners"}};
  RawPolicy out;
  auto r = json::read_record(n, "struct RawPolicy", fields, [&](std::size_t f, const json::Node& v) {
    switch (f) {
      case 0: return json::keep(json::read_seq(v, read_denied), out.denied);
      case 1: return json::keep(json::read_seq(v, read_denied_category), out.denied_categories);
      case 2: return json::keep(json::read_seq(v, read_ceiling), out.ceilings);
      case 3: return json::keep(json::read_seq(v, read_warning_rule), out.warnings);
      default: return json::keep(read_strings(v), out.desktop_owners);
    }
  });
  if (!r.ok()) return err(std::move(r).error());
  return out;
}

bool contains(const std::vector<Warning>& list, Warning w) {
  for (Warning x : list)
    if (x == w) return true;
  return false;
}

}  // namespace

// ---- Pattern ----

Result<Pattern, PolicyError> Pattern::create(std::string_view entry) {
  std::string_view trimmed = text::trim(entry);
  if (trimmed.empty() || trimmed == "." || has_white_space(trimmed))
    return err(PolicyError{"not a bundle id pattern: " + text::quote(entry)});
  return Pattern(text::ascii_lower(trimmed));
}

bool Pattern::matches(std::string_view bundle_id) const {
  if (is_prefix() ? bundle_id.size() < text_.size() : bundle_id.size() != text_.size()) return false;
  return text::ascii_iequals(bundle_id.substr(0, text_.size()), text_);
}

// ---- reasons ----

std::string_view reason_code(DenyReason r) {
  constexpr std::string_view codes[] = {"password-manager", "keychain",  "system-security", "system-settings",
                                        "system-ui",        "finance",   "own-app",         "person-denied"};
  return codes[static_cast<std::size_t>(r)];
}

std::string_view reason_phrase(DenyReason r) {
  constexpr std::string_view phrases[] = {
      "a password manager",
      "the keychain",
      "a system security prompt",
      "System Settings: the person changes it themselves",
      "system controls",
      "a finance app",
      "Velk's own app",
      "on the person's Denied apps list",
  };
  return phrases[static_cast<std::size_t>(r)];
}

// ---- Policy ----

namespace policy {

Result<std::vector<Pattern>, PolicyError> patterns(const std::vector<std::string>& texts) {
  std::vector<Pattern> out;
  out.reserve(texts.size());
  for (const std::string& t : texts) {
    auto p = Pattern::create(t);
    if (!p.ok()) return err(std::move(p).error());
    out.push_back(std::move(p).value());
  }
  return out;
}

}  // namespace policy

Result<Policy, PolicyError> Policy::compiled(const std::vector<std::string>& own_ids,
                                             const std::vector<std::string>& person_denied) {
  return compiled_from(policy::document(), own_ids, person_denied);
}

Result<Policy, PolicyError> Policy::compiled_from(std::string_view document,
                                                  const std::vector<std::string>& own_ids,
                                                  const std::vector<std::string>& person_denied) {
  if (own_ids.empty()) return err(PolicyError{"the helper's own apps must be denied"});
  auto raw = json::read_text(document, read_policy);
  if (!raw.ok()) return err(PolicyError{"policy.json: " + raw.error()});

  Policy out;
  auto deny = [&](const std::vector<std::string>& ids, DenyReason reason) -> Result<void, PolicyError> {
    for (const std::string& id : ids) {
      auto p = Pattern::create(id);
      if (!p.ok()) return err(std::move(p).error());
      out.denied.push_back({std::move(p).value(), reason});
    }
    return {};
  };
  VELK_TRY(deny(own_ids, DenyReason::Velk));
  for (const RawDenied& group : raw->denied) VELK_TRY(deny(group.bundle_ids, group.reason));
  VELK_TRY(deny(person_denied, DenyReason::Person));

  for (const RawDeniedCategory& entry : raw->denied_categories)
    for (const std::string& category : entry.categories)
      out.denied_categories.push_back({text::ascii_lower(category), entry.reason});

  for (RawCeiling& c : raw->ceilings) {
    auto ps = policy::patterns(c.bundle_ids);
    if (!ps.ok()) return err(std::move(ps).error());
    out.ceilings.push_back({std::move(c.group), std::move(ps).value(), std::move(c.categories), c.tier});
  }
  for (RawWarning& w : raw->warnings) {
    auto ps = policy::patterns(w.bundle_ids);
    if (!ps.ok()) return err(std::move(ps).error());
    out.warnings.push_back({std::move(ps).value(), std::move(w.groups), w.warning});
  }
  auto owners = policy::patterns(raw->desktop_owners);
  if (!owners.ok()) return err(std::move(owners).error());
  out.desktop_owners = std::move(owners).value();
  return out;
}

Judgement Policy::judge(std::string_view bundle_id, std::optional<std::string_view> category) const {
  for (const DeniedPattern& d : denied)
    if (d.pattern.matches(bundle_id)) return {Judgement::Denied{d.reason}};
  if (category) {
    std::string lowered = text::ascii_lower(*category);
    for (const DeniedCategory& d : denied_categories)
      if (d.category == lowered) return {Judgement::Denied{d.reason}};
  }

  std::vector<const Ceiling*> matched;
  for (const Ceiling& c : ceilings) {
    bool hit = false;
    for (const Pattern& p : c.patterns) hit = hit || p.matches(bundle_id);
    if (!hit && category)
      for (const std::string& cat : c.categories) hit = hit || text::ascii_iequals(cat, *category);
    if (hit) matched.push_back(&c);
  }

  Judgement::Allowed allowed;
  for (const Ceiling* c : matched) allowed.ceiling = std::min(allowed.ceiling, c->tier);
  for (const WarningRule& rule : warnings) {
    bool applies = false;
    for (const Pattern& p : rule.patterns) applies = applies || p.matches(bundle_id);
    for (const Ceiling* c : matched)
      for (const std::string& g : rule.groups) applies = applies || c->group == g;
    if (applies && !contains(allowed.warnings, rule.warning)) allowed.warnings.push_back(rule.warning);
  }
  return {std::move(allowed)};
}
