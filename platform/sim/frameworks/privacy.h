// Privacy permissions of the simulated desktop: the accessibility trust check, screen-capture
// access and input-monitoring access, with the prompts the system would show.
#pragma once

#include <string>
#include <vector>

namespace platform::sim {

namespace ax {
// Whether the process is trusted for accessibility. Never prompts.
bool isProcessTrusted();
// The same, prompting the person when `prompt` is set and the process is not trusted yet.
bool isProcessTrustedWithOptions(bool prompt);
}  // namespace ax

namespace cg {
// Whether screen capture is allowed. Never prompts.
bool preflightScreenCaptureAccess();
// Prompts the person when screen capture is not allowed yet; returns whether it now is.
bool requestScreenCaptureAccess();
}  // namespace cg

namespace iohid {
enum class RequestType { postEvent = 0, listenEvent = 1 };
enum class AccessType { granted = 0, denied = 1, unknown = 2 };
AccessType checkAccess(RequestType type);
}  // namespace iohid

// The prompts shown so far, in order: "accessibility" or "screenRecording".
std::vector<std::string> shownPrompts();

}  // namespace platform::sim
