#include "platform/services/Permissions.h"

#include <string>

#include "platform/sim/frameworks/appkit.h"
#include "platform/sim/frameworks/privacy.h"

namespace platform {

json::Value PermissionState::toJson() const {
  return json::Value{{"accessibility", accessibility},
                     {"inputMonitoring", inputMonitoring},
                     {"screenRecording", screenRecording}};
}

namespace Permissions {

PermissionState state() {
  PermissionState s;
  s.accessibility = sim::ax::isProcessTrusted();
  s.screenRecording = sim::cg::preflightScreenCaptureAccess();
  s.inputMonitoring = sim::iohid::checkAccess(sim::iohid::RequestType::listenEvent) ==
                      sim::iohid::AccessType::granted;
  return s;
}

Bridged<void> request(std::string_view which) {
  if (which == "accessibility") {
    (void)sim::ax::isProcessTrustedWithOptions(/*prompt=*/true);
    return {};
  }
  if (which == "screenRecording") {
    (void)sim::cg::requestScreenCaptureAccess();
    return {};
  }
  return err(BridgeError::invalid("unknown permission " + std::string(which)));
}

std::string settingsLink(std::string_view which) {
  std::string_view pane = which == "accessibility" ? "Privacy_Accessibility" : "Privacy_ScreenCapture";
  return "x-apple.systempreferences:com.apple.preference.security?" + std::string(pane);
}

void openSettings(std::string_view which) {
  if (auto url = sim::Url::fromString(settingsLink(which))) (void)sim::Workspace::shared().openURL(*url);
}

}  // namespace Permissions
}  // namespace platform
