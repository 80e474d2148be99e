// Core Animation of the simulated desktop: layers and shape layers with their model values,
// basic, keyframe and group animations, transactions, and the presentation values a layer shows
// at any instant of the desktop's clock. Nothing is drawn; tests read where a layer is and how it
// looks at a given time.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform::sim::ca {

// Geometry in a layer's or view's coordinates: origin at the bottom-left, y upwards.
struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  double width = 0;
  double height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  Point origin;
  Size size;
  double minX() const { return origin.x; }
  double minY() const { return origin.y; }
  double maxX() const { return origin.x + size.width; }
  double maxY() const { return origin.y + size.height; }
  // Half-open, as the framework's point-in-rectangle test: the maximum edges are outside.
  bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
  Rect insetBy(double dx, double dy) const {
    return {{origin.x + dx, origin.y + dy}, {size.width - 2 * dx, size.height - 2 * dy}};
  }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// An sRGB colour with alpha, components 0 to 1.
struct Color {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;
  Color withAlpha(double a) const { return {red, green, blue, a}; }
  static Color clear() { return {0, 0, 0, 0}; }
  static Color white() { return {1, 1, 1, 1}; }
  static Color black() { return {0, 0, 0, 1}; }
  friend bool operator==(const Color&, const Color&) = default;
};

// A path of straight segments and ellipses, as it was built.
class Path {
 public:
  enum class Op { move, line, close, ellipse };
  struct Element {
    Op op;
    Point point;  // move and line
    Rect rect;    // ellipse
    friend bool operator==(const Element&, const Element&) = default;
  };

  static Path ellipseInRect(const Rect& rect);
  void moveTo(Point p) { elements_.push_back({Op::move, p, {}}); }
  void addLineTo(Point p) { elements_.push_back({Op::line, p, {}}); }
  void closeSubpath() { elements_.push_back({Op::close, {}, {}}); }

  const std::vector<Element>& elements() const { return elements_; }
  bool empty() const { return elements_.empty(); }
  friend bool operator==(const Path&, const Path&) = default;

 private:
  std::vector<Element> elements_;
};

// A cubic Bézier timing curve from (0, 0) to (1, 1) through two control points: maps the
// fraction of an animation's time that has passed to the fraction of its change that shows.
class TimingFunction {
 public:
  enum class Name { linear, easeIn, easeOut, easeInEaseOut, systemDefault };

  TimingFunction(double c1x, double c1y, double c2x, double c2y);
  static TimingFunction named(Name name);

  // The curve's y where its x is t (t clamped to 0..1).
  double operator()(double t) const;
  Point controlPoint(int index) const;  // 0 to 3; 0 is (0, 0) and 3 is (1, 1)

  friend bool operator==(const TimingFunction&, const TimingFunction&) = default;

 private:
  double c1x_, c1y_, c2x_, c2y_;
};

// What an animation does before its begin time and after its end.
enum class FillMode { removed, forwards, backwards, both };

// An animatable value: a number ("opacity", "transform.scale") or a point ("position").
using Value = std::variant<double, Point>;

// Timing shared by every kind of animation. A begin time of 0 on an animation added to a layer
// means "now" (the time it is added); inside a group it is relative to the group's start. A
// duration of 0 means 0.25 s.
struct MediaTiming {
  double beginTime = 0;
  double duration = 0;
  FillMode fillMode = FillMode::removed;
  bool removedOnCompletion = true;
  std::optional<TimingFunction> timingFunction;  // none: linear
};

// From one value to another. A missing from value is the value shown underneath; a missing to
// value is the layer's model value.
struct BasicAnimation : MediaTiming {
  std::string keyPath;
  std::optional<Value> fromValue;
  std::optional<Value> toValue;
};

// Through a list of values. Key times (fractions of the duration, one per value) default to
// even spacing; timing functions (one per segment) default to linear.
struct KeyframeAnimation : MediaTiming {
  std::string keyPath;
  std::vector<Value> values;
  std::vector<double> keyTimes;
  std::vector<TimingFunction> timingFunctions;
};

using PropertyAnimation = std::variant<BasicAnimation, KeyframeAnimation>;

// Animations that run together on the group's timeline.
struct AnimationGroup : MediaTiming {
  std::vector<PropertyAnimation> animations;
};

using Animation = std::variant<BasicAnimation, KeyframeAnimation, AnimationGroup>;

// The current media time: the desktop clock's uptime in seconds.
double currentMediaTime();

// The animatable state of a layer.
struct LayerValues {
  Point position;
  double opacity = 1;
  double scale = 1;  // "transform.scale"
  friend bool operator==(const LayerValues&, const LayerValues&) = default;
};

class Layer : public std::enable_shared_from_this<Layer> {
 public:
  static std::shared_ptr<Layer> make();
  virtual ~Layer() = default;

  // Model values. Setting an animatable one (position, opacity, transform scale) on a layer
  // that has a superlayer, with actions enabled in the current transaction, also adds an
  // implicit animation under the property's key, from the value shown until now, over the
  // transaction's duration.
  const Rect& bounds() const { return bounds_; }
  void setBounds(const Rect& bounds) { bounds_ = bounds; }
  Point position() const { return model_.position; }
  void setPosition(Point position);
  Point anchorPoint() const { return anchorPoint_; }
  void setAnchorPoint(Point anchor) { anchorPoint_ = anchor; }
  double opacity() const { return model_.opacity; }
  void setOpacity(double opacity);
  double scale() const { return model_.scale; }
  void setScale(double scale);

  const Color& shadowColor() const { return shadowColor_; }
  void setShadowColor(const Color& c) { shadowColor_ = c; }
  double shadowOpacity() const { return shadowOpacity_; }
  void setShadowOpacity(double o) { shadowOpacity_ = o; }
  double shadowRadius() const { return shadowRadius_; }
  void setShadowRadius(double r) { shadowRadius_ = r; }
  Size shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(Size s) { shadowOffset_ = s; }

  // The layer tree.
  void addSublayer(const std::shared_ptr<Layer>& layer);
  void removeFromSuperlayer();
  const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
  std::shared_ptr<Layer> superlayer() const { return superlayer_.lock(); }

  // Animations by key. Adding under a key that is taken replaces that animation; a begin time
  // of 0 becomes the current media time.
  void addAnimation(Animation animation, const std::string& key);
  void removeAnimation(const std::string& key);
  void removeAllAnimations();
  // The animation under a key, as added (with its begin time resolved); finished animations
  // that are removed on completion are gone.
  std::optional<Animation> animationForKey(const std::string& key) const;
  std::vector<std::string> animationKeys() const;

  // What the layer shows at a media time (now by default): the model values with every running
  // animation applied in the order they were added.
  LayerValues presentation() const;
  LayerValues presentationAt(double time) const;

 private:
  struct Entry {
    std::string key;
    Animation animation;
  };
  void change(const char* keyPath, Value to);
  // Forgets animations that have finished and are removed on completion.
  void prune(double time) const;

  Rect bounds_;
  LayerValues model_;
  Point anchorPoint_{0.5, 0.5};
  Color shadowColor_ = Color::black();
  double shadowOpacity_ = 0;
  double shadowRadius_ = 3;
  Size shadowOffset_{0, -3};
  std::vector<std::shared_ptr<Layer>> sublayers_;
  std::weak_ptr<Layer> superlayer_;
  mutable std::vector<Entry> animations_;

 protected:
  Layer() = default;
};

enum class LineJoin { miter, round, bevel };

class ShapeLayer : public Layer {
 public:
  static std::shared_ptr<ShapeLayer> make();

  const Path& path() const { return path_; }
  void setPath(Path path) { path_ = std::move(path); }
  const std::optional<Color>& fillColor() const { return fillColor_; }
  void setFillColor(std::optional<Color> c) { fillColor_ = c; }
  const std::optional<Color>& strokeColor() const { return strokeColor_; }
  void setStrokeColor(std::optional<Color> c) { strokeColor_ = c; }
  double lineWidth() const { return lineWidth_; }
  void setLineWidth(double w) { lineWidth_ = w; }
  LineJoin lineJoin() const { return lineJoin_; }
  void setLineJoin(LineJoin j) { lineJoin_ = j; }

 private:
  ShapeLayer() = default;
  Path path_;
  std::optional<Color> fillColor_ = Color::black();
  std::optional<Color> strokeColor_;
  double lineWidth_ = 1;
  LineJoin lineJoin_ = LineJoin::miter;
};

// Transactions group changes on the calling thread. Outside any explicit transaction an
// implicit one applies: actions enabled, 0.25 s, linear. Settings of an inner transaction fall
// back to the enclosing one's.
class Transaction {
 public:
  static void begin();
  static void commit();  // ends the innermost explicit transaction; without one it does nothing

  static bool disableActions();
  static void setDisableActions(bool disable);
  static double animationDuration();
  static void setAnimationDuration(double seconds);
  static std::optional<TimingFunction> animationTimingFunction();
  static void setAnimationTimingFunction(std::optional<TimingFunction> function);
};

}  // namespace platform::sim::ca
