// AppKit's views on the simulated desktop, as the helper's own windows use them: stack views,
// labels, push buttons, check boxes, pop-up buttons and image views, with click recognizers.
// Geometry is the framework's: a view's frame is in its superview's coordinates, origin at the
// bottom-left, y upwards. Layout is deterministic: text is measured with fixed per-character
// advances (close to the font the desktop draws with), a hidden view takes no room, and a stack
// view places its arranged views one after another. Views live on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "platform/sim/frameworks/events.h"
#include "platform/sim/frameworks/quartzcore.h"
#include "platform/sim/world/world.h"

namespace platform::sim::appkit {

using Point = ca::Point;
using Size = ca::Size;
using Rect = ca::Rect;

inline constexpr double kUnbounded = std::numeric_limits<double>::infinity();

// ---- fonts, colours, images ----

enum class FontWeight { regular, semibold, bold };

struct Font {
  double pointSize = 13;
  FontWeight weight = FontWeight::regular;
  bool monospaced = false;

  static Font systemFont(double size) { return {size, FontWeight::regular, false}; }
  static Font boldSystemFont(double size) { return {size, FontWeight::bold, false}; }
  static Font monospacedSystemFont(double size, FontWeight weight) { return {size, weight, true}; }
  // The height of one line of text.
  double lineHeight() const;
  // The advance width of a single line of text (no wrapping).
  double widthOf(std::string_view text) const;
  friend bool operator==(const Font&, const Font&) = default;
};

// A named system colour and the sRGB value it stands for.
struct Color {
  std::string name;
  ca::Color value;

  static Color labelColor();
  static Color secondaryLabelColor();
  static Color controlAccentColor();
  friend bool operator==(const Color&, const Color&) = default;
};

// An image: pixels (straight RGBA) and the size in points it is drawn at.
struct NSImage {
  std::shared_ptr<const Image> pixels;
  Size size;

  // The framework's initWithCGImage:size: a zero size keeps the image's own pixel size.
  static NSImage withCGImage(std::shared_ptr<const Image> image, Size size);
};

// ---- events ----

enum class EventType { leftMouseDown, leftMouseUp, keyDown, keyUp, other };

// An application event (NSEvent): what it is, where in the window (bottom-left origin), which
// window, and its Core Graphics event when it has one.
struct Event {
  EventType type = EventType::other;
  Point locationInWindow;
  std::uint32_t windowNumber = 0;
  std::int64_t clickCount = 1;
  std::optional<cg::Event> cgEvent;  // the Core Graphics event behind it
};

// The application's current event: set only while an event is being delivered (null otherwise).
const Event* currentEvent();
// Makes `event` the current event for the life of the scope; nests.
class CurrentEventScope {
 public:
  explicit CurrentEventScope(const Event& event);
  ~CurrentEventScope();
  CurrentEventScope(const CurrentEventScope&) = delete;
  CurrentEventScope& operator=(const CurrentEventScope&) = delete;

 private:
  const Event* previous_;
};

// ---- views ----

using Action = std::function<void()>;

// A click gesture recognizer: fires its action when a click ends inside its view.
struct ClickGestureRecognizer {
  Action action;
};

class View : public std::enable_shared_from_this<View> {
 public:
  virtual ~View() = default;

  // What the outline calls it: "view", "stack", "label", "button", "checkbox", "popup", "image".
  virtual std::string_view kind() const { return "view"; }

  const Rect& frame() const { return frame_; }
  void setFrame(const Rect& frame);
  Rect bounds() const { return {{0, 0}, frame_.size}; }
  bool isHidden() const { return hidden_; }
  void setHidden(bool hidden);
  View* superview() const { return superview_; }
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  void addSubview(std::shared_ptr<View> view);
  void removeFromSuperview();

  // Fixed size constraints (a width or height constraint that is active).
  void setWidthConstraint(std::optional<double> width);
  void setHeightConstraint(std::optional<double> height);
  std::optional<double> widthConstraint() const { return width_; }
  std::optional<double> heightConstraint() const { return height_; }
  bool translatesAutoresizingMaskIntoConstraints = true;

  // Layer backing, as far as drawing goes.
  bool wantsLayer = false;
  // The backing layer of a view that wants one, made on first use and kept the size of the
  // view's bounds; its sublayers are drawn over the view's own content. None otherwise.
  std::shared_ptr<ca::Layer> layer() const;
  double cornerRadius = 0;
  bool masksToBounds = false;

  void addGestureRecognizer(ClickGestureRecognizer recognizer);
  const std::vector<ClickGestureRecognizer>& gestureRecognizers() const { return recognizers_; }

  // The size the view wants when at most `width` points are available (kUnbounded: its natural
  // size). Size constraints win over the content's own size.
  Size fittingSize(double width = kUnbounded) const;
  // The narrowest width the view can be laid out in.
  double minimumWidth() const;
  // Whether the view takes the room left over in a horizontal row (a wrapping label).
  virtual bool stretches() const { return false; }
  // Places the subviews inside the current frame, then lays them out in turn.
  virtual void layout();

  // The deepest visible view containing a point of the superview's coordinates.
  View* hitTest(Point inSuperview);
  // Whether a click on this view does something (the view takes the press and its release).
  virtual bool acceptsClick() const { return !recognizers_.empty(); }
  // Whether the release of a press that began on this view counts as a click when it happens
  // at a point of the view's coordinates: inside its bounds.
  virtual bool releaseCounts(Point inView) const;
  // A click that began on this view ended at a point of its own coordinates. Runs the action.
  virtual void click(Point inView);

  // Converts a point of this view's coordinates to the window's (the root view's) coordinates.
  Point convertToWindow(Point p) const;

  // This view and its subviews as JSON: kind, frame, hidden, and what the kind holds.
  json::Value outline() const;

  // A change that needs a new layout of the window.
  void setNeedsLayout();
  // Called on the root view when anything below changed; the window listens.
  std::function<void()> onNeedsLayout;

 protected:
  virtual Size contentSize(double width) const;
  virtual double contentMinimumWidth() const;
  virtual void describe(json::Value& into) const;
  virtual void didRemoveSubview(const View&) {}

 private:
  Rect frame_;
  mutable std::shared_ptr<ca::Layer> layer_;
  bool hidden_ = false;
  View* superview_ = nullptr;
  std::vector<std::shared_ptr<View>> subviews_;
  std::optional<double> width_;
  std::optional<double> height_;
  std::vector<ClickGestureRecognizer> recognizers_;
};

struct EdgeInsets {
  double top = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;
};

enum class Orientation { horizontal, vertical };
// Where a stack puts its views across its orientation.
enum class StackAlignment { leading, centerX, trailing, centerY, top, bottom };

class StackView : public View {
 public:
  // A stack of views in order, with the framework's defaults (horizontal, centred vertically,
  // 8 points between views, no insets).
  static std::shared_ptr<StackView> withViews(std::vector<std::shared_ptr<View>> views);
  std::string_view kind() const override { return "stack"; }

  Orientation orientation() const { return orientation_; }
  void setOrientation(Orientation orientation);
  StackAlignment alignment() const { return alignment_; }
  void setAlignment(StackAlignment alignment);
  double spacing() const { return spacing_; }
  void setSpacing(double spacing);
  const EdgeInsets& edgeInsets() const { return insets_; }
  void setEdgeInsets(EdgeInsets insets);
  void addArrangedSubview(std::shared_ptr<View> view);
  const std::vector<std::shared_ptr<View>>& arrangedSubviews() const { return arranged_; }

  void layout() override;

 protected:
  Size contentSize(double width) const override;
  double contentMinimumWidth() const override;
  void describe(json::Value& into) const override;
  void didRemoveSubview(const View& view) override;

 private:
  std::vector<View*> visible() const;
  // The widths of a row's views when `inner` points are available: views that stretch share what
  // the fixed ones leave over, up to their natural width, or all of it when they `fill` the row.
  std::vector<double> rowWidths(const std::vector<View*>& views, double inner, bool fill = false) const;

  std::vector<std::shared_ptr<View>> arranged_;
  Orientation orientation_ = Orientation::horizontal;
  StackAlignment alignment_ = StackAlignment::centerY;
  double spacing_ = 8;
  EdgeInsets insets_;
};

enum class TextAlignment { natural, left, center, right };

// The lines a text is drawn in at a width, 2 points in from each side: a line per paragraph, each
// wrapped at spaces when `wraps` (a word wider than the width breaks between characters). A run of
// spaces shows as one, unless `keepSpaces` (an editor's text).
std::vector<std::string> textLines(std::string_view text, const Font& font, double width, bool wraps,
                                   bool keepSpaces = false);

// A label (a non-editable, non-selectable text field without border or background).
class TextField : public View {
 public:
  // wrappingLabelWithString: the text wraps at word boundaries to the width it is given.
  static std::shared_ptr<TextField> wrappingLabelWithString(std::string text);
  // labelWithString: one line, cut at the end when too narrow.
  static std::shared_ptr<TextField> labelWithString(std::string text);
  std::string_view kind() const override { return "label"; }

  const std::string& stringValue() const { return text_; }
  void setStringValue(std::string text);
  const Font& font() const { return font_; }
  void setFont(Font font);
  const Color& textColor() const { return color_; }
  void setTextColor(Color color);
  TextAlignment alignment() const { return alignment_; }
  void setAlignment(TextAlignment alignment);
  bool wraps() const { return wraps_; }
  bool stretches() const override { return wraps_; }

  // The lines the text is drawn in at a width.
  std::vector<std::string> lines(double width) const;

 protected:
  Size contentSize(double width) const override;
  double contentMinimumWidth() const override;
  void describe(json::Value& into) const override;

 private:
  std::string text_;
  Font font_ = Font::systemFont(13);
  Color color_ = Color::labelColor();
  TextAlignment alignment_ = TextAlignment::natural;
  bool wraps_ = true;
};

enum class BezelStyle { none = 0, rounded = 1 };
enum class ButtonType { push, checkbox };
enum class ControlState { off = 0, on = 1 };

class Button : public View {
 public:
  // buttonWithTitle:target:action: a push button.
  static std::shared_ptr<Button> withTitle(std::string title, Action action);
  // checkboxWithTitle:target:action: a check box, initially off; the action may be empty.
  static std::shared_ptr<Button> checkboxWithTitle(std::string title, Action action);
  std::string_view kind() const override { return type_ == ButtonType::checkbox ? "checkbox" : "button"; }

  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  ButtonType buttonType() const { return type_; }
  BezelStyle bezelStyle() const { return bezel_; }
  void setBezelStyle(BezelStyle style);
  ControlState state() const { return state_; }
  void setState(ControlState state);
  const std::string& keyEquivalent() const { return keyEquivalent_; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);

  bool acceptsClick() const override { return enabled_; }
  // A check box toggles, then the action (if any) runs; then the recognizers.
  void click(Point inView) override;

 protected:
  Size contentSize(double width) const override;
  void describe(json::Value& into) const override;

 private:
  std::string title_;
  Action action_;
  ButtonType type_ = ButtonType::push;
  BezelStyle bezel_ = BezelStyle::rounded;
  ControlState state_ = ControlState::off;
  std::string keyEquivalent_;
  bool enabled_ = true;
};

// A pop-up button: a menu of items, one selected. Items keep their order and their titles, two
// items with the same title included.
class PopUpButton : public View {
 public:
  static std::shared_ptr<PopUpButton> make(Action action = nullptr);
  std::string_view kind() const override { return "popup"; }

  // Adds an item at the end of the menu (the menu's addItemWithTitle:, which keeps an item with
  // the same title). The first item added becomes the selected one.
  void addItem(std::string title);
  std::vector<std::string> itemTitles() const { return items_; }
  std::size_t numberOfItems() const { return items_.size(); }
  // -1 when the menu is empty.
  std::int64_t indexOfSelectedItem() const { return selected_; }
  void selectItemAtIndex(std::int64_t index);
  std::optional<std::string> titleOfSelectedItem() const;

  bool acceptsClick() const override { return !items_.empty(); }
  bool releaseCounts(Point inView) const override;
  // The menu item under a point of the view's coordinates while the menu is open over it.
  std::optional<std::size_t> itemAt(Point inView) const;
  // The menu opens over the button with the selected item on it; releasing over another item
  // selects that one, then the action runs.
  void click(Point inView) override;

 protected:
  Size contentSize(double width) const override;
  void describe(json::Value& into) const override;

 private:
  std::vector<std::string> items_;
  std::int64_t selected_ = -1;
  Action action_;
};

enum class ImageScaling { proportionallyDown = 0, axesIndependently = 1, none = 2,
                          proportionallyUpOrDown = 3 };

class ImageView : public View {
 public:
  // imageViewWithImage: shows the image at its size.
  static std::shared_ptr<ImageView> withImage(std::optional<NSImage> image);
  std::string_view kind() const override { return "image"; }

  const std::optional<NSImage>& image() const { return image_; }
  void setImage(std::optional<NSImage> image);
  ImageScaling imageScaling() const { return scaling_; }
  void setImageScaling(ImageScaling scaling);
  // Where the image is drawn inside the view's bounds.
  Rect imageRect() const;

 protected:
  Size contentSize(double width) const override;
  void describe(json::Value& into) const override;

 private:
  std::optional<NSImage> image_;
  ImageScaling scaling_ = ImageScaling::proportionallyDown;
};

// The frame of a rectangle as JSON: [x, y, width, height].
json::Value rectJson(const Rect& rect);

}  // namespace platform::sim::appkit
