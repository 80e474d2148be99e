// Phone pairing: the QR text and panel of "computer.pair.start", the phone's offer with its
// comparison code, the person's Pair or Cancel, the pairing state and forgetting the phone.

#include <chrono>
#include <exception>
#include <string>
#include <string_view>

#include "core/access/crypto.h"
#include "core/base/read.h"
#include "core/engine/engine.h"
#include "core/engine/spans.h"

namespace {

constexpr std::string_view kStartResponse = "computer.pair.start.response";
constexpr std::string_view kPairText = "velk-computer-pair:1:";
constexpr std::uint64_t kPairingLifeMs = std::chrono::milliseconds(engine::kPairingLife).count();

using engine::text_member;

json::Value pair_strings(const Strings& s) {
  json::Value strings = json::Value::object();
  strings["heading"] = s.pair_heading;
  strings["scan"] = s.pair_scan;
  strings["compare"] = s.pair_compare;
  strings["pair"] = s.pair_pair;
  strings["cancel"] = s.pair_cancel;
  return strings;
}

json::Value kind_only(std::string_view kind) {
  json::Value line = json::Value::object();
  line["kind"] = kind;
  return line;
}

}  // namespace

json::Value Engine::pair_start(const json::Value& message, std::int64_t id, Instant now) {
  if (!enabled()) return engine::refusal(kStartResponse, id, "unavailable", "Computer use is turned off.");
  const std::string* target = json::string_member(message, "targetId");
  if (target == nullptr || target->empty() || target->find(':') != std::string::npos)
    return engine::refusal(kStartResponse, id, "invalid", "targetId: this computer's id");
  std::string pairing_id = os->token();
  std::string secret = os->token();
  if (pairing_id.empty() || secret.empty())
    return engine::no_randomness(kStartResponse, id);
  // The phone's offer is confirmed by a code derived with SHA-256: without a digest the pairing
  // could never complete, so it does not start (no QR code is shown for it).
  if (!crypto::sha256(secret)) return engine::no_hashing(kStartResponse, id);

  const std::string expiry = engine::iso_time(engine::plus_ms(os->unix_ms(), kPairingLifeMs));
  std::string qr(kPairText);
  qr += *target;
  qr += ':';
  qr += pairing_id;
  qr += ':';
  qr += secret;
  qr += ':';
  qr += expiry;

  json::Value panel = json::Value::object();
  panel["pairingId"] = pairing_id;
  panel["title"] = settings->strings.panel_title;
  panel["qr"] = std::move(qr);
  panel["strings"] = pair_strings(settings->strings);

  // A new start ends the open pairing silently: its offer and answer no longer match.
  if (pairing) {
    const std::string previous = std::move(pairing->id);
    pairing.reset();
    os->pair_panel_close(previous);
  }
  os->pair_panel(panel);
  pairing = Pairing{pairing_id, std::move(secret), std::nullopt, now};

  json::Value line = json::Value::object();
  line["kind"] = kStartResponse;
  line["id"] = id;
  line["ok"] = true;
  line["pairingId"] = std::move(pairing_id);
  return line;
}

void Engine::pair_offer(const json::Value& message, Instant now) {
  if (!pairing || pairing->offer || text_member(message, "pairingId") != pairing->id) return;
  if (engine::lapsed(pairing->started, now, engine::kPairingLife)) return;
  PinnedPhone offer{text_member(message, "keyId"), text_member(message, "publicKey"), text_member(message, "label"),
                    text_member(message, "accountId")};
  if (offer.key_id.empty() || offer.public_key.empty() || offer.label.empty() || offer.account_id.empty()) return;
  if (!settings) return;
  // Without a digest there is no code to compare: the offer is not taken and the pairing cannot
  // be confirmed.
  std::optional<std::string> code = phone::pair_code(offer.account_id, pairing->id, pairing->secret, offer.public_key);
  if (!code) return;

  json::Value panel = json::Value::object();
  panel["pairingId"] = pairing->id;
  panel["title"] = settings->strings.panel_title;
  panel["code"] = std::move(*code);
  panel["label"] = offer.label;
  panel["strings"] = pair_strings(settings->strings);
  os->pair_panel(panel);
  pairing->offer = std::move(offer);
}

Lines Engine::pair_answer(const std::string& pairing_id, bool match, Instant now) try {
  if (!pairing || pairing->id != pairing_id) return {};
  const Pairing ended = std::move(*pairing);
  pairing.reset();
  os->pair_panel_close(ended.id);

  if (match && ended.offer && !engine::lapsed(ended.started, now, engine::kPairingLife) && drop_standing() &&
      os->pin_phone(*ended.offer)) {
    json::Value done = kind_only("computer.pair.done");
    done["keyId"] = ended.offer->key_id;
    done["label"] = ended.offer->label;
    return {std::move(done)};
  }
  return {kind_only("computer.pair.cancelled")};
} catch (const std::exception&) {
  return {};  // an unforeseen fault must not take the host down
}

json::Value Engine::pair_state(std::int64_t id) {
  std::optional<PinnedPhone> paired = os->pinned_phone();
  json::Value phone = nullptr;
  if (paired) {
    phone = json::Value::object();
    phone["keyId"] = paired->key_id;
    phone["label"] = paired->label;
  }
  json::Value line = json::Value::object();
  line["kind"] = "computer.pair.state.response";
  line["id"] = id;
  line["phone"] = std::move(phone);
  line["pairing"] = pairing.has_value();
  return line;
}

json::Value Engine::pair_forget(std::int64_t id) {
  const bool dropped = drop_standing();
  const bool forgotten = os->forget_phone();
  json::Value line = pair_state(id);
  line["ok"] = dropped && forgotten;
  return line;
}

bool Engine::drop_standing() {
  return os->standing_write(StandingGrants{}.to_json().value_or(std::string(standing::kEmptyText)));
}
