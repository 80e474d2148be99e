#include "platform/sim/frameworks/text_input.h"

#include <cstdlib>

#include "platform/sim/frameworks/main_queue.h"
#include "platform/sim/world/keyboard.h"

namespace platform::sim {

namespace {

const KeyLayoutData* dataOf(KeyboardLayoutKind kind) {
  static const KeyLayoutData us(keyLayoutOf(KeyboardLayoutKind::us));
  static const KeyLayoutData german(keyLayoutOf(KeyboardLayoutKind::german));
  static const KeyLayoutData custom(keyLayoutOf(KeyboardLayoutKind::custom));
  switch (kind) {
    case KeyboardLayoutKind::us: return &us;
    case KeyboardLayoutKind::german: return &german;
    case KeyboardLayoutKind::custom: return &custom;
    case KeyboardLayoutKind::none: break;
  }
  return nullptr;
}

const char* sourceId(KeyboardLayoutKind kind) {
  switch (kind) {
    case KeyboardLayoutKind::us: return "com.apple.keylayout.US";
    case KeyboardLayoutKind::german: return "com.apple.keylayout.German";
    case KeyboardLayoutKind::custom: return "local.keylayout.Custom";
    case KeyboardLayoutKind::none: break;
  }
  return "com.apple.keylayout.Legacy";
}

}  // namespace

KeyLayoutData::KeyLayoutData(const UCKeyboardLayout* layout)
    : layout_(layout), length_(layout != nullptr ? keyLayoutSize() : 0) {}

namespace tis {

InputSourceRef copyCurrentKeyboardLayoutInputSource() {
  if (!MainQueue::isMainThread()) std::abort();
  KeyboardLayoutKind kind = currentKeyboardLayout();
  return std::make_shared<const InputSource>(sourceId(kind), dataOf(kind));
}

const KeyLayoutData* getUnicodeKeyLayoutData(const InputSource& source) { return source.layoutData(); }

}  // namespace tis

namespace lm {
std::uint32_t getKbdType() { return 40; }
}  // namespace lm

namespace uc {

OSStatus keyTranslate(const UCKeyboardLayout* layout, std::uint16_t virtualKeyCode,
                      std::uint16_t keyAction, std::uint32_t modifierKeyState,
                      std::uint32_t /*keyboardType*/, std::uint32_t keyTranslateOptions,
                      std::uint32_t* deadKeyState, std::size_t maxStringLength,
                      std::size_t* actualStringLength, UniChar* unicodeString) {
  if (layout == nullptr || deadKeyState == nullptr || actualStringLength == nullptr ||
      keyAction > keyActionDisplay)
    return paramErr;
  *actualStringLength = 0;
  if (keyAction == keyActionUp) return noErr;

  // Display asks what the key shows, so dead keys give their accent and nothing is pending.
  bool deadKeys = keyAction != keyActionDisplay && (keyTranslateOptions & noDeadKeysMask) == 0;
  KeyTyped typed = typeKey(*layout, virtualKeyCode, modifierKeyState & 0xff, *deadKeyState, deadKeys);

  if (typed.text.size() > maxStringLength) return outputBufferTooSmall;
  if (!typed.text.empty() && unicodeString == nullptr) return paramErr;
  typed.text.copy(unicodeString, typed.text.size());
  *actualStringLength = typed.text.size();
  if (deadKeys) *deadKeyState = typed.deadKeyState;
  return noErr;
}

}  // namespace uc

namespace carbon {

bool isSecureEventInputEnabled() { return secureEventInputOn(); }
void enableSecureEventInput() { holdSecureEventInput(true); }
void disableSecureEventInput() { holdSecureEventInput(false); }

}  // namespace carbon

}  // namespace platform::sim
