#include "core/base/read.h"
#include "platform/ui/Panels.h"

namespace platform {

namespace appkit = sim::appkit;

ScreenPanel& ScreenPanel::shared() {
  // Never destroyed: its window stands on the desktop, which exit handlers may tear down first.
  static ScreenPanel* const panel = new ScreenPanel;
  return *panel;
}

Bridged<void> ScreenPanel::show(const json::Value& request) {
  auto token = field(request, "token", as::text);
  if (!token.ok()) return err(token.error());
  if (token_) {
    std::string current = *token_;
    (void)close(current);
  }
  token_ = *token;

  auto heading = field(request, "heading", as::text);
  if (!heading.ok()) return err(heading.error());
  std::vector<std::shared_ptr<appkit::View>> views;
  views.push_back(label(*heading, appkit::Font::boldSystemFont(13)));

  const std::string* reason = json::string_member(request, "reason");
  if (reason != nullptr && !reason->empty()) views.push_back(label(*reason, appkit::Font::systemFont(13)));

  auto body = field(request, "body", as::text);
  if (!body.ok()) return err(body.error());
  views.push_back(label(*body, appkit::Font::systemFont(11), appkit::Color::secondaryLabelColor()));

  auto deny = field(request, "deny", as::text);
  if (!deny.ok()) return err(deny.error());
  auto allow = field(request, "allow", as::text);
  if (!allow.ok()) return err(allow.error());
  views.push_back(answerRow(*deny, [this] { denyPressed(); }, *allow, [this] { allowPressed(); }));

  auto window = floatingPanel({{0, 0}, {420, 180}});
  window->setContentView(consentStack(std::move(views)));
  window->center();
  window->orderFrontRegardless();
  panel_ = std::move(window);
  return {};
}

Bridged<void> ScreenPanel::close(std::string_view token) {
  if (!token_ || *token_ != token || !panel_) return {};
  panel_->orderOut();
  panel_.reset();
  token_.reset();
  return {};
}

void ScreenPanel::answer(bool allow) {
  if (!isHardwareEvent()) return;
  if (!token_) return;
  std::string token = *token_;
  emit({{"event", "screen-answer"}, {"token", token}, {"allow", allow}});
  (void)close(token);
}

}  // namespace platform
