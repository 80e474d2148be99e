#include "platform/sim/frameworks/carbon.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>

#include "platform/sim/frameworks/main_queue.h"

namespace platform::sim::carbon {

struct OpaqueEventTargetRef {};
struct OpaqueEventHotKeyRef {
  HotKey key;
};
struct OpaqueEventHandlerRef {
  EventHandlerUPP handler = nullptr;
  std::vector<EventTypeSpec> types;
  void* userData = nullptr;
};

namespace {

// Only the four modifier keys count when a press is matched to a hot key.
constexpr std::uint32_t kModifierMask = cmdKey | shiftKey | optionKey | controlKey;

struct Registry {
  std::mutex mutex;
  std::vector<std::unique_ptr<OpaqueEventHotKeyRef>> hotKeys;
  std::vector<std::unique_ptr<OpaqueEventHandlerRef>> handlers;
  std::deque<std::pair<OSStatus, bool>> injected;
  std::function<void(const KeyPress&)> notTaken;
};

Registry& registry() {
  static Registry r;
  return r;
}

OpaqueEventTargetRef applicationTarget;

bool matches(const HotKey& key, std::uint32_t keyCode, std::uint32_t modifiers) {
  return key.keyCode == keyCode && (key.modifiers & kModifierMask) == (modifiers & kModifierMask);
}

bool handles(const OpaqueEventHandlerRef& h, OSType eventClass, std::uint32_t kind) {
  return std::any_of(h.types.begin(), h.types.end(),
                     [&](const EventTypeSpec& t) { return t.eventClass == eventClass && t.eventKind == kind; });
}

}  // namespace

std::uint32_t modifierKeyNamed(std::string_view name) {
  if (name == "command") return cmdKey;
  if (name == "shift") return shiftKey;
  if (name == "option") return optionKey;
  if (name == "control") return controlKey;
  return 0;
}

EventTargetRef getApplicationEventTarget() { return &applicationTarget; }

OSStatus registerEventHotKey(std::uint32_t keyCode, std::uint32_t modifiers, EventHotKeyID id,
                             EventTargetRef target, std::uint32_t, EventHotKeyRef* outRef) {
  MainQueue::expectMainThread("carbon::registerEventHotKey");
  if (outRef != nullptr) *outRef = nullptr;
  if (target != &applicationTarget || outRef == nullptr) return paramErr;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (!r.injected.empty()) {
    auto [status, withReference] = r.injected.front();
    r.injected.pop_front();
    if (status != noErr || !withReference) return status;
  }
  HotKey key{keyCode, modifiers, id};
  for (const auto& held : r.hotKeys)
    if (matches(held->key, keyCode, modifiers)) return eventHotKeyExistsErr;
  r.hotKeys.push_back(std::make_unique<OpaqueEventHotKeyRef>(OpaqueEventHotKeyRef{key}));
  *outRef = r.hotKeys.back().get();
  return noErr;
}

OSStatus unregisterEventHotKey(EventHotKeyRef hotKey) {
  MainQueue::expectMainThread("carbon::unregisterEventHotKey");
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = std::find_if(r.hotKeys.begin(), r.hotKeys.end(), [&](const auto& h) { return h.get() == hotKey; });
  if (hotKey == nullptr || it == r.hotKeys.end()) return eventHotKeyInvalidErr;
  r.hotKeys.erase(it);
  return noErr;
}

OSStatus installEventHandler(EventTargetRef target, EventHandlerUPP handler, std::size_t numTypes,
                             const EventTypeSpec* list, void* userData, EventHandlerRef* outRef) {
  MainQueue::expectMainThread("carbon::installEventHandler");
  if (outRef != nullptr) *outRef = nullptr;
  if (target != &applicationTarget || handler == nullptr || (numTypes > 0 && list == nullptr)) return paramErr;
  auto record = std::make_unique<OpaqueEventHandlerRef>();
  record->handler = handler;
  record->types.assign(list, list + numTypes);
  record->userData = userData;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.handlers.push_back(std::move(record));
  if (outRef != nullptr) *outRef = r.handlers.back().get();
  return noErr;
}

OSStatus getEventParameter(EventRef event, OSType name, OSType desiredType, OSType* outActualType,
                           std::size_t bufferSize, std::size_t* outActualSize, void* outData) {
  if (event == nullptr) return paramErr;
  auto it = event->parameters.find(name);
  if (it == event->parameters.end()) return eventParameterNotFoundErr;
  if (desiredType != it->second.type) return errAECoercionFail;
  const auto& bytes = it->second.bytes;
  if (outActualType != nullptr) *outActualType = it->second.type;
  if (outActualSize != nullptr) *outActualSize = bytes.size();
  if (outData != nullptr) std::memcpy(outData, bytes.data(), std::min(bufferSize, bytes.size()));
  return noErr;
}

std::optional<cg::Event> copyEventCGEvent(EventRef event) {
  if (event == nullptr) return std::nullopt;
  return event->cgEvent;
}

KeyOutcome pressKey(const KeyPress& press) {
  MainQueue::expectMainThread("carbon::pressKey");
  Registry& r = registry();
  std::optional<EventHotKeyID> id;
  std::vector<OpaqueEventHandlerRef> handlers;
  std::function<void(const KeyPress&)> notTaken;
  {
    std::lock_guard lock(r.mutex);
    for (const auto& held : r.hotKeys) {
      if (matches(held->key, press.keyCode, press.modifiers)) {
        id = held->key.id;
        break;
      }
    }
    if (id) {
      for (auto it = r.handlers.rbegin(); it != r.handlers.rend(); ++it)
        if (handles(**it, kEventClassKeyboard, kEventHotKeyPressed)) handlers.push_back(**it);
    } else {
      notTaken = r.notTaken;
    }
  }
  // Handlers and receivers run without the registry's lock: they may register keys themselves.
  if (!id) {
    if (!notTaken) return {false, eventNotHandledErr, false};
    notTaken(press);
    return {false, eventNotHandledErr, true};
  }
  Event event;
  event.eventClass = kEventClassKeyboard;
  event.eventKind = kEventHotKeyPressed;
  Event::Parameter direct{typeEventHotKeyID, std::vector<unsigned char>(sizeof(EventHotKeyID))};
  std::memcpy(direct.bytes.data(), &*id, sizeof(EventHotKeyID));
  event.parameters[kEventParamDirectObject] = std::move(direct);
  event.cgEvent = press.cgEvent;
  OSStatus status = eventNotHandledErr;
  for (const OpaqueEventHandlerRef& h : handlers) {
    status = h.handler(nullptr, &event, h.userData);
    if (status != eventNotHandledErr) break;
  }
  return {true, status};
}

void setKeysNotTaken(std::function<void(const KeyPress&)> receiver) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.notTaken = std::move(receiver);
}

std::vector<HotKey> registeredHotKeys() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  std::vector<HotKey> keys;
  for (const auto& held : r.hotKeys) keys.push_back(held->key);
  return keys;
}

std::size_t installedHandlers() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  return r.handlers.size();
}

void injectRegistration(OSStatus status, bool withReference) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.injected.emplace_back(status, withReference);
}

void resetHotKeys() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.hotKeys.clear();
  r.injected.clear();
}

}  // namespace platform::sim::carbon
