// The paired phone's record, the pairing comparison code, and the signed approvals of a phone.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/access/tier.h"
#include "core/base/result.h"

// The paired phone. Its text: compact JSON, "keyId", "publicKey", "label", "accountId".
struct PinnedPhone {
  std::string key_id;
  std::string public_key;  // standard Base64 of a DER SubjectPublicKeyInfo, as received
  std::string label;
  std::string account_id;

  // All four members required as strings; others skipped; a repeated member or trailing
  // characters refused.
  static Result<PinnedPhone, std::string> parse(std::string_view text);
  // None when a member is not UTF-8 (JSON could not carry it unchanged).
  std::optional<std::string> to_json() const;

  bool operator==(const PinnedPhone&) const = default;
};

namespace phone {

inline constexpr std::string_view kPairContext = "velk/computer-pair/v1";
inline constexpr std::string_view kDecisionVersion = "velk-decision/v2";
inline constexpr std::string_view kDecisionKind = "computer-access";
inline constexpr std::string_view kDeny = "deny";
inline constexpr std::string_view kCodeAlphabet = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// The 19-character comparison code: SHA-256 over the context and the four fields (each after a
// zero byte), the first 80 bits in Crockford base-32, four groups of four joined by "-". None
// when the digest failed.
std::optional<std::string> pair_code(std::string_view account_id, std::string_view pairing_id, std::string_view secret,
                      std::string_view public_key);
// The code of the first 10 bytes of a digest (steps 2 to 4 of the above).
std::string code_of_digest(const std::array<std::uint8_t, 10>& first10);

// The bytes a phone signs: length-prefixed fields "{len}:{bytes}," in order, the keep field only
// when there is one.
std::string approval_message(std::string_view session, std::string_view token, std::string_view decision,
                             std::string_view nonce, std::string_view expires_at,
                             std::optional<std::string_view> keep, std::string_view signed_at);

// "keep:{days}:{skill}".
std::string keep_field(std::uint64_t days, std::string_view skill);

// The signature (Base64 of DER) over the message by the key (Base64 of a DER SubjectPublicKeyInfo
// of P-256). Every fault gives false.
bool signature_valid(std::string_view public_key, std::string_view message, std::string_view signature);

// "deny" gives no grants; otherwise "bundleId=tier" pieces joined by ";", sorted strictly by
// bundle id. Fails with one of four fixed texts.
Result<std::vector<AppTier>, std::string> parse_decision(std::string_view decision);

// "YYYY-MM-DDTHH:MM:SSZ" or with a fraction "...SS.fZ", UTC, not before 1970: Unix milliseconds.
std::optional<std::uint64_t> parse_iso_ms(std::string_view text);

}  // namespace phone
