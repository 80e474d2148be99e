#include "platform/ui/Pairing.h"

#include <algorithm>
#include <array>

#include "core/base/read.h"
#include "core/base/text.h"
#include "platform/sim/frameworks/coregraphics.h"
#include "platform/sim/frameworks/foundation.h"
#include "platform/ui/Panels.h"
#include "platform/ui/QrCode.h"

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

// ---- the pairing panel ----

namespace appkit = sim::appkit;

PairPanel& PairPanel::shared() {
  // Never destroyed: its window stands on the desktop, which exit handlers may tear down first.
  static PairPanel* const panel = new PairPanel;
  return *panel;
}

namespace {

std::shared_ptr<appkit::TextField> centredLabel(std::string text, appkit::Font font) {
  auto view = appkit::TextField::wrappingLabelWithString(std::move(text));
  view->setFont(font);
  view->setAlignment(appkit::TextAlignment::center);
  return view;
}

std::shared_ptr<appkit::Button> roundedButton(std::string title, appkit::Action action) {
  auto button = appkit::Button::withTitle(std::move(title), std::move(action));
  button->setBezelStyle(appkit::BezelStyle::rounded);
  return button;
}

// Every "{phone}" of the text replaced by the phone's name, which is never searched again.
std::string withPhone(std::string_view text, std::string_view phone) {
  static constexpr std::string_view kPlaceholder = "{phone}";
  std::string out;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find(kPlaceholder, from)) != std::string_view::npos; from = at + kPlaceholder.size()) {
    out.append(text.substr(from, at - from)).append(phone);
  }
  out.append(text.substr(from));
  return out;
}

}  // namespace

std::optional<appkit::NSImage> PairPanel::qrImage(std::string_view text) {
  std::optional<GreyImage> grey = platform::qrImage(text);
  if (!grey) return std::nullopt;
  auto image = std::make_shared<sim::cg::Image>();
  image->width = static_cast<std::uint32_t>(grey->width);
  image->height = static_cast<std::uint32_t>(grey->height);
  image->rgba.reserve(grey->pixels.size() * 4);
  for (std::uint8_t level : grey->pixels) image->rgba.insert(image->rgba.end(), {level, level, level, 255});
  // A zero size keeps the pixel size: one point per pixel.
  return appkit::NSImage::withCGImage(std::move(image), {0, 0});
}

Bridged<void> PairPanel::show(const json::Value& request) {
  auto pairingId = field(request, "pairingId", as::text);
  if (!pairingId.ok()) return err(pairingId.error());
  auto strings = field(request, "strings", as::object);
  if (!strings.ok()) return err(strings.error());
  if (pairingId_) {
    std::string current = *pairingId_;
    (void)close(current);
  }
  pairingId_ = *pairingId;

  auto heading = field(*strings, "heading", as::text);
  if (!heading.ok()) return err(heading.error());
  std::vector<std::shared_ptr<appkit::View>> views;
  views.push_back(centredLabel(*heading, appkit::Font::boldSystemFont(13)));

  const std::string* code = json::string_member(request, "code");
  const std::string* phone = json::string_member(request, "label");
  if (code != nullptr && phone != nullptr) {
    auto compare = field(*strings, "compare", as::text);
    if (!compare.ok()) return err(compare.error());
    views.push_back(centredLabel(withPhone(*compare, *phone), appkit::Font::systemFont(13)));
    views.push_back(centredLabel(*code, appkit::Font::monospacedSystemFont(22, appkit::FontWeight::semibold)));
    auto cancel = field(*strings, "cancel", as::text);
    if (!cancel.ok()) return err(cancel.error());
    auto pair = field(*strings, "pair", as::text);
    if (!pair.ok()) return err(pair.error());
    views.push_back(appkit::StackView::withViews({roundedButton(*cancel, [this] { cancelPressed(); }),
                                                  roundedButton(*pair, [this] { pairPressed(); })}));
  } else {
    auto scan = field(*strings, "scan", as::text);
    if (!scan.ok()) return err(scan.error());
    views.push_back(centredLabel(*scan, appkit::Font::systemFont(13)));
    auto qr = field(request, "qr", as::text);
    if (!qr.ok()) return err(qr.error());
    if (auto image = qrImage(*qr)) views.push_back(appkit::ImageView::withImage(std::move(image)));
    auto cancel = field(*strings, "cancel", as::text);
    if (!cancel.ok()) return err(cancel.error());
    views.push_back(roundedButton(*cancel, [this] { cancelPressed(); }));
  }

  auto stack = appkit::StackView::withViews(std::move(views));
  stack->setOrientation(appkit::Orientation::vertical);
  stack->setAlignment(appkit::StackAlignment::centerX);
  stack->setSpacing(12);
  stack->setEdgeInsets({18, 18, 18, 18});

  auto window = floatingPanel({{0, 0}, {360, 420}});
  auto title = field(request, "title", as::text);
  if (!title.ok()) return err(title.error());
  window->setTitle(*title);
  window->setContentView(stack);
  window->center();
  window->orderFrontRegardless();
  panel_ = std::move(window);
  return {};
}

Bridged<void> PairPanel::close(std::string_view pairingId) {
  if (!pairingId_ || *pairingId_ != pairingId || !panel_) return {};
  panel_->orderOut();
  panel_.reset();
  pairingId_.reset();
  return {};
}

void PairPanel::answer(bool match) {
  if (!isHardwareEvent()) return;
  if (!pairingId_) return;
  std::string pairingId = *pairingId_;
  emit({{"event", "pair-answer"}, {"pairingId", pairingId}, {"match", match}});
  (void)close(pairingId);
}

}  // namespace platform
