// Services whose simulated desktop is not built yet: each answers that it is unavailable.
#include "platform/services/Screen.h"

namespace platform {

namespace Screen {
Bridged<json::Value> displays() { return err(unavailable("Screen::displays")); }
Bridged<json::Value> capture(const json::Value&) { return err(unavailable("Screen::capture")); }
Bridged<json::Value> cropHash(const json::Value&) { return err(unavailable("Screen::cropHash")); }
}  // namespace Screen


}  // namespace platform
