#include "platform/sim/person.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/json/read.h"
#include "platform/sim/desktop.h"
#include "platform/sim/png.h"
#include "platform/sim/render.h"

namespace platform::sim::person {

carbon::KeyPress keyPress(std::uint32_t keyCode, std::uint32_t modifiers) {
  cg::Event event;
  event.type = cg::kEventKeyDown;
  event.keyDown = true;
  cg::eventSetIntegerValueField(event, cg::kKeyboardEventKeycode, keyCode);
  cg::eventSetIntegerValueField(event, cg::kEventSourceUnixProcessID, 0);
  cg::eventSetIntegerValueField(event, cg::kEventSourceStateID, cg::kEventSourceStateHIDSystemState);
  return {keyCode, modifiers, event};
}

namespace {

bool plainName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  return true;
}

}  // namespace

Result<std::string, std::string> look(const std::string& folder, std::string_view name) {
  if (!plainName(name)) return err("not a picture name: " + std::string(name));
  std::optional<Display> main;
  {
    DesktopLock d;
    for (const Display& display : d->world.displays)
      if (display.main) main = display;
  }
  if (!main) return err(std::string("no main display"));
  std::uint32_t width = main->mode ? main->mode->pixelWidth
                                   : static_cast<std::uint32_t>(std::lround(main->bounds.width));
  std::uint32_t height = main->mode ? main->mode->pixelHeight
                                    : static_cast<std::uint32_t>(std::lround(main->bounds.height));
  std::optional<Image> seen = renderDisplay(main->id, width, height, std::nullopt, true);
  if (!seen) return err(std::string("no main display"));
  std::string path = folder + "/" + std::string(name) + ".png";
  VELK_TRY(png::write(*seen, path));
  return path;
}

void act(const json::Value& input) {
  if (const std::string* name = json::string_member(input, "look")) {
    const char* folder = std::getenv("VELK_SIM_PICTURES");
    if (folder != nullptr && *folder != '\0') (void)look(folder, *name);
    return;
  }
  std::optional<std::uint64_t> code = json::u64_member(input, "key");
  if (!code || *code > std::numeric_limits<std::uint16_t>::max()) return;
  std::uint32_t modifiers = 0;
  if (const json::Value::array_t* names = json::array_member(input, "modifiers"))
    for (const json::Value& name : *names)
      if (name.is_string()) modifiers |= carbon::modifierKeyNamed(name.get<std::string>());
  (void)carbon::pressKey(keyPress(static_cast<std::uint32_t>(*code), modifiers));
}

}  // namespace platform::sim::person
