// The screen consent panel: what it shows, which members it needs, who may answer it, and which
// close closes it.
#include <gtest/gtest.h>

#include "platform/ui/Panels.h"
#include "platform/ui/testing/clicks.h"
#include "platform/ui/testing/windows.h"

namespace platform {
namespace {

using testing::Origin;

json::Value request(const char* token) {
  return {{"token", token},
          {"heading", "Let \"Research\" take the screen?"},
          {"reason", "To finish the form in the browser"},
          {"body", "The session will move the pointer and type while you watch. Press Escape to stop it."},
          {"deny", "Deny"},
          {"allow", "Allow"}};
}

class ScreenPanelTest : public testing::WindowsTest {
 protected:
  // The button of the panel shown with that title.
  std::shared_ptr<sim::appkit::View> button(const std::string& title) {
    auto stack = panel.panel()->contentView();
    auto row = stack->subviews().back();
    for (const auto& view : row->subviews()) {
      auto* b = dynamic_cast<sim::appkit::Button*>(view.get());
      if (b != nullptr && b->title() == title) return view;
    }
    ADD_FAILURE() << "no button " << title;
    return nullptr;
  }
  std::optional<std::uint32_t> click(const std::string& title, Origin origin) {
    auto view = button(title);
    if (!view) return std::nullopt;
    return testing::click(*panel.panel(), *view, origin);
  }

  ScreenPanel panel;
};

TEST_F(ScreenPanelTest, ShowsHeadingReasonBodyAndTheTwoButtonsInAFloatingPanel) {
  ASSERT_TRUE(panel.show(request("t1")).ok());
  ASSERT_NE(panel.panel(), nullptr);
  EXPECT_EQ(panel.token(), "t1");
  const auto& window = *panel.panel();
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(window.isKeyWindow());
  EXPECT_EQ(window.title(), "") << "the window gets no title";
  EXPECT_EQ(window.frame().size, (sim::appkit::Size{420, 180}));
  EXPECT_EQ(window.frame().origin.x, (1440 - 420) / 2) << "centred on the main screen";

  json::Value content = window.outline()["content"];
  EXPECT_EQ(content["orientation"], "vertical");
  EXPECT_EQ(content["alignment"], "leading");
  EXPECT_EQ(content["spacing"], 10);
  EXPECT_EQ(content["insets"], (json::Value{18, 18, 18, 18}));
  const json::Value& items = content["subviews"];
  ASSERT_EQ(items.size(), 4u);
  struct Case {
    const char* text;
    double size;
    const char* weight;
    const char* color;
  };
  const Case labels[] = {
      {"Let \"Research\" take the screen?", 13, "bold", "labelColor"},
      {"To finish the form in the browser", 13, "regular", "labelColor"},
      {"The session will move the pointer and type while you watch. Press Escape to stop it.", 11, "regular",
       "secondaryLabelColor"},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(items[i]["kind"], "label");
    EXPECT_EQ(items[i]["text"], labels[i].text);
    EXPECT_EQ(items[i]["font"]["size"], labels[i].size) << labels[i].text;
    EXPECT_EQ(items[i]["font"]["weight"], labels[i].weight) << labels[i].text;
    EXPECT_EQ(items[i]["color"], labels[i].color) << labels[i].text;
  }
  const json::Value& row = items[3];
  EXPECT_EQ(row["orientation"], "horizontal");
  ASSERT_EQ(row["subviews"].size(), 2u);
  EXPECT_EQ(row["subviews"][0]["title"], "Deny") << "the refusing button first";
  EXPECT_EQ(row["subviews"][1]["title"], "Allow");
  for (const auto& b : row["subviews"]) {
    EXPECT_EQ(b["bezel"], "rounded");
    EXPECT_EQ(b["keyEquivalent"], "");
  }
  writePng(window, "screen-panel.png");
}

TEST_F(ScreenPanelTest, NoReasonLineWhenTheReasonIsEmptyAbsentOrNotAText) {
  struct Case {
    const char* name;
    json::Value reason;  // null: absent
  };
  const Case cases[] = {{"empty", ""}, {"absent", nullptr}, {"a number", 5}, {"a list", {"a"}}};
  for (const Case& c : cases) {
    json::Value r = request("t");
    if (c.reason.is_null()) {
      r.erase("reason");
    } else {
      r["reason"] = c.reason;
    }
    ASSERT_TRUE(panel.show(r).ok()) << c.name;
    const auto& items = panel.panel()->contentView()->subviews();
    ASSERT_EQ(items.size(), 3u) << c.name;
    EXPECT_EQ(dynamic_cast<sim::appkit::TextField&>(*items[1]).font().pointSize, 11) << c.name;
  }
}

TEST_F(ScreenPanelTest, AMissingMemberFailsTheShowAndOnlyTheTokenSparesTheOldWindow) {
  struct Case {
    const char* member;
    json::Value value;  // null: removed
    bool oldWindowStays;
  };
  const Case cases[] = {
      {"token", nullptr, true},  {"token", 7, true},      {"heading", nullptr, false},
      {"body", false, false},    {"deny", nullptr, false}, {"allow", json::Value::array(), false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(panel.show(request("old")).ok());
    auto old = panel.panel();
    json::Value r = request("new");
    if (c.value.is_null()) {
      r.erase(c.member);
    } else {
      r[c.member] = c.value;
    }
    auto shown = panel.show(r);
    ASSERT_FALSE(shown.ok()) << c.member;
    EXPECT_EQ(shown.error().text(), std::string("missing ") + c.member);
    EXPECT_EQ(old->isVisible(), c.oldWindowStays) << c.member;
    if (c.oldWindowStays) {
      EXPECT_EQ(panel.token(), "old");
      EXPECT_EQ(panel.panel(), old);
    } else {
      EXPECT_EQ(panel.token(), "new") << "the new token is stored, with no window";
      EXPECT_EQ(panel.panel(), nullptr);
      ASSERT_TRUE(panel.close("new").ok());
      EXPECT_EQ(panel.token(), "new") << "a close finds no window and does nothing";
    }
  }
  EXPECT_TRUE(emitted().empty());
}

TEST_F(ScreenPanelTest, ThePersonsClickAnswersWithTheTokenAndClosesTheWindow) {
  struct Case {
    const char* button;
    bool allow;
  };
  for (const Case& c : {Case{"Allow", true}, Case{"Deny", false}}) {
    testing::emittedEvents().clear();
    ASSERT_TRUE(panel.show(request("t1")).ok());
    auto window = panel.panel();
    ASSERT_TRUE(click(c.button, Origin::person)) << c.button;
    ASSERT_EQ(emitted().size(), 1u) << c.button;
    EXPECT_EQ(emitted()[0], (json::Value{{"event", "screen-answer"}, {"token", "t1"}, {"allow", c.allow}}));
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(panel.panel(), nullptr);
    EXPECT_EQ(panel.token(), std::nullopt);
  }
}

TEST_F(ScreenPanelTest, TheSameClickPostedByAProgramAnswersNothing) {
  ASSERT_TRUE(panel.show(request("t1")).ok());
  ASSERT_TRUE(click("Allow", Origin::program));
  ASSERT_TRUE(click("Deny", Origin::program));
  EXPECT_TRUE(emitted().empty());
  EXPECT_TRUE(panel.panel()->isVisible()) << "the window stays";
  EXPECT_EQ(panel.token(), "t1");

  // A call of the button's action outside any event answers nothing either.
  panel.allowPressed();
  EXPECT_TRUE(emitted().empty());
}

TEST_F(ScreenPanelTest, AStaleCloseDoesNothingAndTheCurrentOneClosesWithoutAnEvent) {
  ASSERT_TRUE(panel.show(request("t1")).ok());
  auto window = panel.panel();
  for (const char* stale : {"t0", "", "T1"}) {
    ASSERT_TRUE(panel.close(stale).ok());
    EXPECT_TRUE(window->isVisible()) << stale;
    EXPECT_EQ(panel.token(), "t1");
  }
  ASSERT_TRUE(panel.close("t1").ok());
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(panel.token(), std::nullopt);
  EXPECT_TRUE(emitted().empty());
}

TEST_F(ScreenPanelTest, ASecondShowReplacesTheFirstWindowWithoutAnAnswerForIt) {
  ASSERT_TRUE(panel.show(request("t1")).ok());
  auto first = panel.panel();
  ASSERT_TRUE(panel.show(request("t2")).ok());
  EXPECT_FALSE(first->isVisible());
  EXPECT_TRUE(emitted().empty());
  ASSERT_TRUE(panel.close("t1").ok());
  EXPECT_TRUE(panel.panel()->isVisible()) << "the first token no longer closes anything";
  EXPECT_EQ(sim::appkit::outlines().size(), 1u) << "one window on screen";

  ASSERT_TRUE(click("Allow", Origin::person));
  ASSERT_EQ(emitted().size(), 1u);
  EXPECT_EQ(emitted()[0]["token"], "t2");
}

}  // namespace
}  // namespace platform
