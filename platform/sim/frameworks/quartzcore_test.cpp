// The animation model: timing curves, what a layer shows at an instant under basic, keyframe and
// group animations, and the implicit animations that transactions allow or suppress.
#include "platform/sim/frameworks/quartzcore.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/sim/world/clock.h"

namespace platform::sim::ca {
namespace {

using Name = TimingFunction::Name;

TEST(TimingFunction, KnownValuesOfTheNamedCurves) {
  struct Case {
    const char* name;
    TimingFunction function;
    double at25, at50, at75;
  };
  // Reference values of the standard cubic-Bézier easing curves.
  const Case cases[] = {
      {"linear", TimingFunction::named(Name::linear), 0.25, 0.5, 0.75},
      {"easeIn", TimingFunction::named(Name::easeIn), 0.093465, 0.315357, 0.621862},
      {"easeOut", TimingFunction::named(Name::easeOut), 0.378138, 0.684643, 0.906535},
      {"easeInEaseOut", TimingFunction::named(Name::easeInEaseOut), 0.129162, 0.5, 0.870838},
      {"default", TimingFunction::named(Name::systemDefault), 0.408511, 0.802403, 0.960459},
      {"custom", TimingFunction(0.2, 0.8, 0.2, 1.0), 0.767284, 0.946079, 0.991108},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(c.function(0.25), c.at25, 1e-6) << c.name;
    EXPECT_NEAR(c.function(0.5), c.at50, 1e-6) << c.name;
    EXPECT_NEAR(c.function(0.75), c.at75, 1e-6) << c.name;
    EXPECT_EQ(c.function(0), 0) << c.name;
    EXPECT_EQ(c.function(1), 1) << c.name;
    EXPECT_EQ(c.function(-0.5), 0) << c.name;
    EXPECT_EQ(c.function(1.5), 1) << c.name;
  }
  TimingFunction easeOut = TimingFunction::named(Name::easeOut);
  EXPECT_EQ(easeOut.controlPoint(1), (Point{0, 0}));
  EXPECT_EQ(easeOut.controlPoint(2), (Point{0.58, 1}));
}

TEST(TimingFunction, ASteepCurveStillFindsItsTime) {
  // Control points at the ends of x make the slope vanish where Newton's steps stall.
  TimingFunction steep(1, 0, 0, 1);
  double previous = 0;
  for (double t = 0.05; t < 1; t += 0.05) {
    double y = steep(t);
    EXPECT_GE(y, previous) << t;
    previous = y;
  }
  EXPECT_NEAR(steep(0.5), 0.5, 1e-9);
}

class Animations : public ::testing::Test {
 protected:
  void SetUp() override {
    Clock::shared().useVirtual();
    now_ = currentMediaTime();
  }
  void TearDown() override { Clock::shared().useReal(); }

  // A layer inside a tree, as the overlay's layers are.
  std::shared_ptr<ShapeLayer> attached() {
    auto layer = ShapeLayer::make();
    root_->addSublayer(layer);
    return layer;
  }

  std::shared_ptr<Layer> root_ = Layer::make();
  double now_ = 0;
};

TEST_F(Animations, BasicAnimationRunsFromItsBeginTimeAndIsRemovedAtItsEnd) {
  auto layer = attached();
  layer->setOpacity(0.2);
  BasicAnimation fade;
  fade.keyPath = "opacity";
  fade.fromValue = 1.0;
  fade.toValue = 0.0;
  fade.beginTime = now_ + 1;
  fade.duration = 2;
  fade.timingFunction = TimingFunction::named(Name::easeIn);
  layer->addAnimation(fade, "fade");

  struct Case {
    double at;
    double opacity;
  };
  const Case cases[] = {
      {0.5, 0.2},                // before the begin time: the model value
      {1.0, 1.0},                // the from value at the begin time
      {2.0, 1 - 0.315357},       // halfway in time, eased
      {2.999, 0.0015},           // nearly there
      {3.0, 0.2},                // ended and removed
  };
  for (const Case& c : cases) EXPECT_NEAR(layer->presentationAt(now_ + c.at).opacity, c.opacity, 1e-3) << c.at;

  EXPECT_TRUE(layer->animationForKey("fade"));
  Clock::shared().advance(std::chrono::seconds(3));
  EXPECT_FALSE(layer->animationForKey("fade"));
}

TEST_F(Animations, FillModesAndMissingValues) {
  auto layer = attached();
  layer->setPosition({10, 20});
  BasicAnimation move;
  move.keyPath = "position";
  move.toValue = Point{30, 40};  // from: what is shown underneath
  move.beginTime = now_ + 1;
  move.duration = 1;
  move.fillMode = FillMode::both;
  move.removedOnCompletion = false;
  layer->addAnimation(move, "move");

  EXPECT_EQ(layer->presentationAt(now_ + 0.5).position, (Point{10, 20}));  // backwards fill
  EXPECT_EQ(layer->presentationAt(now_ + 1.5).position, (Point{20, 30}));
  EXPECT_EQ(layer->presentationAt(now_ + 9).position, (Point{30, 40}));  // forwards, kept

  BasicAnimation scale;
  scale.keyPath = "transform.scale";
  scale.fromValue = 3.0;  // to: the model value
  scale.duration = 0;     // the default 0.25 s
  layer->addAnimation(scale, "scale");
  EXPECT_DOUBLE_EQ(layer->presentationAt(now_ + 0.125).scale, 2.0);
  EXPECT_DOUBLE_EQ(layer->presentationAt(now_ + 0.25).scale, 1.0);
}

TEST_F(Animations, KeyframesFollowTheirKeyTimesAndSegmentCurves) {
  auto layer = attached();
  KeyframeAnimation path;
  path.keyPath = "position";
  path.values = {Point{0, 0}, Point{100, 0}, Point{100, 50}};
  path.keyTimes = {0, 0.25, 1};
  path.timingFunctions = {TimingFunction::named(Name::linear), TimingFunction::named(Name::easeOut)};
  path.duration = 2;
  layer->addAnimation(path, "path");

  struct Case {
    double at;
    Point position;
  };
  const Case cases[] = {
      {0, {0, 0}},
      {0.25, {50, 0}},                       // halfway through the first segment, linear
      {0.5, {100, 0}},                       // the second key time
      {1.25, {100, 50 * 0.684643}},         // halfway through the second, eased out
      {1.999, {100, 50}},
  };
  for (const Case& c : cases) {
    Point p = layer->presentationAt(now_ + c.at).position;
    EXPECT_NEAR(p.x, c.position.x, 1e-3) << c.at;
    EXPECT_NEAR(p.y, c.position.y, 1e-3) << c.at;
  }

  // Without key times the values are spread evenly.
  path.keyTimes.clear();
  path.timingFunctions.clear();
  layer->addAnimation(path, "path");
  EXPECT_EQ(layer->presentationAt(now_ + 1).position, (Point{100, 0}));
  EXPECT_EQ(layer->animationKeys(), std::vector<std::string>{"path"});
}

TEST_F(Animations, AGroupRunsItsChildrenOnItsOwnTimeline) {
  auto layer = attached();
  layer->setOpacity(0);
  auto group = [&](FillMode fill) {
    AnimationGroup g;
    g.beginTime = now_ + 0.5;
    g.duration = 1;
    g.fillMode = fill;
    BasicAnimation grow;
    grow.keyPath = "transform.scale";
    grow.fromValue = 0.5;
    grow.toValue = 1.5;
    grow.duration = 1;
    BasicAnimation fade;
    fade.keyPath = "opacity";
    fade.fromValue = 0.8;
    fade.toValue = 0.0;
    fade.beginTime = 0.5;  // relative to the group's start
    fade.duration = 0.5;
    g.animations = {grow, fade};
    return g;
  };
  layer->addAnimation(group(FillMode::backwards), "g");
  LayerValues before = layer->presentationAt(now_ + 0.25);
  EXPECT_DOUBLE_EQ(before.scale, 0.5);    // the delay shows the start values
  EXPECT_DOUBLE_EQ(before.opacity, 0.0);  // the fade has not begun within the group
  LayerValues mid = layer->presentationAt(now_ + 1.25);
  EXPECT_DOUBLE_EQ(mid.scale, 1.25);
  EXPECT_DOUBLE_EQ(mid.opacity, 0.4);
  LayerValues after = layer->presentationAt(now_ + 1.5);
  EXPECT_DOUBLE_EQ(after.scale, 1.0);
  EXPECT_DOUBLE_EQ(after.opacity, 0.0);

  layer->addAnimation(group(FillMode::removed), "g");
  EXPECT_DOUBLE_EQ(layer->presentationAt(now_ + 0.25).scale, 1.0);  // no fill: the model
}

TEST_F(Animations, ImplicitAnimationsFollowTheTransaction) {
  auto layer = attached();
  layer->setOpacity(1);  // outside a transaction: 0.25 s, linear
  EXPECT_DOUBLE_EQ(layer->presentationAt(now_).opacity, 1);

  layer->setOpacity(0);
  EXPECT_DOUBLE_EQ(layer->presentationAt(now_ + 0.125).opacity, 0.5);
  EXPECT_DOUBLE_EQ(layer->presentationAt(now_ + 0.25).opacity, 0);

  Clock::shared().advance(std::chrono::seconds(1));
  double later = currentMediaTime();
  Transaction::begin();
  Transaction::setAnimationDuration(0.12);
  Transaction::begin();  // an inner transaction takes the outer one's duration
  layer->setOpacity(1);
  Transaction::commit();
  Transaction::commit();
  // Media time is the machine's uptime, so its rounding grows the longer the machine has run.
  EXPECT_NEAR(layer->presentationAt(later + 0.06).opacity, 0.5, 1e-9);
  EXPECT_DOUBLE_EQ(layer->presentationAt(later + 0.12).opacity, 1);

  Transaction::begin();
  Transaction::setDisableActions(true);
  layer->setPosition({5, 6});
  Transaction::commit();
  EXPECT_EQ(layer->presentationAt(later).position, (Point{5, 6}));
  EXPECT_FALSE(layer->animationForKey("position"));

  // A layer outside any tree changes at once.
  auto loose = ShapeLayer::make();
  loose->setOpacity(0);
  EXPECT_TRUE(loose->animationKeys().empty());

  // Settings outside an explicit transaction are not kept.
  Transaction::setDisableActions(true);
  EXPECT_FALSE(Transaction::disableActions());
}

TEST_F(Animations, AnImplicitChangeStartsFromWhatIsShown) {
  auto layer = attached();
  Transaction::begin();
  Transaction::setDisableActions(true);
  layer->setPosition({0, 0});
  Transaction::commit();
  layer->setPosition({100, 0});  // 0.25 s linear
  Clock::shared().advance(std::chrono::milliseconds(125));
  layer->setPosition({100, 100});
  double t = currentMediaTime();
  EXPECT_EQ(layer->presentationAt(t).position, (Point{50, 0}));
  EXPECT_EQ(layer->presentationAt(t + 0.125).position, (Point{75, 50}));
}

}  // namespace
}  // namespace platform::sim::ca
