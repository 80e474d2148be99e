#include "platform/sim/frameworks/privacy.h"

#include "platform/sim/world/desktop.h"

namespace platform::sim {

namespace {

// Shows the prompt when the permission is missing; the person may grant it there.
bool prompt(Access& access, const char* name, std::vector<std::string>& log) {
  if (access == Access::granted) return true;
  log.emplace_back(name);
  if (access == Access::grantOnPrompt) access = Access::granted;
  return access == Access::granted;
}

}  // namespace

namespace ax {
bool isProcessTrusted() {
  DesktopLock d;
  return d->accessibility == Access::granted;
}
bool isProcessTrustedWithOptions(bool ask) {
  DesktopLock d;
  if (!ask) return d->accessibility == Access::granted;
  return prompt(d->accessibility, "accessibility", d->prompts);
}
}  // namespace ax

namespace cg {
bool preflightScreenCaptureAccess() {
  DesktopLock d;
  return d->screenRecording == Access::granted;
}
bool requestScreenCaptureAccess() {
  DesktopLock d;
  return prompt(d->screenRecording, "screenRecording", d->prompts);
}
}  // namespace cg

namespace iohid {
AccessType checkAccess(RequestType type) {
  DesktopLock d;
  if (type != RequestType::listenEvent) return AccessType::unknown;
  switch (d->inputMonitoring) {
    case HidAccess::granted: return AccessType::granted;
    case HidAccess::denied: return AccessType::denied;
    case HidAccess::unknown: break;
  }
  return AccessType::unknown;
}
}  // namespace iohid

std::vector<std::string> shownPrompts() {
  DesktopLock d;
  return d->prompts;
}

}  // namespace platform::sim
