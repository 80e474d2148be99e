// "computer.access.phone": a paired phone's signed decision on a waiting access request. The
// checks run in a fixed order and change nothing until the signature has been verified; then the
// nonce is remembered and the decision is applied as the phone's answer.

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/read.h"
#include "core/base/text.h"
#include "core/engine/engine.h"
#include "core/engine/spans.h"

namespace {

constexpr std::uint64_t kWindowMs = 300'000;  // expiry after issue, and signing time around now
constexpr std::size_t kMinNonceBytes = 16;

using engine::text_member;

}  // namespace

json::Value Engine::phone_answer(const json::Value& message, Instant now) {
  const std::string token = text_member(message, "token");
  const std::string session = text_member(message, "session");
  const std::string decision = text_member(message, "decision");
  const std::string nonce = text_member(message, "nonce");
  const std::string expires_at = text_member(message, "expiresAt");
  const std::string signed_at = text_member(message, "signedAt");
  const std::string key_id = text_member(message, "keyId");
  const std::string signature = text_member(message, "signature");

  auto refused = [&](std::string_view reason) {
    json::Value line = json::Value::object();
    line["kind"] = "computer.access.phone.refused";
    line["token"] = token;
    line["reason"] = reason;
    return line;
  };
  // Applies the decision as the phone's answer; the request is known to wait, so a line comes back.
  auto apply = [&](std::vector<AppAnswer> answers) {
    std::optional<json::Value> line = answer(token, GrantSource::Phone, std::move(answers), false, now);
    os->panel_close(token);
    return line ? std::move(*line) : refused("no live request has this token");
  };

  auto record = pending.find(token);
  if (record == pending.end()) return refused("no live request has this token");
  const std::optional<StandingAsk>& ask = record->second.standing;
  std::optional<std::string> keep;
  if (ask) keep = phone::keep_field(ask->days, ask->skill);
  const std::uint64_t issued = record->second.issued;

  const grants::Pending* registration = grants.pending(token);
  if (registration == nullptr) return refused("no live request has this token");
  if (session.empty() || session != registration->session) return refused("the request is another session's");
  const std::vector<std::string> asked_for = engine::lowered_ids(registration->requested);

  auto decided = phone::parse_decision(decision);
  if (!decided.ok()) return refused("the decision isn't canonical");
  if (decided->empty()) return apply({});

  std::optional<PinnedPhone> paired = os->pinned_phone();
  if (!paired) return refused("no phone is paired");
  if (key_id != paired->key_id) return refused("another key than the paired phone's");
  if (nonce.size() < kMinNonceBytes || nonces.contains(nonce))
    return refused("the nonce is missing or was seen before");

  const std::uint64_t now_ms = os->unix_ms();
  const std::optional<std::uint64_t> expiry = phone::parse_iso_ms(expires_at);
  const std::optional<std::uint64_t> signed_ms = phone::parse_iso_ms(signed_at);
  if (!expiry || !signed_ms) return refused("the approval's times don't read");
  if (*expiry > engine::plus_ms(issued, kWindowMs) || *expiry <= now_ms)
    return refused("the approval outlives its request, or has expired");
  const std::uint64_t skew = *signed_ms > now_ms ? *signed_ms - now_ms : now_ms - *signed_ms;
  if (skew > kWindowMs) return refused("the signing time is outside the accepted window");

  const std::string signed_message = phone::approval_message(
      session, token, decision, nonce, expires_at,
      keep ? std::optional<std::string_view>(*keep) : std::nullopt, signed_at);
  if (!phone::signature_valid(paired->public_key, signed_message, signature))
    return refused(keep ? "the signature isn't the paired phone's over this approval and its schedule's term"
                        : "the signature isn't the paired phone's over this approval");

  // A verified approval's nonce is spent, whatever the last check says.
  nonces[nonce] = now;

  std::vector<AppAnswer> answers;
  for (const AppTier& grant : *decided) {
    if (std::find(asked_for.begin(), asked_for.end(), text::ascii_lower(grant.bundle_id)) == asked_for.end())
      return refused("the approval names an app the request didn't ask for");
    answers.push_back(AppAnswer{grant.bundle_id, grant.tier});
  }
  return apply(std::move(answers));
}
