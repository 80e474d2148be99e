// The status indicator: showing, updating and the delayed hide with its generations, the
// thumbnail and the strip's size, its place on the main screen, and who may click it.
#include <gtest/gtest.h>

#include <functional>

#include "platform/ui/Panels.h"
#include "platform/ui/testing/clicks.h"
#include "platform/ui/testing/windows.h"

namespace platform {
namespace {

using testing::Origin;
namespace appkit = sim::appkit;

json::Value on(const char* text, const char* stop = "Stop") { return {{"on", true}, {"text", text}, {"stop", stop}}; }
json::Value off(const char* text) { return {{"on", false}, {"text", text}}; }

// A capture of a display: a gradient, so a thumbnail shows something.
std::shared_ptr<const sim::Image> capture(std::uint32_t width = 288, std::uint32_t height = 180) {
  auto image = std::make_shared<sim::Image>();
  image->width = width;
  image->height = height;
  image->rgba.resize(static_cast<std::size_t>(width) * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = &image->rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      p[0] = static_cast<std::uint8_t>(40 + x * 180 / width);
      p[1] = static_cast<std::uint8_t>(90 + y * 120 / height);
      p[2] = 200;
      p[3] = 255;
    }
  }
  return image;
}

class IndicatorTest : public testing::WindowsTest {
 protected:
  appkit::Size contentSize() const { return indicator.panel()->contentView()->frame().size; }
  bool visible() const { return indicator.panel() && indicator.panel()->isVisible(); }

  Indicator indicator;
};

TEST_F(IndicatorTest, TheClosingTextStaysThreeSecondsUnlessAnotherRequestComesFirst) {
  using Step = std::function<void(Indicator&)>;
  auto request = [](json::Value r) { return Step([r](Indicator& i) { (void)i.update(r); }); };
  auto wait = [](double seconds) { return Step([seconds](Indicator&) { advance(seconds); }); };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool visible;
  };
  const Case cases[] = {
      {"off with a text: still up after 2.9 s", {request(off("Done")), wait(2.9)}, true},
      {"off with a text: hidden at 3 s", {request(off("Done")), wait(3)}, false},
      {"off at 0, on at 1: still up at 4", {request(off("Done")), wait(1), request(on("Again")), wait(3)}, true},
      {"two offs 1 s apart: up 2.5 s after the second", {request(off("A")), wait(1), request(off("B")), wait(2.5)},
       true},
      {"two offs 1 s apart: hidden 3 s after the second", {request(off("A")), wait(1), request(off("B")), wait(3)},
       false},
      {"off without text: hidden at once", {request({{"on", false}})}, false},
      {"off with an empty text: hidden at once", {request(off(""))}, false},
      {"off with a text that is not a text: hidden at once", {request({{"on", false}, {"text", 3}})}, false},
      {"on without stop fails, yet cancels the pending hide",
       {request(off("Done")), wait(1), request({{"on", true}, {"text", "x"}}), wait(3)}, true},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(indicator.update(on("Working in Editor")).ok());
    advance(10);  // nothing pending from the case before
    ASSERT_TRUE(indicator.update(on("Working in Editor")).ok());
    for (const Step& step : c.steps) step(indicator);
    EXPECT_EQ(visible(), c.visible) << c.name;
  }
}

TEST_F(IndicatorTest, TheClosingStateShowsTheTextWithoutStopAndAHiddenStripStaysHidden) {
  ASSERT_TRUE(indicator.update(on("Working in Editor")).ok());
  EXPECT_FALSE(indicator.stop()->isHidden());
  ASSERT_TRUE(indicator.update(off("Stopped")).ok());
  EXPECT_EQ(indicator.text()->stringValue(), "Stopped");
  EXPECT_TRUE(indicator.stop()->isHidden());
  EXPECT_TRUE(visible());
  advance(3);
  EXPECT_FALSE(visible());

  // Off with a text while hidden: nothing changes and nothing is scheduled.
  ASSERT_TRUE(indicator.update(off("Again")).ok());
  EXPECT_FALSE(visible());
  EXPECT_EQ(indicator.text()->stringValue(), "Stopped");
  advance(5);
  EXPECT_FALSE(visible());
}

TEST_F(IndicatorTest, OneStripWhoseStopTitleIsTheFirstRequestsAndWhoseTextIsTheLatest) {
  ASSERT_TRUE(indicator.update(on("Working in Editor", "Stop")).ok());
  auto strip = indicator.panel();
  ASSERT_TRUE(indicator.update(on("Typing in Mail", "Halt")).ok());
  EXPECT_EQ(indicator.panel(), strip);
  EXPECT_EQ(indicator.stop()->title(), "Stop");
  EXPECT_EQ(indicator.text()->stringValue(), "Typing in Mail");
  EXPECT_EQ(appkit::outlines().size(), 1u);
  ASSERT_TRUE(indicator.update(off("")).ok());
  ASSERT_TRUE(indicator.update(on("Back", "Anhalten")).ok());
  EXPECT_EQ(indicator.stop()->title(), "Stop");
}

TEST_F(IndicatorTest, RequestsThatDoNotReadChangeNothingButAnOnWithoutStopAdvancesTheGeneration) {
  struct Case {
    json::Value request;
    const char* error;
    std::uint64_t generation;
  };
  const Case cases[] = {
      {json::Value::object(), "missing on", 0},
      {{{"on", "yes"}}, "missing on", 0},
      {{{"on", true}, {"text", "x"}}, "missing stop", 1},
      {{{"on", true}, {"stop", 5}}, "missing stop", 2},
  };
  for (const Case& c : cases) {
    auto updated = indicator.update(c.request);
    ASSERT_FALSE(updated.ok()) << c.request.dump();
    EXPECT_EQ(updated.error().text(), c.error);
    EXPECT_EQ(indicator.generation(), c.generation) << c.request.dump();
  }
  EXPECT_EQ(indicator.panel(), nullptr) << "nothing built";
}

TEST_F(IndicatorTest, TheStripHangsEightPointsBelowTheMenuBarOfTheMainScreenCentred) {
  ASSERT_TRUE(indicator.update(on("Working in Editor")).ok());
  EXPECT_EQ(contentSize(), (appkit::Size{420, 40}));
  EXPECT_EQ(indicator.panel()->frame(), (appkit::Rect{{510, 900 - 24 - 8 - 40}, {420, 40}}));

  // The main screen is the one with the focus, here not the first.
  sim::setMainScreen(2);
  sim::setScreenInsets(2, {30, 0});
  ASSERT_TRUE(indicator.update(on("Working in Editor")).ok());
  EXPECT_EQ(indicator.panel()->frame(), (appkit::Rect{{-1920 + 960 - 210, -180 + 1080 - 30 - 8 - 40}, {420, 40}}));
  EXPECT_EQ(testing::globalFrame(*indicator.panel(), *indicator.panel()->contentView()),
            (sim::Rect{-1920 + 960 - 210, 38, 420, 40}));
}

TEST_F(IndicatorTest, AThumbnailWidensTheStripOnceAndGoesWithThumbnailsOff) {
  ASSERT_TRUE(indicator.thumbnails(true).ok());
  ASSERT_TRUE(indicator.update(on("Working in Editor in the background")).ok());
  EXPECT_EQ(contentSize(), (appkit::Size{420, 40}));
  EXPECT_TRUE(indicator.thumb()->isHidden()) << "thumbnails on show nothing before a capture";

  indicator.latest(capture());
  EXPECT_FALSE(indicator.thumb()->isHidden());
  ASSERT_TRUE(indicator.thumb()->image().has_value());
  EXPECT_EQ(indicator.thumb()->image()->size, (appkit::Size{288, 180})) << "the capture's own pixel size";
  EXPECT_EQ(contentSize(), (appkit::Size{512, 66}));
  EXPECT_EQ(indicator.panel()->frame().origin, (appkit::Point{720 - 256, 876 - 66 - 8})) << "re-centred";
  EXPECT_EQ(indicator.thumb()->frame().size, (appkit::Size{80, 50}));
  writePng(*indicator.panel(), "indicator-thumbnail.png");

  indicator.latest(capture(144, 90));
  EXPECT_EQ(contentSize(), (appkit::Size{512, 66})) << "a second capture only replaces the picture";
  EXPECT_EQ(indicator.thumb()->image()->size, (appkit::Size{144, 90}));

  ASSERT_TRUE(indicator.thumbnails(false).ok());
  EXPECT_TRUE(indicator.thumb()->isHidden());
  EXPECT_FALSE(indicator.thumb()->image().has_value());
  EXPECT_EQ(contentSize(), (appkit::Size{420, 40}));
  EXPECT_EQ(indicator.panel()->frame().origin, (appkit::Point{510, 828}));
}

TEST_F(IndicatorTest, AStripTallerThanTheThumbnailKeepsItsHeight) {
  ASSERT_TRUE(indicator.thumbnails(true).ok());
  // A text that wraps onto several lines makes the strip taller; a shorter one after it leaves
  // the strip as tall as it was.
  std::string text;
  for (int i = 0; i < 8; ++i) text += "Working in Editor in the background on the quarterly report. ";
  ASSERT_TRUE(indicator.update(on(text.c_str())).ok());
  ASSERT_TRUE(indicator.update(on("Working")).ok());
  const appkit::Size before = contentSize();
  ASSERT_GT(before.height, 66) << "the wrapped text made the strip taller than the thumbnail";
  indicator.latest(capture());
  EXPECT_FALSE(indicator.thumb()->isHidden());
  EXPECT_EQ(contentSize(), (appkit::Size{before.width + 92, before.height}));
}

TEST_F(IndicatorTest, ACaptureShowsNoPictureWithThumbnailsOffOrTheStripHidden) {
  struct Case {
    const char* name;
    bool thumbnails;
    bool shown;
  };
  const Case cases[] = {
      {"thumbnails off, strip up", false, true},
      {"thumbnails on, strip hidden", true, false},
  };
  for (const Case& c : cases) {
    Indicator fresh;
    ASSERT_TRUE(fresh.update(on("Working")).ok());
    if (!c.shown) {
      ASSERT_TRUE(fresh.update(off("")).ok());
    }
    ASSERT_TRUE(fresh.thumbnails(c.thumbnails).ok());
    fresh.latest(capture());
    EXPECT_TRUE(fresh.thumb()->isHidden()) << c.name;
    EXPECT_FALSE(fresh.thumb()->image().has_value()) << c.name;
    EXPECT_EQ(fresh.panel()->contentView()->frame().size, (appkit::Size{420, 40})) << c.name;
  }
  Indicator none;
  ASSERT_TRUE(none.thumbnails(true).ok());
  none.latest(capture());  // no strip at all: nothing to do
  EXPECT_EQ(none.panel(), nullptr);
}

TEST_F(IndicatorTest, ThePersonsClickOnTheTextOrPictureFrontsTheAppAndOnStopStops) {
  ASSERT_TRUE(indicator.thumbnails(true).ok());
  ASSERT_TRUE(indicator.update(on("Working in Editor")).ok());
  indicator.latest(capture());
  writePng(*indicator.panel(), "indicator.png");
  const json::Value front = {{"event", "indicator-front"}};
  const json::Value stop = {{"event", "stop"}, {"by", "button"}};
  struct Case {
    const char* name;
    std::shared_ptr<appkit::View> view;
    Origin origin;
    std::vector<json::Value> events;
  };
  const Case cases[] = {
      {"the person on the text", indicator.text(), Origin::person, {front}},
      {"the person on the thumbnail", indicator.thumb(), Origin::person, {front}},
      {"the person on Stop", indicator.stop(), Origin::person, {stop}},
      {"a program on the text", indicator.text(), Origin::program, {}},
      {"a program on the thumbnail", indicator.thumb(), Origin::program, {}},
      {"a program on Stop", indicator.stop(), Origin::program, {}},
  };
  for (const Case& c : cases) {
    testing::emittedEvents().clear();
    ASSERT_EQ(testing::click(*indicator.panel(), *c.view, c.origin), indicator.panel()->windowNumber()) << c.name;
    EXPECT_EQ(emitted(), c.events) << c.name;
    EXPECT_TRUE(visible()) << c.name << ": the strip itself does not change";
    EXPECT_FALSE(indicator.stop()->isHidden()) << c.name;
  }
}

}  // namespace
}  // namespace platform
