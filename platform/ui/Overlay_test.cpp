// The pointer overlay: windows per screen, the jump and fade-in of a first cue, glides from where
// the pointer is seen, the press ripple, Reduce Motion, and the delayed ordering-out after "off".
#include "platform/ui/Overlay.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/sim/frameworks/main_queue.h"
#include "platform/sim/frameworks/windows.h"
#include "platform/sim/testing/scene.h"
#include "platform/sim/testing/world.h"
#include "platform/ui/Panels.h"
#include "platform/ui/testing/clicks.h"
#include "platform/ui/testing/overlay_system.h"
#include "platform/ui/testing/windows.h"

namespace platform {
namespace {

namespace ca = sim::ca;
using namespace std::chrono_literals;

json::Value cue(std::string kind, double x, double y) { return {{"kind", kind}, {"x", x}, {"y", y}}; }

class OverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Clock::shared().useVirtual();
    // The main screen, 1440 by 900, and a second one to its right whose bottom edges line up.
    system_->addScreen({{0, 0}, {1440, 900}}, 1);
    system_->addScreen({{1440, 0}, {1920, 1080}}, 2);
    start_ = now();
  }
  void TearDown() override {
    sim::MainQueue::shared().drain();
    sim::Clock::shared().useReal();
  }

  static double now() { return ca::currentMediaTime(); }
  // Moves the clock on and runs the main queue's jobs that are due.
  static void wait(std::chrono::duration<double> d) {
    sim::Clock::shared().advance(std::chrono::duration_cast<sim::Clock::duration>(d));
    sim::MainQueue::shared().drain();
  }
  void send(const json::Value& request) { ASSERT_TRUE(overlay_.cue(request).ok()) << json::write(request); }
  const Overlay::Layers& layers(std::uint32_t display) { return overlay_.displays().at(display); }
  ca::Point shown(std::uint32_t display, double at) { return layers(display).pointer->presentationAt(at).position; }

  std::shared_ptr<testing::FakeOverlaySystem> system_ = std::make_shared<testing::FakeOverlaySystem>();
  Overlay overlay_{system_};
  double start_ = 0;
};

void expectNear(ca::Point actual, ca::Point expected, const char* what) {
  EXPECT_NEAR(actual.x, expected.x, 1e-6) << what;
  EXPECT_NEAR(actual.y, expected.y, 1e-6) << what;
}

TEST_F(OverlayTest, TheFirstCueBuildsTheScreensWindowJumpsAndFadesIn) {
  send(cue("point", 100, 200));

  ASSERT_EQ(system_->windows().size(), 1u);
  const auto& window = *system_->windows()[0];
  EXPECT_EQ(window.style(), OverlayWindowStyle{});
  EXPECT_EQ(window.style().level, 26);
  EXPECT_EQ(window.style().styleMask, 128u);
  EXPECT_EQ(window.style().collectionBehavior, 337u);
  EXPECT_TRUE(window.style().ignoresMouseEvents);
  EXPECT_EQ(window.frame(), (ca::Rect{{0, 0}, {1440, 900}}));
  EXPECT_TRUE(window.isVisible());

  const Overlay::Layers& l = layers(1);
  // The ripple first, the pointer on top.
  ASSERT_EQ(window.contentLayer()->sublayers().size(), 2u);
  EXPECT_EQ(window.contentLayer()->sublayers()[0], l.ripple);
  EXPECT_EQ(window.contentLayer()->sublayers()[1], l.pointer);
  EXPECT_EQ(l.pointer->anchorPoint(), (ca::Point{0, 1}));
  EXPECT_EQ(l.pointer->bounds().size, (ca::Size{18, 24}));
  EXPECT_EQ(l.ripple->bounds().size, (ca::Size{44, 44}));
  EXPECT_EQ(l.ripple->path(), ca::Path::ellipseInRect({{1, 1}, {42, 42}}));
  EXPECT_EQ(l.ripple->fillColor(), Overlay::blue().withAlpha(0.18));
  EXPECT_EQ(Overlay::blue(), (ca::Color{1.0 / 255, 105.0 / 255, 1, 1}));

  // The tip at the point, converted to the screen's bottom-left origin, with no glide.
  EXPECT_EQ(l.pointer->position(), (ca::Point{100, 700}));
  EXPECT_EQ(shown(1, start_), (ca::Point{100, 700}));
  EXPECT_FALSE(l.pointer->animationForKey("glide"));
  ASSERT_TRUE(overlay_.at());
  EXPECT_EQ(overlay_.at()->point, (ca::Point{100, 700}));

  // Fades in over 0.12 s.
  EXPECT_DOUBLE_EQ(l.pointer->presentationAt(start_).opacity, 0);
  EXPECT_NEAR(l.pointer->presentationAt(start_ + 0.06).opacity, 0.5, 1e-9);
  EXPECT_DOUBLE_EQ(l.pointer->presentationAt(start_ + 0.12).opacity, 1);
  EXPECT_EQ(l.pointer->opacity(), 1);
}

TEST_F(OverlayTest, ACueDuringAGlideStartsFromWhereThePointerIsSeen) {
  send(cue("point", 100, 200));
  wait(1s);
  send(cue("point", 300, 200));
  double first = now();
  auto glide = layers(1).pointer->animationForKey("glide");
  ASSERT_TRUE(glide);
  const auto& keyframes = std::get<ca::KeyframeAnimation>(*glide);
  EXPECT_EQ(keyframes.keyPath, "position");
  EXPECT_DOUBLE_EQ(keyframes.duration, 0.18);
  EXPECT_EQ(keyframes.keyTimes, (std::vector<double>{0, 1}));
  EXPECT_EQ(keyframes.timingFunctions, std::vector<ca::TimingFunction>{ca::TimingFunction(0.2, 0.8, 0.2, 1.0)});
  ca::Point halfway = shown(1, first + 0.09);
  EXPECT_NEAR(halfway.x, 100 + 200 * 0.946079, 1e-3);  // the curve at a half
  EXPECT_EQ(halfway.y, 700);
  expectNear(shown(1, first + 0.18), {300, 700}, "at the end");

  wait(90ms);
  ca::Point seen = shown(1, now());
  send(cue("point", 300, 400));
  double second = now();
  glide = layers(1).pointer->animationForKey("glide");
  ASSERT_TRUE(glide);
  const auto& values = std::get<ca::KeyframeAnimation>(*glide).values;
  ASSERT_EQ(values.size(), 2u);
  expectNear(std::get<ca::Point>(values[0]), seen, "starts where it was seen");
  EXPECT_NE(std::get<ca::Point>(values[0]), (ca::Point{300, 700}));
  EXPECT_EQ(std::get<ca::Point>(values[1]), (ca::Point{300, 500}));
  expectNear(shown(1, second), seen, "no jump");
  expectNear(shown(1, second + 0.18), {300, 500}, "at the end");
}

TEST_F(OverlayTest, APathReachesItsFirstPointAt018AndItsLastAt053) {
  send(cue("point", 0, 0 + 100));
  wait(1s);
  send({{"kind", "path"}, {"fromX", 100}, {"fromY", 200}, {"x", 400}, {"y", 600}});
  double t = now();
  auto glide = layers(1).pointer->animationForKey("glide");
  ASSERT_TRUE(glide);
  const auto& keyframes = std::get<ca::KeyframeAnimation>(*glide);
  EXPECT_DOUBLE_EQ(keyframes.duration, 0.53);
  ASSERT_EQ(keyframes.keyTimes.size(), 3u);
  EXPECT_EQ(keyframes.keyTimes[0], 0);
  EXPECT_DOUBLE_EQ(keyframes.keyTimes[1], 0.18 / 0.53);
  EXPECT_DOUBLE_EQ(keyframes.keyTimes[2], 1);
  EXPECT_EQ(keyframes.timingFunctions.size(), 2u);
  expectNear(shown(1, t), {0, 800}, "the start");
  expectNear(shown(1, t + 0.18), {100, 700}, "the first point");
  expectNear(shown(1, t + 0.53), {400, 300}, "the last point");
  EXPECT_EQ(layers(1).pointer->position(), (ca::Point{400, 300}));
}

TEST_F(OverlayTest, APressRipplesFromThePointerTip0108Later) {
  send(cue("press", 100, 200));
  const Overlay::Layers& l = layers(1);
  EXPECT_EQ(l.ripple->position(), (ca::Point{100, 700}));
  EXPECT_TRUE(l.ripple->animationKeys() == std::vector<std::string>{"press"});
  EXPECT_EQ(l.ripple->opacity(), 0);

  struct Case {
    double at;
    double scale;
    double opacity;
  };
  const Case cases[] = {
      {0, 0.3, 0.55},                            // the delay shows the start values
      {0.1, 0.3, 0.55},
      {0.108 + 0.2, 0.3 + 0.7 * 0.684643, 0.275},  // halfway: eased out growth, linear fade
      {0.108 + 0.399, 1.0, 0.0},
      {0.108 + 0.4, 1.0, 0.0},                   // over: the ring's own opacity 0
  };
  for (const Case& c : cases) {
    ca::LayerValues v = l.ripple->presentationAt(start_ + c.at);
    EXPECT_NEAR(v.scale, c.scale, 1e-3) << c.at;
    EXPECT_NEAR(v.opacity, c.opacity, 2e-3) << c.at;
  }
}

TEST_F(OverlayTest, ReduceMotionJumpsAndOnlyFadesTheRing) {
  system_->setReduceMotion(true);
  send(cue("point", 100, 200));
  wait(1s);
  send(cue("press", 300, 400));
  double t = now();
  const Overlay::Layers& l = layers(1);
  EXPECT_FALSE(l.pointer->animationForKey("glide"));
  EXPECT_EQ(shown(1, t), (ca::Point{300, 500}));

  auto press = l.ripple->animationForKey("press");
  ASSERT_TRUE(press);
  EXPECT_EQ(std::get<ca::AnimationGroup>(*press).animations.size(), 1u);
  struct Case {
    double at;
    double opacity;
  };
  for (Case c : {Case{0, 0.55}, Case{0.2, 0.275}, Case{0.4, 0}}) {
    ca::LayerValues v = l.ripple->presentationAt(t + c.at);
    EXPECT_NEAR(v.opacity, c.opacity, 1e-9) << c.at;
    EXPECT_EQ(v.scale, 1) << c.at;
  }
}

TEST_F(OverlayTest, OffThenANewPointWithin03KeepsTheWindows) {
  send(cue("point", 100, 200));
  wait(1s);
  send({{"kind", "off"}});
  EXPECT_FALSE(overlay_.at());
  wait(200ms);
  send(cue("point", 500, 500));
  double t = now();
  // The pointer jumps and fades in again, from where the fade-out had got to.
  const Overlay::Layers& l = layers(1);
  EXPECT_FALSE(l.pointer->animationForKey("glide"));
  EXPECT_EQ(l.pointer->position(), (ca::Point{500, 400}));
  EXPECT_EQ(l.pointer->opacity(), 1);
  EXPECT_NEAR(l.pointer->presentationAt(t).opacity, 0.2, 1e-9);
  EXPECT_DOUBLE_EQ(l.pointer->presentationAt(t + 0.12).opacity, 1);

  wait(200ms);  // past the 0.3 s of the "off"
  EXPECT_TRUE(system_->windows()[0]->isVisible());
  EXPECT_EQ(system_->windows().size(), 1u);
}

TEST_F(OverlayTest, OffAloneFadesThePointerAndOrdersTheWindowsOut) {
  send(cue("point", 100, 200));
  send(cue("point", 2000, 200));  // the second screen
  wait(1s);
  send({{"kind", "off"}});
  double t = now();
  EXPECT_NEAR(layers(2).pointer->presentationAt(t + 0.125).opacity, 0.5, 1e-9);
  EXPECT_EQ(layers(2).pointer->presentationAt(t + 0.25).opacity, 0);
  wait(299ms);
  EXPECT_TRUE(system_->windows()[0]->isVisible());
  EXPECT_TRUE(system_->windows()[1]->isVisible());
  wait(1ms);
  EXPECT_FALSE(system_->windows()[0]->isVisible());
  EXPECT_FALSE(system_->windows()[1]->isVisible());
  EXPECT_EQ(overlay_.displays().size(), 2u);  // kept for reuse

  send(cue("point", 100, 200));
  EXPECT_TRUE(system_->windows()[0]->isVisible());
  EXPECT_EQ(system_->windows().size(), 2u);
}

TEST_F(OverlayTest, TheDelayedOrderingOutDoesNothingOnceTheOverlayIsGone) {
  auto system = std::make_shared<testing::FakeOverlaySystem>();
  system->addScreen({{0, 0}, {800, 600}}, 7);
  {
    Overlay overlay(system);
    ASSERT_TRUE(overlay.cue(cue("point", 10, 10)).ok());
    ASSERT_TRUE(overlay.cue({{"kind", "off"}}).ok());
  }
  wait(1s);
  EXPECT_TRUE(system->windows()[0]->isVisible());
}

TEST_F(OverlayTest, ACueOnAnotherScreenHidesTheFirstPointerAndJumps) {
  send(cue("point", 100, 200));
  wait(1s);
  send(cue("point", 1540, 100));  // 900 - 100 up from the bottom edges
  double t = now();
  EXPECT_EQ(layers(1).pointer->opacity(), 0);
  EXPECT_NEAR(layers(1).pointer->presentationAt(t + 0.125).opacity, 0.5, 1e-9);  // an implicit fade
  const Overlay::Layers& second = layers(2);
  EXPECT_EQ(second.window->frame(), (ca::Rect{{1440, 0}, {1920, 1080}}));
  EXPECT_EQ(second.pointer->position(), (ca::Point{100, 800}));
  EXPECT_FALSE(second.pointer->animationForKey("glide"));
  EXPECT_EQ(second.pointer->presentationAt(t).opacity, 0);
  EXPECT_EQ(overlay_.at()->display, 2u);
}

TEST_F(OverlayTest, AScreenThatMovedGetsANewWindow) {
  send(cue("point", 100, 200));
  system_->screenList()[0].frame.size = {1280, 800};
  send(cue("point", 100, 200));
  ASSERT_EQ(system_->windows().size(), 2u);
  EXPECT_FALSE(system_->windows()[0]->isVisible());
  EXPECT_TRUE(system_->windows()[1]->isVisible());
  EXPECT_EQ(layers(1).window, system_->windows()[1]);
  EXPECT_EQ(layers(1).pointer->position(), (ca::Point{100, 600}));
}

TEST_F(OverlayTest, RequestsThatShowNothingOrFail) {
  struct Case {
    const char* request;
    const char* error;  // nullptr: succeeds
  };
  const Case cases[] = {
      {R"({"x":1,"y":2})", "missing kind"},
      {R"({"kind":"point","y":2})", "missing x"},
      {R"({"kind":"press","x":1})", "missing y"},
      {R"({"kind":"point","x":"1","y":2})", "missing x"},
      {R"({"kind":"point","x":-5,"y":2})", nullptr},     // left of every screen
      {R"({"kind":"point","x":100,"y":1000})", nullptr},  // below both screens
      {R"({"kind":"off"})", nullptr},
  };
  for (const Case& c : cases) {
    std::uint64_t before = overlay_.generation();
    auto result = overlay_.cue(json::Value::parse(c.request));
    if (c.error == nullptr) {
      EXPECT_TRUE(result.ok()) << c.request;
    } else {
      ASSERT_FALSE(result.ok()) << c.request;
      EXPECT_EQ(result.error().kind(), BridgeError::Kind::invalid) << c.request;
      EXPECT_EQ(result.error().text(), c.error) << c.request;
    }
    EXPECT_EQ(overlay_.generation(), before + (std::string(c.request).find("kind") != std::string::npos ? 1 : 0))
        << c.request;
  }
  EXPECT_TRUE(system_->windows().empty());
  EXPECT_FALSE(overlay_.at());
}

TEST_F(OverlayTest, ScreenNumbersAndKinds) {
  auto system = std::make_shared<testing::FakeOverlaySystem>();
  system->addScreen({{0, 0}, {800, 600}}, "1");  // not a number
  Overlay overlay(system);
  EXPECT_TRUE(overlay.cue(cue("point", 10, 10)).ok());
  EXPECT_TRUE(system->windows().empty());
  system->screenList()[0].deviceDescription["NSScreenNumber"] = 69734208;
  // A kind it does not know acts like "point"; a path without a usable start too.
  EXPECT_TRUE(overlay.cue(cue("hover", 10, 10)).ok());
  ASSERT_EQ(overlay.displays().count(69734208), 1u);
  wait(1s);
  EXPECT_TRUE(overlay.cue({{"kind", "path"}, {"fromX", 5}, {"fromY", "5"}, {"x", 20}, {"y", 20}}).ok());
  auto glide = overlay.displays().at(69734208).pointer->animationForKey("glide");
  ASSERT_TRUE(glide);
  EXPECT_EQ(std::get<ca::KeyframeAnimation>(*glide).values.size(), 2u);
  EXPECT_TRUE(overlay.displays().at(69734208).ripple->animationKeys().empty());
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

namespace ca = sim::ca;
namespace appkit = sim::appkit;
using namespace std::chrono_literals;

TEST(OverlayOnTheDesktop, ScreensAreTheDesktopsDisplaysWithYUpwards) {
  // The main display, and one above-left of it in global points (y down), taller.
  sim::testing::load(R"({"displays":[
      {"id":3,"bounds":[-1000,-1200,1000,1300]},
      {"id":9,"bounds":[0,0,1440,900],"main":true}]})");
  auto screens = desktopOverlaySystem()->screens();
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_EQ(screens[0].frame, (ca::Rect{{0, 0}, {1440, 900}}));
  EXPECT_EQ(screens[0].deviceDescription, json::Value::parse(R"({"NSScreenNumber":9})"));
  EXPECT_EQ(screens[1].frame, (ca::Rect{{-1000, 800}, {1000, 1300}}));
  EXPECT_EQ(screens[1].deviceDescription, json::Value::parse(R"({"NSScreenNumber":3})"));

  // A cue through the bridge lands on the display under its point.
  EXPECT_EQ(call(R"({"op":"cue","kind":"point","x":-500,"y":-1000})"), R"({"ok":true})");
  const auto& layers = Overlay::shared().displays().at(3);
  EXPECT_EQ(layers.window->frame(), screens[1].frame);
  EXPECT_EQ(layers.pointer->position(), (ca::Point{500, 1100}));  // 200 below its top edge, 1300 high
  EXPECT_EQ(call(R"({"op":"cue","kind":"off"})"), R"({"ok":true})");
  sim::testing::load("{}");
  EXPECT_TRUE(desktopOverlaySystem()->screens().empty());
}

class OverlayWindowsTest : public testing::WindowsTest {
 protected:
  void SetUp() override {
    WindowsTest::SetUp();
    sim::testing::load(R"({
      "displays": [{"id": 1, "bounds": [0, 0, 1440, 900], "main": true}],
      "apps": [{"pid": 501, "bundleId": "com.maker.Editor", "name": "Editor", "active": true}],
      "windows": [{"number": 7, "pid": 501, "bounds": [0, 0, 1440, 900], "title": "Document"}]
    })");
  }
  void send(const json::Value& request) { ASSERT_TRUE(overlay.cue(request).ok()) << json::write(request); }
  // The overlay's window on the desktop's list.
  std::optional<sim::Window> overlayWindow() {
    sim::DesktopLock desktop;
    for (const sim::Window& w : desktop->world.windows) {
      if (w.layer == 26) return w;
    }
    return std::nullopt;
  }

  Overlay overlay{desktopOverlaySystem()};
};

TEST_F(OverlayWindowsTest, TheWindowLiesAboveThePanelsAndLetsThePersonsClickThrough) {
  Panel panel;
  json::Value request = {
      {"token", "t1"}, {"title", "Computer use"}, {"reason", "To file the invoices"},
      {"apps", {{{"bundleId", "com.maker.Editor"}, {"name", "Editor"}, {"ceiling", "click"}}}},
      {"strings",
       {{"heading", "Use these apps?"}, {"reasonLabel", "Reason:"}, {"notAllowed", "Not allowed"},
        {"residual", "Escape stops it."}, {"deny", "Deny"}, {"allow", "Allow"}, {"tiers", json::Value::object()}}}};
  ASSERT_TRUE(panel.show(request).ok());
  const auto& buttons = panel.panel()->contentView()->subviews().back()->subviews();
  sim::Rect allow = testing::globalFrame(*panel.panel(), *buttons[1]);
  double x = allow.x + allow.width / 2;
  double y = allow.y + allow.height / 2;

  send({{"kind", "press"}, {"x", x}, {"y", y}});
  auto window = overlayWindow();
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->onScreen);
  EXPECT_TRUE(window->ignoresMouse);
  EXPECT_EQ(window->bounds, (sim::Rect{0, 0, 1440, 900}));
  auto shown = appkit::Panel::withNumber(window->number);
  ASSERT_NE(shown, nullptr);
  json::Value outline = shown->outline();
  EXPECT_EQ(outline["styleMask"], 128);
  EXPECT_EQ(outline["level"], 26);
  EXPECT_EQ(outline["collectionBehavior"], 337);
  EXPECT_EQ(outline["opaque"], false);
  EXPECT_EQ(outline["hasShadow"], false);
  EXPECT_EQ(outline["key"], false);
  {
    sim::DesktopLock desktop;
    const auto& windows = desktop->world.windows;
    EXPECT_EQ(windows.front().number, window->number) << "in front of every other window";
    const sim::Window* under = desktop->world.windowAt(x, y);
    ASSERT_NE(under, nullptr);
    EXPECT_EQ(under->number, panel.panel()->windowNumber()) << "the click goes through to the panel";
  }
  ASSERT_TRUE(testing::clickAt(x, y, testing::Origin::person));
  ASSERT_EQ(emitted().size(), 1u);
  EXPECT_EQ(emitted()[0]["event"], "panel-answer");

  // Off: ordered out 0.3 s later, and a click there reaches the app's window.
  send({{"kind", "off"}});
  advance(0.29);
  EXPECT_TRUE(overlayWindow()->onScreen);
  advance(0.02);
  EXPECT_FALSE(overlayWindow()->onScreen);
  sim::DesktopLock desktop;
  EXPECT_EQ(desktop->world.windowAt(x, y)->number, 7u);
}

// The colour of a pixel of a rendering at 1 pixel per point.
sim::Color pixelAt(const sim::Image& image, double x, double y) {
  std::size_t at = (static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * 4;
  return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2], image.rgba[at + 3]};
}

TEST_F(OverlayWindowsTest, TheWindowDrawsThePointerAndTheRingAsTheyAreSeenNow) {
  send({{"kind", "point"}, {"x", 300}, {"y", 200}});
  auto window = appkit::Panel::withNumber(overlayWindow()->number);
  ASSERT_NE(window, nullptr);
  // The arrow's body lies below and right of its tip; far from it the window is clear.
  struct Probe {
    double dx, dy;
  };
  const Probe body{4, 9};
  struct Case {
    const char* when;
    double after;  // seconds since the last step
    bool arrowShows;
  };
  const Case cases[] = {{"at the cue: fully transparent", 0, false},
                        {"half way through the fade-in", 0.06, true},
                        {"faded in", 0.06, true}};
  for (const Case& c : cases) {
    advance(c.after);
    sim::Image image = window->render(1);
    ASSERT_EQ(image.width, 1440u);
    sim::Color arrow = pixelAt(image, 300 + body.dx, 200 + body.dy);
    EXPECT_EQ(arrow.a > 0, c.arrowShows) << c.when;
    if (c.arrowShows) {
      EXPECT_GT(arrow.b, arrow.r) << c.when << ": blue";
    }
    EXPECT_EQ(pixelAt(image, 900, 600).a, 0) << c.when;
    EXPECT_EQ(pixelAt(image, 2, 2).a, 0) << c.when << ": no background or border";
  }
  EXPECT_EQ(pixelAt(window->render(1), 300 + body.dx, 200 + body.dy).a, 255) << "opaque once faded in";

  // A press: the ring shows around the tip while its animation runs, then is gone.
  send({{"kind", "press"}, {"x", 300}, {"y", 200}});
  advance(0.2);
  sim::Image pressed = window->render(1);
  EXPECT_GT(pixelAt(pressed, 300 - 6, 200).a, 0) << "the ring, left of the tip";
  writePng(*window, "overlay-press.png");
  advance(0.4);
  EXPECT_EQ(pixelAt(window->render(1), 300 - 6, 200).a, 0) << "the ring's animation ended";
}

TEST_F(OverlayWindowsTest, ReduceMotionComesFromThePersonsSettings) {
  for (bool reduce : {false, true}) {
    sim::testing::load(std::string(R"({"displays": [{"id": 1, "bounds": [0, 0, 1440, 900]}],
                                       "settings": {"reduceMotion": )") +
                       (reduce ? "true" : "false") + "}}");
    Overlay fresh{desktopOverlaySystem()};
    ASSERT_TRUE(fresh.cue({{"kind", "point"}, {"x", 100}, {"y", 100}}).ok());
    ASSERT_TRUE(fresh.cue({{"kind", "point"}, {"x", 400}, {"y", 300}}).ok());
    EXPECT_EQ(fresh.displays().at(1).pointer->animationForKey("glide").has_value(), !reduce) << reduce;
  }
}

}  // namespace
}  // namespace platform
