// The access consent panel: its rows and tier menus, the texts it fills in, which members it
// needs, who may answer it and what the answer says, and which close closes it.
#include <gtest/gtest.h>

#include <functional>

#include "platform/services/Input.h"
#include "platform/sim/frameworks/appkit.h"
#include "platform/sim/testing/world.h"
#include "platform/ui/Panels.h"
#include "platform/ui/testing/clicks.h"
#include "platform/ui/testing/windows.h"

namespace platform {
namespace {

namespace appkit = sim::appkit;
using testing::Origin;

json::Value request(const char* token) {
  return {
      {"token", token},
      {"title", "Computer use"},
      {"reason", "To compare this week's invoices with the order list"},
      {"apps",
       {{{"bundleId", "com.maker.Editor"},
         {"name", "Editor"},
         {"ceiling", "full"},
         {"warnings", {"With full control it can run commands in a shell."}}},
        {{"bundleId", "com.maker.Mail"}, {"name", "Mail"}, {"ceiling", "click"}, {"warnings", json::Value::array()}},
        {{"bundleId", "com.maker.Ledger"}, {"name", "Ledger"}, {"ceiling", "view"}}}},
      {"clipboard", true},
      {"standing", {{"text", "Allow this every day for {span}."}, {"days", 30}, {"language", "en"}}},
      {"strings",
       {{"heading", "\"Weekly invoices\" wants to use these apps"},
        {"reasonLabel", "Reason:"},
        {"notAllowed", "Not allowed"},
        {"clipboard", "Also read and write the clipboard"},
        {"residual", "You can stop the session at any time with Escape."},
        {"deny", "Deny"},
        {"allow", "Allow"},
        {"tiers", {{"view", "See only"}, {"click", "Click and scroll"}, {"full", "Full control"}}}}},
  };
}

class AccessPanelTest : public testing::WindowsTest {
 protected:
  void SetUp() override {
    WindowsTest::SetUp();
    // Two of the three apps are bundles launch services knows; the third has no bundle.
    sim::testing::load(R"({
      "displays": [{"id": 1, "bounds": [0, 0, 1440, 900], "main": true}],
      "apps": [{"pid": 501, "bundleId": "com.maker.Editor", "name": "Editor", "active": true,
                "bundlePath": "/Applications/Editor.app"}],
      "bundles": [{"path": "/Applications/Editor.app", "identifier": "com.maker.Editor"},
                  {"path": "/Applications/Mail.app", "identifier": "com.maker.Mail"}],
      "windows": [{"pid": 501, "bounds": [0, 0, 1440, 900], "title": "Document", "color": "#ffffff"}]
    })");
    sim::resetScreens();
  }

  // The person's (or a program's) click on the answer button with that title.
  bool press(const std::string& title, Origin origin) {
    if (!panel.panel()) {
      ADD_FAILURE() << "no window";
      return false;
    }
    const auto& row = panel.panel()->contentView()->subviews().back();
    for (const auto& view : row->subviews()) {
      auto* button = dynamic_cast<appkit::Button*>(view.get());
      if (button != nullptr && button->title() == title) {
        return testing::click(*panel.panel(), *view, origin).has_value();
      }
    }
    ADD_FAILURE() << "no button " << title;
    return false;
  }
  // The person opens a row's menu and lets go over the item with that index.
  void choose(std::size_t row, std::int64_t item) {
    const auto& popup = panel.rows()[row].popup;
    sim::Rect at = testing::globalFrame(*panel.panel(), *popup);
    double x = at.x + 20;
    double y = at.y + at.height / 2;
    double rowsDown = static_cast<double>(item - popup->indexOfSelectedItem());
    ASSERT_TRUE(testing::pressAndRelease(x, y, x, y + rowsDown * 22, Origin::person));
    ASSERT_EQ(popup->indexOfSelectedItem(), item);
  }
  // The answer event sent last.
  const json::Value& answer() {
    static const json::Value none;
    if (emitted().empty()) {
      ADD_FAILURE() << "no answer";
      return none;
    }
    return emitted().back();
  }

  Panel panel;
};

// The content's views with their kind and the text, title or items that identify them.
std::vector<std::string> contents(const appkit::View& stack) {
  std::vector<std::string> out;
  for (const auto& view : stack.subviews()) {
    json::Value o = view->outline();
    std::string kind = o["kind"].get<std::string>();
    if (kind == "label") {
      out.push_back("label " + o["text"].get<std::string>());
    } else if (kind == "checkbox" || kind == "button") {
      out.push_back(kind + " " + o["title"].get<std::string>());
    } else if (kind == "stack") {
      std::string row = "row";
      for (const auto& sub : o["subviews"]) {
        std::string k = sub["kind"].get<std::string>();
        if (k == "label") row += " [" + sub["text"].get<std::string>() + "]";
        if (k == "button") row += " [" + sub["title"].get<std::string>() + "]";
        if (k == "image") row += " [icon]";
        if (k == "popup") row += " [" + json::write(sub["items"]) + "]";
      }
      out.push_back(row);
    } else {
      out.push_back(kind);
    }
  }
  return out;
}

TEST_F(AccessPanelTest, ShowsHeadingReasonStandingLineRowsWarningsCheckBoxNoteAndButtons) {
  ASSERT_TRUE(panel.show(request("t1")).ok());
  ASSERT_NE(panel.panel(), nullptr);
  const auto& window = *panel.panel();
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(window.isKeyWindow());
  EXPECT_EQ(window.title(), "Computer use") << "kept by the window, not shown";
  EXPECT_EQ(window.titleVisibility(), appkit::TitleVisibility::hidden);
  EXPECT_EQ(window.level(), 25);
  EXPECT_GE(window.frame().size.width, 460);
  EXPECT_GE(window.frame().size.height, 300);
  EXPECT_EQ(window.frame().origin.x, (1440 - window.frame().size.width) / 2) << "centred";

  std::string span = term(30, "en");
  EXPECT_EQ(contents(*window.contentView()),
            (std::vector<std::string>{
                "label \"Weekly invoices\" wants to use these apps",
                "label Reason: To compare this week's invoices with the order list",
                "label Allow this every day for " + span + ".",
                R"(row [icon] [Editor] [["Full control","Click and scroll","See only","Not allowed"]])",
                "label \u26A0\uFE0E With full control it can run commands in a shell.",
                R"(row [icon] [Mail] [["Click and scroll","See only","Not allowed"]])",
                R"(row [icon] [Ledger] [["See only","Not allowed"]])",
                "checkbox Also read and write the clipboard",
                "label You can stop the session at any time with Escape.",
                "row [Deny] [Allow]",
            }));

  json::Value content = window.outline()["content"];
  EXPECT_EQ(content["orientation"], "vertical");
  EXPECT_EQ(content["alignment"], "leading");
  EXPECT_EQ(content["spacing"], 10);
  EXPECT_EQ(content["insets"], (json::Value{18, 18, 18, 18}));
  const json::Value& items = content["subviews"];
  struct Style {
    std::size_t at;
    double size;
    const char* weight;
    const char* color;
  };
  for (const Style& s : {Style{0, 13, "bold", "labelColor"}, Style{1, 13, "regular", "labelColor"},
                         Style{2, 13, "bold", "labelColor"}, Style{4, 11, "regular", "secondaryLabelColor"},
                         Style{8, 11, "regular", "secondaryLabelColor"}}) {
    EXPECT_EQ(items[s.at]["font"]["size"], s.size) << s.at;
    EXPECT_EQ(items[s.at]["font"]["weight"], s.weight) << s.at;
    EXPECT_EQ(items[s.at]["color"], s.color) << s.at;
  }
  const json::Value& row = items[3];
  EXPECT_EQ(row["orientation"], "horizontal");
  EXPECT_EQ(row["subviews"][0]["frame"][2], 24) << "the icon is 24 by 24";
  EXPECT_EQ(row["subviews"][0]["frame"][3], 24);
  EXPECT_EQ(row["subviews"][1]["font"]["weight"], "bold") << "the app's name";
  EXPECT_EQ(items[7]["state"], "off") << "the check box starts off";
  for (const auto& b : items[9]["subviews"]) EXPECT_EQ(b["bezel"], "rounded");

  ASSERT_EQ(panel.rows().size(), 3u);
  for (const auto& r : panel.rows()) EXPECT_EQ(r.popup->indexOfSelectedItem(), 0) << r.bundleId;
  writePng(window, "access-panel.png");
}

TEST_F(AccessPanelTest, EachAppsIconComesFromItsBundleOrIsTheEmptyPathsIcon) {
  ASSERT_TRUE(panel.show(request("t1")).ok());
  auto& workspace = sim::Workspace::shared();
  const auto& items = panel.panel()->contentView()->subviews();
  struct Case {
    std::size_t row;
    std::string path;
  };
  for (const Case& c : {Case{3, "/Applications/Editor.app"}, Case{5, "/Applications/Mail.app"}, Case{6, ""}}) {
    auto& icon = dynamic_cast<appkit::ImageView&>(*items[c.row]->subviews()[0]);
    ASSERT_TRUE(icon.image() && icon.image()->pixels) << c.row;
    EXPECT_EQ(icon.image()->pixels->rgba, workspace.iconForFile(c.path).pixels->rgba) << c.row;
  }
  auto editor = dynamic_cast<appkit::ImageView&>(*items[3]->subviews()[0]).image()->pixels->rgba;
  auto mail = dynamic_cast<appkit::ImageView&>(*items[5]->subviews()[0]).image()->pixels->rgba;
  EXPECT_NE(editor, mail) << "each app its own icon";
}

TEST_F(AccessPanelTest, TheTierMenuRunsFromTheCeilingDownToNotAllowed) {
  struct Case {
    json::Value ceiling;
    std::vector<std::optional<std::string>> tiers;
  };
  using T = std::vector<std::optional<std::string>>;
  const Case cases[] = {
      {"full", T{"full", "click", "view", std::nullopt}},
      {"click", T{"click", "view", std::nullopt}},
      {"view", T{"view", std::nullopt}},
      {"admin", T{"view", std::nullopt}},
      {"Full", T{"view", std::nullopt}},
      {"", T{"view", std::nullopt}},
  };
  for (const Case& c : cases) {
    json::Value r = request("t");
    r["apps"] = {{{"bundleId", "com.maker.Editor"}, {"name", "Editor"}, {"ceiling", c.ceiling}}};
    ASSERT_TRUE(panel.show(r).ok()) << c.ceiling;
    ASSERT_EQ(panel.rows().size(), 1u);
    const auto& row = panel.rows()[0];
    EXPECT_EQ(row.tiers, c.tiers) << c.ceiling;
    EXPECT_EQ(row.popup->numberOfItems(), c.tiers.size()) << c.ceiling;
    EXPECT_EQ(row.popup->itemTitles().back(), "Not allowed") << c.ceiling;
    EXPECT_EQ(row.popup->indexOfSelectedItem(), 0) << "the ceiling is the default choice";
  }
}

TEST_F(AccessPanelTest, ATierTheTitlesLackIsTitledByItsNameAndStillAnswersIt) {
  struct Case {
    const char* name;
    json::Value tiers;
    std::vector<std::string> items;
  };
  const Case cases[] = {
      {"no click", {{"view", "See only"}, {"full", "Full control"}},
       {"Full control", "click", "See only", "Not allowed"}},
      {"click not a text", {{"view", "See only"}, {"click", 2}, {"full", nullptr}},
       {"full", "click", "See only", "Not allowed"}},
      {"empty", json::Value::object(), {"full", "click", "view", "Not allowed"}},
  };
  for (const Case& c : cases) {
    testing::emittedEvents().clear();
    json::Value r = request("t");
    r["strings"]["tiers"] = c.tiers;
    ASSERT_TRUE(panel.show(r).ok()) << c.name;
    EXPECT_EQ(panel.rows()[0].popup->itemTitles(), c.items) << c.name;
    choose(0, 1);
    ASSERT_TRUE(press("Allow", Origin::person));
    EXPECT_EQ(answer()["answers"][0]["tier"], "click") << c.name;
  }
}

TEST_F(AccessPanelTest, DuplicateTitlesDoNotShiftWhichTierAnItemStandsFor) {
  json::Value r = request("t");
  r["strings"]["tiers"] = {{"view", "Yes"}, {"click", "Yes"}, {"full", "Yes"}};
  r["strings"]["notAllowed"] = "Yes";
  struct Case {
    std::int64_t item;
    json::Value tier;
  };
  for (const Case& c : {Case{0, "full"}, Case{1, "click"}, Case{2, "view"}, Case{3, nullptr}}) {
    ASSERT_TRUE(panel.show(r).ok());
    EXPECT_EQ(panel.rows()[0].popup->itemTitles(), (std::vector<std::string>{"Yes", "Yes", "Yes", "Yes"}));
    if (c.item != 0) choose(0, c.item);
    ASSERT_TRUE(press("Allow", Origin::person));
    EXPECT_EQ(answer()["answers"][0]["tier"], c.tier) << c.item;
  }
}

TEST_F(AccessPanelTest, TheAnswerGivesEachRowsTierAndTheClipboardOnlyWhenAllowedAndChecked) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> items;  // the item chosen in each row
    bool check;                       // the person ticks the check box
    json::Value clipboardMember;      // null: left out
    const char* button;
    json::Value tiers;
    bool clipboard;
  };
  const Case cases[] = {
      {"the ceilings", {0, 0, 0}, false, true, "Allow", {"full", "click", "view"}, false},
      {"lower tiers, clipboard ticked", {2, 1, 0}, true, true, "Allow", {"view", "view", "view"}, true},
      {"not allowed gives null", {3, 0, 1}, true, true, "Allow", {nullptr, "click", nullptr}, true},
      {"deny: every tier null, no clipboard", {1, 0, 0}, true, true, "Deny", {nullptr, nullptr, nullptr}, false},
      {"no check box: no clipboard", {0, 0, 0}, false, false, "Allow", {"full", "click", "view"}, false},
      {"clipboard not a boolean: no check box", {0, 0, 0}, false, "yes", "Allow", {"full", "click", "view"},
       false},
  };
  for (const Case& c : cases) {
    testing::emittedEvents().clear();
    json::Value r = request("t7");
    if (c.clipboardMember.is_null()) {
      r.erase("clipboard");
    } else {
      r["clipboard"] = c.clipboardMember;
    }
    ASSERT_TRUE(panel.show(r).ok()) << c.name;
    EXPECT_EQ(panel.clipboard() != nullptr, c.clipboardMember == true) << c.name;
    for (std::size_t i = 0; i < c.items.size(); ++i) {
      if (c.items[i] != 0) choose(i, c.items[i]);
    }
    if (c.check) {
      ASSERT_TRUE(testing::click(*panel.panel(), *panel.clipboard(), Origin::person)) << c.name;
    }
    auto window = panel.panel();
    ASSERT_TRUE(press(c.button, Origin::person)) << c.name;
    ASSERT_EQ(emitted().size(), 1u) << c.name;
    json::Value answers = json::Value::array();
    const char* ids[] = {"com.maker.Editor", "com.maker.Mail", "com.maker.Ledger"};
    for (std::size_t i = 0; i < 3; ++i) answers.push_back({{"bundleId", ids[i]}, {"tier", c.tiers[i]}});
    EXPECT_EQ(answer(), (json::Value{{"event", "panel-answer"},
                                     {"token", "t7"},
                                     {"answers", answers},
                                     {"clipboard", c.clipboard}}))
        << c.name;
    EXPECT_FALSE(window->isVisible()) << c.name;
    EXPECT_EQ(panel.token(), std::nullopt) << c.name;
    EXPECT_TRUE(panel.rows().empty()) << c.name;
    EXPECT_EQ(panel.clipboard(), nullptr) << c.name;
  }
}

TEST_F(AccessPanelTest, WithoutAppsNotAllowedIsNeverReadAndAllowAnswersAnEmptyList) {
  json::Value r = request("t");
  r["apps"] = json::Value::array();
  r["strings"].erase("notAllowed");
  ASSERT_TRUE(panel.show(r).ok());
  EXPECT_TRUE(panel.rows().empty());
  ASSERT_TRUE(press("Allow", Origin::person));
  EXPECT_EQ(answer()["answers"], json::Value::array());
  EXPECT_EQ(answer()["clipboard"], false);
}

TEST_F(AccessPanelTest, WarningsShowOnlyAsAListOfTexts) {
  struct Case {
    const char* name;
    json::Value warnings;  // null: absent
    std::size_t lines;
  };
  const Case cases[] = {
      {"two texts", {"Runs commands.", "Reads your files."}, 2},
      {"absent", nullptr, 0},
      {"a text, not a list", "Runs commands.", 0},
      {"a non-text element", {"Runs commands.", 3}, 0},
  };
  for (const Case& c : cases) {
    json::Value r = request("t");
    r["apps"] = {{{"bundleId", "com.maker.Editor"}, {"name", "Editor"}, {"ceiling", "full"}}};
    if (!c.warnings.is_null()) r["apps"][0]["warnings"] = c.warnings;
    ASSERT_TRUE(panel.show(r).ok()) << c.name;
    auto shown = contents(*panel.panel()->contentView());
    std::size_t lines = 0;
    for (const auto& line : shown) lines += line.rfind("label \u26A0\uFE0E ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(lines, c.lines) << c.name;
    if (c.lines == 2) {
      EXPECT_EQ(shown[4], "label \u26A0\uFE0E Runs commands.");
      EXPECT_EQ(shown[5], "label \u26A0\uFE0E Reads your files.");
    }
  }
}

TEST_F(AccessPanelTest, TheStandingLineFillsEverySpanInOnePass) {
  struct Case {
    const char* name;
    json::Value standing;  // null: absent
    std::optional<std::string> line;
  };
  const std::string thirty = term(30, "en");
  const std::string german = term(7, "de");
  const Case cases[] = {
      {"twice", {{"text", "{span}, then another {span}"}, {"days", 30}, {"language", "en"}},
       thirty + ", then another " + thirty},
      {"none", {{"text", "Every weekday"}, {"days", 30}, {"language", "en"}}, "Every weekday"},
      {"German", {{"text", "Für {span} erlauben"}, {"days", 7}, {"language", "de"}}, "Für " + german + " erlauben"},
      {"null", json::Value(), std::nullopt},
      {"not an object", "for {span}", std::nullopt},
  };
  EXPECT_NE(thirty.find("30"), std::string::npos);
  EXPECT_NE(german.find("7"), std::string::npos);
  EXPECT_NE(thirty, german.substr(0, thirty.size())) << "the wording comes from the language";
  for (const Case& c : cases) {
    json::Value r = request("t");
    r["standing"] = c.standing;
    ASSERT_TRUE(panel.show(r).ok()) << c.name;
    auto shown = contents(*panel.panel()->contentView());
    if (c.line) {
      EXPECT_EQ(shown[2], "label " + *c.line) << c.name;
    } else {
      EXPECT_EQ(shown[2].rfind("row ", 0), 0u) << c.name << ": the first app's row follows the reason";
    }
  }
}

TEST_F(AccessPanelTest, AMissingMemberFailsTheShowAndOnlyTheFirstOnesSpareTheOldWindow) {
  struct Case {
    const char* missing;  // the text after "missing "
    std::function<void(json::Value&)> spoil;
    bool oldWindowStays;
  };
  const Case cases[] = {
      {"token", [](json::Value& r) { r.erase("token"); }, true},
      {"strings", [](json::Value& r) { r["strings"] = "Allow"; }, true},
      {"tiers", [](json::Value& r) { r["strings"].erase("tiers"); }, true},
      {"apps", [](json::Value& r) { r["apps"].push_back("com.maker.Other"); }, true},
      {"heading", [](json::Value& r) { r["strings"]["heading"] = nullptr; }, false},
      {"reason", [](json::Value& r) { r.erase("reason"); }, false},
      {"days", [](json::Value& r) { r["standing"].erase("days"); }, false},
      {"days", [](json::Value& r) { r["standing"]["days"] = 1.5; }, false},
      {"language", [](json::Value& r) { r["standing"].erase("language"); }, false},
      {"ceiling", [](json::Value& r) { r["apps"][1].erase("ceiling"); }, false},
      {"notAllowed", [](json::Value& r) { r["strings"].erase("notAllowed"); }, false},
      {"clipboard", [](json::Value& r) { r["strings"].erase("clipboard"); }, false},
      {"residual", [](json::Value& r) { r["strings"]["residual"] = 1; }, false},
      {"allow", [](json::Value& r) { r["strings"].erase("allow"); }, false},
      {"title", [](json::Value& r) { r.erase("title"); }, false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(panel.show(request("old")).ok());
    auto old = panel.panel();
    json::Value r = request("new");
    c.spoil(r);
    auto shown = panel.show(r);
    ASSERT_FALSE(shown.ok()) << c.missing;
    EXPECT_EQ(shown.error().text(), std::string("missing ") + c.missing);
    EXPECT_EQ(old->isVisible(), c.oldWindowStays) << c.missing;
    if (c.oldWindowStays) {
      EXPECT_EQ(panel.token(), "old") << c.missing;
      EXPECT_EQ(panel.panel(), old) << c.missing;
      ASSERT_TRUE(panel.close("old").ok());
    } else {
      EXPECT_EQ(panel.token(), "new") << c.missing << ": the new token is kept, with no window";
      EXPECT_EQ(panel.panel(), nullptr) << c.missing;
      EXPECT_TRUE(appkit::outlines().empty()) << c.missing << ": nothing on screen";
      ASSERT_TRUE(panel.close("new").ok());
      EXPECT_EQ(panel.token(), "new") << c.missing << ": a close finds no window and does nothing";
    }
  }
  EXPECT_TRUE(emitted().empty());
  ASSERT_TRUE(panel.show(request("next")).ok()) << "the next show replaces the token";
  EXPECT_EQ(panel.token(), "next");
}

TEST_F(AccessPanelTest, OnlyThePersonsClickAnswers) {
  ASSERT_TRUE(panel.show(request("t1")).ok());
  ASSERT_TRUE(press("Allow", Origin::program));
  ASSERT_TRUE(press("Deny", Origin::program));
  panel.allowPressed();  // outside any event
  EXPECT_TRUE(emitted().empty());
  EXPECT_TRUE(panel.panel()->isVisible()) << "the window stays";
  EXPECT_EQ(panel.token(), "t1");

  ASSERT_TRUE(press("Allow", Origin::person));
  ASSERT_EQ(emitted().size(), 1u);
  EXPECT_EQ(answer()["token"], "t1");
  EXPECT_EQ(answer()["answers"][0]["tier"], "full");
}

TEST_F(AccessPanelTest, TheHelpersOwnClickOnAllowDoesNotAnswerButThePersonsThroughTheControlChannelDoes) {
  ASSERT_TRUE(panel.show(request("t1")).ok());
  auto allow = sim::person::buttonCentre("Allow");
  ASSERT_TRUE(allow.has_value());
  for (bool down : {true, false}) {
    json::Value click = {{"kind", "button"}, {"x", allow->x}, {"y", allow->y}, {"button", "left"}, {"down", down}};
    ASSERT_TRUE(Input::post(click).ok());
  }
  sim::MainQueue::shared().drain();
  EXPECT_TRUE(emitted().empty()) << "the helper's own input never answers";
  EXPECT_TRUE(panel.panel()->isVisible());

  ASSERT_TRUE(sim::person::act(json::Value::parse(R"({"click": "Allow"})")).ok());
  sim::MainQueue::shared().drain();
  ASSERT_EQ(emitted().size(), 1u);
  EXPECT_EQ(answer()["token"], "t1");
  EXPECT_EQ(answer()["answers"][0]["tier"], "full");
}

TEST_F(AccessPanelTest, AStaleCloseDoesNothingAndASecondShowReplacesTheFirstWithoutAnAnswer) {
  ASSERT_TRUE(panel.show(request("t1")).ok());
  auto first = panel.panel();
  for (const char* stale : {"t0", "", "T1"}) {
    ASSERT_TRUE(panel.close(stale).ok());
    EXPECT_TRUE(first->isVisible()) << stale;
  }
  ASSERT_TRUE(panel.show(request("t2")).ok());
  EXPECT_FALSE(first->isVisible());
  ASSERT_TRUE(panel.close("t1").ok());
  EXPECT_TRUE(panel.panel()->isVisible()) << "the first token no longer closes anything";
  EXPECT_EQ(appkit::outlines().size(), 1u) << "one window on screen";
  EXPECT_TRUE(emitted().empty());

  ASSERT_TRUE(panel.close("t2").ok());
  EXPECT_EQ(panel.panel(), nullptr);
  EXPECT_TRUE(emitted().empty()) << "a close sends no answer";
}

}  // namespace
}  // namespace platform
