#include "platform/services/Background.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/services/testing/calls.h"
#include "platform/sim/frameworks/accessibility.h"
#include "platform/sim/testing/scene.h"

namespace platform {
namespace {

using testing::op;
using testing::reply;

TEST(Background, GrantedWindowIsTheTopmostGrantedOneAtThePoint) {
  sim::testing::load(R"({
    "apps": [
      {"pid": 5, "name": "Mail", "bundleId": "com.example.Mail"},
      {"pid": 6, "name": "Notes", "bundleId": "com.example.notes"},
      {"pid": 7, "name": "Bare"},
      {"pid": 8, "name": "Away", "bundleId": "com.example.away", "hidden": true}
    ],
    "processes": [{"pid": 90, "name": "Dock"}],
    "windows": [
      {"number": 10, "pid": 90, "layer": 25, "bounds": [0, 0, 50, 50]},
      {"number": 14, "pid": 5, "layer": 3, "bounds": [400, 0, 100, 100]},
      {"number": 11, "pid": 6, "bounds": [0, 0, 300, 300]},
      {"number": 12, "pid": 5, "bounds": [0, 0, 200, 200]},
      {"number": 13, "pid": 5, "bounds": [300, 0, 100, 100], "onScreen": false},
      {"number": 15, "pid": 7, "bounds": [500, 0, 100, 100]},
      {"number": 16, "pid": 8, "bounds": [600, 0, 100, 100]},
      {"number": 17, "pid": 5, "bounds": [600, 0, 100, 100], "ignoresMouse": true}
    ]})");
  const std::string mail = R"({"app":{"bundleId":"com.example.Mail","name":"Mail","pid":5,"window":)";
  struct Case {
    double x, y;
    std::vector<std::string> granted;
    std::string reply;
  };
  const Case cases[] = {
      {10, 10, {"COM.example.mail"}, mail + R"(12},"ok":true})"},  // behind Notes, under the Dock
      {10, 10, {"com.example.notes", "com.example.mail"}, R"({"app":{"bundleId":"com.example.notes","name":"Notes","pid":6,"window":11},"ok":true})"},
      {10, 10, {}, R"({"app":null,"ok":true})"},
      {199.5, 10, {"com.example.mail"}, mail + R"(12},"ok":true})"},
      {200, 10, {"com.example.mail"}, R"({"app":null,"ok":true})"},  // the maximum edge is outside
      {350, 50, {"com.example.mail"}, R"({"app":null,"ok":true})"},  // off screen
      {450, 50, {"com.example.mail"}, R"({"app":null,"ok":true})"},  // only a window of another layer
      {550, 50, {""}, R"({"app":null,"ok":true})"},                  // an app without identifier
      {650, 50, {"com.example.away"}, R"({"app":null,"ok":true})"},  // a hidden app's window
      {650, 50, {"com.example.mail"}, mail + R"(17},"ok":true})"},   // ignoring the mouse is no matter here
  };
  for (const Case& c : cases)
    EXPECT_EQ(op({{"op", "granted-window-at"}, {"x", c.x}, {"y", c.y}, {"granted", c.granted}}), c.reply)
        << c.x << " " << c.granted.size();
}

constexpr const char* kControls = R"({
  "permissions": {"accessibility": "granted"},
  "apps": [
    {"pid": 5, "name": "Mail", "ax": {"windows": [
      {"role": "AXWindow", "title": "Main", "windowNumber": 1, "frame": [0, 0, 400, 300], "children": [
        {"id": "search", "role": "AXSearchField", "focused": false, "actions": ["AXPress"], "frame": [10, 10, 50, 10]},
        {"id": "ok", "role": "AXButton", "actions": ["AXPress", "AXShowMenu"], "frame": [70, 10, 20, 10]},
        {"id": "field", "role": "AXTextField", "focused": false, "actions": ["AXShowMenu"], "frame": [100, 10, 50, 10]},
        {"id": "fixed", "role": "AXTextField", "actions": ["AXPress"], "frame": [160, 10, 20, 10]},
        {"id": "broken", "role": "AXButton", "actions": {"AXPress": "cannotComplete"}, "frame": [190, 10, 20, 10]},
        {"id": "pw", "role": "AXTextField", "secure": true, "focused": false, "actions": ["AXPress"],
         "frame": [220, 10, 20, 10]},
        {"id": "cell", "role": "AXCell", "actions": ["AXPress", "AXOpen"], "frame": [10, 50, 100, 20], "children": [
          {"id": "text", "role": "AXStaticText", "actionNamesError": "failure", "frame": [10, 50, 50, 20]}]},
        {"id": "a1", "role": "AXGroup", "actions": ["AXPress"], "frame": [200, 100, 50, 50], "children": [
          {"id": "a2", "role": "AXGroup", "frame": [200, 100, 50, 50], "children": [
            {"id": "a3", "role": "AXGroup", "frame": [200, 100, 50, 50], "children": [
              {"id": "a4", "role": "AXGroup", "frame": [200, 100, 50, 50], "children": [
                {"id": "far", "role": "AXImage", "frame": [200, 100, 10, 10]}]}]}]}]},
        {"id": "b2", "role": "AXGroup", "actions": ["AXPress"], "frame": [300, 100, 50, 50], "children": [
          {"id": "b3", "role": "AXGroup", "frame": [300, 100, 50, 50], "children": [
            {"id": "b4", "role": "AXGroup", "frame": [300, 100, 50, 50], "children": [
              {"id": "near", "frame": [300, 100, 10, 10]}]}]}]}
      ]}]}},
    {"pid": 6, "name": "Notes", "ax": {"windows": [
      {"role": "AXWindow", "windowNumber": 2, "frame": [500, 0, 100, 100], "actions": ["AXPress"]}]}}
  ],
  "windows": [
    {"number": 1, "pid": 5, "bounds": [0, 0, 400, 300]},
    {"number": 2, "pid": 6, "bounds": [500, 0, 100, 100]}
  ]
})";

TEST(Background, ClickAsksTheControlToAct) {
  struct Case {
    double x, y;
    const char* kind;
    const char* result;
    const char* performed;  // "node action", or "" for none
  };
  const Case cases[] = {
      {15, 15, "click", R"({"ok":true,"result":"focused","role":"AXSearchField"})", ""},
      {15, 15, "right", R"({"ok":true,"result":"none","role":"AXSearchField"})", ""},
      {75, 15, "click", R"({"ok":true,"result":"pressed","role":"AXButton"})", "ok AXPress"},
      {75, 15, "right", R"({"ok":true,"result":"menu","role":"AXButton"})", "ok AXShowMenu"},
      {75, 15, "triple", R"({"ok":true,"result":"pressed","role":"AXButton"})", "ok AXPress"},
      {105, 15, "right", R"({"ok":true,"result":"menu","role":"AXTextField"})", "field AXShowMenu"},
      {105, 15, "double", R"({"ok":true,"result":"none","role":"AXTextField"})", ""},
      {165, 15, "click", R"({"ok":true,"result":"none","role":"AXTextField"})", ""},  // focus cannot be set
      {195, 15, "click", R"({"ok":true,"result":"none","role":"AXButton"})", ""},     // the press fails
      {225, 15, "click", R"({"ok":true,"result":"secure"})", ""},
      {225, 15, "right", R"({"ok":true,"result":"secure"})", ""},
      {15, 55, "click", R"({"ok":true,"result":"pressed","role":"AXStaticText"})", "cell AXPress"},
      {15, 55, "double", R"({"ok":true,"result":"pressed","role":"AXStaticText"})", "cell AXOpen"},
      {205, 105, "click", R"({"ok":true,"result":"none","role":"AXImage"})", ""},  // a1 is the fourth ancestor
      {305, 105, "click", R"({"ok":true,"result":"pressed","role":""})", "b2 AXPress"},
      {550, 50, "click", R"({"ok":true,"result":"none"})", ""},  // another app's window
      {450, 50, "click", R"({"ok":true,"result":"none"})", ""},  // nothing there
  };
  for (const Case& c : cases) {
    sim::testing::load(kControls);
    EXPECT_EQ(op({{"op", "ax-click"}, {"pid", 5}, {"x", c.x}, {"y", c.y}, {"kind", c.kind}}), c.result)
        << c.x << "," << c.y << " " << c.kind;
    std::string performed;
    for (const sim::AxPerformed& p : sim::ax::performedActions()) performed += p.node + " " + p.action;
    EXPECT_EQ(performed, c.performed) << c.x << "," << c.y << " " << c.kind;
  }
  // The focused search field is the app's focus now.
  sim::testing::load(kControls);
  op({{"op", "ax-click"}, {"pid", 5}, {"x", 15}, {"y", 15}, {"kind", "click"}});
  EXPECT_EQ(op({{"op", "focused-at"}, {"pid", 5}, {"x", 15}, {"y", 15}}), R"({"focused":true,"ok":true})");
}

TEST(Background, FocusedSecureLooksAtTheAppsFocus) {
  struct Case {
    const char* focus;  // the focused element's description
    bool secure;
  };
  const Case cases[] = {
      {R"({"role": "AXTextField", "secure": true, "focused": true})", true},
      {R"({"role": "AXTextField", "subrole": "AXSearchField", "focused": true})", false},
      {R"({"role": "AXTextField", "secure": true})", false},  // not focused
  };
  for (const Case& c : cases) {
    sim::testing::load(std::string(R"({"permissions": {"accessibility": "granted"},
      "apps": [{"pid": 5, "name": "Mail", "ax": {"windows": [{"role": "AXWindow", "children": [)") +
                       c.focus + "]}]}}]}");
    EXPECT_EQ(reply({{"op", "ax-focused-secure"}, {"pid", 5}})["secure"], c.secure) << c.focus;
  }
  EXPECT_EQ(reply({{"op", "ax-focused-secure"}, {"pid", 77}})["secure"], false);
}

json::Value tree(int pid, int max) { return reply({{"op", "ui-tree"}, {"pid", pid}, {"max", max}})["nodes"]; }

// The nodes as "depth role label", one per node.
std::vector<std::string> outline(const json::Value& nodes) {
  std::vector<std::string> out;
  for (const json::Value& n : nodes)
    out.push_back(std::to_string(n["depth"].get<int>()) + " " + n["role"].get<std::string>() + " " +
                  n["label"].get<std::string>());
  return out;
}

std::string app(const std::string& ax) {
  return R"({"permissions": {"accessibility": "granted"}, "apps": [{"pid": 5, "name": "Mail", "ax": )" + ax +
         "}]}";
}

TEST(Background, TreeFoldsContainersThatSayNothing) {
  // 250 characters of a letter and a combining accent each (three bytes, two code points).
  std::string e250, e200;
  for (int i = 0; i < 250; ++i) e250 += "e\\u0301";
  for (int i = 0; i < 200; ++i) e200 += "e\xCC\x81";
  sim::testing::load(app(R"({"windows": [
    {"role": "AXWindow", "title": "Main", "frame": [0, 0, 400, 300], "children": [
      {"role": "AXGroup", "children": [{"role": "AXScrollArea", "children": [
        {"role": "AXButton", "title": "Go", "frame": [1, 2, 3, 4]}]}]},
      {"role": "AXGroup", "title": "Sidebar", "children": [{"role": "AXButton", "description": "Close"}]},
      {"role": "AXGroup", "value": "draft"},
      {"role": "AXUnknown", "title": "", "description": "ignored", "children": [{"role": "AXImage"}]},
      {"role": "AXTextField", "secure": true, "value": "hunter2", "title": "Password"},
      {"role": "AXTextField", "secure": true},
      {"role": "AXSlider", "value": 0.5},
      {"role": "AXStaticText", "value": ""},
      {"role": "AXStaticText", "title": ")" + e250 + R"(", "value": ")" + e250 + R"("},
      {"attributes": {"AXRole": 7}}
    ]}]})"));
  json::Value nodes = tree(5, 400);
  EXPECT_EQ(outline(nodes), (std::vector<std::string>{
                                "0 AXWindow Main", "1 AXButton Go", "1 AXGroup Sidebar", "2 AXButton Close",
                                "1 AXGroup ", "1 AXImage ", "1 AXTextField Password", "1 AXTextField ",
                                "1 AXSlider ", "1 AXStaticText ", "1 AXStaticText " + e200, "1  "}));
  ASSERT_EQ(nodes.size(), 12u);
  EXPECT_EQ(nodes[1], json::Value::parse(R"({"depth": 1, "role": "AXButton", "label": "Go", "secret": false,
                                              "x": 1, "y": 2, "width": 3, "height": 4})"));
  EXPECT_EQ(nodes[0]["width"], 400);
  EXPECT_EQ(nodes[4]["value"], "draft");
  EXPECT_EQ(nodes[6]["secret"], true);
  EXPECT_FALSE(nodes[6].contains("value"));
  EXPECT_TRUE(nodes[7]["secret"]);
  for (int i : {8, 9}) EXPECT_FALSE(nodes[i].contains("value")) << i;
  EXPECT_EQ(nodes[10]["value"], e200);

  EXPECT_EQ(outline(tree(5, 1)), (std::vector<std::string>{"0 AXWindow Main"}));
  EXPECT_EQ(outline(tree(5, 3)), (std::vector<std::string>{"0 AXWindow Main", "1 AXButton Go", "1 AXGroup Sidebar"}));
  EXPECT_TRUE(tree(5, 0).empty());
  EXPECT_TRUE(tree(77, 10).empty());
}

TEST(Background, ASecretContainerIsKeptThoughItHasNoLabel) {
  // Each container role: a silent one is folded, a secret one is kept (and never read), and its
  // children count a level below it.
  for (const char* role : {"AXGroup", "AXUnknown", "AXSplitGroup", "AXScrollArea", "AXLayoutArea"}) {
    const std::string container = std::string(R"({"role": ")") + role + R"(", )";
    sim::testing::load(app(R"({"windows": [{"role": "AXWindow", "title": "W", "children": [)" + container +
                           R"("secure": true, "value": "hunter2", "children": [{"role": "AXButton", "title": "Go"}]},)" +
                           container + R"("children": [{"role": "AXButton", "title": "Stop"}]}]}]})"));
    json::Value nodes = tree(5, 10);
    EXPECT_EQ(outline(nodes), (std::vector<std::string>{"0 AXWindow W", std::string("1 ") + role + " ",
                                                         "2 AXButton Go", "1 AXButton Stop"}))
        << role;
    ASSERT_EQ(nodes.size(), 4u) << role;
    EXPECT_EQ(nodes[1]["secret"], true) << role;
    EXPECT_FALSE(nodes[1].contains("value")) << role;
  }
}

TEST(Background, TreeRootIsTheFocusedOrMainWindow) {
  struct Case {
    const char* ax;
    std::vector<std::string> outline;
  };
  const Case cases[] = {
      {R"({"windows": [{"id": "a", "role": "AXWindow", "title": "A"}, {"id": "b", "role": "AXWindow", "title": "B"}],
           "focusedWindow": "b", "mainWindow": "a"})",
       {"0 AXWindow B"}},
      {R"({"windows": [{"id": "a", "role": "AXWindow", "title": "A"}, {"id": "b", "role": "AXWindow", "title": "B"}],
           "focusedWindow": null, "mainWindow": "a"})",
       {"0 AXWindow A"}},
      {R"({"windows": [{"id": "a", "role": "AXWindow", "title": "A"}],
           "focusedWindow": {"error": "cannotComplete"}, "mainWindow": null})",
       {}},
      {R"({"windows": [{"id": "a", "role": "AXWindow", "title": "A"}],
           "attributes": {"AXFocusedWindow": "a"}})",
       {}},  // a text, not an element
      // A root container that says nothing is folded: its children start at depth 0.
      {R"({"windows": [{"role": "AXGroup", "children": [{"role": "AXButton", "title": "Go", "children": [
           {"role": "AXStaticText", "value": "x"}]}, {"role": "AXButton", "title": "Stop"}]}]})",
       {"0 AXButton Go", "1 AXStaticText ", "0 AXButton Stop"}},
  };
  for (const Case& c : cases) {
    sim::testing::load(app(c.ax));
    EXPECT_EQ(outline(tree(5, 10)), c.outline) << c.ax;
  }
}

// A window holding `levels` nested elements made by `level` (outermost first).
std::string nested(int levels, const std::string& level, const std::string& inner) {
  std::string tree = inner;
  for (int i = levels; i >= 1; --i)
    tree = R"({"id": "n)" + std::to_string(i) + R"(", )" + level + R"(, "children": [)" + tree + "]}";
  return app(R"({"windows": [{"role": "AXWindow", "title": "W", "children": [)" + tree + "]}]}");
}

TEST(Background, TreeStopsThirteenLevelsDown) {
  sim::testing::load(nested(15, R"("role": "AXGroup", "title": "g")", R"({"role": "AXButton"})"));
  json::Value nodes = tree(5, 400);
  ASSERT_EQ(nodes.size(), 13u);
  EXPECT_EQ(nodes.back()["depth"], 12);

  // Folded levels do not count: a button under sixty silent groups is found at depth 1.
  sim::testing::load(nested(60, R"("role": "AXGroup")", R"({"role": "AXButton", "title": "Deep"})"));
  EXPECT_EQ(outline(tree(5, 400)), (std::vector<std::string>{"0 AXWindow W", "1 AXButton Deep"}));
}

TEST(Background, TreeOfCyclicGroupsEnds) {
  struct Case {
    const char* name;
    const char* ax;
  };
  const Case cases[] = {
      {"a group holding itself",
       R"({"windows": [{"role": "AXWindow", "title": "W", "children": [
           {"id": "g", "role": "AXGroup", "attributes": {"AXChildren": {"elements": ["g"]}}}]}]})"},
      {"two groups holding each other",
       R"({"windows": [{"role": "AXWindow", "title": "W", "children": [
           {"id": "g1", "role": "AXGroup", "attributes": {"AXChildren": {"elements": ["g2"]}}},
           {"id": "g2", "role": "AXScrollArea", "attributes": {"AXChildren": {"elements": ["g1"]}}}]}]})"},
      {"a group holding itself twice",
       R"({"windows": [{"role": "AXWindow", "title": "W", "children": [
           {"id": "g", "role": "AXGroup", "attributes": {"AXChildren": {"elements": ["g", "g"]}}}]}]})"},
  };
  for (const Case& c : cases) {
    sim::testing::load(app(c.ax));
    EXPECT_EQ(outline(tree(5, 400)), (std::vector<std::string>{"0 AXWindow W"})) << c.name;
  }
}

}  // namespace
}  // namespace platform
