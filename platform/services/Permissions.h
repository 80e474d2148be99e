// The privacy permissions the helper works with: Accessibility and Screen Recording, which it
// needs, and Input Monitoring, which it only reports.
#pragma once

#include <string_view>

#include "core/base/json.h"
#include "platform/services/Bridge.h"

namespace platform {

struct PermissionState {
  bool accessibility = false;
  bool screenRecording = false;
  bool inputMonitoring = false;

  // {"accessibility", "inputMonitoring", "screenRecording"} as Booleans.
  json::Value toJson() const;
};

namespace Permissions {

// The current state, asked of the system now. Never prompts, never fails.
PermissionState state();
// Prompts the person for "accessibility" or "screenRecording" (the system shows nothing when
// the permission is granted already); another name is invalid. Main thread.
Bridged<void> request(std::string_view which);
// Opens the System Settings pane of "accessibility", or of Screen Recording for any other name.
void openSettings(std::string_view which);

// The System Settings link of a permission's pane.
std::string settingsLink(std::string_view which);

}  // namespace Permissions
}  // namespace platform
