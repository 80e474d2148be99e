#include "platform/ui/Pairing.h"

#include <algorithm>
#include <array>

#include "core/json/text.h"
#include "platform/sim/foundation.h"

namespace platform {

namespace kc = sim::keychain;

namespace {

const HelperKeychainItem& phoneItem() {
  static const HelperKeychainItem item{"paired-phone", "velk-computer-use/phone-pin/1", "paired phone"};
  return item;
}

const HelperKeychainItem& standingItem() {
  static const HelperKeychainItem item{"standing-grants", "velk-computer-use/standing/1", "scheduled runs' access"};
  return item;
}

// No keychain dialog may ever appear for the helper.
void noInteraction() { (void)kc::keychainSetUserInteractionAllowed(false); }

std::string serviceName() {
  return sim::Bundle::mainBundle().bundleIdentifier().value_or("computer-use") + ".phone";
}

std::string fullLabel(std::string_view label) {
  return sim::Bundle::mainBundle().name().value_or("Computer use") + ": " + std::string(label);
}

BridgeError readFailure(kc::OSStatus status) {
  return BridgeError::failed("the keychain could not be read (status " + std::to_string(status) + ")");
}

std::string_view stripNuls(std::string_view text) {
  while (!text.empty() && text.front() == '\0') text.remove_prefix(1);
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);
  return text;
}

}  // namespace

kc::Query HelperKeychainItem::baseQuery() const {
  kc::Query query;
  query.itemClass = kc::ItemClass::genericPassword;
  query.service = serviceName();
  query.account = account;
  return query;
}

Result<bool, kc::OSStatus> HelperKeychainItem::trustsOnlyThisHelper(const kc::Ref& item) {
  auto access = kc::keychainItemCopyAccess(item);
  if (!access.ok()) return err(access.error());
  auto lists = kc::accessCopyMatchingACLList(*access, kc::Authorization::decrypt);
  if (!lists || lists->empty()) return false;
  sim::Bundle bundle = sim::Bundle::mainBundle();
  std::array<std::string_view, 2> own{bundle.bundlePath(), bundle.executablePath()};
  auto isOwn = [&](std::string_view path) {
    return !path.empty() && std::find(own.begin(), own.end(), path) != own.end();
  };
  for (const kc::Acl& acl : *lists) {
    auto contents = kc::aclCopyContents(acl);
    if (!contents.ok()) return err(contents.error());
    // An absent list lets every application decrypt.
    if (!contents->applicationList || contents->applicationList->empty()) return false;
    for (const kc::TrustedApplication& app : *contents->applicationList) {
      auto data = kc::trustedApplicationCopyData(app);
      if (!data.ok()) return err(data.error());
      if (!text::is_valid_utf8(data->bytes) || !isOwn(stripNuls(data->bytes))) return false;
    }
  }
  return true;
}

Bridged<std::optional<std::string>> HelperKeychainItem::read() const {
  noInteraction();
  // Attributes and reference first: the secret is asked for only once the item is believed, so
  // a foreign item never makes the keychain ask the person, and reads as absent.
  kc::Query query = baseQuery();
  query.returnAttributes = true;
  query.returnRef = true;
  auto found = kc::itemCopyMatching(query);
  if (!found.ok()) {
    if (found.error() == kc::errSecItemNotFound) return std::optional<std::string>();
    return err(readFailure(found.error()));
  }
  const auto* attributes = std::get_if<kc::Dictionary>(&*found);
  if (attributes == nullptr) return std::optional<std::string>();
  auto comment = attributes->find(kc::kSecAttrComment);
  auto ref = attributes->find(kc::kSecValueRef);
  if (comment == attributes->end() || ref == attributes->end()) return std::optional<std::string>();
  const auto* commentText = std::get_if<std::string>(&comment->second);
  const auto* item = std::get_if<kc::Ref>(&ref->second);
  if (commentText == nullptr || *commentText != marker || item == nullptr ||
      kc::getTypeID(*item) != kc::keychainItemGetTypeID())
    return std::optional<std::string>();
  auto trusted = trustsOnlyThisHelper(*item);
  if (!trusted.ok()) return err(readFailure(trusted.error()));
  if (!*trusted) return std::optional<std::string>();
  auto data = kc::keychainItemCopyContent(*item);
  if (!data.ok()) return err(readFailure(data.error()));
  if (!text::is_valid_utf8(data->bytes)) return std::optional<std::string>();
  return std::optional<std::string>(std::move(data->bytes));
}

bool HelperKeychainItem::write(std::string_view value) const {
  noInteraction();
  kc::Query attributes = baseQuery();
  attributes.data = kc::Data{std::string(value)};
  attributes.comment = marker;
  attributes.label = fullLabel(label);

  kc::Query query = baseQuery();
  query.returnRef = true;
  auto found = kc::itemCopyMatching(query);
  if (!found.ok() && found.error() != kc::errSecItemNotFound) return false;
  if (found.ok()) {
    const auto* item = std::get_if<kc::Ref>(&*found);
    if (item == nullptr || kc::getTypeID(*item) != kc::keychainItemGetTypeID()) return false;
    auto trusted = trustsOnlyThisHelper(*item);
    if (!trusted.ok()) return false;
    if (*trusted) {
      kc::Query changes;
      changes.data = attributes.data;
      changes.comment = attributes.comment;
      changes.label = attributes.label;
      return kc::itemUpdate(baseQuery(), changes) == kc::errSecSuccess;
    }
    // An item others may read is not the helper's: it reads as absent, so replacing it loses
    // nothing the helper believes, and the new item gets an access of its own.
    if (kc::itemDelete(baseQuery()) != kc::errSecSuccess) return false;
  }
  return kc::itemAdd(attributes) == kc::errSecSuccess;
}

namespace PhonePin {
Bridged<std::optional<std::string>> read() { return phoneItem().read(); }
Bridged<bool> write(std::string_view pin) { return phoneItem().write(pin); }
Bridged<bool> remove() {
  noInteraction();
  kc::OSStatus status = kc::itemDelete(phoneItem().baseQuery());
  return status == kc::errSecSuccess || status == kc::errSecItemNotFound;
}
}  // namespace PhonePin

namespace StandingStore {
Bridged<std::optional<std::string>> read() { return standingItem().read(); }
Bridged<bool> write(std::string_view grants) { return standingItem().write(grants); }
}  // namespace StandingStore

}  // namespace platform
