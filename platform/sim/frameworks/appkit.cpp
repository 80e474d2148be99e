#include "platform/sim/frameworks/appkit.h"

#include <cstdlib>

#include "platform/sim/frameworks/main_queue.h"
#include "platform/sim/world/control.h"
#include "platform/sim/world/desktop.h"
#include "platform/sim/world/person.h"

namespace platform::sim {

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

void Application::run(EmitHandler emit) {
  if (const char* path = std::getenv("VELK_SIM_CONTROL"); path != nullptr && *path != '\0')
    (void)control::start(
        path,
        [emit = std::move(emit)](const json::Value& event) -> Result<void, std::string> {
          MainQueue::shared().sync([&] {
            if (emit) emit(event);
          });
          return {};
        },
        [](const json::Value& input) {
          Result<void, std::string> done;
          MainQueue::shared().sync([&] { done = person::act(input); });
          return done;
        });
  MainQueue::shared().run();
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
