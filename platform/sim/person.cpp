#include "platform/sim/person.h"

#include <limits>

#include "core/json/read.h"

namespace platform::sim::person {

carbon::KeyPress keyPress(std::uint32_t keyCode, std::uint32_t modifiers) {
  carbon::CGKeyEvent event;
  event.fields[carbon::kCGEventSourceUnixProcessID] = 0;
  event.fields[carbon::kCGEventSourceStateID] = carbon::kCGEventSourceStateHIDSystemState;
  return {keyCode, modifiers, event};
}

void act(const json::Value& input) {
  std::optional<std::uint64_t> code = json::u64_member(input, "key");
  if (!code || *code > std::numeric_limits<std::uint16_t>::max()) return;
  std::uint32_t modifiers = 0;
  if (const json::Value::array_t* names = json::array_member(input, "modifiers"))
    for (const json::Value& name : *names)
      if (name.is_string()) modifiers |= carbon::modifierKeyNamed(name.get<std::string>());
  (void)carbon::pressKey(keyPress(static_cast<std::uint32_t>(*code), modifiers));
}

}  // namespace platform::sim::person
