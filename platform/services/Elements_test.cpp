#include "platform/services/Elements.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/services/testing/calls.h"
#include "platform/sim/testing/scene.h"

namespace platform {
namespace {

using testing::op;
using testing::reply;

// Mail (pid 5): a window Inbox holding a split group, which holds the group "list" of buttons,
// fields and elements without a role. Notes (pid 6) has a window beside it.
constexpr const char* kMail = R"({
  "permissions": {"accessibility": "granted"},
  "apps": [
    {"pid": 5, "name": "Mail", "ax": {"windows": [
      {"id": "inbox", "role": "AXWindow", "title": "Inbox", "windowNumber": 1, "frame": [0, 0, 400, 300],
       "children": [
         {"id": "split", "role": "AXSplitGroup", "frame": [0, 0, 400, 300], "children": [
           {"id": "list", "role": "AXGroup", "identifier": "list", "frame": [0, 0, 400, 100], "children": [
             {"id": "b1", "role": "AXButton", "title": "One", "frame": [10, 10, 20, 10]},
             {"id": "to", "role": "AXTextField", "value": "hello", "focused": true, "frame": [40, 10, 20, 10]},
             {"id": "b2", "role": "AXButton", "title": "", "description": "Two", "frame": [70, 10, 20, 10]},
             {"id": "b3", "role": "AXButton", "description": "Three", "identifier": "", "subrole": "",
              "frame": [100, 10, 20, 10]},
             {"id": "bare", "frame": [130, 10, 10, 10]},
             {"id": "unread", "role": {"error": "cannotComplete"}, "frame": [150, 10, 10, 10]},
             {"id": "pw", "role": "AXTextField", "secure": true, "identifier": "password", "value": "hunter2",
              "frame": [170, 10, 20, 10]}
           ]},
           {"id": "values", "role": "AXGroup", "frame": [0, 100, 400, 100], "children": [
             {"role": "AXCheckBox", "value": 1, "frame": [10, 110, 10, 10]},
             {"role": "AXSlider", "value": 0.5, "frame": [30, 110, 10, 10]},
             {"role": "AXTextArea", "value": "e\u0301e\u0301", "frame": [50, 110, 10, 10]},
             {"role": "AXTextField", "value": {"error": "cannotComplete"}, "frame": [70, 110, 10, 10]},
             {"role": "AXComboBox", "value": 2.5, "frame": [90, 110, 10, 10]},
             {"role": "AXTextField", "attributes": {"AXValue": {"point": [1, 2]}}, "frame": [110, 110, 10, 10]}
           ]}
         ]}
       ]},
      {"id": "drafts", "role": "AXWindow", "title": "Drafts", "frame": [0, 400, 100, 100], "children": [
        {"role": "AXButton", "title": "Later", "frame": [0, 400, 10, 10]}]}
    ]}},
    {"pid": 6, "name": "Notes", "ax": {"windows": [
      {"role": "AXWindow", "title": "Note", "windowNumber": 2, "frame": [500, 0, 100, 100], "children": [
        {"role": "AXTextField", "value": "theirs", "focused": true, "frame": [500, 0, 100, 100]}]}]}}
  ],
  "windows": [
    {"number": 1, "pid": 5, "bounds": [0, 0, 400, 300]},
    {"number": 2, "pid": 6, "bounds": [500, 0, 100, 100]}
  ]
})";

json::Value elementAt(int pid, double x, double y) {
  return reply({{"op", "element-at"}, {"pid", pid}, {"x", x}, {"y", y}})["element"];
}

TEST(Elements, FingerprintOfTheElementAtAPoint) {
  sim::testing::load(kMail);
  EXPECT_EQ(elementAt(5, 105, 15), json::Value::parse(R"({
      "role": "AXButton", "title": "Three", "path": ["AXSplitGroup", "AXGroup#list"], "window": "Inbox",
      "index": 2, "frame": [100, 10, 20, 10], "secret": false})"));
  EXPECT_EQ(elementAt(5, 175, 15), json::Value::parse(R"({
      "role": "AXTextField", "title": "", "path": ["AXSplitGroup", "AXGroup#list"], "window": "Inbox",
      "index": 1, "frame": [170, 10, 20, 10], "secret": true, "identifier": "password",
      "subrole": "AXSecureTextField"})"));

  struct Case {
    double x, y;
    const char* title;
    int index;
  };
  const Case cases[] = {
      {15, 15, "One", 0},
      {45, 15, "", 0},   // the text field between the buttons
      {75, 15, "", 1},   // an empty title is kept over the description
      {135, 15, "", 0},  // no role: among the children without one
      {155, 15, "", 0},  // a role that cannot be read is neither counted nor compared
  };
  for (const Case& c : cases) {
    json::Value e = elementAt(5, c.x, c.y);
    EXPECT_EQ(e["title"], c.title) << c.x;
    EXPECT_EQ(e["index"], c.index) << c.x;
  }
  // Another app's window at the point, or nothing there.
  EXPECT_EQ(op({{"op", "element-at"}, {"pid", 5}, {"x", 550}, {"y", 50}}), R"({"element":null,"ok":true})");
  EXPECT_EQ(op({{"op", "element-at"}, {"pid", 5}, {"x", 450}, {"y", 50}}), R"({"element":null,"ok":true})");
}

// A window holding `groups` nested groups g1 (outermost) to gN, with a button in the innermost.
std::string deepScene(int groups) {
  std::string tree = R"({"role": "AXButton", "title": "Deep", "frame": [0, 0, 10, 10]})";
  for (int i = groups; i >= 1; --i)
    tree = R"({"role": "AXGroup", "identifier": "g)" + std::to_string(i) +
           R"(", "frame": [0, 0, 10, 10], "children": [)" + tree + "]}";
  return R"({"permissions": {"accessibility": "granted"},
    "apps": [{"pid": 5, "name": "Mail", "ax": {"windows": [
      {"role": "AXWindow", "title": "Far", "windowNumber": 1, "frame": [0, 0, 10, 10], "children": [)" +
         tree + R"(]}]}}],
    "windows": [{"number": 1, "pid": 5, "bounds": [0, 0, 10, 10]}]})";
}

TEST(Elements, TheWayUpToTheWindowLooksAtFortyAncestors) {
  struct Case {
    int groups;
    int first;  // the outermost group on the path
    const char* window;
  };
  const Case cases[] = {
      {2, 1, "Far"},
      {39, 1, "Far"},  // the window is the 40th ancestor
      {40, 1, ""},     // the window is the 41st
      {41, 2, ""},
  };
  for (const Case& c : cases) {
    sim::testing::load(deepScene(c.groups));
    json::Value e = elementAt(5, 5, 5);
    ASSERT_EQ(e["role"], "AXButton") << c.groups;
    std::vector<std::string> path;
    for (int i = c.first; i <= c.groups; ++i) path.push_back("AXGroup#g" + std::to_string(i));
    EXPECT_EQ(e["path"], json::Value(path)) << c.groups;
    EXPECT_EQ(e["window"], c.window) << c.groups;
  }
}

TEST(Elements, AllWalksEveryWindowInPreorder) {
  sim::testing::load(kMail);
  json::Value all = reply({{"op", "elements"}, {"pid", 5}, {"max", 100}})["elements"];
  ASSERT_EQ(all.size(), 17u);
  std::vector<std::string> roles;
  for (const json::Value& e : all) roles.push_back(e["role"].get<std::string>() + "/" + e["window"].get<std::string>());
  EXPECT_EQ(roles[0], "AXSplitGroup/Inbox");
  EXPECT_EQ(roles[2], "AXButton/Inbox");
  EXPECT_EQ(roles[16], "AXButton/Drafts");
  EXPECT_EQ(all[1]["path"], json::Value::parse(R"(["AXSplitGroup"])"));
  EXPECT_EQ(all[2]["path"], json::Value::parse(R"(["AXSplitGroup", "AXGroup#list"])"));

  // Each index agrees with "element-at" wherever the role can be read.
  const std::pair<double, double> points[] = {{15, 15}, {45, 15}, {75, 15}, {105, 15}, {135, 15}, {175, 15}};
  for (auto [x, y] : points) {
    json::Value at = elementAt(5, x, y);
    bool seen = false;
    for (const json::Value& e : all)
      if (e["frame"] == at["frame"]) {
        EXPECT_EQ(e, at) << x;
        seen = true;
      }
    EXPECT_TRUE(seen) << x;
  }
  // Children without a role share the empty role: the unreadable one comes second.
  json::Value unread = all[7];
  EXPECT_EQ(unread["frame"], json::Value::parse("[150, 10, 10, 10]"));
  EXPECT_EQ(unread["index"], 1);
  EXPECT_EQ(elementAt(5, 155, 15)["index"], 0);

  struct Case {
    int max;
    std::size_t count;
  };
  for (Case c : {Case{0, 0}, Case{5, 5}, Case{-1, 0}}) {
    json::Value some = reply({{"op", "elements"}, {"pid", 5}, {"max", c.max}})["elements"];
    ASSERT_EQ(some.size(), c.count) << c.max;
    for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(some[i], all[i]) << c.max;
  }
  EXPECT_EQ(op({{"op", "elements"}, {"pid", 77}, {"max", 5}}), R"({"elements":[],"ok":true})");
}

TEST(Elements, AllStopsFortyLevelsBelowTheWindow) {
  sim::testing::load(deepScene(45));
  json::Value all = reply({{"op", "elements"}, {"pid", 5}, {"max", 100}})["elements"];
  ASSERT_EQ(all.size(), 40u);
  EXPECT_EQ(all.back()["path"].size(), 39u);
  EXPECT_EQ(all.back()["identifier"], "g40");
}

TEST(Elements, FocusedAtIsTheAppsFocusedElement) {
  sim::testing::load(kMail);
  struct Case {
    int pid;
    double x, y;
    bool focused;
  };
  const Case cases[] = {
      {5, 45, 15, true},
      {5, 15, 15, false},
      {5, 550, 50, false},  // Notes' focused field, asked of Mail
      {6, 550, 50, true},
      {5, 450, 50, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(reply({{"op", "focused-at"}, {"pid", c.pid}, {"x", c.x}, {"y", c.y}})["focused"], c.focused)
        << c.pid << " " << c.x;
}

TEST(Elements, ValueAtReadsEditableValuesWithinTheLimit) {
  sim::testing::load(kMail);
  struct Case {
    double x, y;
    int limit;
    const char* value;  // the reply's "value"
  };
  const Case cases[] = {
      {45, 15, 10000, R"({"role":"AXTextField","value":"hello"})"},
      {45, 15, 5, R"({"role":"AXTextField","value":"hello"})"},
      {45, 15, 4, "null"},
      {55, 115, 2, R"({"role":"AXTextArea","value":"e\u0301e\u0301"})"},  // two characters, four code points
      {55, 115, 1, "null"},
      {15, 115, 10, R"({"role":"AXCheckBox","value":"1"})"},
      {95, 115, 10, R"({"role":"AXComboBox","value":"2.5"})"},
      {75, 115, 10, R"({"role":"AXTextField","value":""})"},  // the value cannot be read
      {115, 115, 10, "null"},                                 // a value of another type
      {35, 115, 10, "null"},                                  // a slider
      {15, 15, 10, "null"},                                   // a button
      {175, 15, 10, "null"},                                  // a secure field
      {550, 50, 10, "null"},                                  // another app's field
  };
  for (const Case& c : cases)
    EXPECT_EQ(reply({{"op", "value-at"}, {"pid", 5}, {"x", c.x}, {"y", c.y}, {"limit", c.limit}})["value"],
              json::Value::parse(c.value))
        << c.x << "," << c.y << " " << c.limit;
}

}  // namespace
}  // namespace platform
