// AppKit's screens and panels on the simulated desktop: the helper's own windows. A panel sits on
// the world's window list (z-order by level, then the order it was brought to the front; the
// same hit testing as every other window) while it is ordered in, is drawn with the rest of the
// desktop, and receives the mouse events the desktop delivers to it. Screens and window frames
// are in the framework's coordinates: origin at the bottom-left of the primary screen, y
// upwards. Panels live on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "platform/sim/frameworks/appkit_screens.h"
#include "platform/sim/frameworks/views.h"
#include "platform/sim/world/world.h"

namespace platform::sim::appkit {

// Converts between the framework's coordinates and global display points (top-left origin of
// the primary display, y downwards).
Rect toGlobal(const Rect& frame);
Rect fromGlobal(const sim::Rect& bounds);

// ---- panels ----

inline constexpr std::uint64_t kWindowStyleMaskTitled = 1ULL << 0;
inline constexpr std::uint64_t kWindowStyleMaskClosable = 1ULL << 1;
inline constexpr std::uint64_t kWindowStyleMaskMiniaturizable = 1ULL << 2;
inline constexpr std::uint64_t kWindowStyleMaskResizable = 1ULL << 3;
inline constexpr std::uint64_t kWindowStyleMaskUtilityWindow = 1ULL << 4;
inline constexpr std::uint64_t kWindowStyleMaskNonactivatingPanel = 1ULL << 7;
inline constexpr std::uint64_t kWindowStyleMaskFullSizeContentView = 1ULL << 15;

enum class BackingStoreType { retained = 0, nonretained = 1, buffered = 2 };
enum class TitleVisibility { visible = 0, hidden = 1 };

inline constexpr std::int32_t kNormalWindowLevel = 0;
inline constexpr std::int32_t kFloatingWindowLevel = 3;
inline constexpr std::int32_t kStatusWindowLevel = 25;

inline constexpr std::uint64_t kWindowCollectionBehaviorCanJoinAllSpaces = 1ULL << 0;
inline constexpr std::uint64_t kWindowCollectionBehaviorMoveToActiveSpace = 1ULL << 1;
inline constexpr std::uint64_t kWindowCollectionBehaviorStationary = 1ULL << 4;
inline constexpr std::uint64_t kWindowCollectionBehaviorFullScreenAuxiliary = 1ULL << 8;

// The window background's colour.
ca::Color windowBackgroundColor();

// A panel (NSPanel). Its content view covers the whole frame when the style has a full-size
// content view; otherwise a title bar of 28 points sits above the content.
class Panel : public std::enable_shared_from_this<Panel> {
 public:
  // initWithContentRect:styleMask:backing:defer:. The window gets its number at once.
  static std::shared_ptr<Panel> make(const Rect& contentRect, std::uint64_t styleMask,
                                     BackingStoreType backing, bool defer);
  ~Panel();
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;

  std::uint32_t windowNumber() const { return number_; }
  std::uint64_t styleMask() const { return styleMask_; }
  BackingStoreType backingType() const { return backing_; }
  bool isDeferred() const { return deferred_; }

  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  TitleVisibility titleVisibility() const { return titleVisibility_; }
  void setTitleVisibility(TitleVisibility visibility) { titleVisibility_ = visibility; }
  bool titlebarAppearsTransparent() const { return titlebarTransparent_; }
  void setTitlebarAppearsTransparent(bool transparent) { titlebarTransparent_ = transparent; }
  std::int32_t level() const { return level_; }
  void setLevel(std::int32_t level);
  std::uint64_t collectionBehavior() const { return collectionBehavior_; }
  void setCollectionBehavior(std::uint64_t behavior) { collectionBehavior_ = behavior; }
  bool isMovableByWindowBackground() const { return movableByBackground_; }
  void setMovableByWindowBackground(bool movable) { movableByBackground_ = movable; }
  // A panel hides when its app is deactivated unless told otherwise.
  bool hidesOnDeactivate() const { return hidesOnDeactivate_; }
  void setHidesOnDeactivate(bool hides) { hidesOnDeactivate_ = hides; }
  bool isReleasedWhenClosed() const { return releasedWhenClosed_; }
  void setReleasedWhenClosed(bool released) { releasedWhenClosed_ = released; }
  bool canHide() const { return canHide_; }
  void setCanHide(bool can) { canHide_ = can; }

  // An opaque window is drawn on its background colour (the window background unless set);
  // a window that is not opaque shows only what its views draw where the background is clear.
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool opaque) { opaque_ = opaque; }
  const ca::Color& backgroundColor() const { return background_; }
  void setBackgroundColor(const ca::Color& color) { background_ = color; }
  bool hasShadow() const { return shadow_; }
  void setHasShadow(bool shadow) { shadow_ = shadow; }
  // A window that ignores mouse events lets every click through to the windows below it.
  bool ignoresMouseEvents() const { return ignoresMouse_; }
  void setIgnoresMouseEvents(bool ignores);

  const std::shared_ptr<View>& contentView() const { return content_; }
  void setContentView(std::shared_ptr<View> view);

  // The frame in screen coordinates.
  const Rect& frame() const { return frame_; }
  void setFrame(const Rect& frame);
  void setFrameOrigin(Point origin);
  // Resizes the content, keeping the top-left corner where it is.
  void setContentSize(Size size);
  Rect contentRectForFrame() const;
  // Centres the window on the main screen's visible frame, horizontally in the middle and
  // somewhat above the middle vertically.
  void center();

  // Lays the content out when something changed: the content grows to its fitting size (never
  // below the size it has, keeping the top-left corner) and every view is placed.
  void layoutIfNeeded();

  // Brings the window to the front of its level without activating the app or making it key.
  void orderFrontRegardless();
  void orderOut();
  bool isVisible() const { return visible_; }
  // The helper's panels never become key: showing one leaves the person's focus where it was.
  bool isKeyWindow() const { return false; }

  // Handles a mouse event of this window (its location in window coordinates) with the event as
  // the application's current event: a press on a view that takes clicks is tracked, and its
  // release, where the view counts it, clicks the view.
  void sendEvent(const Event& event);

  // Paints the window at `scale` pixels per point (the image is sized to the frame).
  Image render(double scale) const;
  // The window and its views as JSON: number, title, level, frame, visibility, settings, views.
  json::Value outline() const;

  // The panel with a window number, while it exists.
  static std::shared_ptr<Panel> withNumber(std::uint32_t number);
  // Every panel that exists, in the order made.
  static std::vector<std::shared_ptr<Panel>> all();

 private:
  Panel() = default;
  void syncWorld();
  void paint(Image& into, double scale) const;

  std::uint32_t number_ = 0;
  std::uint64_t styleMask_ = 0;
  BackingStoreType backing_ = BackingStoreType::buffered;
  bool deferred_ = false;
  std::string title_;
  TitleVisibility titleVisibility_ = TitleVisibility::visible;
  bool titlebarTransparent_ = false;
  std::int32_t level_ = kNormalWindowLevel;
  std::uint64_t collectionBehavior_ = 0;
  bool movableByBackground_ = false;
  bool hidesOnDeactivate_ = true;
  bool releasedWhenClosed_ = false;
  bool canHide_ = true;
  bool opaque_ = true;
  ca::Color background_ = windowBackgroundColor();
  bool shadow_ = true;
  bool ignoresMouse_ = false;
  std::shared_ptr<View> content_;
  Rect frame_;
  bool visible_ = false;
  bool needsLayout_ = true;
  std::weak_ptr<View> tracking_;

  friend class PanelContent;
};

// Delivers a mouse event at a point of global display coordinates to the helper's panel with
// that window number, as the window server does. Returns false when no such panel is ordered in.
bool deliverMouse(std::uint32_t windowNumber, EventType type, double globalX, double globalY,
                  const std::optional<cg::Event>& cgEvent);

// The outlines of the helper's panels that are ordered in, front to back.
json::Value outlines();

}  // namespace platform::sim::appkit
