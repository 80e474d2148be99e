#include <chrono>

#include "core/base/read.h"
#include "platform/sim/frameworks/main_queue.h"
#include "platform/ui/Panels.h"

namespace platform {

namespace appkit = sim::appkit;

namespace {

constexpr appkit::Size kStrip{420, 40};
constexpr double kThumbnailGrowth = 92;   // the thumbnail's 80 points and the 12 after it
constexpr double kThumbnailHeight = 66;   // 50 points and the insets above and below
constexpr double kBelowMenuBar = 8;
constexpr auto kClosingDelay = std::chrono::seconds(3);

}  // namespace

Indicator& Indicator::shared() {
  // Never destroyed: its window stands on the desktop, which exit handlers may tear down first.
  static Indicator* const indicator = new Indicator;
  return *indicator;
}

Indicator::~Indicator() {
  if (panel_) panel_->orderOut();
}

void Indicator::placeTopCentre() {
  auto screen = sim::Screen::mainScreen();
  if (!screen || !panel_) return;
  const appkit::Rect& visible = screen->visibleFrame;
  const appkit::Rect& frame = panel_->frame();
  panel_->setFrameOrigin({visible.origin.x + visible.size.width / 2 - frame.size.width / 2,
                          visible.maxY() - frame.size.height - kBelowMenuBar});
}

void Indicator::build(const std::string& stop) {
  auto strip = floatingPanel({{0, 0}, kStrip});

  auto label = appkit::TextField::wrappingLabelWithString("");
  label->setFont(appkit::Font::systemFont(13));
  label->addGestureRecognizer({[this] { textPressed(); }});

  auto button = appkit::Button::withTitle(stop, [this] { stopPressed(); });
  button->setBezelStyle(appkit::BezelStyle::rounded);

  auto thumb = appkit::ImageView::withImage(std::nullopt);
  thumb->setImageScaling(appkit::ImageScaling::proportionallyUpOrDown);
  thumb->wantsLayer = true;
  thumb->cornerRadius = 4;
  thumb->masksToBounds = true;
  thumb->setHidden(true);
  thumb->translatesAutoresizingMaskIntoConstraints = false;
  thumb->setWidthConstraint(80);
  thumb->setHeightConstraint(50);
  thumb->addGestureRecognizer({[this] { textPressed(); }});

  auto stack = appkit::StackView::withViews({thumb, label, button});
  stack->setOrientation(appkit::Orientation::horizontal);
  stack->setSpacing(12);
  stack->setEdgeInsets({8, 14, 8, 10});
  strip->setContentView(stack);

  panel_ = std::move(strip);
  text_ = std::move(label);
  stop_ = std::move(button);
  thumb_ = std::move(thumb);
}

Bridged<void> Indicator::update(const json::Value& request) {
  auto on = field(request, "on", as::boolean);
  if (!on.ok()) return err(on.error());
  ++generation_;
  const std::string* given = json::string_member(request, "text");
  std::string line = given != nullptr ? *given : std::string();

  if (*on) {
    auto title = field(request, "stop", as::text);
    if (!title.ok()) return err(title.error());
    if (!panel_) build(*title);
    stop_->setHidden(false);
    text_->setStringValue(line);
    panel_->layoutIfNeeded();
    placeTopCentre();
    panel_->orderFrontRegardless();
    return {};
  }

  if (!line.empty() && panel_ && panel_->isVisible()) {
    text_->setStringValue(line);
    stop_->setHidden(true);
    std::uint64_t generation = generation_;
    std::weak_ptr<Indicator*> self = self_;
    sim::MainQueue::shared().after(kClosingDelay, [self, generation] {
      auto alive = self.lock();
      if (!alive) return;
      Indicator& indicator = **alive;
      if (indicator.generation_ == generation && indicator.panel_) indicator.panel_->orderOut();
    });
    return {};
  }

  if (panel_) panel_->orderOut();
  return {};
}

Bridged<void> Indicator::thumbnails(bool on) {
  showsThumbnails_ = on;
  if (!on && thumb_ && !thumb_->isHidden()) {
    thumb_->setImage(std::nullopt);
    thumb_->setHidden(true);
    resize(false);
  }
  return {};
}

void Indicator::latest(sim::cg::ImageRef image) {
  if (!image || !showsThumbnails_ || !thumb_ || !panel_ || !panel_->isVisible()) return;
  bool wasHidden = thumb_->isHidden();
  thumb_->setImage(appkit::NSImage::withCGImage(std::move(image), {0, 0}));
  thumb_->setHidden(false);
  if (wasHidden) resize(true);
}

void Indicator::resize(bool byThumbnail) {
  if (!panel_ || !panel_->contentView()) return;
  appkit::Size size = panel_->contentView()->frame().size;
  if (byThumbnail) {
    size = {size.width + kThumbnailGrowth, std::max(kThumbnailHeight, size.height)};
  } else {
    size = {size.width - kThumbnailGrowth, kStrip.height};
  }
  panel_->setContentSize(size);
  placeTopCentre();
}

void Indicator::textPressed() {
  if (isHardwareEvent()) emit({{"event", "indicator-front"}});
}

void Indicator::stopPressed() {
  if (isHardwareEvent()) emit({{"event", "stop"}, {"by", "button"}});
}

}  // namespace platform
