#include "core/engine/testing/fake_os.h"

#include <cstdio>
#include <stdexcept>

#include "core/base/text.h"

namespace {

// Named keys and modifiers of the bridge, and a U.S. layout: unshifted and shifted characters
// by virtual key code.
const std::map<std::string, std::uint16_t> kNamed = {
    {"return", 36}, {"escape", 53},    {"tab", 48},       {"backspace", 51}, {"delete", 117},
    {"space", 49},  {"home", 115},     {"end", 119},      {"page-up", 116},  {"page-down", 121},
    {"up", 126},    {"down", 125},     {"left", 123},     {"right", 124},    {"f1", 122},
    {"f2", 120},    {"f3", 99},        {"f4", 118},       {"f5", 96},        {"f6", 97},
    {"f7", 98},     {"f8", 100},       {"f9", 101},       {"f10", 109},      {"f11", 103},
    {"f12", 111},   {"f13", 105},      {"f14", 107},      {"f15", 113},      {"f16", 106},
    {"f17", 64},    {"f18", 79},       {"f19", 80},       {"f20", 90}};
const std::map<std::string, std::uint16_t> kModifiers = {
    {"shift", 56}, {"control", 59}, {"option", 58}, {"command", 55}, {"function", 63}};

struct LayoutKey {
  std::uint16_t code;
  char plain;
  char shifted;
};
const LayoutKey kLayout[] = {
    {0, 'a', 'A'},   {1, 's', 'S'},   {2, 'd', 'D'},   {3, 'f', 'F'},   {4, 'h', 'H'},   {5, 'g', 'G'},
    {6, 'z', 'Z'},   {7, 'x', 'X'},   {8, 'c', 'C'},   {9, 'v', 'V'},   {11, 'b', 'B'},  {12, 'q', 'Q'},
    {13, 'w', 'W'},  {14, 'e', 'E'},  {15, 'r', 'R'},  {16, 'y', 'Y'},  {17, 't', 'T'},  {18, '1', '!'},
    {19, '2', '@'},  {20, '3', '#'},  {21, '4', '$'},  {22, '6', '^'},  {23, '5', '%'},  {24, '=', '+'},
    {25, '9', '('},  {26, '7', '&'},  {27, '-', '_'},  {28, '8', '*'},  {29, '0', ')'},  {30, ']', '}'},
    {31, 'o', 'O'},  {32, 'u', 'U'},  {33, '[', '{'},  {34, 'i', 'I'},  {35, 'p', 'P'},  {36, '\r', 0},
    {37, 'l', 'L'},  {38, 'j', 'J'},  {39, '\'', '"'}, {40, 'k', 'K'},  {41, ';', ':'},  {42, '\\', '|'},
    {43, ',', '<'},  {44, '/', '?'},  {45, 'n', 'N'},  {46, 'm', 'M'},  {47, '.', '>'},  {48, '\t', 0},
    {49, ' ', ' '},  {50, '`', '~'}};

Result<KeyCode, std::string> us_layout(const KeyName& key) {
  if (key.kind == KeyName::Kind::Named) {
    auto it = kNamed.find(key.name);
    if (it == kNamed.end()) return err("unknown key " + key.name);
    return KeyCode{it->second, false};
  }
  if (key.kind == KeyName::Kind::Modifier) {
    auto it = kModifiers.find(key.name);
    if (it == kModifiers.end()) return err("unknown modifier " + key.name);
    return KeyCode{it->second, false};
  }
  if (key.name.size() == 1) {
    for (const LayoutKey& k : kLayout)
      if (k.plain == key.name[0]) return KeyCode{k.code, false};
    for (const LayoutKey& k : kLayout)
      if (k.shifted && k.shifted == key.name[0]) return KeyCode{k.code, true};
  }
  return err("no key types " + key.name + " on this keyboard layout");
}

}  // namespace

FakeOs::FakeOs() {
  display_list.push_back(Display{1, true, 0, 0, 1470, 956, 2940, 1912});
  apps.push_back(app(100, "com.apple.TextEdit", "TextEdit"));
  apps.push_back(app(200, "com.apple.finder", "Finder"));
  front = apps.front();
  owner = [this](double, double) { return front; };
  granted_window = [this](double x, double y, const std::vector<std::string>& granted) -> std::optional<AppInfo> {
    std::optional<AppInfo> app = owner(x, y);
    if (!app || !app->bundle_id) return std::nullopt;
    for (const std::string& id : granted)
      if (text::ascii_iequals(id, *app->bundle_id)) return app;
    return std::nullopt;
  };
  element = [](std::int64_t, double, double) { return std::optional<Element>(); };
  resolve_key = us_layout;
}

AppInfo FakeOs::app(std::int64_t pid, std::string bundle_id, std::string name) {
  AppInfo a;
  a.pid = pid;
  a.bundle_id = std::move(bundle_id);
  a.name = std::move(name);
  return a;
}

std::vector<std::string> FakeOs::ops() const {
  std::vector<std::string> out;
  for (const std::string& c : calls) {
    auto v = json::parse(c);
    const std::string* op = v.ok() ? json::string_member(*v, "op") : nullptr;
    out.push_back(op ? *op : "?");
  }
  return out;
}

std::vector<std::string> FakeOs::calls_of(const std::string& op) const {
  std::vector<std::string> out;
  std::vector<std::string> names = ops();
  for (std::size_t i = 0; i < calls.size(); ++i)
    if (names[i] == op) out.push_back(calls[i]);
  return out;
}

void FakeOs::interrupt_after(std::string op, int count) { triggers_.push_back({std::move(op), count}); }

void FakeOs::record(const Request& r) {
  calls.push_back(r.text());
  for (Trigger& t : triggers_)
    if (t.remaining > 0 && t.op == r.op && --t.remaining == 0) raised = true;
  if (failing.contains(r.op)) throw std::runtime_error("the bridge failed: " + r.op);
}

void FakeOs::record(std::string op, json::Value members) { record(Request{std::move(op), std::move(members)}); }

std::optional<AppInfo> FakeOs::app_of(std::int64_t pid) {
  record(requests::app_of(pid));
  for (const AppInfo& a : apps)
    if (a.pid == pid) return a;
  return std::nullopt;
}

void FakeOs::ask_permission(Permission which, PermissionAsk how) { record(requests::ask_permission(which, how)); }

AxClickResult FakeOs::ax_click(std::int64_t pid, AxClickKind kind, double x, double y) {
  record(requests::ax_click(pid, kind, x, y));
  return ax_result;
}

bool FakeOs::ax_focused_secure(std::int64_t pid) {
  record(requests::ax_focused_secure(pid));
  return focused_secure;
}

Result<Shot, std::string> FakeOs::capture(std::uint32_t display, std::uint32_t width, std::uint32_t height,
                                          const std::vector<std::string>& include,
                                          const std::optional<Rect>& region) {
  record(requests::capture(display, width, height, include, region));
  if (capture_error) return err(*capture_error);
  if (capture_size) return Shot{capture_data, "image/jpeg", capture_size->first, capture_size->second};
  return Shot{capture_data, "image/jpeg", width, height};
}

void FakeOs::clear_interrupt() {
  record("clear-interrupt");
  raised = false;
}

Result<ClipboardContent, std::string> FakeOs::clipboard_read() {
  record(requests::clipboard_read());
  if (clipboard_error) return err(*clipboard_error);
  if (clipboard_secret) return ClipboardContent::secret();
  return ClipboardContent::of_text(clipboard);
}

Result<void, std::string> FakeOs::clipboard_write(const std::string& text) {
  record(requests::clipboard_write(text));
  if (clipboard_error) return err(*clipboard_error);
  clipboard = text;
  clipboard_secret = false;
  return {};
}

std::optional<std::string> FakeOs::crop_hash(const Rect& region, const std::vector<std::string>& include) {
  record(requests::crop_hash(region, include));
  return hash_answer;
}

void FakeOs::cue(const Cue& c) { record(requests::cue(c)); }

Point FakeOs::cursor() {
  record(requests::cursor());
  return pointer;
}

void FakeOs::display_awake(bool on) { record(requests::display_awake(on)); }

std::vector<Display> FakeOs::displays() {
  record(requests::displays());
  return display_list;
}

std::optional<Element> FakeOs::element_at(std::int64_t pid, double x, double y) {
  record(requests::element_at(pid, x, y));
  return element(pid, x, y);
}

std::vector<Element> FakeOs::elements(std::int64_t pid, std::uint32_t max) {
  record(requests::elements(pid, max));
  std::vector<Element> out = element_list;
  if (out.size() > max) out.resize(max);
  return out;
}

bool FakeOs::focused_at(std::int64_t pid, double x, double y) {
  record(requests::focused_at(pid, x, y));
  return focused;
}

bool FakeOs::forget_phone() {
  record(requests::forget_phone());
  if (forget_ok) phone.reset();
  return forget_ok;
}

std::optional<AppInfo> FakeOs::frontmost() {
  record(requests::frontmost());
  return front;
}

std::optional<AppInfo> FakeOs::granted_window_at(double x, double y, const std::vector<std::string>& granted) {
  record(requests::granted_window_at(x, y, granted));
  return granted_window(x, y, granted);
}

std::vector<HiddenApp> FakeOs::hide_others(const std::vector<std::string>& keep) {
  record(requests::hide_others(keep));
  return hide_answer;
}

void FakeOs::hotkeys(bool on) { record(requests::hotkeys(on)); }

void FakeOs::indicator(bool on, const std::string& text, const std::string& stop) {
  record(requests::indicator(on, text, stop));
}

bool FakeOs::interrupted() { return raised; }

Result<KeyCode, std::string> FakeOs::key_code(const KeyName& key) {
  record(requests::key_code(key));
  return resolve_key(key);
}

std::chrono::steady_clock::time_point FakeOs::monotonic() { return clock; }

void FakeOs::open_apps(const std::vector<std::string>& ids, const std::optional<std::string>& front_id) {
  record(requests::open_apps(ids, front_id));
}

std::optional<AppInfo> FakeOs::owner_at(double x, double y) {
  record(requests::owner_at(x, y));
  return owner(x, y);
}

void FakeOs::pair_panel(const json::Value& request) { record(requests::pair_panel(request)); }
void FakeOs::pair_panel_close(const std::string& pairing_id) { record(requests::pair_panel_close(pairing_id)); }
void FakeOs::panel(const json::Value& request) { record(requests::panel(request)); }
void FakeOs::panel_close(const std::string& token) { record(requests::panel_close(token)); }

PermissionState FakeOs::permissions() {
  record(requests::permissions());
  return permission_state;
}

double FakeOs::person_idle() {
  record(requests::person_idle());
  return idle_seconds;
}

bool FakeOs::pin_phone(const PinnedPhone& p) {
  std::optional<std::string> text = p.to_json();
  if (!text) return false;
  record(requests::pin_phone(*text));
  if (pin_ok) phone = p;
  return pin_ok;
}

std::optional<PinnedPhone> FakeOs::pinned_phone() {
  record(requests::pinned_phone());
  return phone;
}

Result<void, std::string> FakeOs::post(const engine::Input& input) {
  record(requests::post(input));
  if (post_error) return err(*post_error);
  return {};
}

std::optional<std::string> FakeOs::read_steps(const std::string& path) {
  record("read-steps", {{"path", path}});
  auto it = steps_files.find(path);
  if (it == steps_files.end()) return std::nullopt;
  return it->second;
}

void FakeOs::release(const std::vector<Button>& buttons, const std::vector<std::uint16_t>& keys) {
  record(requests::release(buttons, keys));
}

std::optional<AppInfo> FakeOs::resolve(const std::string& name) {
  record(requests::resolve(name));
  for (const AppInfo& a : apps)
    if (a.bundle_id && text::ascii_iequals(*a.bundle_id, name)) return a;
  for (const AppInfo& a : apps)
    if (a.name == name) return a;
  return std::nullopt;
}

void FakeOs::save_journal(const Held& held) {
  record("save-journal", {{"held", held.serialize().value_or("")}});
  journal = held;
}

void FakeOs::screen_panel(const json::Value& request) { record(requests::screen_panel(request)); }
void FakeOs::screen_panel_close(const std::string& token) { record(requests::screen_panel_close(token)); }

bool FakeOs::secure_input() {
  record(requests::secure_input());
  return secure;
}

void FakeOs::sleep(std::chrono::duration<double> duration) { record("sleep", {{"seconds", duration.count()}}); }

StandingRead FakeOs::standing_read() {
  record(requests::standing_read());
  return standing;
}

bool FakeOs::standing_write(const std::string& text) {
  record(requests::standing_write(text));
  if (standing_write_ok) standing = StandingRead::of_text(text);
  return standing_write_ok;
}

void FakeOs::thumbnail(bool on) { record(requests::thumbnail(on)); }

std::string FakeOs::token() {
  record("token");
  std::size_t n = static_cast<std::size_t>(token_count_++);
  if (n < tokens.size()) return tokens[n];
  char buf[65];
  std::snprintf(buf, sizeof buf, "%064zx", n + 1);
  return buf;
}

std::vector<UiNode> FakeOs::ui_tree(std::int64_t pid, std::uint32_t max) {
  record(requests::ui_tree(pid, max));
  return tree;
}

void FakeOs::unhide(const std::vector<std::int64_t>& pids) { record(requests::unhide(pids)); }

std::uint64_t FakeOs::unix_ms() {
  const std::uint64_t read = wall_ms;
  wall_ms += wall_step;
  return read;
}

std::optional<FieldValue> FakeOs::value_at(std::int64_t pid, double x, double y) {
  record(requests::value_at(pid, x, y));
  return field_value;
}
