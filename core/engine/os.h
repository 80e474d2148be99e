// The engine's platform interface: everything the engine does to the machine and the person goes
// through `Os`. The host implements it over the bridge; tests use a scripted fake.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/access/lease.h"
#include "core/access/phone.h"
#include "core/base/json.h"
#include "core/base/result.h"
#include "core/model/button.h"
#include "core/model/element.h"
#include "core/model/frame.h"

// An app as the platform reports it.
struct AppInfo {
  std::int64_t pid = 0;
  std::optional<std::string> bundle_id;
  std::string name;
  std::optional<std::string> category;

  bool operator==(const AppInfo&) const = default;
};

// One screen: global display points (origin top left of the main display) and its mode in pixels.
struct Display {
  std::uint32_t id = 0;
  bool main = false;
  double x = 0, y = 0, width = 0, height = 0;
  std::uint32_t pixel_width = 0, pixel_height = 0;

  bool operator==(const Display&) const = default;
};

// A permission the shell may ask for, and how to ask for it.
enum class Permission : std::uint8_t { Accessibility, ScreenRecording };
enum class PermissionAsk : std::uint8_t { Ask, OpenSettings };

// Which permissions are granted.
struct PermissionState {
  bool accessibility = false;
  bool screen_recording = false;
  bool input_monitoring = false;

  bool operator==(const PermissionState&) const = default;
};

// A screenshot: the image as standard Base64.
struct Shot {
  std::string data;
  std::string media_type = "image/jpeg";
  std::uint32_t width = 0, height = 0;

  bool operator==(const Shot&) const = default;
};

// The pointer cue that shows the person where the session acts.
struct Cue {
  enum class Kind : std::uint8_t { Point, Press, Path, Off };
  Kind kind = Kind::Off;
  double from_x = 0, from_y = 0;  // Path only
  double x = 0, y = 0;

  static Cue point(double x, double y) { return {Kind::Point, 0, 0, x, y}; }
  static Cue press(double x, double y) { return {Kind::Press, 0, 0, x, y}; }
  static Cue path(double from_x, double from_y, double x, double y) { return {Kind::Path, from_x, from_y, x, y}; }
  static Cue off() { return {}; }
  bool operator==(const Cue&) const = default;
};

// A key to resolve to a key code of the current layout.
struct KeyName {
  enum class Kind : std::uint8_t { Named, Modifier, Char };
  Kind kind = Kind::Named;
  std::string name;  // Named, Modifier: the bridge name; Char: the character in UTF-8

  static KeyName named(std::string n) { return {Kind::Named, std::move(n)}; }
  static KeyName modifier(std::string n) { return {Kind::Modifier, std::move(n)}; }
  static KeyName character(char32_t c);
  bool operator==(const KeyName&) const = default;
};

// A resolved key: its virtual key code and whether it needs shift.
struct KeyCode {
  std::uint16_t code = 0;
  bool shift = false;

  bool operator==(const KeyCode&) const = default;
};

// What the clipboard holds; a copy marked secret is never read.
struct ClipboardContent {
  enum class Kind : std::uint8_t { Text, Secret, Other };
  Kind kind = Kind::Other;
  std::string text;  // Text only

  static ClipboardContent of_text(std::string t) { return {Kind::Text, std::move(t)}; }
  static ClipboardContent secret() { return {Kind::Secret, {}}; }
  static ClipboardContent other() { return {Kind::Other, {}}; }
  bool operator==(const ClipboardContent&) const = default;
};

// Background clicks: what to do, and what was done.
enum class AxClickKind : std::uint8_t { Click, Right, Double };
enum class AxClickResult : std::uint8_t { Pressed, Focused, Menu, Secure, Unsupported };

// One node of a compact accessibility tree.
struct UiNode {
  std::uint32_t depth = 0;
  std::string role;
  std::string label;
  std::optional<std::string> value;
  bool secret = true;
  double x = 0, y = 0, width = 0, height = 0;

  bool operator==(const UiNode&) const = default;
};

// An app that "hide others" hid, to be shown again later by pid.
struct HiddenApp {
  std::int64_t pid = 0;
  std::string bundle_id;

  bool operator==(const HiddenApp&) const = default;
};

// The role and text value of an element.
struct FieldValue {
  std::string role;
  std::string value;

  bool operator==(const FieldValue&) const = default;
};

// The stored standing grants: nothing stored, a text, or a read that failed (which must never be
// taken for "nothing stored", or a later write would erase the grants).
struct StandingRead {
  enum class Kind : std::uint8_t { Nothing, Text, Failed };
  Kind kind = Kind::Nothing;
  std::string text;

  static StandingRead nothing() { return {Kind::Nothing, {}}; }
  static StandingRead of_text(std::string t) { return {Kind::Text, std::move(t)}; }
  static StandingRead failed() { return {Kind::Failed, {}}; }
  bool operator==(const StandingRead&) const = default;
};

namespace engine {

// One synthetic input event. Points are screen points; key and text events go to one process.
struct Input {
  enum class Kind : std::uint8_t { Move, Button, Scroll, Key, Text };
  Kind kind = Kind::Move;
  double x = 0, y = 0;                  // Move, Button, Scroll
  bool dragging = false;                // Move
  ::Button button = ::Button::Left;     // Button
  bool down = false;                    // Button, Key
  std::uint8_t count = 1;               // Button: the click number
  std::vector<std::string> modifiers;   // Button, Scroll, Key: modifier names in canonical order
  std::int32_t dx = 0, dy = 0;          // Scroll: wheel clicks
  std::int64_t pid = 0;                 // Key, Text
  std::uint16_t code = 0;               // Key
  std::string text;                     // Text

  static Input move(double x, double y, bool dragging);
  static Input press(double x, double y, ::Button b, bool down, std::uint8_t count, std::vector<std::string> modifiers);
  static Input scroll(double x, double y, std::int32_t dx, std::int32_t dy, std::vector<std::string> modifiers);
  static Input key(std::int64_t pid, std::uint16_t code, bool down, std::vector<std::string> modifiers);
  static Input typed(std::int64_t pid, std::string text);
  bool operator==(const Input&) const = default;
};

}  // namespace engine

// The platform interface. Every operation but the six local ones (monotonic, read_steps,
// save_journal, sleep, token, unix_ms) and the interrupt pair is one bridge request; replies are read
// forgivingly, with defaults that lean to the person's safety. Points and rectangles are global
// display points: origin at the top left of the main display, y downwards.
class Os {
 public:
  virtual ~Os() = default;

  virtual std::optional<AppInfo> app_of(std::int64_t pid) = 0;
  virtual void ask_permission(Permission which, PermissionAsk how) = 0;
  virtual AxClickResult ax_click(std::int64_t pid, AxClickKind kind, double x, double y) = 0;
  virtual bool ax_focused_secure(std::int64_t pid) = 0;
  virtual Result<Shot, std::string> capture(std::uint32_t display, std::uint32_t width, std::uint32_t height,
                                            const std::vector<std::string>& include,
                                            const std::optional<Rect>& region) = 0;
  virtual void clear_interrupt() = 0;
  virtual Result<ClipboardContent, std::string> clipboard_read() = 0;
  virtual Result<void, std::string> clipboard_write(const std::string& text) = 0;
  virtual std::optional<std::string> crop_hash(const Rect& region, const std::vector<std::string>& include) = 0;
  virtual void cue(const Cue& cue) = 0;
  virtual Point cursor() = 0;
  virtual void display_awake(bool on) = 0;
  virtual std::vector<Display> displays() = 0;
  virtual std::optional<Element> element_at(std::int64_t pid, double x, double y) = 0;
  virtual std::vector<Element> elements(std::int64_t pid, std::uint32_t max) = 0;
  virtual bool focused_at(std::int64_t pid, double x, double y) = 0;
  virtual bool forget_phone() = 0;
  virtual std::optional<AppInfo> frontmost() = 0;
  virtual std::optional<AppInfo> granted_window_at(double x, double y, const std::vector<std::string>& granted) = 0;
  virtual std::vector<HiddenApp> hide_others(const std::vector<std::string>& keep) = 0;
  virtual void hotkeys(bool on) = 0;
  virtual void indicator(bool on, const std::string& text, const std::string& stop) = 0;
  virtual bool interrupted() = 0;
  virtual Result<KeyCode, std::string> key_code(const KeyName& key) = 0;
  // The monotonic clock now, the clock of the instants the host passes to the engine.
  virtual std::chrono::steady_clock::time_point monotonic() = 0;
  virtual void open_apps(const std::vector<std::string>& ids, const std::optional<std::string>& front) = 0;
  virtual std::optional<AppInfo> owner_at(double x, double y) = 0;
  virtual void pair_panel(const json::Value& request) = 0;
  virtual void pair_panel_close(const std::string& pairing_id) = 0;
  virtual void panel(const json::Value& request) = 0;
  virtual void panel_close(const std::string& token) = 0;
  virtual PermissionState permissions() = 0;
  virtual double person_idle() = 0;
  virtual bool pin_phone(const PinnedPhone& phone) = 0;
  virtual std::optional<PinnedPhone> pinned_phone() = 0;
  virtual Result<void, std::string> post(const engine::Input& input) = 0;
  virtual std::optional<std::string> read_steps(const std::string& path) = 0;
  virtual void release(const std::vector<Button>& buttons, const std::vector<std::uint16_t>& keys) = 0;
  virtual std::optional<AppInfo> resolve(const std::string& name) = 0;
  virtual void save_journal(const Held& held) = 0;
  virtual void screen_panel(const json::Value& request) = 0;
  virtual void screen_panel_close(const std::string& token) = 0;
  virtual bool secure_input() = 0;
  virtual void sleep(std::chrono::duration<double> duration) = 0;
  virtual StandingRead standing_read() = 0;
  virtual bool standing_write(const std::string& text) = 0;
  virtual void thumbnail(bool on) = 0;
  virtual std::string token() = 0;
  virtual std::vector<UiNode> ui_tree(std::int64_t pid, std::uint32_t max) = 0;
  virtual void unhide(const std::vector<std::int64_t>& pids) = 0;
  virtual std::uint64_t unix_ms() = 0;
  virtual std::optional<FieldValue> value_at(std::int64_t pid, double x, double y) = 0;
};
