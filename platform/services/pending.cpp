// Services whose simulated desktop is not built yet: each answers that it is unavailable.
#include "platform/services/Apps.h"
#include "platform/services/Background.h"
#include "platform/services/Elements.h"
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

Apps& Apps::shared() {
  static Apps apps;
  return apps;
}
Bridged<std::optional<json::Value>> Apps::frontmost() { return err(unavailable("Apps::frontmost")); }
Bridged<std::optional<json::Value>> Apps::owner(double, double) {
  return err(unavailable("Apps::owner"));
}
Bridged<std::optional<json::Value>> Apps::resolve(std::string_view) {
  return err(unavailable("Apps::resolve"));
}
Bridged<std::optional<json::Value>> Apps::ofPid(std::int32_t) { return err(unavailable("Apps::facts")); }
Bridged<json::Value> Apps::hideOthers(const std::vector<std::string>&) {
  return err(unavailable("Apps::hideOthers"));
}
Bridged<void> Apps::unhide(const std::vector<std::int32_t>&) { return err(unavailable("Apps::unhide")); }
Bridged<void> Apps::open(const std::vector<std::string>&, const std::optional<std::string>&) {
  return err(unavailable("Apps::open"));
}
Bridged<void> Apps::displayAwake(bool) { return err(unavailable("Apps::displayAwake")); }
Bridged<json::Value> Apps::clipboardRead(std::int64_t) { return err(unavailable("Apps::clipboardRead")); }
Bridged<json::Value> Apps::clipboardWrite(std::string_view) {
  return err(unavailable("Apps::clipboardWrite"));
}
void Apps::observe() {}

namespace Elements {
Bridged<std::optional<json::Value>> at(std::int32_t, double, double) {
  return err(unavailable("Elements::at"));
}
Bridged<json::Value> all(std::int32_t, std::int64_t) { return err(unavailable("Elements::all")); }
Bridged<bool> focused(std::int32_t, double, double) { return err(unavailable("Elements::focused")); }
Bridged<std::optional<json::Value>> value(std::int32_t, double, double, std::int64_t) {
  return err(unavailable("Elements::value"));
}
}  // namespace Elements

namespace Background {
Bridged<std::optional<json::Value>> grantedWindow(double, double, const std::set<std::string>&) {
  return err(unavailable("Background::grantedWindow"));
}
Bridged<json::Value> click(std::int32_t, double, double, std::string_view) {
  return err(unavailable("Background::click"));
}
Bridged<bool> focusedSecure(std::int32_t) { return err(unavailable("Background::focusedSecure")); }
Bridged<json::Value> tree(std::int32_t, std::int64_t) { return err(unavailable("Background::tree")); }
}  // namespace Background

}  // namespace platform
