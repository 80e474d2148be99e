// The pairing panel and the two keychain stores (the paired phone, the standing grants).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.h"
#include "platform/services/Bridge.h"
#include "platform/sim/frameworks/keychain.h"
#include "platform/sim/frameworks/windows.h"

namespace platform {

// The window through which the person pairs a phone. The scan face shows the pairing text as a QR
// code with Cancel; the compare face shows the phone's name and the comparison code with Cancel
// and Pair. The person's choice leaves as {"event": "pair-answer", "pairingId", "match"}; only a
// click of the person's own mouse answers.
class PairPanel {
 public:
  static PairPanel& shared();
  // Tests make their own; the helper uses the shared one.
  PairPanel() = default;

  // Closes the window shown before, then shows one for the request {"pairingId", "title",
  // "strings", and "code" with "label" (compare face) or "qr" (scan face)}.
  Bridged<void> show(const json::Value& request);
  // Closes the window when the pairing id is the current one; any other id does nothing.
  Bridged<void> close(std::string_view pairingId);
  void pairPressed() { answer(true); }
  void cancelPressed() { answer(false); }

  // The QR code of the text, each module 8 by 8 pixels, sized in points as in pixels; none when
  // the text does not fit in a QR code.
  static std::optional<sim::appkit::NSImage> qrImage(std::string_view text);

  const std::shared_ptr<sim::appkit::Panel>& panel() const { return panel_; }
  const std::optional<std::string>& pairingId() const { return pairingId_; }

 private:
  // Sends the choice for the current pairing and closes, when the person's own click caused it.
  void answer(bool match);

  std::shared_ptr<sim::appkit::Panel> panel_;
  std::optional<std::string> pairingId_;
};

// One of the helper's own keychain items: a generic password of the person's keychain whose
// service is the helper's bundle identifier followed by ".phone", told apart by its account. A
// stored item is believed only when its comment is the marker and its access lets nothing but
// this helper decrypt it; any other item counts as absent. Reading and writing never ask the
// person anything.
struct HelperKeychainItem {
  std::string account;
  std::string marker;  // stored in the item's comment
  std::string label;   // the item's part of its label, after the bundle's name and ": "

  // Class, service and account: what finds, deletes and replaces the item.
  sim::keychain::Query baseQuery() const;
  // Stores the text. An item that exists and is trusted is updated in place, so a failed write
  // leaves it as it was; an untrusted one (which reads as absent) is replaced.
  bool write(std::string_view value) const;
  // The stored text; none when no item exists or the item is not believed; an error when the
  // keychain could not be asked, so that a failure never passes for "nothing stored".
  Bridged<std::optional<std::string>> read() const;
  // Whether every decrypt list of the item's access names at least one application and only
  // this helper's bundle or executable (and at least one decrypt list exists); the status of
  // the keychain call that failed otherwise. This shows who can read the item, not who wrote it.
  static Result<bool, sim::keychain::OSStatus> trustsOnlyThisHelper(const sim::keychain::Ref& item);
};

namespace PhonePin {
Bridged<std::optional<std::string>> read();
Bridged<bool> write(std::string_view pin);
Bridged<bool> remove();
}  // namespace PhonePin

namespace StandingStore {
Bridged<std::optional<std::string>> read();
Bridged<bool> write(std::string_view grants);
}  // namespace StandingStore

}  // namespace platform
