#include "core/access/phone.h"

#include <algorithm>

#include "core/access/crypto.h"
#include "core/base/json.h"
#include "core/base/read.h"
#include "core/base/text.h"

namespace {

json::Read<PinnedPhone> read_phone(const json::Node& n) {
  static const json::Field fields[] = {{"keyId"}, {"publicKey"}, {"label"}, {"accountId"}};
  PinnedPhone out;
  std::string* members[] = {&out.key_id, &out.public_key, &out.label, &out.account_id};
  auto r = json::read_record(n, "struct PinnedPhone", fields, [&](std::size_t f, const json::Node& v) -> json::Read<void> {
    auto s = json::read_string(v);
    if (!s.ok()) return err(std::move(s).error());
    *members[f] = std::move(s).value();
    return {};
  });
  if (!r.ok()) return err(std::move(r).error());
  return out;
}

void append_field(std::string& out, std::string_view field) {
  out += std::to_string(field.size());
  out += ':';
  out += field;
  out += ',';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The value of the ASCII digits text[from, from + n).
int digits(std::string_view text, std::size_t from, std::size_t n) {
  int v = 0;
  for (std::size_t i = from; i < from + n; ++i) v = v * 10 + (text[i] - '0');
  return v;
}

}  // namespace

Result<PinnedPhone, std::string> PinnedPhone::parse(std::string_view text) { return json::read_text(text, read_phone); }

std::optional<std::string> PinnedPhone::to_json() const {
  for (const std::string* s : {&key_id, &public_key, &label, &account_id})
    if (!text::is_valid_utf8(*s)) return std::nullopt;
  json::Ordered out = json::Ordered::object();
  out["keyId"] = key_id;
  out["publicKey"] = public_key;
  out["label"] = label;
  out["accountId"] = account_id;
  return json::write(out);
}

namespace phone {

std::string code_of_digest(const std::array<std::uint8_t, 10>& first10) {
  std::string out;
  out.reserve(19);
  // 80 bits, most significant first, 5 at a time.
  for (std::size_t group = 0; group < 16; ++group) {
    std::size_t bit = group * 5;
    unsigned value = 0;
    for (std::size_t b = bit; b < bit + 5; ++b) value = (value << 1) | ((first10[b / 8] >> (7 - b % 8)) & 1u);
    if (group > 0 && group % 4 == 0) out.push_back('-');
    out.push_back(kCodeAlphabet[value]);
  }
  return out;
}

std::optional<std::string> pair_code(std::string_view account_id, std::string_view pairing_id,
                                     std::string_view secret, std::string_view public_key) {
  std::string input(kPairContext);
  for (std::string_view field : {account_id, pairing_id, secret, public_key}) {
    input.push_back('\0');
    input += field;
  }
  std::optional<crypto::Sha256> digest = crypto::sha256(input);
  if (!digest) return std::nullopt;
  std::array<std::uint8_t, 10> first10{};
  std::copy_n(digest->begin(), 10, first10.begin());
  return code_of_digest(first10);
}

std::string approval_message(std::string_view session, std::string_view token, std::string_view decision,
                             std::string_view nonce, std::string_view expires_at,
                             std::optional<std::string_view> keep, std::string_view signed_at) {
  std::string out;
  for (std::string_view field : {kDecisionVersion, kDecisionKind, session, token, decision, nonce, expires_at})
    append_field(out, field);
  if (keep) append_field(out, *keep);
  append_field(out, signed_at);
  return out;
}

std::string keep_field(std::uint64_t days, std::string_view skill) {
  return "keep:" + std::to_string(days) + ":" + std::string(skill);
}

bool signature_valid(std::string_view public_key, std::string_view message, std::string_view signature) {
  auto key = crypto::base64_decode(public_key);
  auto sig = crypto::base64_decode(signature);
  return key && sig && crypto::p256_verify(*key, message, *sig);
}

Result<std::vector<AppTier>, std::string> parse_decision(std::string_view decision) {
  std::vector<AppTier> out;
  if (decision == kDeny) return out;
  std::size_t start = 0;
  while (true) {
    std::size_t end = decision.find(';', start);
    std::string_view piece = decision.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) return err(std::string("a grant isn't bundleId=tier"));
    std::string_view id = piece.substr(0, eq);
    if (id.empty()) return err(std::string("a grant has no bundle id"));
    auto tier = tier_from_name(piece.substr(eq + 1));
    if (!tier) return err(std::string("a grant's tier isn't view, click or full"));
    if (!out.empty() && !(std::string_view(out.back().bundle_id) < id))
      return err(std::string("the grants aren't sorted by bundle id, or one repeats"));
    out.push_back({std::string(id), *tier});
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

std::optional<std::uint64_t> parse_iso_ms(std::string_view t) {
  if (t.size() < 20 || t.back() != 'Z') return std::nullopt;
  if (t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':') return std::nullopt;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
    if (!is_digit(t[i])) return std::nullopt;
  std::uint64_t ms = 0;
  if (t.size() > 20) {
    if (t[19] != '.') return std::nullopt;
    std::string_view fraction = t.substr(20, t.size() - 21);
    if (fraction.empty()) return std::nullopt;
    for (char c : fraction)
      if (!is_digit(c)) return std::nullopt;
    for (std::size_t i = 0; i < 3; ++i) ms = ms * 10 + (i < fraction.size() ? static_cast<std::uint64_t>(fraction[i] - '0') : 0);
  }
  std::int64_t year = digits(t, 0, 4);
  int month = digits(t, 5, 2), day = digits(t, 8, 2);
  int hour = digits(t, 11, 2), minute = digits(t, 14, 2), second = digits(t, 17, 2);
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 59) return std::nullopt;

  std::int64_t m;
  if (month > 2) {
    m = month - 3;
  } else {
    if (year == 0) return std::nullopt;
    year -= 1;
    m = month + 9;
  }
  std::int64_t era = year / 400;  // year >= 0 here
  std::int64_t yoe = year - 400 * era;
  std::int64_t days = 146097 * era + 365 * yoe + yoe / 4 - yoe / 100 + (153 * m + 2) / 5 + day - 1;
  if (days < 719468) return std::nullopt;
  auto since_epoch = static_cast<std::uint64_t>(days - 719468);
  return (((since_epoch * 24 + static_cast<std::uint64_t>(hour)) * 60 + static_cast<std::uint64_t>(minute)) * 60000) +
         static_cast<std::uint64_t>(second) * 1000 + ms;
}

}  // namespace phone
