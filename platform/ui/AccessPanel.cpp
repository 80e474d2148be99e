// The access consent panel: one row per requested app with a menu of the tiers it may get, an
// optional clipboard check box, and Deny and Allow.
#include <array>
#include <string_view>

#include "core/base/read.h"
#include "core/base/text.h"
#include "platform/sim/frameworks/appkit.h"
#include "platform/ui/Panels.h"

namespace platform {

namespace appkit = sim::appkit;

namespace {

// The tiers from the widest down.
constexpr std::array<std::string_view, 3> kTiers = {"full", "click", "view"};

// Where a ceiling starts in kTiers: "full" and "click" where they stand, anything else at "view".
std::size_t ceilingStart(std::string_view ceiling) {
  if (ceiling == "full") return 0;
  if (ceiling == "click") return 1;
  return 2;
}

// The workspace's icon of the app with that identifier, or of the empty path when none is known.
std::shared_ptr<appkit::ImageView> iconOf(std::string_view bundleId) {
  auto& workspace = sim::Workspace::shared();
  std::string path = workspace.urlForApplicationWithBundleIdentifier(bundleId).value_or("");
  auto icon = appkit::ImageView::withImage(workspace.iconForFile(path));
  icon->translatesAutoresizingMaskIntoConstraints = false;
  icon->setWidthConstraint(24);
  icon->setHeightConstraint(24);
  return icon;
}

}  // namespace

Panel& Panel::shared() {
  // Never destroyed: its window stands on the desktop, which exit handlers may tear down first.
  static Panel* const panel = new Panel;
  return *panel;
}

Bridged<void> Panel::show(const json::Value& request) {
  auto token = field(request, "token", as::text);
  if (!token.ok()) return err(token.error());
  auto strings = field(request, "strings", as::object);
  if (!strings.ok()) return err(strings.error());
  auto tierTitles = field(*strings, "tiers", as::object);
  if (!tierTitles.ok()) return err(tierTitles.error());
  auto apps = field(request, "apps", as::objects);
  if (!apps.ok()) return err(apps.error());

  if (token_) {
    std::string current = *token_;
    (void)close(current);
  }
  token_ = *token;
  rows_.clear();
  clipboard_.reset();

  auto text = [&strings](std::string_view key) { return field(*strings, key, as::text); };
  const appkit::Font bold = appkit::Font::boldSystemFont(13);
  const appkit::Font regular = appkit::Font::systemFont(13);
  const appkit::Font small = appkit::Font::systemFont(11);
  const appkit::Color secondary = appkit::Color::secondaryLabelColor();
  std::vector<std::shared_ptr<appkit::View>> views;

  auto heading = text("heading");
  if (!heading.ok()) return err(heading.error());
  views.push_back(label(*heading, bold));

  auto reasonLabel = text("reasonLabel");
  if (!reasonLabel.ok()) return err(reasonLabel.error());
  auto reason = field(request, "reason", as::text);
  if (!reason.ok()) return err(reason.error());
  views.push_back(label(*reasonLabel + " " + *reason, regular));

  if (const json::Value* standing = json::member(request, "standing"); standing && standing->is_object()) {
    auto line = field(*standing, "text", as::text);
    if (!line.ok()) return err(line.error());
    auto days = field(*standing, "days", as::integer);
    if (!days.ok()) return err(days.error());
    auto language = field(*standing, "language", as::text);
    if (!language.ok()) return err(language.error());
    std::string span = term(*days, *language);
    views.push_back(label(text::fill(*line, {{"{span}", span}}), bold));
  }

  std::vector<Row> rows;
  for (const json::Value& app : *apps) {
    auto bundleId = field(app, "bundleId", as::text);
    if (!bundleId.ok()) return err(bundleId.error());
    auto name = field(app, "name", as::text);
    if (!name.ok()) return err(name.error());
    auto ceiling = field(app, "ceiling", as::text);
    if (!ceiling.ok()) return err(ceiling.error());

    Row row{*bundleId, appkit::PopUpButton::make(), {}};
    for (std::size_t i = ceilingStart(*ceiling); i < kTiers.size(); ++i) {
      const std::string* title = json::string_member(*tierTitles, kTiers[i]);
      row.popup->addItem(title != nullptr ? *title : std::string(kTiers[i]));
      row.tiers.emplace_back(kTiers[i]);
    }
    auto notAllowed = text("notAllowed");
    if (!notAllowed.ok()) return err(notAllowed.error());
    row.popup->addItem(*notAllowed);
    row.tiers.emplace_back(std::nullopt);

    views.push_back(appkit::StackView::withViews({iconOf(*bundleId), label(*name, bold), row.popup}));
    if (auto warnings = field(app, "warnings", as::texts); warnings.ok()) {
      for (const std::string& warning : *warnings) views.push_back(label("\u26A0\uFE0E " + warning, small, secondary));
    }
    rows.push_back(std::move(row));
  }

  std::shared_ptr<appkit::Button> clipboard;
  if (json::bool_member(request, "clipboard") == true) {
    auto title = text("clipboard");
    if (!title.ok()) return err(title.error());
    clipboard = appkit::Button::checkboxWithTitle(*title, nullptr);
    views.push_back(clipboard);
  }

  auto residual = text("residual");
  if (!residual.ok()) return err(residual.error());
  views.push_back(label(*residual, small, secondary));

  auto deny = text("deny");
  if (!deny.ok()) return err(deny.error());
  auto allow = text("allow");
  if (!allow.ok()) return err(allow.error());
  views.push_back(answerRow(*deny, [this] { denyPressed(); }, *allow, [this] { allowPressed(); }));

  auto window = floatingPanel({{0, 0}, {460, 300}});
  auto title = field(request, "title", as::text);
  if (!title.ok()) return err(title.error());
  window->setTitle(*title);
  window->setContentView(consentStack(std::move(views)));
  window->center();
  window->orderFrontRegardless();
  panel_ = std::move(window);
  rows_ = std::move(rows);
  clipboard_ = std::move(clipboard);
  return {};
}

Bridged<void> Panel::close(std::string_view token) {
  if (!token_ || *token_ != token || !panel_) return {};
  panel_->orderOut();
  panel_.reset();
  token_.reset();
  rows_.clear();
  clipboard_.reset();
  return {};
}

void Panel::answer(bool allow) {
  if (!isHardwareEvent()) return;
  if (!token_) return;
  json::Value answers = json::Value::array();
  for (const Row& row : rows_) {
    std::int64_t index = row.popup->indexOfSelectedItem();
    json::Value tier = nullptr;
    if (allow && index >= 0 && static_cast<std::size_t>(index) < row.tiers.size() && row.tiers[index]) {
      tier = *row.tiers[index];
    }
    answers.push_back({{"bundleId", row.bundleId}, {"tier", std::move(tier)}});
  }
  bool clipboard = allow && clipboard_ && clipboard_->state() == appkit::ControlState::on;
  std::string token = *token_;
  emit({{"event", "panel-answer"}, {"token", token}, {"answers", std::move(answers)}, {"clipboard", clipboard}});
  (void)close(token);
}

}  // namespace platform
