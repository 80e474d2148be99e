#include "platform/sim/frameworks/windows.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "platform/sim/frameworks/main_queue.h"
#include "platform/sim/frameworks/process_info.h"
#include "platform/sim/world/desktop.h"

namespace platform::sim::appkit {

namespace {

constexpr double kTitleBarHeight = 28;

// The primary display (the origin of both coordinate spaces) among the world's displays.
const Display* primary(const World& world) {
  for (const Display& d : world.displays) {
    if (d.main) return &d;
  }
  return world.displays.empty() ? nullptr : &world.displays.front();
}

double primaryHeight(const World& world) {
  const Display* p = primary(world);
  return p == nullptr ? 0 : p->bounds.y + p->bounds.height;
}

// Every panel that exists; main thread only.
std::vector<std::weak_ptr<Panel>>& registry() {
  static std::vector<std::weak_ptr<Panel>> panels;
  return panels;
}

}  // namespace

// The world's side of a panel: paints it when the desktop is drawn.
class PanelContent : public WindowContent {
 public:
  explicit PanelContent(std::weak_ptr<const Panel> panel) : panel_(std::move(panel)) {}
  void paint(Image& into, double scale) override {
    if (auto panel = panel_.lock()) panel->paint(into, scale);
  }
  const Panel* owner() const { return panel_.lock().get(); }

 private:
  std::weak_ptr<const Panel> panel_;
};

Rect toGlobal(const Rect& frame) {
  DesktopLock desktop;
  double height = primaryHeight(desktop->world);
  return {{frame.origin.x, height - (frame.origin.y + frame.size.height)}, frame.size};
}

Rect fromGlobal(const sim::Rect& bounds) {
  DesktopLock desktop;
  double height = primaryHeight(desktop->world);
  return {{bounds.x, height - (bounds.y + bounds.height)}, {bounds.width, bounds.height}};
}

// ---- panels ----

std::shared_ptr<Panel> Panel::make(const Rect& contentRect, std::uint64_t styleMask,
                                   BackingStoreType backing, bool defer) {
  MainQueue::expectMainThread("appkit::Panel::make");
  std::shared_ptr<Panel> panel(new Panel());
  panel->styleMask_ = styleMask;
  panel->backing_ = backing;
  panel->deferred_ = defer;
  panel->frame_ = contentRect;
  bool titleBar = (styleMask & kWindowStyleMaskTitled) != 0 && (styleMask & kWindowStyleMaskFullSizeContentView) == 0;
  if (titleBar) panel->frame_.size.height += kTitleBarHeight;
  {
    DesktopLock desktop;
    panel->number_ = desktop->world.nextWindowNumber++;
  }
  auto& panels = registry();
  panels.erase(std::remove_if(panels.begin(), panels.end(), [](const auto& p) { return p.expired(); }),
               panels.end());
  panels.push_back(panel);
  return panel;
}

Panel::~Panel() {
  DesktopLock desktop;
  auto& windows = desktop->world.windows;
  windows.erase(std::remove_if(windows.begin(), windows.end(),
                               [&](const Window& w) {
                                 auto* content = dynamic_cast<PanelContent*>(w.content.get());
                                 return w.number == number_ && content != nullptr &&
                                        (content->owner() == nullptr || content->owner() == this);
                               }),
                windows.end());
}

void Panel::setIgnoresMouseEvents(bool ignores) {
  ignoresMouse_ = ignores;
  syncWorld();
}

void Panel::setTitle(std::string title) {
  title_ = std::move(title);
  syncWorld();
}

void Panel::setLevel(std::int32_t level) {
  level_ = level;
  if (visible_) {
    visible_ = false;
    syncWorld();
    visible_ = true;
    orderFrontRegardless();
  }
}

void Panel::setContentView(std::shared_ptr<View> view) {
  MainQueue::expectMainThread("appkit::Panel::setContentView");
  if (content_) content_->onNeedsLayout = nullptr;
  content_ = std::move(view);
  if (content_) {
    std::weak_ptr<Panel> weak = weak_from_this();
    content_->onNeedsLayout = [weak] {
      auto panel = weak.lock();
      if (!panel || panel->needsLayout_) return;
      panel->needsLayout_ = true;
      // The display cycle lays the window out once the current work is done.
      MainQueue::shared().async([weak] {
        if (auto later = weak.lock()) later->layoutIfNeeded();
      });
    };
  }
  needsLayout_ = true;
}

void Panel::setFrame(const Rect& frame) {
  frame_ = frame;
  syncWorld();
}

void Panel::setFrameOrigin(Point origin) {
  frame_.origin = origin;
  syncWorld();
}

Rect Panel::contentRectForFrame() const {
  Rect content{{0, 0}, frame_.size};
  bool titleBar = (styleMask_ & kWindowStyleMaskTitled) != 0 && (styleMask_ & kWindowStyleMaskFullSizeContentView) == 0;
  if (titleBar) content.size.height = std::max(0.0, content.size.height - kTitleBarHeight);
  return content;
}

void Panel::setContentSize(Size size) {
  Rect content = contentRectForFrame();
  double extra = frame_.size.height - content.size.height;
  double top = frame_.maxY();
  frame_.size = {size.width, size.height + extra};
  frame_.origin.y = top - frame_.size.height;
  needsLayout_ = true;
  layoutIfNeeded();
  syncWorld();
}

void Panel::center() {
  layoutIfNeeded();
  auto screen = Screen::mainScreen();
  if (!screen) return;
  const Rect& visible = screen->visibleFrame;
  frame_.origin.x = std::round(visible.origin.x + (visible.size.width - frame_.size.width) / 2);
  frame_.origin.y = std::round(visible.origin.y + (visible.size.height - frame_.size.height) * 2 / 3);
  syncWorld();
}

void Panel::layoutIfNeeded() {
  MainQueue::expectMainThread("appkit::Panel::layoutIfNeeded");
  if (!needsLayout_) return;
  needsLayout_ = false;
  if (!content_) return;
  Size size = contentRectForFrame().size;
  double width = std::max(size.width, content_->minimumWidth());
  double height = std::max(size.height, content_->fittingSize(width).height);
  if (width != size.width || height != size.height) {
    double extra = frame_.size.height - size.height;
    double top = frame_.maxY();
    frame_.size = {width, height + extra};
    frame_.origin.y = top - frame_.size.height;
  }
  content_->setFrame({{0, 0}, {width, height}});
  content_->layout();
  needsLayout_ = false;
  syncWorld();
}

void Panel::orderFrontRegardless() {
  MainQueue::expectMainThread("appkit::Panel::orderFrontRegardless");
  layoutIfNeeded();
  visible_ = true;
  Rect global = toGlobal(frame_);
  DesktopLock desktop;
  World& world = desktop->world;
  // A new scene may have given this number to one of its windows: take a free one.
  auto taken = [&](std::uint32_t number) {
    return std::any_of(world.windows.begin(), world.windows.end(), [&](const Window& w) {
      auto* content = dynamic_cast<PanelContent*>(w.content.get());
      return w.number == number && (content == nullptr || content->owner() != this);
    });
  };
  while (number_ == 0 || taken(number_)) number_ = world.nextWindowNumber++;
  Window window;
  window.number = number_;
  window.pid = selfPid();
  window.layer = level_;
  window.bounds = {global.origin.x, global.origin.y, global.size.width, global.size.height};
  window.onScreen = true;
  window.title = title_;
  window.ignoresMouse = ignoresMouse_;
  window.content = std::make_shared<PanelContent>(weak_from_this());
  world.orderFront(std::move(window));
}

void Panel::orderOut() {
  MainQueue::expectMainThread("appkit::Panel::orderOut");
  visible_ = false;
  tracking_.reset();
  syncWorld();
}

void Panel::syncWorld() {
  Rect global = toGlobal(frame_);
  DesktopLock desktop;
  World& world = desktop->world;
  for (Window& w : world.windows) {
    auto* content = dynamic_cast<PanelContent*>(w.content.get());
    if (w.number != number_ || content == nullptr || content->owner() != this) continue;
    w.bounds = {global.origin.x, global.origin.y, global.size.width, global.size.height};
    w.title = title_;
    w.onScreen = visible_;
    w.layer = level_;
    w.ignoresMouse = ignoresMouse_;
    return;
  }
  // Not on the list (a new scene replaced the world): it comes back when ordered in again.
}

void Panel::sendEvent(const Event& event) {
  MainQueue::expectMainThread("appkit::Panel::sendEvent");
  CurrentEventScope current(event);
  layoutIfNeeded();
  if (!content_) return;
  auto self = shared_from_this();
  if (event.type == EventType::leftMouseDown) {
    tracking_.reset();
    View* hit = content_->hitTest(event.locationInWindow);
    for (View* v = hit; v != nullptr; v = v->superview()) {
      if (v->acceptsClick()) {
        tracking_ = v->weak_from_this();
        break;
      }
    }
    return;
  }
  if (event.type == EventType::leftMouseUp) {
    auto view = tracking_.lock();
    tracking_.reset();
    if (!view || !visible_) return;
    Point origin = view->convertToWindow({0, 0});
    Point inView{event.locationInWindow.x - origin.x, event.locationInWindow.y - origin.y};
    if (view->releaseCounts(inView)) view->click(inView);
  }
}

Image Panel::render(double scale) const {
  Image image;
  image.width = static_cast<std::uint32_t>(std::ceil(frame_.size.width * scale));
  image.height = static_cast<std::uint32_t>(std::ceil(frame_.size.height * scale));
  image.rgba.assign(static_cast<std::size_t>(image.width) * image.height * 4, 0);
  paint(image, scale);
  return image;
}

json::Value Panel::outline() const {
  json::Value node = json::Value::object();
  node["number"] = number_;
  node["title"] = title_;
  node["level"] = level_;
  node["frame"] = rectJson(frame_);
  node["visible"] = visible_;
  node["key"] = isKeyWindow();
  node["styleMask"] = styleMask_;
  node["backing"] = static_cast<int>(backing_);
  node["deferred"] = deferred_;
  node["titleVisibility"] = titleVisibility_ == TitleVisibility::hidden ? "hidden" : "visible";
  node["titlebarAppearsTransparent"] = titlebarTransparent_;
  node["collectionBehavior"] = collectionBehavior_;
  node["movableByWindowBackground"] = movableByBackground_;
  node["hidesOnDeactivate"] = hidesOnDeactivate_;
  node["releasedWhenClosed"] = releasedWhenClosed_;
  node["canHide"] = canHide_;
  node["opaque"] = opaque_;
  node["hasShadow"] = shadow_;
  node["ignoresMouseEvents"] = ignoresMouse_;
  node["content"] = content_ ? content_->outline() : json::Value(nullptr);
  return node;
}

std::shared_ptr<Panel> Panel::withNumber(std::uint32_t number) {
  for (const auto& weak : registry()) {
    auto panel = weak.lock();
    if (panel && panel->number_ == number) return panel;
  }
  return nullptr;
}

std::vector<std::shared_ptr<Panel>> Panel::all() {
  std::vector<std::shared_ptr<Panel>> out;
  for (const auto& weak : registry()) {
    if (auto panel = weak.lock()) out.push_back(std::move(panel));
  }
  return out;
}

bool deliverMouse(std::uint32_t windowNumber, EventType type, double globalX, double globalY,
                  const std::optional<cg::Event>& cgEvent) {
  MainQueue::expectMainThread("appkit::deliverMouse");
  auto panel = Panel::withNumber(windowNumber);
  if (!panel || !panel->isVisible()) return false;
  Rect at = fromGlobal({globalX, globalY, 0, 0});
  Event event;
  event.type = type;
  event.windowNumber = windowNumber;
  event.locationInWindow = {at.origin.x - panel->frame().origin.x, at.origin.y - panel->frame().origin.y};
  event.cgEvent = cgEvent;
  panel->sendEvent(event);
  return true;
}

json::Value outlines() {
  MainQueue::expectMainThread("appkit::outlines");
  std::vector<std::uint32_t> order;
  {
    DesktopLock desktop;
    for (const Window& w : desktop->world.windows) {
      if (w.onScreen && dynamic_cast<PanelContent*>(w.content.get()) != nullptr) order.push_back(w.number);
    }
  }
  json::Value out = json::Value::array();
  for (std::uint32_t number : order) {
    if (auto panel = Panel::withNumber(number); panel && panel->isVisible()) out.push_back(panel->outline());
  }
  return out;
}

}  // namespace platform::sim::appkit
