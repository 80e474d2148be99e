#include "platform/sim/appkit.h"
#include "platform/sim/foundation.h"
#include "platform/sim/main_queue.h"
#include "platform/sim/privacy.h"

namespace platform::sim {

Bundle Bundle::mainBundle() {
  DesktopLock d;
  Bundle b;
  b.identifier_ = d->bundle.identifier;
  b.name_ = d->bundle.name;
  b.bundlePath_ = d->bundle.bundlePath;
  b.executablePath_ = d->bundle.executablePath;
  return b;
}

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

std::optional<Url> Url::fromString(std::string_view text) {
  // scheme ":" followed by characters a URL may carry unescaped (or percent escapes).
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!alpha(text[0])) return std::nullopt;
  for (std::size_t i = 1; i < colon; ++i) {
    char c = text[i];
    if (!alpha(c) && !digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  constexpr std::string_view allowed = "-._~:/?#[]@!$&'()*+,;=%";
  for (std::size_t i = colon + 1; i < text.size(); ++i) {
    char c = text[i];
    if (!alpha(c) && !digit(c) && allowed.find(c) == std::string_view::npos) return std::nullopt;
  }
  Url url;
  url.text_ = std::string(text);
  return url;
}

Application& Application::shared() {
  static Application app;
  return app;
}

void Application::setActivationPolicy(ActivationPolicy policy) {
  MainQueue::expectMainThread("Application::setActivationPolicy");
  DesktopLock d;
  d->activationPolicy = policy;
}

ActivationPolicy Application::activationPolicy() const {
  DesktopLock d;
  return d->activationPolicy;
}

Workspace& Workspace::shared() {
  static Workspace workspace;
  return workspace;
}

bool Workspace::openURL(const Url& url) {
  DesktopLock d;
  d->openedUrls.push_back(url.absoluteString());
  return true;
}

std::vector<std::string> Workspace::openedURLs() const {
  DesktopLock d;
  return d->openedUrls;
}

}  // namespace platform::sim
