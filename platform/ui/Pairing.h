// The pairing panel and the two keychain stores (the paired phone, the standing grants).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.h"
#include "platform/services/Bridge.h"

namespace platform {

class PairPanel {
 public:
  static PairPanel& shared();
  Bridged<void> show(const json::Value& request);
  Bridged<void> close(std::string_view pairingId);

 private:
  PairPanel() = default;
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
