// Carbon's keyboard calls on the simulated desktop: the text input sources (the keyboard layout
// the person uses now and its Unicode layout data), the keyboard type, the Unicode key
// translation of a key press into UTF-16 text (dead keys included), and secure event input. The
// layouts' data and the keyboard's state are the world's (world/keyboard.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>


namespace platform::sim {

// A key layout table, opaque: what each key types in each layer, and the layout's dead keys.
struct UCKeyboardLayout;

// The layout data of an input source: a block of bytes holding the key layout table.
class KeyLayoutData {
 public:
  explicit KeyLayoutData(const UCKeyboardLayout* layout);
  std::size_t length() const { return length_; }
  const UCKeyboardLayout* bytePtr() const { return layout_; }

 private:
  const UCKeyboardLayout* layout_;
  std::size_t length_;
};

namespace tis {

class InputSource {
 public:
  InputSource(std::string id, const KeyLayoutData* data) : id_(std::move(id)), data_(data) {}
  const std::string& id() const { return id_; }
  const KeyLayoutData* layoutData() const { return data_; }

 private:
  std::string id_;
  const KeyLayoutData* data_;
};
using InputSourceRef = std::shared_ptr<const InputSource>;

// The keyboard layout the person uses now. Main thread only: called from any other thread it
// stops the process, as the system does.
InputSourceRef copyCurrentKeyboardLayoutInputSource();

// The source's Unicode key layout data; null when the source has none. Valid while the source
// lives.
const KeyLayoutData* getUnicodeKeyLayoutData(const InputSource& source);

}  // namespace tis

namespace lm {
// The type of the keyboard the person types on (an ANSI keyboard).
std::uint32_t getKbdType();
}  // namespace lm

namespace uc {

using UniChar = char16_t;
using OSStatus = std::int32_t;

constexpr OSStatus noErr = 0;
constexpr OSStatus paramErr = -50;
constexpr OSStatus outputBufferTooSmall = -25340;

// Key actions.
constexpr std::uint16_t keyActionDown = 0;
constexpr std::uint16_t keyActionUp = 1;
constexpr std::uint16_t keyActionAutoKey = 2;
constexpr std::uint16_t keyActionDisplay = 3;

// Translate options: dead keys give their spacing accent instead of waiting for the next key.
constexpr std::uint32_t noDeadKeysMask = 1;

// Modifier key state bits: the event modifiers shifted right by 8.
constexpr std::uint32_t cmdKey = 0x01;
constexpr std::uint32_t shiftKey = 0x02;
constexpr std::uint32_t alphaLock = 0x04;
constexpr std::uint32_t optionKey = 0x08;
constexpr std::uint32_t controlKey = 0x10;
constexpr std::uint32_t rightShiftKey = 0x20;
constexpr std::uint32_t rightOptionKey = 0x40;
constexpr std::uint32_t rightControlKey = 0x80;

// Translates one key event into UTF-16 units. `deadKeyState` carries a pending dead key from
// one call to the next (0: none): a dead key pressed with state 0 writes nothing and sets it;
// the next key composes with it, or writes the accent followed by its own output. A key that
// types nothing (a modifier key, a code without a key) writes nothing. Output longer than
// `maxStringLength` fails with outputBufferTooSmall; a null layout, state or length pointer, or
// an unknown action, with paramErr.
OSStatus keyTranslate(const UCKeyboardLayout* layout, std::uint16_t virtualKeyCode,
                      std::uint16_t keyAction, std::uint32_t modifierKeyState,
                      std::uint32_t keyboardType, std::uint32_t keyTranslateOptions,
                      std::uint32_t* deadKeyState, std::size_t maxStringLength,
                      std::size_t* actualStringLength, UniChar* unicodeString);

}  // namespace uc

namespace carbon {
// Whether any program has secure event input on.
bool isSecureEventInputEnabled();
// This process turns secure event input on or off; the calls are counted and must balance.
void enableSecureEventInput();
void disableSecureEventInput();
}  // namespace carbon

}  // namespace platform::sim
