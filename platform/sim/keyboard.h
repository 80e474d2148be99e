// The keyboard of the simulated desktop, as the text input sources and the Unicode key
// translation offer it: the current keyboard layout, translating a key press into UTF-16 text
// (dead keys included), the keyboard type, and secure event input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/base/result.h"

namespace platform::sim {

// The layouts the desktop knows. `custom` is the U.S. layout with a key at code 127 typing "→"
// ("⇒" shifted), as a layout of the person's own may have; `none` is an input source that carries
// no Unicode layout data.
enum class KeyboardLayoutKind { us, german, custom, none };

// The keyboard's state in the desktop.
struct Keyboard {
  KeyboardLayoutKind layout = KeyboardLayoutKind::us;
  bool secureInputElsewhere = false;  // another program has secure event input on
  int secureInputCount = 0;           // this process's enables not yet balanced by disables
};

// Reads the scene's "keyboard" section: {"layout": "us" | "german" | "custom" | "none", "secureInput":
// bool}. An absent section or member means a U.S. layout with secure input off.
Result<Keyboard, std::string> readKeyboard(const json::Value& scene);

// A key layout table, opaque, as the layout data holds it.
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

// The key layout table of a layout; null for one without Unicode layout data. Apps translate
// the keys they receive with it, on any thread.
const UCKeyboardLayout* keyLayoutOf(KeyboardLayoutKind kind);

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

// Whether another program holds secure event input on (a password field in another app).
void setSecureEventInputElsewhere(bool on);

// The desktop's side: the key presses with which the person types a character on a layout,
// for scripts that make the person type text. One press when some key types it (without
// modifiers, with Shift, with Option, with both, in that order, the lowest code first), else a
// dead key and the key that composes with it; none when the layout cannot type it.
struct KeyStroke {
  std::uint16_t code = 0;
  std::uint32_t modifiers = 0;  // modifier key state bits, as uc::keyTranslate takes them
  bool operator==(const KeyStroke&) const = default;
};
std::vector<KeyStroke> keyStrokesFor(const UCKeyboardLayout* layout, std::string_view character);

}  // namespace platform::sim
