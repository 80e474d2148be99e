// A scripted platform for engine tests. Every call is recorded as the bridge request the host
// would send ({"op": ..., members}, compact JSON); local operations are recorded in the same
// form under their own names ("sleep", "save-journal", "read-steps", "token", "clear-interrupt").
// Answers are plain members preset to a working desktop; tests change them or install handlers.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/os.h"
#include "core/engine/requests.h"

class FakeOs : public Os {
 public:
  FakeOs();

  // ---- what happened ----
  std::vector<std::string> calls;      // each call's request text, in order
  std::vector<std::string> ops() const;  // just the op names, in order
  std::vector<std::string> calls_of(const std::string& op) const;
  void clear_calls() { calls.clear(); }

  // ---- the desktop ----
  PermissionState permission_state{true, true, true};
  double idle_seconds = 10.0;
  bool secure = false;
  std::vector<Display> display_list;      // default: one main display, 1470x956 points at 2x
  std::vector<AppInfo> apps;              // running apps, for resolve and app_of
  std::optional<AppInfo> front;           // frontmost app; default the first app
  Point pointer;                    // the cursor
  std::string clipboard;                  // what clipboard_write stored / clipboard_read answers
  std::optional<std::string> clipboard_error;
  bool clipboard_secret = false;
  std::vector<HiddenApp> hide_answer;     // what hide_others reports
  std::optional<std::string> post_error;  // post fails with this text when set
  std::optional<std::string> capture_error;
  std::string capture_data = "AAAA";
  // The size a capture reports; none: the size asked for. The platform may answer with another.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> capture_size;
  std::optional<std::string> hash_answer = std::string("0000000000000000");
  std::vector<Element> element_list;
  std::vector<UiNode> tree;               // answered whole, whatever the limit asked (as the platform may)
  AxClickResult ax_result = AxClickResult::Pressed;
  bool focused_secure = false;
  bool focused = true;
  std::optional<FieldValue> field_value;
  std::optional<PinnedPhone> phone;
  bool pin_ok = true, forget_ok = true;
  StandingRead standing = StandingRead::nothing();
  bool standing_write_ok = true;
  std::map<std::string, std::string> steps_files;  // absolute path -> bytes
  std::vector<std::string> tokens;                 // handed out first, in order; then counting tokens
  std::uint64_t wall_ms = 1765000000000;           // the wall clock (2025-12-06T05:46:40Z)
  std::uint64_t wall_step = 0;                     // how far the wall clock moves on at each reading
  std::chrono::steady_clock::time_point clock{};   // the monotonic clock
  std::set<std::string> failing;                   // ops whose calls throw once recorded, as a broken bridge may
  Held journal;                                    // the last saved journal
  bool raised = false;                             // the person's stop

  // Handlers for point-dependent answers; by default the owner is the frontmost app and a
  // granted window is the owner when its bundle id is granted.
  std::function<std::optional<AppInfo>(double, double)> owner;
  std::function<std::optional<AppInfo>(double, double, const std::vector<std::string>&)> granted_window;
  std::function<std::optional<Element>(std::int64_t, double, double)> element;
  std::function<Result<KeyCode, std::string>(const KeyName&)> resolve_key;  // default: a US layout

  // Raises the stop right after the `count`-th call (from now on) of `op`.
  void interrupt_after(std::string op, int count = 1);

  // A handy app record.
  static AppInfo app(std::int64_t pid, std::string bundle_id, std::string name);

  // ---- Os ----
  std::optional<AppInfo> app_of(std::int64_t pid) override;
  void ask_permission(Permission which, PermissionAsk how) override;
  AxClickResult ax_click(std::int64_t pid, AxClickKind kind, double x, double y) override;
  bool ax_focused_secure(std::int64_t pid) override;
  Result<Shot, std::string> capture(std::uint32_t display, std::uint32_t width, std::uint32_t height,
                                    const std::vector<std::string>& include,
                                    const std::optional<Rect>& region) override;
  void clear_interrupt() override;
  Result<ClipboardContent, std::string> clipboard_read() override;
  Result<void, std::string> clipboard_write(const std::string& text) override;
  std::optional<std::string> crop_hash(const Rect& region, const std::vector<std::string>& include) override;
  void cue(const Cue& cue) override;
  Point cursor() override;
  void display_awake(bool on) override;
  std::vector<Display> displays() override;
  std::optional<Element> element_at(std::int64_t pid, double x, double y) override;
  std::vector<Element> elements(std::int64_t pid, std::uint32_t max) override;
  bool focused_at(std::int64_t pid, double x, double y) override;
  bool forget_phone() override;
  std::optional<AppInfo> frontmost() override;
  std::optional<AppInfo> granted_window_at(double x, double y, const std::vector<std::string>& granted) override;
  std::vector<HiddenApp> hide_others(const std::vector<std::string>& keep) override;
  void hotkeys(bool on) override;
  void indicator(bool on, const std::string& text, const std::string& stop) override;
  bool interrupted() override;
  Result<KeyCode, std::string> key_code(const KeyName& key) override;
  std::chrono::steady_clock::time_point monotonic() override;
  void open_apps(const std::vector<std::string>& ids, const std::optional<std::string>& front) override;
  std::optional<AppInfo> owner_at(double x, double y) override;
  void pair_panel(const json::Value& request) override;
  void pair_panel_close(const std::string& pairing_id) override;
  void panel(const json::Value& request) override;
  void panel_close(const std::string& token) override;
  PermissionState permissions() override;
  double person_idle() override;
  bool pin_phone(const PinnedPhone& phone) override;
  std::optional<PinnedPhone> pinned_phone() override;
  Result<void, std::string> post(const engine::Input& input) override;
  std::optional<std::string> read_steps(const std::string& path) override;
  void release(const std::vector<Button>& buttons, const std::vector<std::uint16_t>& keys) override;
  std::optional<AppInfo> resolve(const std::string& name) override;
  void save_journal(const Held& held) override;
  void screen_panel(const json::Value& request) override;
  void screen_panel_close(const std::string& token) override;
  bool secure_input() override;
  void sleep(std::chrono::duration<double> duration) override;
  StandingRead standing_read() override;
  bool standing_write(const std::string& text) override;
  void thumbnail(bool on) override;
  std::string token() override;
  std::vector<UiNode> ui_tree(std::int64_t pid, std::uint32_t max) override;
  void unhide(const std::vector<std::int64_t>& pids) override;
  std::uint64_t unix_ms() override;
  std::optional<FieldValue> value_at(std::int64_t pid, double x, double y) override;

 private:
  void record(const Request& r);
  void record(std::string op, json::Value members = json::Value::object());

  struct Trigger {
    std::string op;
    int remaining;
  };
  std::vector<Trigger> triggers_;
  int token_count_ = 0;
};
