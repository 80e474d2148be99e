// The bridge request of each platform operation: its op name and members, exactly as the host
// sends it. Shared by the host's bridge client and the fake platform used in tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/engine/os.h"

struct Request {
  std::string op;
  json::Value members = json::Value::object();

  // The members with "op" added, as the bridge sees the request.
  json::Value with_op() const;
  // Compact JSON text of with_op().
  std::string text() const;
};

namespace requests {

Request app_of(std::int64_t pid);
Request ask_permission(Permission which, PermissionAsk how);
Request ax_click(std::int64_t pid, AxClickKind kind, double x, double y);
Request ax_focused_secure(std::int64_t pid);
Request capture(std::uint32_t display, std::uint32_t width, std::uint32_t height,
                const std::vector<std::string>& include, const std::optional<Rect>& region);
Request clipboard_read();
Request clipboard_write(const std::string& text);
Request crop_hash(const Rect& region, const std::vector<std::string>& include);
Request cue(const Cue& cue);
Request cursor();
Request display_awake(bool on);
Request displays();
Request element_at(std::int64_t pid, double x, double y);
Request elements(std::int64_t pid, std::uint32_t max);
Request focused_at(std::int64_t pid, double x, double y);
Request forget_phone();
Request frontmost();
Request granted_window_at(double x, double y, const std::vector<std::string>& granted);
Request hide_others(const std::vector<std::string>& keep);
Request hotkeys(bool on);
Request indicator(bool on, const std::string& text, const std::string& stop);
Request key_code(const KeyName& key);
Request open_apps(const std::vector<std::string>& ids, const std::optional<std::string>& front);
Request owner_at(double x, double y);
Request pair_panel(const json::Value& payload);
Request pair_panel_close(const std::string& pairing_id);
Request panel(const json::Value& payload);
Request panel_close(const std::string& token);
Request permissions();
Request person_idle();
// The paired phone travels as its compact JSON text.
Request pin_phone(const std::string& phone_text);
Request pinned_phone();
Request post(const engine::Input& input);
Request release(const std::vector<Button>& buttons, const std::vector<std::uint16_t>& keys);
Request resolve(const std::string& name);
Request screen_panel(const json::Value& payload);
Request screen_panel_close(const std::string& token);
Request secure_input();
Request standing_read();
Request standing_write(const std::string& text);
Request thumbnail(bool on);
Request ui_tree(std::int64_t pid, std::uint32_t max);
Request unhide(const std::vector<std::int64_t>& pids);
Request value_at(std::int64_t pid, double x, double y);

// Limits the host asks the platform to respect.
inline constexpr std::uint64_t kClipboardMaxBytes = 100000;
inline constexpr std::uint64_t kValueLimit = 10000;
// The stop shortcut: key code 47 with control, option and command.
inline constexpr std::uint16_t kStopKeyCode = 47;

}  // namespace requests
