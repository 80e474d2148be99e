// Pressing one key chord or one mouse button. The journal of held input names every key and
// button before it goes down and keeps it until its release was posted, so whatever a stop or a
// platform failure leaves down is let go by the next stop, or at the next start of the process.
#include <string>
#include <utility>
#include <vector>

#include "core/engine/engine.h"

namespace {

// The bridge name of a named key.
std::string key_name(const NamedKey& key) {
  switch (key.kind) {
    case NamedKey::Return: return "return";
    case NamedKey::Escape: return "escape";
    case NamedKey::Tab: return "tab";
    case NamedKey::Backspace: return "backspace";
    case NamedKey::Delete: return "delete";
    case NamedKey::Space: return "space";
    case NamedKey::Home: return "home";
    case NamedKey::End: return "end";
    case NamedKey::PageUp: return "page-up";
    case NamedKey::PageDown: return "page-down";
    case NamedKey::Up: return "up";
    case NamedKey::Down: return "down";
    case NamedKey::Left: return "left";
    case NamedKey::Right: return "right";
    case NamedKey::F: return "f" + std::to_string(key.number);
  }
  return {};
}

}  // namespace

Step Engine::press_chord(std::int64_t pid, const Chord& chord, std::optional<std::chrono::duration<double>> hold) {
  // Resolve everything first: a chord that does not resolve presses and records nothing.
  const std::vector<std::string> names = engine::modifier_names(chord.modifiers);
  std::vector<std::uint16_t> codes;
  codes.reserve(names.size() + 1);
  for (const std::string& name : names) {
    auto code = os->key_code(KeyName::modifier(name));
    if (!code.ok()) return err(engine::failure(std::move(code).error(), "invalid"));
    codes.push_back(code->code);
  }

  // A character that needs shift on this layout is typed with the shift flag, without a shift key
  // going down. The flags stay in the canonical modifier order.
  Modifiers flagged = chord.modifiers;
  if (chord.key.kind != ChordKey::None) {
    const KeyName key = chord.key.kind == ChordKey::Char ? KeyName::character(chord.key.ch)
                                                         : KeyName::named(key_name(chord.key.named));
    auto code = os->key_code(key);
    if (!code.ok()) return err(engine::failure(std::move(code).error(), "invalid"));
    if (code->shift) flagged.shift = true;
    codes.push_back(code->code);
  }
  const std::vector<std::string> flags = engine::modifier_names(flagged);

  for (std::uint16_t code : codes) held.press_key(code);
  os->save_journal(held);

  for (std::uint16_t code : codes) VELK_TRY(post(engine::Input::key(pid, code, true, flags)));
  if (hold) os->sleep(*hold);
  for (auto code = codes.rbegin(); code != codes.rend(); ++code) {
    VELK_TRY(post(engine::Input::key(pid, *code, false, flags)));
    held.release_key(*code);
  }
  os->save_journal(held);
  return {};
}

Step Engine::press_button(Button button, std::uint8_t count, const std::vector<std::string>& modifiers,
                          Point point) {
  held.press_button(button);
  os->save_journal(held);
  VELK_TRY(post(engine::Input::press(point.x, point.y, button, true, count, modifiers)));
  VELK_TRY(post(engine::Input::press(point.x, point.y, button, false, count, modifiers)));
  held.release_button(button);
  os->save_journal(held);
  return {};
}
