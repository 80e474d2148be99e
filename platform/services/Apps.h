// Running apps, the workspace and the clipboard. One shared instance, used on the main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"
#include "platform/services/Bridge.h"

namespace platform {

class Apps {
 public:
  static Apps& shared();

  // App facts of the frontmost app, or none.
  Bridged<std::optional<json::Value>> frontmost();
  // App facts of the app owning the topmost window at a global point, or none.
  Bridged<std::optional<json::Value>> owner(double x, double y);
  // App facts of the app a name designates, or none.
  Bridged<std::optional<json::Value>> resolve(std::string_view name);
  // App facts of the running application with that process id, or none.
  Bridged<std::optional<json::Value>> ofPid(std::int32_t pid);
  // Hides every other regular app; the list of {"pid", "bundleId"} it hid.
  Bridged<json::Value> hideOthers(const std::vector<std::string>& keep);
  Bridged<void> unhide(const std::vector<std::int32_t>& pids);
  Bridged<void> open(const std::vector<std::string>& ids, const std::optional<std::string>& front);
  Bridged<void> displayAwake(bool on);
  // The complete replies of "clipboard-read" and "clipboard-write".
  Bridged<json::Value> clipboardRead(std::int64_t max);
  Bridged<json::Value> clipboardWrite(std::string_view text);
  // Starts turning workspace launches, activations, terminations and unhides into
  // "apps-changed" events.
  void observe();

 private:
  Apps() = default;
};

}  // namespace platform
