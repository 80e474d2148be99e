#include "core/engine/requests.h"

#include "core/base/text.h"

json::Value Request::with_op() const {
  json::Value v = members.is_object() ? members : json::Value::object();
  v["op"] = op;
  return v;
}

std::string Request::text() const { return json::write(with_op()); }

KeyName KeyName::character(char32_t c) {
  std::string utf8;
  text::append_utf8(utf8, c);
  return {Kind::Char, std::move(utf8)};
}

namespace engine {

Input Input::move(double x, double y, bool dragging) {
  Input i;
  i.kind = Kind::Move;
  i.x = x;
  i.y = y;
  i.dragging = dragging;
  return i;
}

Input Input::press(double x, double y, ::Button b, bool down, std::uint8_t count, std::vector<std::string> modifiers) {
  Input i;
  i.kind = Kind::Button;
  i.x = x;
  i.y = y;
  i.button = b;
  i.down = down;
  i.count = count;
  i.modifiers = std::move(modifiers);
  return i;
}

Input Input::scroll(double x, double y, std::int32_t dx, std::int32_t dy, std::vector<std::string> modifiers) {
  Input i;
  i.kind = Kind::Scroll;
  i.x = x;
  i.y = y;
  i.dx = dx;
  i.dy = dy;
  i.modifiers = std::move(modifiers);
  return i;
}

Input Input::key(std::int64_t pid, std::uint16_t code, bool down, std::vector<std::string> modifiers) {
  Input i;
  i.kind = Kind::Key;
  i.pid = pid;
  i.code = code;
  i.down = down;
  i.modifiers = std::move(modifiers);
  return i;
}

Input Input::typed(std::int64_t pid, std::string text) {
  Input i;
  i.kind = Kind::Text;
  i.pid = pid;
  i.text = std::move(text);
  return i;
}

}  // namespace engine

namespace requests {

namespace {

json::Value strings(const std::vector<std::string>& list) {
  json::Value a = json::Value::array();
  for (const auto& s : list) a.push_back(s);
  return a;
}

json::Value rect(const Rect& r) {
  return json::Value{{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}};
}

Request make(std::string op, json::Value members = json::Value::object()) { return {std::move(op), std::move(members)}; }

json::Value pid_point(std::int64_t pid, double x, double y) { return {{"pid", pid}, {"x", x}, {"y", y}}; }

const char* permission_name(Permission p) {
  return p == Permission::Accessibility ? "accessibility" : "screenRecording";
}

}  // namespace

Request app_of(std::int64_t pid) { return make("app-of-pid", {{"pid", pid}}); }

Request ask_permission(Permission which, PermissionAsk how) {
  return make(how == PermissionAsk::Ask ? "request-permission" : "open-settings", {{"which", permission_name(which)}});
}

Request ax_click(std::int64_t pid, AxClickKind kind, double x, double y) {
  static const char* const kKinds[] = {"click", "right", "double"};
  json::Value m = pid_point(pid, x, y);
  m["kind"] = kKinds[static_cast<int>(kind)];
  return make("ax-click", std::move(m));
}

Request ax_focused_secure(std::int64_t pid) { return make("ax-focused-secure", {{"pid", pid}}); }

Request capture(std::uint32_t display, std::uint32_t width, std::uint32_t height,
                const std::vector<std::string>& include, const std::optional<Rect>& region) {
  json::Value m = {{"display", display}, {"width", width}, {"height", height}, {"include", strings(include)}};
  if (region) m["region"] = rect(*region);
  return make("capture", std::move(m));
}

Request clipboard_read() { return make("clipboard-read", {{"max", kClipboardMaxBytes}}); }

Request clipboard_write(const std::string& text) { return make("clipboard-write", {{"text", text}}); }

Request crop_hash(const Rect& region, const std::vector<std::string>& include) {
  return make("crop-hash", {{"include", strings(include)}, {"region", rect(region)}});
}

Request cue(const Cue& c) {
  switch (c.kind) {
    case Cue::Kind::Point: return make("cue", {{"kind", "point"}, {"x", c.x}, {"y", c.y}});
    case Cue::Kind::Press: return make("cue", {{"kind", "press"}, {"x", c.x}, {"y", c.y}});
    case Cue::Kind::Path:
      return make("cue", {{"kind", "path"}, {"fromX", c.from_x}, {"fromY", c.from_y}, {"x", c.x}, {"y", c.y}});
    case Cue::Kind::Off: break;
  }
  return make("cue", {{"kind", "off"}});
}

Request cursor() { return make("cursor"); }
Request display_awake(bool on) { return make("display-awake", {{"on", on}}); }
Request displays() { return make("displays"); }
Request element_at(std::int64_t pid, double x, double y) { return make("element-at", pid_point(pid, x, y)); }
Request elements(std::int64_t pid, std::uint32_t max) { return make("elements", {{"pid", pid}, {"max", max}}); }
Request focused_at(std::int64_t pid, double x, double y) { return make("focused-at", pid_point(pid, x, y)); }
Request forget_phone() { return make("phone-pin-delete"); }
Request frontmost() { return make("frontmost"); }

Request granted_window_at(double x, double y, const std::vector<std::string>& granted) {
  return make("granted-window-at", {{"x", x}, {"y", y}, {"granted", strings(granted)}});
}

Request hide_others(const std::vector<std::string>& keep) { return make("hide-others", {{"keep", strings(keep)}}); }

Request hotkeys(bool on) {
  return make("hotkeys", {{"on", on},
                          {"stop", {{"code", kStopKeyCode},
                                    {"modifiers", json::Value::array({"control", "option", "command"})}}}});
}

Request indicator(bool on, const std::string& text, const std::string& stop) {
  return make("indicator", {{"on", on}, {"text", text}, {"stop", stop}});
}

Request key_code(const KeyName& key) {
  static const char* const kMembers[] = {"named", "modifier", "char"};
  return make("resolve-key", {{kMembers[static_cast<int>(key.kind)], key.name}});
}

Request open_apps(const std::vector<std::string>& ids, const std::optional<std::string>& front) {
  return make("open-apps", {{"ids", strings(ids)}, {"front", front ? json::Value(*front) : json::Value(nullptr)}});
}

Request owner_at(double x, double y) { return make("owner-at", {{"x", x}, {"y", y}}); }

Request pair_panel(const json::Value& payload) { return make("pair-panel", payload); }
Request pair_panel_close(const std::string& pairing_id) { return make("pair-panel-close", {{"pairingId", pairing_id}}); }
Request panel(const json::Value& payload) { return make("panel", payload); }
Request panel_close(const std::string& token) { return make("panel-close", {{"token", token}}); }
Request permissions() { return make("permissions"); }
Request person_idle() { return make("person-idle"); }
Request pin_phone(const std::string& phone_text) { return make("phone-pin-write", {{"pin", phone_text}}); }
Request pinned_phone() { return make("phone-pin-read"); }

Request post(const engine::Input& in) {
  using Kind = engine::Input::Kind;
  switch (in.kind) {
    case Kind::Move: return make("post", {{"kind", "move"}, {"x", in.x}, {"y", in.y}, {"dragging", in.dragging}});
    case Kind::Button:
      return make("post", {{"kind", "button"},
                           {"x", in.x},
                           {"y", in.y},
                           {"button", std::string(button_name(in.button))},
                           {"down", in.down},
                           {"count", in.count},
                           {"modifiers", strings(in.modifiers)}});
    case Kind::Scroll:
      return make("post", {{"kind", "scroll"},
                           {"x", in.x},
                           {"y", in.y},
                           {"dx", in.dx},
                           {"dy", in.dy},
                           {"modifiers", strings(in.modifiers)}});
    case Kind::Key:
      return make("post", {{"kind", "key"},
                           {"pid", in.pid},
                           {"code", in.code},
                           {"down", in.down},
                           {"modifiers", strings(in.modifiers)}});
    case Kind::Text: break;
  }
  return make("post", {{"kind", "text"}, {"pid", in.pid}, {"text", in.text}});
}

Request release(const std::vector<Button>& buttons, const std::vector<std::uint16_t>& keys) {
  json::Value names = json::Value::array();
  for (Button b : buttons) names.push_back(std::string(button_name(b)));
  json::Value codes = json::Value::array();
  for (std::uint16_t k : keys) codes.push_back(k);
  return make("release", {{"buttons", std::move(names)}, {"keys", std::move(codes)}});
}

Request resolve(const std::string& name) { return make("resolve-app", {{"name", name}}); }
Request screen_panel(const json::Value& payload) { return make("screen-panel", payload); }
Request screen_panel_close(const std::string& token) { return make("screen-panel-close", {{"token", token}}); }
Request secure_input() { return make("secure-input"); }
Request standing_read() { return make("standing-read"); }
Request standing_write(const std::string& text) { return make("standing-write", {{"grants", text}}); }
Request thumbnail(bool on) { return make("thumbnail", {{"on", on}}); }
Request ui_tree(std::int64_t pid, std::uint32_t max) { return make("ui-tree", {{"pid", pid}, {"max", max}}); }

Request unhide(const std::vector<std::int64_t>& pids) {
  json::Value list = json::Value::array();
  for (std::int64_t p : pids) list.push_back(p);
  return make("unhide", {{"pids", std::move(list)}});
}

Request value_at(std::int64_t pid, double x, double y) {
  json::Value m = pid_point(pid, x, y);
  m["limit"] = kValueLimit;
  return make("value-at", std::move(m));
}

}  // namespace requests
