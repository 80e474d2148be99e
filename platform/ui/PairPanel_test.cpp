// The pairing panel: its two faces, which members each needs, who may answer it, which close
// closes it, and that its picture scans as the pairing text.
#include <gtest/gtest.h>

#include <string>

#include "platform/sim/testing/scene.h"
#include "platform/sim/testing/world.h"
#include "platform/ui/Pairing.h"
#include "platform/ui/testing/clicks.h"
#include "platform/ui/testing/qr_scan.h"
#include "platform/ui/testing/windows.h"

namespace platform {
namespace {

using testing::Origin;

constexpr const char* kPairingText = "velk-pair:v1?host=Ada%27s%20Mac&nonce=9f3Kq2LmZx81&key=BGx7rT0pQw";

json::Value strings() {
  return {{"heading", "Pair a phone"},
          {"scan", "Scan this code with the phone you want to pair."},
          {"compare", "Check that {phone} shows this code:"},
          {"pair", "Pair"},
          {"cancel", "Cancel"}};
}

json::Value scanRequest(const char* pairingId) {
  return {{"pairingId", pairingId}, {"title", "Pair a phone"}, {"qr", kPairingText}, {"strings", strings()}};
}

json::Value compareRequest(const char* pairingId) {
  return {{"pairingId", pairingId},
          {"title", "Pair a phone"},
          {"code", "482 913"},
          {"label", "Ada's phone"},
          {"strings", strings()}};
}

class PairPanelTest : public testing::WindowsTest {
 protected:
  // The visible button with that title anywhere in the shown window.
  std::shared_ptr<sim::appkit::View> button(const std::string& title) {
    std::shared_ptr<sim::appkit::View> found;
    auto visit = [&](auto& self, const std::shared_ptr<sim::appkit::View>& view) -> void {
      auto* b = dynamic_cast<sim::appkit::Button*>(view.get());
      if (b != nullptr && b->title() == title) found = view;
      for (const auto& sub : view->subviews()) self(self, sub);
    };
    visit(visit, panel.panel()->contentView());
    if (!found) ADD_FAILURE() << "no button " << title;
    return found;
  }
  std::optional<std::uint32_t> click(const std::string& title, Origin origin) {
    auto view = button(title);
    if (!view) return std::nullopt;
    panel.panel()->layoutIfNeeded();
    return testing::click(*panel.panel(), *view, origin);
  }
  json::Value content() {
    panel.panel()->layoutIfNeeded();
    return panel.panel()->outline()["content"];
  }

  PairPanel panel;
};

void expectLabel(const json::Value& item, const std::string& text, double size, const char* weight, bool mono) {
  EXPECT_EQ(item["kind"], "label") << text;
  EXPECT_EQ(item["text"], text);
  EXPECT_EQ(item["font"]["size"], size) << text;
  EXPECT_EQ(item["font"]["weight"], weight) << text;
  EXPECT_EQ(item["font"]["monospaced"], mono) << text;
  EXPECT_EQ(item["alignment"], "center") << text;
  EXPECT_EQ(item["color"], "labelColor") << text;
}

void expectButton(const json::Value& item, const char* title) {
  EXPECT_EQ(item["kind"], "button");
  EXPECT_EQ(item["title"], title);
  EXPECT_EQ(item["bezel"], "rounded") << title;
  EXPECT_EQ(item["keyEquivalent"], "") << title;
}

TEST_F(PairPanelTest, ScanFaceShowsHeadingTextTheCodeAndCancelAloneInAFloatingPanel) {
  ASSERT_TRUE(panel.show(scanRequest("p1")).ok());
  ASSERT_NE(panel.panel(), nullptr);
  EXPECT_EQ(panel.pairingId(), "p1");
  const auto& window = *panel.panel();
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(window.isKeyWindow());
  EXPECT_EQ(window.title(), "Pair a phone");
  EXPECT_EQ(window.level(), sim::appkit::kStatusWindowLevel);
  EXPECT_EQ(window.styleMask(), 32897u);
  EXPECT_EQ(window.collectionBehavior(), 273u);

  json::Value stack = content();
  EXPECT_EQ(stack["orientation"], "vertical");
  EXPECT_EQ(stack["alignment"], "centerX");
  EXPECT_EQ(stack["spacing"], 12);
  EXPECT_EQ(stack["insets"], (json::Value{18, 18, 18, 18}));
  const json::Value& items = stack["subviews"];
  ASSERT_EQ(items.size(), 4u);
  expectLabel(items[0], "Pair a phone", 13, "bold", false);
  expectLabel(items[1], "Scan this code with the phone you want to pair.", 13, "regular", false);
  EXPECT_EQ(items[2]["kind"], "image");
  auto grey = qrImage(kPairingText);
  ASSERT_TRUE(grey);
  EXPECT_EQ(items[2]["image"]["width"], grey->width) << "one point per pixel of the scaled code";
  EXPECT_EQ(items[2]["image"]["height"], grey->height);
  expectButton(items[3], "Cancel");
  EXPECT_EQ(window.frame().size.width, std::max<double>(360, grey->width + 36)) << "wide enough for the code";
  testing::WindowsTest::writePng(window, "pair-panel-scan.png");
}

TEST_F(PairPanelTest, CompareFaceShowsThePhoneTheCodeAndCancelThenPair) {
  ASSERT_TRUE(panel.show(compareRequest("p1")).ok());
  json::Value stack = content();
  const json::Value& items = stack["subviews"];
  ASSERT_EQ(items.size(), 4u);
  expectLabel(items[0], "Pair a phone", 13, "bold", false);
  expectLabel(items[1], "Check that Ada's phone shows this code:", 13, "regular", false);
  expectLabel(items[2], "482 913", 22, "semibold", true);
  const json::Value& row = items[3];
  EXPECT_EQ(row["kind"], "stack");
  EXPECT_EQ(row["orientation"], "horizontal");
  ASSERT_EQ(row["subviews"].size(), 2u);
  expectButton(row["subviews"][0], "Cancel");
  expectButton(row["subviews"][1], "Pair");
  EXPECT_EQ(panel.panel()->frame().size, (sim::appkit::Size{360, 420}));
  testing::WindowsTest::writePng(*panel.panel(), "pair-panel-compare.png");
}

TEST_F(PairPanelTest, EveryPhonePlaceholderTakesTheLabelAndNothingElseChanges) {
  struct Case {
    const char* compare;
    const char* label;
    const char* shown;
  };
  const Case cases[] = {
      {"Compare the code.", "Ada's phone", "Compare the code."},
      {"{phone} and {phone}", "Ada", "Ada and Ada"},
      {"On {phone}:", "{phone}", "On {phone}:"},
      {"{phon} {phone", "Ada", "{phon} {phone"},
  };
  for (const Case& c : cases) {
    json::Value r = compareRequest("p1");
    r["strings"]["compare"] = c.compare;
    r["label"] = c.label;
    ASSERT_TRUE(panel.show(r).ok()) << c.compare;
    EXPECT_EQ(content()["subviews"][1]["text"], c.shown) << c.compare;
  }
}

TEST_F(PairPanelTest, TheCompareFaceNeedsBothCodeAndLabelAsTexts) {
  struct Case {
    const char* name;
    json::Value code;   // null: absent
    json::Value label;  // null: absent
    bool withQr;
    const char* outcome;  // the face shown, or the failure
  };
  const Case cases[] = {
      {"both texts", "1 2", "Ada", false, "compare"},
      {"no label, no qr", "1 2", nullptr, false, "missing qr"},
      {"no label", "1 2", nullptr, true, "scan"},
      {"a numeric code", 12, "Ada", true, "scan"},
      {"a list label", "1 2", json::Value::array(), true, "scan"},
  };
  for (const Case& c : cases) {
    json::Value r = {{"pairingId", "p"}, {"title", "t"}, {"strings", strings()}};
    if (!c.code.is_null()) r["code"] = c.code;
    if (!c.label.is_null()) r["label"] = c.label;
    if (c.withQr) r["qr"] = kPairingText;
    auto shown = panel.show(r);
    std::string outcome;
    if (!shown.ok()) {
      outcome = shown.error().text();
    } else {
      outcome = content()["subviews"][2]["kind"] == "image" ? "scan" : "compare";
    }
    EXPECT_EQ(outcome, c.outcome) << c.name;
  }
}

TEST_F(PairPanelTest, APairingTextNoCodeHoldsShowsTheScanFaceWithoutAPicture) {
  json::Value r = scanRequest("p1");
  r["qr"] = std::string(8000, 'q');
  ASSERT_TRUE(panel.show(r).ok());
  json::Value stack = content();
  const json::Value& items = stack["subviews"];
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[1]["text"], "Scan this code with the phone you want to pair.");
  expectButton(items[2], "Cancel");
  ASSERT_TRUE(click("Cancel", Origin::person));
  EXPECT_EQ(emitted(), (std::vector<json::Value>{{{"event", "pair-answer"}, {"pairingId", "p1"}, {"match", false}}}));
}

TEST_F(PairPanelTest, AMissingMemberFailsTheShowAndOnlyTheFirstTwoSpareTheOldWindow) {
  struct Case {
    const char* member;
    bool inStrings;
    json::Value value;  // null: removed
    bool scanFace;
    bool oldWindowStays;
  };
  const Case cases[] = {
      {"pairingId", false, nullptr, true, true},  {"pairingId", false, 7, false, true},
      {"strings", false, "heading", true, true},  {"strings", false, nullptr, false, true},
      {"heading", true, nullptr, true, false},    {"scan", true, 3, true, false},
      {"qr", false, nullptr, true, false},        {"cancel", true, nullptr, true, false},
      {"compare", true, nullptr, false, false},   {"cancel", true, false, false, false},
      {"pair", true, nullptr, false, false},      {"title", false, nullptr, true, false},
      {"title", false, json::Value::object(), false, false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(panel.show(scanRequest("old")).ok());
    auto old = panel.panel();
    json::Value r = c.scanFace ? scanRequest("new") : compareRequest("new");
    json::Value& holder = c.inStrings ? r["strings"] : r;
    if (c.value.is_null()) {
      holder.erase(c.member);
    } else {
      holder[c.member] = c.value;
    }
    auto shown = panel.show(r);
    ASSERT_FALSE(shown.ok()) << c.member;
    EXPECT_EQ(shown.error().text(), std::string("missing ") + c.member);
    EXPECT_EQ(old->isVisible(), c.oldWindowStays) << c.member;
    if (c.oldWindowStays) {
      EXPECT_EQ(panel.pairingId(), "old") << c.member;
      EXPECT_EQ(panel.panel(), old) << c.member;
    } else {
      EXPECT_EQ(panel.pairingId(), "new") << c.member << ": the new id is stored, with no window";
      EXPECT_EQ(panel.panel(), nullptr) << c.member;
      ASSERT_TRUE(panel.close("new").ok());
      EXPECT_EQ(panel.pairingId(), "new") << c.member << ": a close finds no window and does nothing";
    }
    EXPECT_TRUE(sim::appkit::outlines().size() <= 1u) << c.member;
  }
  EXPECT_TRUE(emitted().empty());
}

TEST_F(PairPanelTest, ThePersonsClickAnswersWithThePairingIdAndClosesTheWindow) {
  struct Case {
    bool compareFace;
    const char* button;
    bool match;
  };
  const Case cases[] = {{true, "Pair", true}, {true, "Cancel", false}, {false, "Cancel", false}};
  for (const Case& c : cases) {
    testing::emittedEvents().clear();
    ASSERT_TRUE(panel.show(c.compareFace ? compareRequest("p1") : scanRequest("p1")).ok());
    auto window = panel.panel();
    ASSERT_TRUE(click(c.button, Origin::person)) << c.button;
    ASSERT_EQ(emitted().size(), 1u) << c.button;
    EXPECT_EQ(emitted()[0], (json::Value{{"event", "pair-answer"}, {"pairingId", "p1"}, {"match", c.match}}));
    EXPECT_FALSE(window->isVisible()) << c.button;
    EXPECT_EQ(panel.panel(), nullptr);
    EXPECT_EQ(panel.pairingId(), std::nullopt);
  }
}

TEST_F(PairPanelTest, TheSameClicksPostedByAProgramAnswerNothing) {
  ASSERT_TRUE(panel.show(compareRequest("p1")).ok());
  ASSERT_TRUE(click("Pair", Origin::program));
  ASSERT_NE(panel.panel(), nullptr) << "the window stays";
  ASSERT_TRUE(click("Cancel", Origin::program));
  EXPECT_TRUE(emitted().empty());
  EXPECT_TRUE(panel.panel()->isVisible()) << "the window stays";
  EXPECT_EQ(panel.pairingId(), "p1");

  // The buttons' actions called outside any event answer nothing either.
  panel.pairPressed();
  panel.cancelPressed();
  EXPECT_TRUE(emitted().empty());
  EXPECT_TRUE(panel.panel()->isVisible());
}

TEST_F(PairPanelTest, AStaleCloseDoesNothingAndTheCurrentOneClosesWithoutAnEvent) {
  ASSERT_TRUE(panel.show(scanRequest("p1")).ok());
  auto window = panel.panel();
  for (const char* stale : {"p0", "", "P1", "p1 "}) {
    ASSERT_TRUE(panel.close(stale).ok());
    EXPECT_TRUE(window->isVisible()) << stale;
    EXPECT_EQ(panel.pairingId(), "p1");
  }
  ASSERT_TRUE(panel.close("p1").ok());
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(panel.pairingId(), std::nullopt);
  EXPECT_TRUE(emitted().empty());

  // Closing again, or with no pairing at all, changes nothing.
  ASSERT_TRUE(panel.close("p1").ok());
  EXPECT_TRUE(sim::appkit::outlines().empty());
}

TEST_F(PairPanelTest, TheCompareFaceReplacesTheScanFaceWithoutAnAnswerAndPairAnswersForIt) {
  ASSERT_TRUE(panel.show(scanRequest("p1")).ok());
  auto scan = panel.panel();
  ASSERT_TRUE(panel.show(compareRequest("p1")).ok());
  EXPECT_FALSE(scan->isVisible());
  EXPECT_TRUE(emitted().empty());
  EXPECT_EQ(sim::appkit::outlines().size(), 1u) << "one window on screen";

  ASSERT_TRUE(click("Pair", Origin::person));
  ASSERT_EQ(emitted().size(), 1u);
  EXPECT_EQ(emitted()[0], (json::Value{{"event", "pair-answer"}, {"pairingId", "p1"}, {"match", true}}));
  EXPECT_TRUE(sim::appkit::outlines().empty());
}

TEST_F(PairPanelTest, ANewPairingsWindowIsNotClosedByTheOldId) {
  ASSERT_TRUE(panel.show(scanRequest("p1")).ok());
  ASSERT_TRUE(panel.show(scanRequest("p2")).ok());
  ASSERT_TRUE(panel.close("p1").ok());
  ASSERT_NE(panel.panel(), nullptr);
  EXPECT_TRUE(panel.panel()->isVisible());
  ASSERT_TRUE(click("Cancel", Origin::person));
  ASSERT_EQ(emitted().size(), 1u);
  EXPECT_EQ(emitted()[0]["pairingId"], "p2");
}

TEST_F(PairPanelTest, TheRenderedWindowScansAsExactlyThePairingText) {
  // Texts of several sizes, with bytes beyond ASCII, each drawn at the screen's two pixels per point.
  const std::string texts[] = {kPairingText, "x", "pair:Zoë/東京?n=" + std::string(120, 'k')};
  sim::testing::TempDir dir;
  for (const std::string& text : texts) {
    json::Value r = scanRequest("p1");
    r["qr"] = text;
    ASSERT_TRUE(panel.show(r).ok()) << text;
    panel.panel()->layoutIfNeeded();
    std::string path = dir.file("pair-panel.png");
    ASSERT_TRUE(sim::png::write(panel.panel()->render(2), path).ok());
    auto read = sim::png::read(path);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(testing::scanQr(testing::greyOf(*read)), std::vector<std::string>{text});
  }
}

}  // namespace
}  // namespace platform
