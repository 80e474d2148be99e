// The keyboard of the simulated desktop: the layouts' data (what each key types in each modifier
// layer, dead keys and what they compose with), the desktop's keyboard state (the current layout,
// secure event input) and the key presses that type a character. The text input sources and the
// Unicode key translation of frameworks/text_input.h offer it to apps.
#pragma once

#include <cstddef>
#include <cstdint>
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

// A key layout table, opaque: what each key types in each layer, and the layout's dead keys.
struct UCKeyboardLayout;

// The key layout table of a layout; null for one without Unicode layout data. Apps translate
// the keys they receive with it, on any thread.
const UCKeyboardLayout* keyLayoutOf(KeyboardLayoutKind kind);
// How many bytes a key layout table takes.
std::size_t keyLayoutSize();

// What one key press types on a layout (UTF-16), and the dead-key state it leaves. With
// `deadKeys`, a dead key pressed with `deadKeyState` 0 types nothing and waits in the state it
// leaves; the next key composes with it, or types the accent followed by its own output (a key
// that types nothing leaves it waiting). Without, a dead key types its accent and the state is
// neither read nor left. A key that types nothing (a modifier key, a code without a key) gives
// no text.
struct KeyTyped {
  std::u16string text;
  std::uint32_t deadKeyState = 0;
};
// `modifiers` are the modifier key state bits of frameworks/text_input.h (uc::shiftKey, ...).
KeyTyped typeKey(const UCKeyboardLayout& layout, std::uint16_t code, std::uint32_t modifiers,
                 std::uint32_t deadKeyState, bool deadKeys);

// The desktop's keyboard state, under its lock: the layout the person uses now, and whether any
// program has secure event input on.
KeyboardLayoutKind currentKeyboardLayout();
bool secureEventInputOn();
// This process turns secure event input on (true) or off; the calls are counted and must
// balance (an extra off does nothing).
void holdSecureEventInput(bool on);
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
