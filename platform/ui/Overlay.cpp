#include "platform/ui/Overlay.h"

#include <chrono>
#include <cmath>

#include "core/base/read.h"
#include "platform/sim/frameworks/appkit.h"
#include "platform/sim/frameworks/appkit_screens.h"
#include "platform/sim/frameworks/main_queue.h"
#include "platform/sim/frameworks/windows.h"

namespace platform {

namespace ca = sim::ca;
namespace appkit = sim::appkit;

MemoryOverlayWindow::MemoryOverlayWindow(const ca::Rect& contentRect, const OverlayWindowStyle& style)
    : frame_(contentRect), style_(style), content_(ca::Layer::make()) {
  content_->setBounds({{0, 0}, contentRect.size});
}

namespace {

// An overlay window on the desktop: a panel of the window list with a plain, layer-backed view
// of the window's size as its content.
class PanelOverlayWindow : public OverlayWindow {
 public:
  PanelOverlayWindow(const ca::Rect& contentRect, const OverlayWindowStyle& style)
      : panel_(appkit::Panel::make(contentRect, style.styleMask, static_cast<appkit::BackingStoreType>(style.backing),
                                   style.defer)),
        content_(std::make_shared<appkit::View>()) {
    panel_->setOpaque(style.opaque);
    panel_->setBackgroundColor(style.background);
    panel_->setHasShadow(style.hasShadow);
    panel_->setIgnoresMouseEvents(style.ignoresMouseEvents);
    panel_->setLevel(style.level);
    panel_->setCollectionBehavior(style.collectionBehavior);
    panel_->setHidesOnDeactivate(style.hidesOnDeactivate);
    panel_->setReleasedWhenClosed(style.releasedWhenClosed);
    panel_->setCanHide(style.canHide);
    content_->setFrame({{0, 0}, contentRect.size});
    content_->wantsLayer = true;
    panel_->setContentView(content_);
  }
  ca::Rect frame() const override { return panel_->frame(); }
  void setFrame(const ca::Rect& frame, bool) override {
    panel_->setFrame(frame);
    content_->setFrame({{0, 0}, frame.size});
  }
  void orderFrontRegardless() override { panel_->orderFrontRegardless(); }
  void orderOut() override { panel_->orderOut(); }
  bool isVisible() const override { return panel_->isVisible(); }
  std::shared_ptr<ca::Layer> contentLayer() const override { return content_->layer(); }

 private:
  std::shared_ptr<appkit::Panel> panel_;
  std::shared_ptr<appkit::View> content_;
};

// The simulated desktop as the overlay sees it: its screens, the Reduce Motion setting, and
// panels on its window list.
class DesktopOverlaySystem : public OverlaySystem {
 public:
  std::vector<OverlayScreen> screens() const override {
    std::vector<OverlayScreen> list;
    for (const sim::Screen& s : sim::Screen::screens()) list.push_back({s.frame, s.deviceDescription});
    return list;
  }
  bool reduceMotion() const override { return sim::Workspace::shared().accessibilityDisplayShouldReduceMotion(); }
  std::shared_ptr<OverlayWindow> makeWindow(const ca::Rect& contentRect,
                                            const OverlayWindowStyle& style) override {
    return std::make_shared<PanelOverlayWindow>(contentRect, style);
  }
};

constexpr double kGlideToFirst = 0.18;  // seconds to the first point of a glide
constexpr double kGlidePerPoint = 0.35;  // seconds to each further point
constexpr double kFadeIn = 0.12;
constexpr double kFadeOut = 0.25;
constexpr auto kOrderOutDelay = std::chrono::milliseconds(300);
constexpr double kPressDelay = 0.108;
constexpr double kPressDuration = 0.4;

// The display number of a screen's device description, when it holds a number.
std::optional<std::uint32_t> screenNumber(const json::Value& description) {
  const json::Value* number = json::member(description, "NSScreenNumber");
  if (number == nullptr) return std::nullopt;
  if (number->is_number_unsigned()) return static_cast<std::uint32_t>(number->get<std::uint64_t>());
  if (number->is_number_integer()) return static_cast<std::uint32_t>(number->get<std::int64_t>());
  if (number->is_number_float()) {
    double d = number->get<double>();
    if (std::isfinite(d) && d > -1 && d < 4294967296.0) return static_cast<std::uint32_t>(d);
  }
  return std::nullopt;
}

// A transaction for the lifetime of a scope.
class TransactionScope {
 public:
  TransactionScope() { ca::Transaction::begin(); }
  ~TransactionScope() { ca::Transaction::commit(); }
  TransactionScope(const TransactionScope&) = delete;
  TransactionScope& operator=(const TransactionScope&) = delete;
};

// A number member of a request, when present as a number.
std::optional<double> optionalNumber(const json::Value& request, std::string_view key) {
  auto n = field(request, key, as::number);
  if (!n.ok()) return std::nullopt;
  return *n;
}

}  // namespace

std::shared_ptr<OverlaySystem> desktopOverlaySystem() { return std::make_shared<DesktopOverlaySystem>(); }

Overlay& Overlay::shared() {
  static Overlay* overlay = new Overlay(desktopOverlaySystem());
  return *overlay;
}

Overlay::Overlay(std::shared_ptr<OverlaySystem> system)
    : system_(std::move(system)), state_(std::make_shared<State>()) {}

const ca::Color& Overlay::blue() {
  static const ca::Color colour{1.0 / 255, 105.0 / 255, 255.0 / 255, 1};
  return colour;
}

Bridged<void> Overlay::cue(const json::Value& request) {
  auto kind = field(request, "kind", as::text);
  if (!kind.ok()) return err(std::move(kind).error());
  ++state_->generation;
  if (*kind == "off") {
    fadeOut();
    return {};
  }
  auto x = field(request, "x", as::number);
  if (!x.ok()) return err(std::move(x).error());
  auto y = field(request, "y", as::number);
  if (!y.ok()) return err(std::move(y).error());
  std::vector<ca::Point> points;
  std::optional<double> fromX = optionalNumber(request, "fromX");
  std::optional<double> fromY = optionalNumber(request, "fromY");
  if (*kind == "path" && fromX && fromY) points.push_back({*fromX, *fromY});
  points.push_back({*x, *y});
  move(points);
  if (*kind == "press") press();
  return {};
}

Overlay::Layers Overlay::build(const OverlayScreen& screen) {
  OverlayWindowStyle style;
  std::shared_ptr<OverlayWindow> window = system_->makeWindow(screen.frame, style);
  window->setFrame(screen.frame, false);

  auto ripple = ca::ShapeLayer::make();
  ripple->setBounds({{0, 0}, {44, 44}});
  ripple->setPath(ca::Path::ellipseInRect(ca::Rect{{0, 0}, {44, 44}}.insetBy(1, 1)));
  ripple->setFillColor(blue().withAlpha(0.18));
  ripple->setStrokeColor(blue());
  ripple->setLineWidth(2);
  ripple->setOpacity(0);

  auto pointer = ca::ShapeLayer::make();
  pointer->setBounds({{0, 0}, {18, 24}});
  pointer->setAnchorPoint({0, 1});
  ca::Path arrow;
  arrow.moveTo({1, 23});
  for (ca::Point p : {ca::Point{1, 4}, {6, 9}, {9.5, 1.5}, {12.5, 3}, {9, 10.5}, {16, 10.5}}) arrow.addLineTo(p);
  arrow.closeSubpath();
  pointer->setPath(std::move(arrow));
  pointer->setFillColor(blue());
  pointer->setStrokeColor(ca::Color::white());
  pointer->setLineWidth(1.5);
  pointer->setLineJoin(ca::LineJoin::round);
  pointer->setShadowColor(ca::Color::black());
  pointer->setShadowOpacity(0.3);
  pointer->setShadowRadius(2);
  pointer->setShadowOffset({0, -1});
  pointer->setOpacity(0);

  std::shared_ptr<ca::Layer> content = window->contentLayer();
  content->addSublayer(ripple);
  content->addSublayer(pointer);
  return {window, pointer, ripple};
}

void Overlay::move(const std::vector<ca::Point>& points) {
  if (points.empty()) return;
  std::vector<OverlayScreen> screens = system_->screens();
  double height = screens.empty() ? 0 : screens.front().frame.size.height;
  ca::Point target{points.back().x, height - points.back().y};

  const OverlayScreen* screen = nullptr;
  for (const OverlayScreen& s : screens) {
    if (s.frame.contains(target)) {
      screen = &s;
      break;
    }
  }
  if (screen == nullptr) return;
  std::optional<std::uint32_t> display = screenNumber(screen->deviceDescription);
  if (!display) return;

  auto held = state_->displays.find(*display);
  if (held == state_->displays.end() || held->second.window->frame() != screen->frame) {
    if (held != state_->displays.end()) held->second.window->orderOut();
    state_->displays[*display] = build(*screen);
  }
  Layers& layers = state_->displays[*display];

  std::vector<ca::Point> local;
  for (ca::Point p : points) local.push_back({p.x - screen->frame.minX(), (height - p.y) - screen->frame.minY()});

  bool glide = false;
  if (state_->at) {
    if (state_->at->display == *display) {
      glide = !system_->reduceMotion();
    } else if (auto other = state_->displays.find(state_->at->display); other != state_->displays.end()) {
      other->second.pointer->setOpacity(0);
    }
  }
  state_->at = Placement{*display, local.back()};
  layers.window->orderFrontRegardless();

  {
    TransactionScope transaction;
    ca::Transaction::setDisableActions(true);
    if (glide) {
      const std::size_t n = local.size();
      ca::KeyframeAnimation animation;
      animation.keyPath = "position";
      animation.values.push_back(layers.pointer->presentation().position);
      for (ca::Point p : local) animation.values.push_back(p);
      const double duration = kGlideToFirst + kGlidePerPoint * static_cast<double>(n - 1);
      animation.duration = duration;
      animation.keyTimes.push_back(0);
      for (std::size_t i = 0; i < n; ++i)
        animation.keyTimes.push_back((kGlideToFirst + kGlidePerPoint * static_cast<double>(i)) / duration);
      animation.timingFunctions.assign(n, ca::TimingFunction(0.2, 0.8, 0.2, 1.0));
      layers.pointer->addAnimation(std::move(animation), "glide");
    }
    layers.pointer->setPosition(local.back());
  }

  if (layers.pointer->opacity() < 1) {
    TransactionScope transaction;
    ca::Transaction::setAnimationDuration(kFadeIn);
    layers.pointer->setOpacity(1);
  }
}

void Overlay::press() {
  if (!state_->at) return;
  auto held = state_->displays.find(state_->at->display);
  if (held == state_->displays.end()) return;
  const Layers& layers = held->second;
  {
    TransactionScope transaction;
    ca::Transaction::setDisableActions(true);
    layers.ripple->setPosition(state_->at->point);
  }

  bool reduceMotion = system_->reduceMotion();
  ca::AnimationGroup group;
  group.duration = kPressDuration;
  group.beginTime = ca::currentMediaTime() + (reduceMotion ? 0 : kPressDelay);
  group.fillMode = ca::FillMode::backwards;
  if (!reduceMotion) {
    ca::BasicAnimation grow;
    grow.keyPath = "transform.scale";
    grow.fromValue = 0.3;
    grow.toValue = 1.0;
    grow.duration = kPressDuration;
    grow.timingFunction = ca::TimingFunction::named(ca::TimingFunction::Name::easeOut);
    group.animations.push_back(std::move(grow));
  }
  ca::BasicAnimation fade;
  fade.keyPath = "opacity";
  fade.fromValue = 0.55;
  fade.toValue = 0.0;
  fade.duration = kPressDuration;
  group.animations.push_back(std::move(fade));
  layers.ripple->addAnimation(std::move(group), "press");
}

void Overlay::fadeOut() {
  for (auto& [display, layers] : state_->displays) {
    TransactionScope transaction;
    ca::Transaction::setAnimationDuration(kFadeOut);
    layers.pointer->setOpacity(0);
  }
  state_->at.reset();
  std::weak_ptr<State> weak = state_;
  std::uint64_t generation = state_->generation;
  sim::MainQueue::shared().after(kOrderOutDelay, [weak, generation] {
    std::shared_ptr<State> state = weak.lock();
    if (!state || state->generation != generation) return;
    for (auto& [display, layers] : state->displays) layers.window->orderOut();
  });
}

}  // namespace platform
