#include "platform/services/Keys.h"

#include "core/base/read.h"
#include "core/base/text.h"
#include "platform/sim/frameworks/text_input.h"

namespace platform::Keys {

namespace {
using Table = std::map<std::string, std::uint16_t, std::less<>>;

// A key types at most 4 UTF-16 units, and no text canonically equivalent to those has more than
// 16 code points (a unit decomposes into at most 4), so no key types a longer character: it is
// not looked for, and never normalized (normalizing a long run of combining marks takes time
// that grows with the square of its length, on the main thread).
constexpr std::size_t kMostKeyTextCodePoints = 16;
}  // namespace

const Table& named() {
  static const Table table = {
      {"return", 36},   {"escape", 53}, {"tab", 48},   {"backspace", 51}, {"delete", 117},
      {"space", 49},    {"home", 115},  {"end", 119},  {"page-up", 116},  {"page-down", 121},
      {"up", 126},      {"down", 125},  {"left", 123}, {"right", 124},    {"f1", 122},
      {"f2", 120},      {"f3", 99},     {"f4", 118},   {"f5", 96},        {"f6", 97},
      {"f7", 98},       {"f8", 100},    {"f9", 101},   {"f10", 109},      {"f11", 103},
      {"f12", 111},     {"f13", 105},   {"f14", 107},  {"f15", 113},      {"f16", 106},
      {"f17", 64},      {"f18", 79},    {"f19", 80},   {"f20", 90},
  };
  return table;
}

const Table& modifiers() {
  static const Table table = {
      {"shift", 56}, {"control", 59}, {"option", 58}, {"command", 55}, {"function", 63},
  };
  return table;
}

std::optional<KeyCode> code(std::string_view character) {
  sim::tis::InputSourceRef source = sim::tis::copyCurrentKeyboardLayoutInputSource();
  if (!source) return std::nullopt;
  const sim::KeyLayoutData* data = sim::tis::getUnicodeKeyLayoutData(*source);
  if (data == nullptr || data->length() == 0) return std::nullopt;
  const sim::UCKeyboardLayout* layout = data->bytePtr();
  const std::uint32_t keyboardType = sim::lm::getKbdType();
  if (text::count_code_points(character) > kMostKeyTextCodePoints) return std::nullopt;
  const std::string wanted = text::nfc(character);

  // Without modifiers first, then with Shift; the lowest code wins within a pass.
  for (std::uint32_t modifierState : {0u, sim::uc::shiftKey}) {
    for (std::uint16_t key = 0; key < 128; ++key) {
      std::uint32_t deadKeyState = 0;
      sim::uc::UniChar units[4];
      std::size_t length = 0;
      sim::uc::OSStatus status =
          sim::uc::keyTranslate(layout, key, sim::uc::keyActionDown, modifierState, keyboardType,
                                0, &deadKeyState, 4, &length, units);
      if (status != sim::uc::noErr || length == 0) continue;  // a dead key types nothing yet
      if (text::nfc(text::from_utf16(std::u16string_view(units, length))) == wanted)
        return KeyCode{key, modifierState != 0};
    }
  }
  return std::nullopt;
}

Bridged<json::Value> resolve(const json::Value& request) {
  if (const std::string* name = json::string_member(request, "named")) {
    auto found = named().find(*name);
    if (found == named().end()) return err(BridgeError::invalid("unknown key " + *name));
    return json::Value{{"ok", true}, {"code", found->second}, {"shift", false}};
  }
  if (const std::string* name = json::string_member(request, "modifier")) {
    auto found = modifiers().find(*name);
    if (found == modifiers().end()) return err(BridgeError::invalid("unknown modifier " + *name));
    return json::Value{{"ok", true}, {"code", found->second}, {"shift", false}};
  }
  auto character = field(request, "char", as::text);
  if (!character.ok()) return err(character.error());
  if (text::count_graphemes(*character) != 1) return err(BridgeError::invalid("one character"));
  if (auto key = code(*character))
    return json::Value{{"ok", true}, {"code", key->code}, {"shift", key->shift}};
  return json::Value{{"ok", false},
                     {"error", "no key types " + *character + " on this keyboard layout"}};
}

}  // namespace platform::Keys
