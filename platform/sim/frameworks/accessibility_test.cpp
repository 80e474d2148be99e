#include "platform/sim/frameworks/accessibility.h"

#include <gtest/gtest.h>

#include "platform/sim/testing/scene.h"

namespace platform::sim::ax {
namespace {

constexpr const char* kScene = R"({
  "permissions": {"accessibility": "granted"},
  "apps": [
    {"pid": 5, "name": "Mail", "active": true, "ax": {
      "windows": [
        {"id": "inbox", "role": "AXWindow", "title": "Inbox", "windowNumber": 1,
         "frame": [0, 0, 200, 100], "children": [
           {"id": "group", "role": "AXGroup", "identifier": "list", "frame": [0, 0, 100, 100],
            "children": [
              {"id": "send", "role": "AXButton", "title": "Send", "frame": [10, 10, 20, 10],
               "actions": {"AXPress": "success", "AXShowMenu": "cannotComplete"},
               "description": null, "help": {"error": "cannotComplete"},
               "value": {"error": "attributeUnsupported"}},
              {"id": "to", "role": "AXTextField", "value": "ada@example.org", "focused": false,
               "frame": [10, 30, 80, 10]},
              {"id": "pw", "role": "AXTextField", "secure": true, "focused": true,
               "frame": [10, 50, 80, 10], "actionNamesError": "failure"}
            ]},
           {"id": "other", "role": "AXButton", "frame": [100, 0, 100, 100],
            "attributes": {"AXLinked": {"element": "send"}, "AXPlace": {"point": [1, 2]},
                           "AXChildren": {"error": "failure"}}}
         ]},
        {"id": "palette", "role": "AXWindow", "frame": [300, 0, 50, 50]}
      ],
      "mainWindow": "palette"}},
    {"pid": 6, "name": "Notes", "ax": {"windows": [
      {"role": "AXWindow", "frame": [0, 0, 500, 500], "windowNumber": 2}]}}
  ],
  "processes": [{"pid": 90, "name": "Dock"}],
  "windows": [
    {"number": 1, "pid": 5, "bounds": [0, 0, 200, 100]},
    {"number": 3, "pid": 90, "bounds": [400, 0, 50, 50]},
    {"number": 2, "pid": 6, "bounds": [0, 0, 500, 500]}
  ]
})";

std::string text(const Result<Value, AxError>& r) {
  return r.ok() && std::holds_alternative<std::string>(*r) ? std::get<std::string>(*r) : "<none>";
}

Element element(const Result<Value, AxError>& r) {
  EXPECT_TRUE(r.ok() && std::holds_alternative<Element>(*r));
  return r.ok() && std::holds_alternative<Element>(*r) ? std::get<Element>(*r) : createSystemWide();
}

Element at(float x, float y) {
  auto e = copyElementAtPosition(createSystemWide(), x, y);
  EXPECT_TRUE(e.ok());
  return e.ok() ? *e : createSystemWide();
}

TEST(Accessibility, AttributeSlotsAnswerInEachOfTheirFourStates) {
  testing::load(kScene);
  Element send = at(15, 15);
  EXPECT_EQ(text(copyAttributeValue(send, "AXTitle")), "Send");
  struct Case {
    const char* attribute;
    AxError error;
  };
  const Case cases[] = {
      {"AXDescription", AxError::noValue},
      {"AXHelp", AxError::cannotComplete},
      {"AXValue", AxError::attributeUnsupported},
      {"AXIdentifier", AxError::attributeUnsupported},  // not given at all
  };
  for (const Case& c : cases) {
    auto r = copyAttributeValue(send, c.attribute);
    ASSERT_FALSE(r.ok()) << c.attribute;
    EXPECT_EQ(r.error(), c.error) << c.attribute;
  }
  auto position = copyAttributeValue(send, "AXPosition");
  ASSERT_TRUE(position.ok());
  EXPECT_EQ(std::get<AxPoint>(*position), (AxPoint{10, 10}));
  EXPECT_EQ(std::get<AxSize>(*copyAttributeValue(send, "AXSize")), (AxSize{20, 10}));

  Element other = at(150, 50);
  EXPECT_EQ(element(copyAttributeValue(other, "AXLinked")), send);
  EXPECT_EQ(std::get<AxPoint>(*copyAttributeValue(other, "AXPlace")), (AxPoint{1, 2}));
  EXPECT_EQ(copyAttributeValue(other, "AXChildren").error(), AxError::failure);

  // Structure: parents, children, the window, and the app element's slots.
  Element group = element(copyAttributeValue(send, "AXParent"));
  EXPECT_EQ(text(copyAttributeValue(group, "AXIdentifier")), "list");
  auto children = copyAttributeValue(group, "AXChildren");
  ASSERT_TRUE(children.ok());
  ASSERT_EQ(std::get<std::vector<Element>>(*children).size(), 3u);
  EXPECT_EQ(std::get<std::vector<Element>>(*children)[0], send);
  Element window = element(copyAttributeValue(send, "AXWindow"));
  EXPECT_EQ(text(copyAttributeValue(window, "AXTitle")), "Inbox");
  Element app = createApplication(5);
  EXPECT_EQ(element(copyAttributeValue(window, "AXParent")), app);
  EXPECT_EQ(text(copyAttributeValue(app, "AXRole")), "AXApplication");
  EXPECT_EQ(text(copyAttributeValue(app, "AXTitle")), "Mail");
  EXPECT_EQ(element(copyAttributeValue(app, "AXFocusedWindow")), window);
  EXPECT_EQ(text(copyAttributeValue(element(copyAttributeValue(app, "AXMainWindow")), "AXRole")),
            "AXWindow");
  EXPECT_NE(element(copyAttributeValue(app, "AXMainWindow")), window);
  auto windows = copyAttributeValue(app, "AXWindows");
  ASSERT_TRUE(windows.ok());
  EXPECT_EQ(std::get<std::vector<Element>>(*windows).size(), 2u);
  Element pw = element(copyAttributeValue(app, "AXFocusedUIElement"));
  EXPECT_EQ(text(copyAttributeValue(pw, "AXSubrole")), "AXSecureTextField");
  EXPECT_EQ(element(copyAttributeValue(createSystemWide(), "AXFocusedUIElement")), pw);
  EXPECT_EQ(element(copyAttributeValue(createSystemWide(), "AXFocusedApplication")), app);
}

TEST(Accessibility, FreshHandlesCompareEqualByIdentity) {
  testing::load(kScene);
  Element a = at(15, 15);
  Element b = at(15, 15);
  EXPECT_NE(a.instance(), b.instance());
  EXPECT_EQ(a, b);
  EXPECT_NE(a, at(15, 35));
  EXPECT_EQ(createApplication(5), createApplication(5));
  EXPECT_NE(createApplication(5).instance(), createApplication(5).instance());
  EXPECT_NE(createApplication(5), createApplication(6));
  EXPECT_EQ(*getPid(a), 5);

  // A handle from an earlier scene names nothing in the new one.
  testing::load(kScene);
  EXPECT_NE(at(15, 15), a);
  EXPECT_EQ(copyAttributeValue(a, "AXRole").error(), AxError::invalidUIElement);
}

TEST(Accessibility, HitTestingAnswersTheDeepestElementOfTheTopmostWindow) {
  testing::load(kScene);
  struct Case {
    float x, y;
    std::int32_t pid;
    const char* role;  // of the element found; nullptr: the app element
  };
  const Case cases[] = {
      {15, 15, 5, "AXButton"},
      {50, 80, 5, "AXGroup"},
      {150, 50, 5, "AXButton"},
      {250, 50, 6, "AXWindow"},   // outside Mail's window: the window behind belongs to Notes
      {420, 10, 90, nullptr},     // a process without elements: its app element
  };
  for (const Case& c : cases) {
    for (Element asked : {createSystemWide(), createApplication(6)}) {
      auto found = copyElementAtPosition(asked, c.x, c.y);
      ASSERT_TRUE(found.ok()) << c.x;
      EXPECT_EQ(*getPid(*found), c.pid) << c.x;
      if (c.role) EXPECT_EQ(text(copyAttributeValue(*found, "AXRole")), c.role) << c.x;
      else EXPECT_EQ(found->kind(), Element::Kind::application);
    }
  }
  auto nothing = copyElementAtPosition(createSystemWide(), 900, 900);
  ASSERT_FALSE(nothing.ok());
  EXPECT_EQ(nothing.error(), AxError::noValue);
}

TEST(Accessibility, ActionsAnswerTheirResultsAndSuccessIsRecorded) {
  testing::load(kScene);
  Element send = at(15, 15);
  EXPECT_EQ(*copyActionNames(send), (std::vector<std::string>{"AXPress", "AXShowMenu"}));
  EXPECT_EQ(copyActionNames(at(15, 55)).error(), AxError::failure);
  EXPECT_EQ(performAction(send, "AXShowMenu"), AxError::cannotComplete);
  EXPECT_EQ(performAction(send, "AXOpen"), AxError::actionUnsupported);
  EXPECT_EQ(performAction(send, "AXPress"), AxError::success);
  auto performed = performedActions();
  ASSERT_EQ(performed.size(), 1u);
  EXPECT_EQ(performed[0].pid, 5);
  EXPECT_EQ(performed[0].node, "send");
  EXPECT_EQ(performed[0].action, "AXPress");
}

TEST(Accessibility, SettingFocusMovesTheAppsFocusedElement) {
  testing::load(kScene);
  Element to = at(15, 35);
  Element pw = at(15, 55);
  EXPECT_EQ(*isAttributeSettable(to, "AXFocused"), true);
  EXPECT_EQ(setAttributeValue(to, "AXFocused", Value(true)), AxError::success);
  Element app = createApplication(5);
  EXPECT_EQ(element(copyAttributeValue(app, "AXFocusedUIElement")), to);
  EXPECT_EQ(std::get<bool>(*copyAttributeValue(pw, "AXFocused")), false);
  EXPECT_EQ(std::get<bool>(*copyAttributeValue(to, "AXFocused")), true);
  // A button has no focus slot; a window's title is not settable.
  EXPECT_EQ(setAttributeValue(at(15, 15), "AXFocused", Value(true)), AxError::attributeUnsupported);
  EXPECT_EQ(setAttributeValue(at(150, 50), "AXLinked", Value(std::string("x"))),
            AxError::illegalArgument);
  EXPECT_EQ(setAttributeValue(to, "AXFocused", Value(std::string("yes"))), AxError::illegalArgument);
}

TEST(Accessibility, WithoutTrustTheInterfaceIsOff) {
  testing::load(std::string(kScene).replace(std::string(kScene).find("\"granted\""), 9, "\"denied\""));
  Element app = createApplication(5);
  EXPECT_EQ(copyAttributeValue(app, "AXRole").error(), AxError::apiDisabled);
  EXPECT_EQ(copyAttributeValue(createSystemWide(), "AXFocusedUIElement").error(), AxError::apiDisabled);
  EXPECT_EQ(copyElementAtPosition(createSystemWide(), 15, 15).error(), AxError::apiDisabled);
  EXPECT_EQ(copyActionNames(app).error(), AxError::apiDisabled);
  EXPECT_EQ(performAction(app, "AXPress"), AxError::apiDisabled);
  EXPECT_EQ(setAttributeValue(app, "AXFocused", Value(true)), AxError::apiDisabled);
  EXPECT_EQ(*getPid(app), 5);
}

TEST(Accessibility, TheSystemWideElementFollowsTheActiveAppOrTheScene) {
  testing::load(R"({"permissions": {"accessibility": true},
                    "apps": [{"pid": 5, "ax": {"windows": [{"focused": true}]}}]})");
  EXPECT_EQ(copyAttributeValue(createSystemWide(), "AXFocusedUIElement").error(), AxError::noValue);
  testing::load(R"({"permissions": {"accessibility": true},
                    "apps": [{"pid": 5, "active": true, "ax": {"windows": [{"focused": true}]}}],
                    "systemWide": {"AXFocusedUIElement": {"error": "cannotComplete"}}})");
  EXPECT_EQ(copyAttributeValue(createSystemWide(), "AXFocusedUIElement").error(),
            AxError::cannotComplete);
}

}  // namespace
}  // namespace platform::sim::ax
