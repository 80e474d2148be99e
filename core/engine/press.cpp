// Pressing key chords and mouse buttons. (Placeholder until the input actions land.)
#include "core/engine/engine.h"

Step Engine::press_chord(std::int64_t, const Chord&, std::optional<std::chrono::duration<double>>) {
  return err(ActFailure{"Key presses aren't available yet.", "unavailable", std::nullopt});
}

Step Engine::press_button(Button, std::uint8_t, const std::vector<std::string>&, Point) {
  return err(ActFailure{"Button presses aren't available yet.", "unavailable", std::nullopt});
}
