#include "core/host/bridge_os.h"

#include <algorithm>
#include <limits>

#include "core/base/read.h"
#include "core/engine/engine.h"
#include "core/engine/requests.h"
#include "core/host/bridge_call.h"
#include "core/host/local.h"

namespace {

constexpr const char* kCallFailed = "the helper's OS call failed";

json::Value send(const Request& request) { return macos::call(request.op, request.members); }

// "ok" counts only as the JSON value true.
bool ok(const json::Value& reply) { return json::bool_member(reply, "ok") == true; }

std::string error_text(const json::Value& reply, const char* fallback) {
  const std::string* e = json::string_member(reply, "error");
  return e ? *e : std::string(fallback);
}

std::optional<std::uint32_t> u32_member(const json::Value& object, std::string_view key) {
  auto v = json::u64_member(object, key);
  if (!v || *v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

std::string string_or(const json::Value& object, std::string_view key, std::string fallback = {}) {
  const std::string* s = json::string_member(object, key);
  return s ? *s : std::move(fallback);
}

std::optional<Element> read_element(const json::Value& value) {
  auto element = json::read_value(value, [](const json::Node& n) { return Element::read(n); });
  if (!element.ok()) return std::nullopt;
  return std::move(element).value();
}

UiNode read_node(const json::Value& entry) {
  UiNode node;
  node.depth = u32_member(entry, "depth").value_or(0);
  node.role = string_or(entry, "role");
  node.label = string_or(entry, "label");
  if (const std::string* value = json::string_member(entry, "value")) node.value = *value;
  node.secret = json::bool_member(entry, "secret") != false;
  node.x = json::number_member(entry, "x").value_or(0.0);
  node.y = json::number_member(entry, "y").value_or(0.0);
  node.width = json::number_member(entry, "width").value_or(0.0);
  node.height = json::number_member(entry, "height").value_or(0.0);
  return node;
}

}  // namespace

namespace app {

std::optional<AppInfo> app(const json::Value& reply) {
  const json::Value* member = json::member(reply, "app");
  if (member == nullptr || member->is_null()) return std::nullopt;
  auto info = json::read_value(*member, [](const json::Node& n) { return engine::read_app_info(n); });
  if (!info.ok()) return std::nullopt;
  return std::move(info).value();
}

}  // namespace app

// ---- Screen, pointer and keyboard ----

std::vector<Display> MacOs::displays() {
  json::Value reply = send(requests::displays());
  const json::Value* list = json::member(reply, "displays");
  if (list == nullptr) return {};
  auto read = json::read_value(*list, [](const json::Node& n) { return engine::read_displays(n); });
  if (!read.ok()) return {};
  return std::move(read).value();
}

Result<Shot, std::string> MacOs::capture(std::uint32_t display, std::uint32_t width, std::uint32_t height,
                                         const std::vector<std::string>& include,
                                         const std::optional<Rect>& region) {
  json::Value reply = send(requests::capture(display, width, height, include, region));
  if (!ok(reply)) return err(error_text(reply, kCallFailed));
  Shot shot;
  shot.data = string_or(reply, "data");
  shot.media_type = string_or(reply, "mediaType", "image/jpeg");
  shot.width = u32_member(reply, "width").value_or(0);
  shot.height = u32_member(reply, "height").value_or(0);
  return shot;
}

std::optional<std::string> MacOs::crop_hash(const Rect& region, const std::vector<std::string>& include) {
  json::Value reply = send(requests::crop_hash(region, include));
  const std::string* hash = json::string_member(reply, "hash");
  if (hash == nullptr) return std::nullopt;
  return *hash;
}

Result<void, std::string> MacOs::post(const engine::Input& input) {
  json::Value reply = send(requests::post(input));
  if (!ok(reply)) return err(error_text(reply, kCallFailed));
  return {};
}

void MacOs::release(const std::vector<Button>& buttons, const std::vector<std::uint16_t>& keys) {
  send(requests::release(buttons, keys));
}

Point MacOs::cursor() {
  json::Value reply = send(requests::cursor());
  return {json::number_member(reply, "x").value_or(0.0), json::number_member(reply, "y").value_or(0.0)};
}

Result<KeyCode, std::string> MacOs::key_code(const KeyName& key) {
  json::Value reply = send(requests::key_code(key));
  if (!ok(reply)) return err(error_text(reply, kCallFailed));
  auto code = json::u64_member(reply, "code");
  if (!code || *code > std::numeric_limits<std::uint16_t>::max()) return err(std::string("no key code"));
  return KeyCode{static_cast<std::uint16_t>(*code), json::bool_member(reply, "shift") == true};
}

void MacOs::cue(const Cue& cue) { send(requests::cue(cue)); }

double MacOs::person_idle() {
  json::Value reply = send(requests::person_idle());
  return json::number_member(reply, "seconds").value_or(0.0);
}

bool MacOs::secure_input() {
  json::Value reply = send(requests::secure_input());
  return json::bool_member(reply, "secure").value_or(true);
}

void MacOs::hotkeys(bool on) { send(requests::hotkeys(on)); }

// ---- Apps, accessibility and clipboard ----

std::optional<AppInfo> MacOs::frontmost() { return app::app(send(requests::frontmost())); }
std::optional<AppInfo> MacOs::owner_at(double x, double y) { return app::app(send(requests::owner_at(x, y))); }
std::optional<AppInfo> MacOs::resolve(const std::string& name) { return app::app(send(requests::resolve(name))); }
std::optional<AppInfo> MacOs::app_of(std::int64_t pid) { return app::app(send(requests::app_of(pid))); }

std::optional<AppInfo> MacOs::granted_window_at(double x, double y, const std::vector<std::string>& granted) {
  return app::app(send(requests::granted_window_at(x, y, granted)));
}

std::vector<HiddenApp> MacOs::hide_others(const std::vector<std::string>& keep) {
  json::Value reply = send(requests::hide_others(keep));
  std::vector<HiddenApp> hidden;
  if (const auto* entries = json::array_member(reply, "hidden")) {
    for (const json::Value& entry : *entries) {
      auto pid = json::i64_member(entry, "pid");
      if (!pid) continue;
      hidden.push_back({*pid, string_or(entry, "bundleId")});
    }
  }
  return hidden;
}

void MacOs::unhide(const std::vector<std::int64_t>& pids) { send(requests::unhide(pids)); }

void MacOs::open_apps(const std::vector<std::string>& ids, const std::optional<std::string>& front) {
  send(requests::open_apps(ids, front));
}

void MacOs::display_awake(bool on) { send(requests::display_awake(on)); }

Result<ClipboardContent, std::string> MacOs::clipboard_read() {
  json::Value reply = send(requests::clipboard_read());
  if (!ok(reply)) return err(error_text(reply, "couldn't read the clipboard"));
  const std::string* state = json::string_member(reply, "state");
  if (state && *state == "text") return ClipboardContent::of_text(string_or(reply, "text"));
  if (state && *state == "secret") return ClipboardContent::secret();
  return ClipboardContent::other();
}

Result<void, std::string> MacOs::clipboard_write(const std::string& text) {
  json::Value reply = send(requests::clipboard_write(text));
  if (!ok(reply)) return err(error_text(reply, "couldn't copy"));
  return {};
}

std::optional<Element> MacOs::element_at(std::int64_t pid, double x, double y) {
  json::Value reply = send(requests::element_at(pid, x, y));
  const json::Value* element = json::member(reply, "element");
  if (element == nullptr) return std::nullopt;
  return read_element(*element);
}

bool MacOs::focused_at(std::int64_t pid, double x, double y) {
  json::Value reply = send(requests::focused_at(pid, x, y));
  return ok(reply) && json::bool_member(reply, "focused") == true;
}

std::optional<FieldValue> MacOs::value_at(std::int64_t pid, double x, double y) {
  json::Value reply = send(requests::value_at(pid, x, y));
  const json::Value* value = json::object_member(reply, "value");
  if (value == nullptr) return std::nullopt;
  const std::string* role = json::string_member(*value, "role");
  const std::string* text = json::string_member(*value, "value");
  if (role == nullptr || text == nullptr) return std::nullopt;
  return FieldValue{*role, *text};
}

std::vector<Element> MacOs::elements(std::int64_t pid, std::uint32_t max) {
  json::Value reply = send(requests::elements(pid, max));
  std::vector<Element> found;
  if (const auto* entries = json::array_member(reply, "elements"))
    for (const json::Value& entry : *entries)
      if (auto element = read_element(entry)) found.push_back(std::move(*element));
  return found;
}

std::vector<UiNode> MacOs::ui_tree(std::int64_t pid, std::uint32_t max) {
  json::Value reply = send(requests::ui_tree(pid, max));
  std::vector<UiNode> nodes;
  if (const auto* entries = json::array_member(reply, "nodes"))
    for (const json::Value& entry : *entries) nodes.push_back(read_node(entry));
  return nodes;
}

AxClickResult MacOs::ax_click(std::int64_t pid, AxClickKind kind, double x, double y) {
  json::Value reply = send(requests::ax_click(pid, kind, x, y));
  const std::string* result = json::string_member(reply, "result");
  if (result == nullptr) return AxClickResult::Unsupported;
  if (*result == "pressed") return AxClickResult::Pressed;
  if (*result == "focused") return AxClickResult::Focused;
  if (*result == "menu") return AxClickResult::Menu;
  if (*result == "secure") return AxClickResult::Secure;
  return AxClickResult::Unsupported;
}

bool MacOs::ax_focused_secure(std::int64_t pid) {
  json::Value reply = send(requests::ax_focused_secure(pid));
  return !(ok(reply) && json::bool_member(reply, "secure") == false);
}

// ---- Windows, permissions and stores ----

void MacOs::panel(const json::Value& request) { send(requests::panel(request)); }
void MacOs::panel_close(const std::string& token) { send(requests::panel_close(token)); }
void MacOs::screen_panel(const json::Value& request) { send(requests::screen_panel(request)); }
void MacOs::screen_panel_close(const std::string& token) { send(requests::screen_panel_close(token)); }
void MacOs::pair_panel(const json::Value& request) { send(requests::pair_panel(request)); }
void MacOs::pair_panel_close(const std::string& pairing_id) { send(requests::pair_panel_close(pairing_id)); }

void MacOs::indicator(bool on, const std::string& text, const std::string& stop) {
  send(requests::indicator(on, text, stop));
}

void MacOs::thumbnail(bool on) { send(requests::thumbnail(on)); }

PermissionState MacOs::permissions() {
  json::Value reply = send(requests::permissions());
  PermissionState state;
  if (const json::Value* p = json::object_member(reply, "permissions")) {
    state.accessibility = json::bool_member(*p, "accessibility").value_or(false);
    state.screen_recording = json::bool_member(*p, "screenRecording").value_or(false);
    state.input_monitoring = json::bool_member(*p, "inputMonitoring").value_or(false);
  }
  return state;
}

void MacOs::ask_permission(Permission which, PermissionAsk how) { send(requests::ask_permission(which, how)); }

std::optional<PinnedPhone> MacOs::pinned_phone() {
  json::Value reply = send(requests::pinned_phone());
  const std::string* pin = json::string_member(reply, "pin");
  if (pin == nullptr) return std::nullopt;
  auto phone = PinnedPhone::parse(*pin);
  if (!phone.ok()) return std::nullopt;
  return std::move(phone).value();
}

bool MacOs::pin_phone(const PinnedPhone& phone) {
  std::optional<std::string> text = phone.to_json();
  if (!text) return false;
  return ok(send(requests::pin_phone(*text)));
}

bool MacOs::forget_phone() { return ok(send(requests::forget_phone())); }

StandingRead MacOs::standing_read() {
  json::Value reply = send(requests::standing_read());
  if (const std::string* grants = json::string_member(reply, "grants")) return StandingRead::of_text(*grants);
  // Only a store that answered can say that nothing is stored; a failed read must never be
  // taken for that, or the next write would erase the grants.
  return ok(reply) ? StandingRead::nothing() : StandingRead::failed();
}

bool MacOs::standing_write(const std::string& text) { return ok(send(requests::standing_write(text))); }

// ---- Local operations ----

bool MacOs::interrupted() { return interrupt_->raised(); }
void MacOs::clear_interrupt() { interrupt_->clear(); }

std::chrono::steady_clock::time_point MacOs::monotonic() { return std::chrono::steady_clock::now(); }

std::optional<std::string> MacOs::read_steps(const std::string& path) { return app::read_steps(path); }

void MacOs::save_journal(const Held& held) {
  if (std::optional<std::string> text = held.serialize()) app::write_journal(journal_, *text);
}

void MacOs::sleep(std::chrono::duration<double> wait) {
  using namespace std::chrono;
  // Not a positive number of seconds (NaN included): no wait. A year stands for anything longer.
  constexpr double kLongest = 365.0 * 24 * 3600;
  if (!(wait.count() > 0)) return;
  interrupt_->sleep(duration_cast<steady_clock::duration>(duration<double>(std::min(wait.count(), kLongest))));
}

std::string MacOs::token() { return app::token(); }
std::uint64_t MacOs::unix_ms() { return app::unix_ms(); }
