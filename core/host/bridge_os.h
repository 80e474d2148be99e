// The engine's platform interface over the bridge: six operations the core carries out itself,
// the interrupt pair on the `Interrupt`, and every other one a JSON request through
// `macos::call`, whose reply is read forgivingly with defaults that lean to the person's safety.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/base/json.h"
#include "core/engine/os.h"
#include "core/host/interrupt.h"

namespace app {

// The app in a reply's "app" member; none when it is missing, null or does not read.
std::optional<AppInfo> app(const json::Value& reply);

}  // namespace app

class MacOs final : public Os {
 public:
  MacOs(std::string journal, std::shared_ptr<Interrupt> interrupt)
      : journal_(std::move(journal)), interrupt_(std::move(interrupt)) {}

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
  std::string journal_;
  std::shared_ptr<Interrupt> interrupt_;
};
