// The helper's windows on the simulated desktop: stack layout (hidden views take no room, labels
// wrap, content grows to fit), controls (pop-ups keep duplicate titles, check boxes toggle), the
// window list's z-order and hit testing, screens in the framework's coordinates, the current
// event, the outline and the drawing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <thread>

#include "platform/sim/frameworks/appkit.h"
#include "platform/sim/frameworks/main_queue.h"
#include "platform/sim/frameworks/windows.h"
#include "platform/sim/testing/scene.h"
#include "platform/sim/world/control.h"
#include "platform/sim/world/desktop.h"
#include "platform/sim/world/png.h"
#include "platform/ui/testing/clicks.h"

namespace platform::sim::appkit {
namespace {

using platform::testing::clickAt;
using platform::testing::globalFrame;
using platform::testing::Origin;
using platform::testing::pressAndRelease;

// The primary display is listed second; the app covers the primary display at layer 0.
constexpr const char* kScene = R"({
  "displays": [
    {"id": 2, "bounds": [-1920, 0, 1920, 1080]},
    {"id": 1, "bounds": [0, 0, 1440, 900], "main": true}
  ],
  "apps": [{"pid": 501, "bundleId": "com.maker.Editor", "name": "Editor", "active": true}],
  "windows": [{"pid": 501, "bounds": [0, 0, 1440, 900], "title": "Document"}]
})";

class ViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::testing::load(kScene);
    resetScreens();
  }
  void TearDown() override { resetScreens(); }

  static std::shared_ptr<Panel> panel(Rect content, std::int32_t level = kStatusWindowLevel) {
    auto made = Panel::make(content, kWindowStyleMaskTitled | kWindowStyleMaskNonactivatingPanel |
                                         kWindowStyleMaskFullSizeContentView,
                            BackingStoreType::buffered, false);
    made->setLevel(level);
    return made;
  }
  static std::shared_ptr<TextField> label(std::string text, Font font = Font::systemFont(13)) {
    auto made = TextField::wrappingLabelWithString(std::move(text));
    made->setFont(font);
    return made;
  }
  static std::shared_ptr<StackView> column(std::vector<std::shared_ptr<View>> views) {
    auto stack = StackView::withViews(std::move(views));
    stack->setOrientation(Orientation::vertical);
    stack->setAlignment(StackAlignment::leading);
    stack->setSpacing(10);
    stack->setEdgeInsets({18, 18, 18, 18});
    return stack;
  }
  static std::optional<std::uint32_t> topWindowAt(double x, double y) {
    DesktopLock desktop;
    const Window* w = desktop->world.windowAt(x, y);
    if (w == nullptr) return std::nullopt;
    return w->number;
  }
};

TEST_F(ViewsTest, AColumnPlacesItsViewsTopDownAndAHiddenViewTakesNoRoom) {
  auto heading = label("Allow", Font::boldSystemFont(13));
  auto hidden = label("Not shown");
  hidden->setHidden(true);
  auto body = label("Body", Font::systemFont(11));
  auto deny = Button::withTitle("Deny", nullptr);
  auto allow = Button::withTitle("Allow", nullptr);
  auto row = StackView::withViews({deny, allow});
  auto window = panel({{0, 0}, {420, 180}});
  window->setContentView(column({heading, hidden, body, row}));
  window->layoutIfNeeded();

  struct Case {
    const char* name;
    const View* view;
    Rect frame;
  };
  const Case cases[] = {
      {"heading: bold 13 points, one line of 16", heading.get(), {{18, 146}, {44, 16}}},
      {"body: 10 below, 11 points, a line of 14", body.get(), {{18, 122}, {32, 14}}},
      {"button row: 10 below, as wide as its buttons", row.get(), {{18, 88}, {133, 24}}},
      {"first button: refusing one first", deny.get(), {{0, 0}, {62, 24}}},
      {"second button: 8 points after", allow.get(), {{70, 0}, {63, 24}}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.view->frame(), c.frame) << c.name;
  EXPECT_EQ(window->frame().size, (Size{420, 180})) << "fits: the initial size stays";

  // Showing the hidden label pushes everything below it down by its line and the spacing.
  hidden->setHidden(false);
  window->layoutIfNeeded();
  EXPECT_EQ(hidden->frame().origin.y, 120);
  EXPECT_EQ(body->frame().origin.y, 96);
}

TEST_F(ViewsTest, LabelsWrapAtWordsToTheirWidthAndBreakAWordTooLongForAnyLine) {
  auto text = label("The session wants to move the pointer and work in the foreground for you");
  auto lines = text->lines(160);
  ASSERT_GT(lines.size(), 1u);
  for (const auto& line : lines) {
    EXPECT_LE(text->font().widthOf(line), 156) << line;
    EXPECT_EQ(line.front() == ' ' || line.back() == ' ', false) << line;
  }
  EXPECT_EQ(text->fittingSize(160).height, 16.0 * static_cast<double>(lines.size()));
  EXPECT_EQ(text->fittingSize().height, 16) << "unbounded: one line";

  auto word = label(std::string(80, 'm'));
  auto pieces = word->lines(120);
  EXPECT_GT(pieces.size(), 1u);
  std::string joined;
  for (const auto& piece : pieces) joined += piece;
  EXPECT_EQ(joined, std::string(80, 'm')) << "no character lost or added";
  EXPECT_LE(word->minimumWidth(), 244) << "a long word does not widen the window without bound";
}

TEST_F(ViewsTest, TheContentGrowsToItsFittingSizeKeepingTheTopLeftCorner) {
  auto row = StackView::withViews({Button::withTitle("A rather long title for a button", nullptr),
                                   Button::withTitle("Another", nullptr)});
  auto text = label("Line one\nLine two\nLine three\nLine four");
  auto window = panel({{100, 500}, {120, 40}});
  window->setContentView(column({text, row}));
  window->layoutIfNeeded();
  Size fits = window->contentView()->fittingSize(window->frame().size.width);
  EXPECT_EQ(window->frame().size.width, window->contentView()->minimumWidth());
  EXPECT_GT(window->frame().size.width, 120);
  EXPECT_EQ(window->frame().size.height, fits.height);
  EXPECT_EQ(window->frame().size.height, 18 + 64 + 10 + 24 + 18);
  EXPECT_EQ(window->frame().origin.x, 100);
  EXPECT_EQ(window->frame().maxY(), 540) << "the top edge stays where it was";

  // A smaller content size than the views need grows back; a larger one stays.
  window->setContentSize({600, 300});
  EXPECT_EQ(window->frame().size, (Size{600, 300}));
}

TEST_F(ViewsTest, AHorizontalRowGivesAWrappingLabelWhatTheOthersLeave) {
  auto thumb = ImageView::withImage(std::nullopt);
  thumb->setWidthConstraint(80);
  thumb->setHeightConstraint(50);
  thumb->setHidden(true);
  auto text = label("Working");
  auto stop = Button::withTitle("Stop", nullptr);
  auto row = StackView::withViews({thumb, text, stop});
  row->setSpacing(12);
  row->setEdgeInsets({8, 14, 8, 10});
  auto window = panel({{0, 0}, {420, 40}});
  window->setContentView(row);
  window->layoutIfNeeded();
  EXPECT_EQ(window->frame().size, (Size{420, 40}));
  EXPECT_EQ(text->frame().origin.x, 14);
  EXPECT_EQ(stop->frame().maxX(), 410) << "Stop sits at the trailing inset";
  EXPECT_EQ(stop->frame().origin.y, 8) << "centred in the 24 points between the insets";

  thumb->setHidden(false);
  window->setContentSize({512, 66});
  EXPECT_EQ(thumb->frame(), (Rect{{14, 8}, {80, 50}}));
  EXPECT_EQ(text->frame().origin.x, 14 + 80 + 12);
  EXPECT_EQ(window->frame().size, (Size{512, 66}));
}

TEST_F(ViewsTest, APopUpKeepsDuplicateTitlesAndTheReleaseOverAnItemSelectsIt) {
  int actions = 0;
  auto popup = PopUpButton::make([&] { ++actions; });
  for (const char* title : {"Full", "Click", "View", "View", "Not allowed"}) popup->addItem(title);
  EXPECT_EQ(popup->itemTitles(), (std::vector<std::string>{"Full", "Click", "View", "View", "Not allowed"}));
  EXPECT_EQ(popup->indexOfSelectedItem(), 0) << "the first item is the default choice";

  auto window = panel({{0, 0}, {300, 100}});
  window->setContentView(column({popup}));
  window->center();
  window->orderFrontRegardless();
  Rect at = [&] {
    sim::Rect g = globalFrame(*window, *popup);
    return Rect{{g.x, g.y}, {g.width, g.height}};
  }();
  double x = at.origin.x + 20;
  double y = at.origin.y + at.size.height / 2;  // global: y grows downwards, the menu's rows too

  struct Case {
    const char* name;
    double releaseX, releaseY;
    std::int64_t selected;
    int actions;
  };
  const Case cases[] = {
      {"released on the button: the selected item again", x, y, 0, 1},
      {"three rows down: the second of the two same titles", x, y + 3 * 22, 3, 2},
      {"one row up from there: the first of them", x, y - 22, 2, 3},
      {"released beside the menu: nothing chosen", at.origin.x - 5, y, 2, 3},
      {"below the last item: nothing chosen", x, y + 3 * 22, 2, 3},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(pressAndRelease(at.origin.x + 20, at.origin.y + at.size.height / 2, c.releaseX, c.releaseY,
                                Origin::person))
        << c.name;
    EXPECT_EQ(popup->indexOfSelectedItem(), c.selected) << c.name;
    EXPECT_EQ(actions, c.actions) << c.name;
  }
}

TEST_F(ViewsTest, ACheckBoxTogglesOnEachClickAndAPressReleasedElsewhereClicksNothing) {
  int actions = 0;
  auto box = Button::checkboxWithTitle("Clipboard", [&] { ++actions; });
  EXPECT_EQ(box->state(), ControlState::off);
  auto window = panel({{0, 0}, {300, 100}});
  window->setContentView(column({box}));
  window->orderFrontRegardless();
  sim::Rect at = globalFrame(*window, *box);
  double x = at.x + 5;
  double y = at.y + at.height / 2;

  ASSERT_TRUE(clickAt(x, y, Origin::person));
  EXPECT_EQ(box->state(), ControlState::on);
  ASSERT_TRUE(clickAt(x, y, Origin::person));
  EXPECT_EQ(box->state(), ControlState::off);
  ASSERT_TRUE(pressAndRelease(x, y, x, y + 40, Origin::person));
  EXPECT_EQ(box->state(), ControlState::off);
  EXPECT_EQ(actions, 2);
}

TEST_F(ViewsTest, PanelsSitOnTheWindowListByLevelThenOrderFront) {
  auto first = panel({{200, 300}, {200, 100}});
  auto second = panel({{200, 300}, {200, 100}});
  auto normal = panel({{200, 300}, {200, 100}}, kNormalWindowLevel);
  first->setContentView(column({}));
  second->setContentView(column({}));
  normal->setContentView(column({}));
  // Global point inside all three: x 250, y = 900 - 350.
  const double x = 250;
  const double y = 900 - 350;
  const auto document = topWindowAt(x, y);
  ASSERT_TRUE(document.has_value()) << "the app's window";
  EXPECT_NE(document, first->windowNumber()) << "not on the list before it is ordered in";

  first->orderFrontRegardless();
  EXPECT_EQ(topWindowAt(x, y), first->windowNumber());
  second->orderFrontRegardless();
  EXPECT_EQ(topWindowAt(x, y), second->windowNumber());
  normal->orderFrontRegardless();
  EXPECT_EQ(topWindowAt(x, y), second->windowNumber()) << "a lower level stays behind";
  first->orderFrontRegardless();
  EXPECT_EQ(topWindowAt(x, y), first->windowNumber());
  first->orderOut();
  EXPECT_EQ(topWindowAt(x, y), second->windowNumber());
  second->orderOut();
  normal->orderOut();
  EXPECT_EQ(topWindowAt(x, y), document);

  // The panel's bounds on the list are global points: top-left origin, y down.
  second->orderFrontRegardless();
  DesktopLock desktop;
  const Window* listed = desktop->world.window(second->windowNumber());
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ(listed->bounds, (sim::Rect{200, 500, 200, 100}));
  EXPECT_EQ(listed->layer, kStatusWindowLevel);
  EXPECT_EQ(listed->pid, static_cast<std::int32_t>(::getpid()));
}

TEST_F(ViewsTest, ScreensUseBottomLeftCoordinatesAndTheMainScreenNeedNotBeTheFirst) {
  setScreenInsets(1, {24, 70});
  auto screens = Screen::screens();
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_EQ(screens[0].displayID, 1u) << "the primary screen first";
  EXPECT_EQ(screens[0].frame, (Rect{{0, 0}, {1440, 900}}));
  EXPECT_EQ(screens[0].visibleFrame, (Rect{{0, 70}, {1440, 806}}));
  EXPECT_EQ(screens[1].displayID, 2u);
  EXPECT_EQ(screens[1].frame, (Rect{{-1920, -180}, {1920, 1080}}));
  EXPECT_EQ(screens[1].visibleFrame, (Rect{{-1920, -180}, {1920, 1056}}));

  EXPECT_EQ(Screen::mainScreen()->displayID, 1u);
  setMainScreen(2);
  EXPECT_EQ(Screen::mainScreen()->displayID, 2u);
  auto window = panel({{0, 0}, {400, 200}});
  window->center();
  EXPECT_EQ(window->frame().origin.x, -1920 + (1920 - 400) / 2);
  EXPECT_GT(window->frame().origin.y + 100, -180 + 1056 / 2.0) << "somewhat above the middle";
}

TEST_F(ViewsTest, ShowingAPanelNeitherActivatesTheAppNorTakesTheKeyWindow) {
  auto before = Workspace::shared().frontmostApplication();
  ASSERT_TRUE(before.has_value());
  auto window = panel({{0, 0}, {200, 100}});
  window->setContentView(column({label("Hello")}));
  window->center();
  window->orderFrontRegardless();
  auto after = Workspace::shared().frontmostApplication();
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(after->processIdentifier(), before->processIdentifier());
  EXPECT_FALSE(window->isKeyWindow());
  EXPECT_TRUE(window->isVisible());
}

TEST_F(ViewsTest, TheCurrentEventIsSetOnlyWhileAnEventIsDelivered) {
  std::optional<EventType> seen;
  std::optional<std::int64_t> state;
  auto button = Button::withTitle("Go", [&] {
    const Event* event = currentEvent();
    ASSERT_NE(event, nullptr);
    seen = event->type;
    ASSERT_TRUE(event->cgEvent.has_value());
    state = cg::eventGetIntegerValueField(*event->cgEvent, cg::kEventSourceStateID);
  });
  auto window = panel({{0, 0}, {200, 100}});
  window->setContentView(column({button}));
  window->orderFrontRegardless();
  EXPECT_EQ(currentEvent(), nullptr);
  ASSERT_TRUE(platform::testing::click(*window, *button, Origin::person));
  EXPECT_EQ(seen, EventType::leftMouseUp) << "a button acts on the release";
  EXPECT_EQ(state, cg::kEventSourceStateHIDSystemState);
  EXPECT_EQ(currentEvent(), nullptr);
}

TEST_F(ViewsTest, TheOutlineShowsEveryViewWithItsFrameTitleAndState) {
  auto box = Button::checkboxWithTitle("Clipboard", nullptr);
  box->setState(ControlState::on);
  auto popup = PopUpButton::make();
  popup->addItem("View");
  popup->addItem("View");
  auto window = panel({{0, 0}, {300, 100}});
  window->setTitle("Computer use");
  window->setContentView(column({label("Heading", Font::boldSystemFont(13)), box, popup}));
  window->orderFrontRegardless();
  json::Value outline = window->outline();
  EXPECT_EQ(outline["title"], "Computer use");
  EXPECT_EQ(outline["level"], 25);
  EXPECT_EQ(outline["visible"], true);
  const json::Value& views = outline["content"]["subviews"];
  ASSERT_EQ(views.size(), 3u);
  EXPECT_EQ(views[0]["kind"], "label");
  EXPECT_EQ(views[0]["text"], "Heading");
  EXPECT_EQ(views[0]["font"]["weight"], "bold");
  EXPECT_EQ(views[1]["kind"], "checkbox");
  EXPECT_EQ(views[1]["state"], "on");
  EXPECT_EQ(views[2]["items"], (json::Value{"View", "View"}));
  EXPECT_EQ(views[2]["frame"], rectJson(popup->frame()));

  json::Value all = outlines();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0]["number"], window->windowNumber());
  window->orderOut();
  EXPECT_TRUE(outlines().empty());
}

TEST_F(ViewsTest, TheControlChannelAnswersAWindowsQueryWithTheOutlinesFrontToBack) {
  auto back = panel({{0, 0}, {200, 100}});
  back->setTitle("back");
  back->setContentView(column({label("Behind")}));
  back->orderFrontRegardless();
  auto front = panel({{0, 0}, {200, 100}});
  front->setTitle("front");
  front->setContentView(column({Button::withTitle("Allow", nullptr)}));
  front->orderFrontRegardless();
  auto hidden = panel({{0, 0}, {200, 100}});
  hidden->setContentView(column({}));

  sim::testing::TempDir dir;
  std::string path = dir.file("control.sock");
  ASSERT_TRUE(control::start(path, nullptr).ok());
  std::string refusal, reply;
  std::thread script([&] {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      const std::string lines = "{\"query\":\"nothing\"}\n{\"query\":\"windows\"}\n";
      if (::write(fd, lines.data(), lines.size()) == static_cast<ssize_t>(lines.size())) {
        // The unknown query's refusal comes first, then the outlines.
        char c;
        while (::read(fd, &c, 1) == 1 && c != '\n') refusal.push_back(c);
        while (::read(fd, &c, 1) == 1 && c != '\n') reply.push_back(c);
      }
    }
    ::close(fd);
    MainQueue::shared().stop();
  });
  MainQueue::shared().run();
  script.join();
  control::stop();

  EXPECT_EQ(refusal.rfind(R"({"error":"unknown query)", 0), 0u) << refusal;
  auto answer = json::parse(reply);
  ASSERT_TRUE(answer.ok()) << reply;
  const json::Value& windows = (*answer)["windows"];
  ASSERT_EQ(windows.size(), 2u) << reply;
  EXPECT_EQ(windows[0]["title"], "front");
  EXPECT_EQ(windows[0]["content"]["subviews"][0]["title"], "Allow");
  EXPECT_EQ(windows[1]["title"], "back");
  EXPECT_EQ(windows[1]["content"]["subviews"][0]["text"], "Behind");
}

TEST_F(ViewsTest, APanelIsDrawnWithItsTextInARealFont) {
  auto text = label("Drawn text", Font::boldSystemFont(13));
  auto window = panel({{0, 0}, {200, 80}});
  window->setContentView(column({text}));
  window->orderFrontRegardless();
  Image image = window->render(2);
  ASSERT_EQ(image.width, 400u);
  ASSERT_EQ(image.height, 160u);
  // Dark pixels inside the label's frame (the glyphs), none in the empty area under it.
  auto darkIn = [&](double x0, double y0, double x1, double y1) {
    int dark = 0;
    for (int y = static_cast<int>(y0 * 2); y < static_cast<int>(y1 * 2); ++y) {
      for (int x = static_cast<int>(x0 * 2); x < static_cast<int>(x1 * 2); ++x) {
        const std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
        if (p[3] == 255 && p[0] < 100 && p[1] < 100 && p[2] < 100) ++dark;
      }
    }
    return dark;
  };
  double top = 80 - text->frame().maxY();
  EXPECT_GT(darkIn(text->frame().origin.x, top, text->frame().maxX(), top + 16), 40);
  EXPECT_EQ(darkIn(10, 50, 190, 75), 0);
  if (const char* dir = std::getenv("VELK_UI_PNG_DIR")) {
    ASSERT_TRUE(png::write(image, std::string(dir) + "/label.png").ok());
  }
}

}  // namespace
}  // namespace platform::sim::appkit
