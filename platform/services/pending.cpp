// Services whose simulated desktop is not built yet: each answers that it is unavailable.
#include "platform/services/Focus.h"
#include "platform/services/Input.h"
#include "platform/services/Screen.h"

namespace platform {

namespace Screen {
Bridged<json::Value> displays() { return err(unavailable("Screen::displays")); }
Bridged<json::Value> capture(const json::Value&) { return err(unavailable("Screen::capture")); }
Bridged<json::Value> cropHash(const json::Value&) { return err(unavailable("Screen::cropHash")); }
}  // namespace Screen

namespace Input {
Bridged<void> post(const json::Value&) { return err(unavailable("Input::post")); }
Bridged<void> release(const json::Value&) { return err(unavailable("Input::release")); }
Bridged<Point> cursor() { return err(unavailable("Input::cursor")); }
}  // namespace Input

namespace Focus {
Bridged<bool> secureInput() { return err(unavailable("Focus::secureInput")); }
Bridged<double> personIdleSeconds() { return err(unavailable("Focus::personIdleSeconds")); }
}  // namespace Focus

}  // namespace platform
