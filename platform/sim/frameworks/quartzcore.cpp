#include "platform/sim/frameworks/quartzcore.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "platform/sim/world/clock.h"

namespace platform::sim::ca {

// ---- paths ----

Path Path::ellipseInRect(const Rect& rect) {
  Path path;
  path.elements_.push_back({Op::ellipse, {}, rect});
  return path;
}

// ---- timing functions ----

TimingFunction::TimingFunction(double c1x, double c1y, double c2x, double c2y)
    : c1x_(std::clamp(c1x, 0.0, 1.0)), c1y_(c1y), c2x_(std::clamp(c2x, 0.0, 1.0)), c2y_(c2y) {}

TimingFunction TimingFunction::named(Name name) {
  switch (name) {
    case Name::linear: return {0, 0, 1, 1};
    case Name::easeIn: return {0.42, 0, 1, 1};
    case Name::easeOut: return {0, 0, 0.58, 1};
    case Name::easeInEaseOut: return {0.42, 0, 0.58, 1};
    case Name::systemDefault: break;
  }
  return {0.25, 0.1, 0.25, 1};
}

Point TimingFunction::controlPoint(int index) const {
  switch (index) {
    case 0: return {0, 0};
    case 1: return {c1x_, c1y_};
    case 2: return {c2x_, c2y_};
    default: return {1, 1};
  }
}

namespace {

// One coordinate of the cubic from 0 through a and b to 1 at parameter s.
double bezier(double a, double b, double s) {
  double r = 1 - s;
  return 3 * r * r * s * a + 3 * r * s * s * b + s * s * s;
}

double bezierSlope(double a, double b, double s) {
  double r = 1 - s;
  return 3 * r * r * a + 6 * r * s * (b - a) + 3 * s * s * (1 - b);
}

}  // namespace

double TimingFunction::operator()(double t) const {
  if (!(t > 0)) return 0;
  if (t >= 1) return 1;
  // x(s) rises monotonically with control x within 0..1: Newton's steps, then bisection when
  // they do not settle.
  double s = t;
  bool settled = false;
  for (int i = 0; i < 8; ++i) {
    double error = bezier(c1x_, c2x_, s) - t;
    if (std::fabs(error) < 1e-12) {
      settled = true;
      break;
    }
    double slope = bezierSlope(c1x_, c2x_, s);
    if (std::fabs(slope) < 1e-9) break;
    s -= error / slope;
    if (s < 0 || s > 1) break;
  }
  if (!settled) {
    double lo = 0, hi = 1;
    s = t;
    for (int i = 0; i < 64; ++i) {
      s = (lo + hi) / 2;
      (bezier(c1x_, c2x_, s) < t ? lo : hi) = s;
    }
  }
  return bezier(c1y_, c2y_, s);
}

double currentMediaTime() { return Clock::shared().uptime(); }

// ---- evaluation ----

namespace {

constexpr double kDefaultDuration = 0.25;

double effectiveDuration(const MediaTiming& m) { return m.duration > 0 ? m.duration : kDefaultDuration; }

// The eased fraction of an animation's active time at local time t, or none while it has no
// effect. `removable` marks an animation on a layer, which is gone once it has ended unless it
// is kept and fills forwards.
std::optional<double> progress(const MediaTiming& m, double t, bool removable) {
  double d = effectiveDuration(m);
  double f;
  if (t < m.beginTime) {
    if (m.fillMode != FillMode::backwards && m.fillMode != FillMode::both) return std::nullopt;
    f = 0;
  } else if (t >= m.beginTime + d) {
    bool fills = m.fillMode == FillMode::forwards || m.fillMode == FillMode::both;
    if (!fills || (removable && m.removedOnCompletion)) return std::nullopt;
    f = 1;
  } else {
    f = (t - m.beginTime) / d;
  }
  return m.timingFunction ? (*m.timingFunction)(f) : f;
}

std::optional<Value> read(const LayerValues& v, std::string_view key) {
  if (key == "position") return Value(v.position);
  if (key == "opacity") return Value(v.opacity);
  if (key == "transform.scale") return Value(v.scale);
  return std::nullopt;
}

void write(LayerValues& v, std::string_view key, const Value& value) {
  if (key == "position") {
    if (const Point* p = std::get_if<Point>(&value)) v.position = *p;
  } else if (key == "opacity") {
    if (const double* d = std::get_if<double>(&value)) v.opacity = *d;
  } else if (key == "transform.scale") {
    if (const double* d = std::get_if<double>(&value)) v.scale = *d;
  }
}

double lerp(double a, double b, double f) { return a + (b - a) * f; }

// Between two values of one kind; none when their kinds differ.
std::optional<Value> interpolate(const Value& a, const Value& b, double f) {
  if (a.index() != b.index()) return std::nullopt;
  if (const double* x = std::get_if<double>(&a)) return Value(lerp(*x, std::get<double>(b), f));
  const Point& p = std::get<Point>(a);
  const Point& q = std::get<Point>(b);
  return Value(Point{lerp(p.x, q.x, f), lerp(p.y, q.y, f)});
}

void apply(const BasicAnimation& a, double f, const LayerValues& model, LayerValues& shown) {
  std::optional<Value> under = read(shown, a.keyPath);
  std::optional<Value> modelValue = read(model, a.keyPath);
  if (!under || !modelValue) return;
  Value from = a.fromValue.value_or(*under);
  Value to = a.toValue.value_or(*modelValue);
  if (auto v = interpolate(from, to, f)) write(shown, a.keyPath, *v);
}

void apply(const KeyframeAnimation& a, double f, const LayerValues&, LayerValues& shown) {
  const std::size_t n = a.values.size();
  if (n == 0 || !read(shown, a.keyPath)) return;
  if (n == 1) {
    write(shown, a.keyPath, a.values[0]);
    return;
  }
  std::vector<double> times = a.keyTimes;
  if (times.size() != n) {
    times.resize(n);
    for (std::size_t i = 0; i < n; ++i) times[i] = static_cast<double>(i) / static_cast<double>(n - 1);
  }
  if (f <= times.front()) {
    write(shown, a.keyPath, a.values.front());
    return;
  }
  std::size_t i = 0;
  while (i + 2 < n && f >= times[i + 1]) ++i;
  if (f >= times[n - 1]) {
    write(shown, a.keyPath, a.values.back());
    return;
  }
  double span = times[i + 1] - times[i];
  double u = span > 0 ? std::clamp((f - times[i]) / span, 0.0, 1.0) : 1.0;
  if (a.timingFunctions.size() == n - 1) u = a.timingFunctions[i](u);
  if (auto v = interpolate(a.values[i], a.values[i + 1], u)) write(shown, a.keyPath, *v);
}

template <class A>
void applyProperty(const A& a, double t, bool removable, const LayerValues& model, LayerValues& shown) {
  if (auto f = progress(a, t, removable)) apply(a, *f, model, shown);
}

void applyAt(const Animation& a, double t, const LayerValues& model, LayerValues& shown) {
  if (const auto* basic = std::get_if<BasicAnimation>(&a)) return applyProperty(*basic, t, true, model, shown);
  if (const auto* keyframe = std::get_if<KeyframeAnimation>(&a))
    return applyProperty(*keyframe, t, true, model, shown);
  const auto& group = std::get<AnimationGroup>(a);
  auto f = progress(group, t, true);
  if (!f) return;
  // The children run on the group's timeline, eased by the group's own timing function.
  double local = *f * effectiveDuration(group);
  for (const PropertyAnimation& child : group.animations)
    std::visit([&](const auto& c) { applyProperty(c, local, false, model, shown); }, child);
}

const MediaTiming& timing(const Animation& a) {
  return std::visit([](const auto& x) -> const MediaTiming& { return x; }, a);
}

MediaTiming& timing(Animation& a) {
  return std::visit([](auto& x) -> MediaTiming& { return x; }, a);
}

// Whether an animation on a layer has ended for good at time t.
bool finished(const Animation& a, double t) {
  const MediaTiming& m = timing(a);
  return m.removedOnCompletion && t >= m.beginTime + effectiveDuration(m);
}

}  // namespace

// ---- layers ----

std::shared_ptr<Layer> Layer::make() { return std::shared_ptr<Layer>(new Layer()); }

std::shared_ptr<ShapeLayer> ShapeLayer::make() { return std::shared_ptr<ShapeLayer>(new ShapeLayer()); }

void Layer::setPosition(Point position) { change("position", position); }
void Layer::setOpacity(double opacity) { change("opacity", opacity); }
void Layer::setScale(double scale) { change("transform.scale", scale); }

void Layer::change(const char* keyPath, Value to) {
  bool animates = !Transaction::disableActions() && !superlayer_.expired();
  std::optional<Value> shown;
  if (animates) shown = read(presentation(), keyPath);
  write(model_, keyPath, to);
  if (!shown) return;
  BasicAnimation implicit;
  implicit.keyPath = keyPath;
  implicit.fromValue = *shown;
  implicit.duration = Transaction::animationDuration();
  implicit.timingFunction = Transaction::animationTimingFunction();
  addAnimation(std::move(implicit), keyPath);
}

void Layer::addSublayer(const std::shared_ptr<Layer>& layer) {
  if (!layer || layer.get() == this) return;
  layer->removeFromSuperlayer();
  layer->superlayer_ = weak_from_this();
  sublayers_.push_back(layer);
}

void Layer::removeFromSuperlayer() {
  std::shared_ptr<Layer> parent = superlayer_.lock();
  superlayer_.reset();
  if (!parent) return;
  auto& siblings = parent->sublayers_;
  siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                [this](const std::shared_ptr<Layer>& l) { return l.get() == this; }),
                 siblings.end());
}

void Layer::addAnimation(Animation animation, const std::string& key) {
  MediaTiming& m = timing(animation);
  if (m.beginTime == 0) m.beginTime = currentMediaTime();
  removeAnimation(key);
  animations_.push_back({key, std::move(animation)});
}

void Layer::removeAnimation(const std::string& key) {
  std::erase_if(animations_, [&](const Entry& e) { return e.key == key; });
}

void Layer::removeAllAnimations() { animations_.clear(); }

void Layer::prune(double time) const {
  std::erase_if(animations_, [&](const Entry& e) { return finished(e.animation, time); });
}

std::optional<Animation> Layer::animationForKey(const std::string& key) const {
  prune(currentMediaTime());
  for (const Entry& e : animations_)
    if (e.key == key) return e.animation;
  return std::nullopt;
}

std::vector<std::string> Layer::animationKeys() const {
  prune(currentMediaTime());
  std::vector<std::string> keys;
  for (const Entry& e : animations_) keys.push_back(e.key);
  return keys;
}

LayerValues Layer::presentation() const { return presentationAt(currentMediaTime()); }

LayerValues Layer::presentationAt(double time) const {
  LayerValues shown = model_;
  for (const Entry& e : animations_) applyAt(e.animation, time, model_, shown);
  return shown;
}

// ---- transactions ----

namespace {

struct Settings {
  std::optional<bool> disableActions;
  std::optional<double> duration;
  std::optional<std::optional<TimingFunction>> timingFunction;
};

std::vector<Settings>& stack() {
  thread_local std::vector<Settings> transactions;
  return transactions;
}

// The innermost setting, else the implicit transaction's.
template <class T>
T lookup(std::optional<T> Settings::*member, T fallback) {
  const auto& s = stack();
  for (auto it = s.rbegin(); it != s.rend(); ++it)
    if ((*it).*member) return *((*it).*member);
  return fallback;
}

}  // namespace

void Transaction::begin() { stack().emplace_back(); }

void Transaction::commit() {
  if (!stack().empty()) stack().pop_back();
}

// Settings outside an explicit transaction are not kept: the implicit transaction always has
// its defaults.
bool Transaction::disableActions() { return lookup(&Settings::disableActions, false); }
void Transaction::setDisableActions(bool disable) {
  if (!stack().empty()) stack().back().disableActions = disable;
}
double Transaction::animationDuration() { return lookup(&Settings::duration, kDefaultDuration); }
void Transaction::setAnimationDuration(double seconds) {
  if (!stack().empty()) stack().back().duration = seconds;
}
std::optional<TimingFunction> Transaction::animationTimingFunction() {
  return lookup(&Settings::timingFunction, std::optional<TimingFunction>());
}
void Transaction::setAnimationTimingFunction(std::optional<TimingFunction> function) {
  if (!stack().empty()) stack().back().timingFunction = function;
}

}  // namespace platform::sim::ca
