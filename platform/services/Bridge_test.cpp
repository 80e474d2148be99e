#include "platform/services/Bridge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>
#include <thread>

#include "bridge/bridge.h"
#include "core/base/read.h"
#include "platform/sim/frameworks/main_queue.h"
#include "platform/sim/testing/scene.h"

namespace platform {
namespace {

std::string callThroughExports(const std::string& request) {
  char* reply = velk_cu_call(request.c_str());
  EXPECT_NE(reply, nullptr);
  std::string text = reply != nullptr ? reply : "";
  velk_cu_free(reply);
  return text;
}

TEST(BridgeEnvelope, RequestsThatAreNotRequests) {
  struct Case {
    std::string request;
    std::string reply;
  };
  const Case cases[] = {
      {"[]", R"({"error":"not a request","ok":false})"},
      {"{}", R"({"error":"not a request","ok":false})"},
      {R"({"op":5})", R"({"error":"not a request","ok":false})"},
      {R"({"op":null})", R"({"error":"not a request","ok":false})"},
      {R"([{"op":"shell-id"}])", R"({"error":"not a request","ok":false})"},
      {R"({"op":"nope"})", R"({"error":"unknown op nope","ok":false})"},
      {R"({"op":"Shell-id"})", R"({"error":"unknown op Shell-id","ok":false})"},
      // Ill-formed UTF-8 is replaced by U+FFFD before the request is read.
      {"{\"op\":\"no\xFFpe\"}", "{\"error\":\"unknown op no\xEF\xBF\xBDpe\",\"ok\":false}"},
      {"{\"op\":\"clipboard-write\",\"text\":\"\xC3\"}", R"({"ok":true})"},
      {R"({"op":"clipboard-read","max":10})", "{\"ok\":true,\"state\":\"text\",\"text\":\"\xEF\xBF\xBD\"}"},
  };
  sim::testing::load("{}");
  for (const Case& c : cases) EXPECT_EQ(callThroughExports(c.request), c.reply) << c.request;
}

TEST(BridgeEnvelope, TextThatIsNotJsonGetsTheReadersError) {
  for (std::string request : {"5", "x", "\"op\"", "null", "{\"op\":", "", "{} {}"}) {
    auto reply = json::parse(callThroughExports(request));
    ASSERT_TRUE(reply.ok()) << request;
    EXPECT_EQ(json::bool_member(*reply, "ok"), false) << request;
    const std::string* error = json::string_member(*reply, "error");
    ASSERT_NE(error, nullptr) << request;
    EXPECT_NE(*error, "not a request") << request;
    EXPECT_NE(error->find(" at line 1 column "), std::string::npos) << *error;
    EXPECT_EQ(reply->size(), 2u) << request;
  }
}

TEST(BridgeEnvelope, RepliesWithNonFiniteNumbersBecomeTheEncodingFailure) {
  const std::string fallback = R"({"ok":false,"error":"encoding"})";
  EXPECT_EQ(fallback.size(), 31u);
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(replyText(json::Value{{"ok", true}, {"seconds", inf}}), fallback);
  EXPECT_EQ(replyText(json::Value{{"ok", true}, {"seconds", -inf}}), fallback);
  EXPECT_EQ(replyText(json::Value{{"ok", true}, {"nodes", {{{"x", nan}}}}}), fallback);
  EXPECT_EQ(replyText(json::Value{{"ok", true}, {"seconds", 1.5}}), R"({"ok":true,"seconds":1.5})");
  EXPECT_EQ(replyText(json::Value{{"ok", true}, {"app", nullptr}}), R"({"app":null,"ok":true})");
}

TEST(BridgeEnvelope, BothErrorKindsGiveTheSameReply) {
  EXPECT_EQ(replyText(err(BridgeError::invalid("x"))), R"({"error":"x","ok":false})");
  EXPECT_EQ(replyText(err(BridgeError::failed("x"))), R"({"error":"x","ok":false})");
}

TEST(BridgeEnvelope, FreeingNothingDoesNothing) { velk_cu_free(nullptr); }

TEST(BridgeField, Integers) {
  struct Case {
    const char* request;
    std::optional<std::int64_t> pid;
  };
  const Case cases[] = {
      {R"({"pid":42})", 42},
      {R"({"pid":42.0})", 42},
      {R"({"pid":-7})", -7},
      {R"({"pid":-0})", 0},
      {R"({"pid":9223372036854775807})", std::numeric_limits<std::int64_t>::max()},
      {R"({"pid":-9223372036854775808})", std::numeric_limits<std::int64_t>::min()},
      {R"({"pid":9223372036854775808})", std::nullopt},
      {R"({"pid":9.3e18})", std::nullopt},
      {R"({"pid":42.5})", std::nullopt},
      {R"({"pid":"42"})", std::nullopt},
      {R"({"pid":true})", std::nullopt},
      {R"({"pid":null})", std::nullopt},
      {R"({"pid":[42]})", std::nullopt},
      {R"({})", std::nullopt},
      {R"({"Pid":42})", std::nullopt},
  };
  for (const Case& c : cases) {
    auto request = json::parse(c.request);
    ASSERT_TRUE(request.ok());
    auto pid = field(*request, "pid", as::integer);
    if (c.pid) {
      ASSERT_TRUE(pid.ok()) << c.request;
      EXPECT_EQ(*pid, *c.pid) << c.request;
    } else {
      ASSERT_FALSE(pid.ok()) << c.request;
      EXPECT_EQ(pid.error().text(), "missing pid");
      EXPECT_EQ(pid.error().kind(), BridgeError::Kind::invalid);
    }
  }
}

TEST(BridgeField, OtherKinds) {
  auto request = json::parse(R"({
    "name": "Mail", "n": 3, "half": 0.5, "big": 9007199254740993, "on": false, "off": 0,
    "ids": ["a", "b"], "none": [], "mixed": ["a", 1], "pids": [1, 2.0], "badPids": [1, 2.5],
    "region": {"x": 1, "y": 2.5}, "badRegion": {"x": "1"}, "texts": {"a": "b"},
    "list": [{"a": 1}, {}], "badList": [{"a": 1}, 2], "obj": {"k": [1]}
  })");
  ASSERT_TRUE(request.ok());
  const json::Value& r = *request;
  EXPECT_EQ(*field(r, "name", as::text), "Mail");
  EXPECT_EQ(field(r, "n", as::text).error().text(), "missing n");
  EXPECT_EQ(*field(r, "n", as::number), 3.0);
  EXPECT_EQ(*field(r, "half", as::number), 0.5);
  EXPECT_EQ(field(r, "big", as::number).error().text(), "missing big");  // not exact as a double
  EXPECT_EQ(field(r, "name", as::number).error().text(), "missing name");
  EXPECT_EQ(*field(r, "on", as::boolean), false);
  EXPECT_EQ(field(r, "off", as::boolean).error().text(), "missing off");
  EXPECT_EQ(*field(r, "ids", as::texts), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(field(r, "none", as::texts)->empty());
  EXPECT_EQ(field(r, "mixed", as::texts).error().text(), "missing mixed");
  EXPECT_EQ(*field(r, "pids", as::integers), (std::vector<std::int64_t>{1, 2}));
  EXPECT_EQ(field(r, "badPids", as::integers).error().text(), "missing badPids");
  EXPECT_EQ(*field(r, "region", as::numberMap), (std::map<std::string, double>{{"x", 1}, {"y", 2.5}}));
  EXPECT_EQ(field(r, "badRegion", as::numberMap).error().text(), "missing badRegion");
  EXPECT_EQ(field(r, "name", as::numberMap).error().text(), "missing name");
  EXPECT_EQ(*field(r, "texts", as::textMap), (std::map<std::string, std::string>{{"a", "b"}}));
  EXPECT_EQ(field(r, "region", as::textMap).error().text(), "missing region");
  EXPECT_EQ(field(r, "list", as::objects)->size(), 2u);
  EXPECT_EQ(field(r, "badList", as::objects).error().text(), "missing badList");
  EXPECT_EQ(*field(r, "obj", as::object), (json::Value{{"k", {1}}}));
  EXPECT_EQ(field(r, "list", as::object).error().text(), "missing list");
}

TEST(BridgeShellId, IsTheHelpersIdentifierWithoutComputer) {
  struct Case {
    const char* bundle;  // JSON of the scene's "bundle"
    const char* reply;
  };
  const char* refused = R"({"error":"the helper's identifier doesn't end in .computer","ok":false})";
  const Case cases[] = {
      {R"({"identifier":"a.b.computer"})", R"({"id":"a.b","ok":true})"},
      {R"({"identifier":"com.velk.assistant.computer"})", R"({"id":"com.velk.assistant","ok":true})"},
      {R"({"identifier":"x.computer"})", R"({"id":"x","ok":true})"},
      {R"({"identifier":".computer"})", refused},
      {R"({"identifier":"x.computers"})", refused},
      {R"({"identifier":"x.Computer"})", refused},
      {R"({"identifier":"computer"})", refused},
      {R"({"identifier":""})", refused},
      {R"({"name":"No identifier"})", refused},
  };
  for (const Case& c : cases) {
    sim::testing::load(std::string(R"({"bundle":)") + c.bundle + "}");
    EXPECT_EQ(call(R"({"op":"shell-id"})"), c.reply) << c.bundle;
  }
}

std::mutex eventsMutex;
std::vector<std::string> received;

void record(const char* event) {
  std::lock_guard lock(eventsMutex);
  received.emplace_back(event);
}

TEST(BridgeEvents, GoToTheLastRegisteredCallbackSortedAndWhole) {
  received.clear();
  velk_cu_set_callback(nullptr);
  emit(json::Value{{"event", "stop"}, {"by", "escape"}});  // nobody listens: dropped
  velk_cu_set_callback(record);
  emit(json::Value{{"event", "stop"}, {"by", "escape"}});
  emit(json::Value{{"event", "panel-answer"}, {"token", "t"}, {"answers", json::Value::array()},
                   {"clipboard", false}});
  emit(json::Value{{"event", "bad"}, {"x", std::numeric_limits<double>::infinity()}});  // dropped
  EXPECT_EQ(received, (std::vector<std::string>{
                          R"({"by":"escape","event":"stop"})",
                          R"({"answers":[],"clipboard":false,"event":"panel-answer","token":"t"})"}));
  velk_cu_set_callback(nullptr);
}

TEST(BridgeOperations, AreTheFortySevenInTheirOrder) {
  const std::vector<std::string_view> expected = {
      "permissions", "request-permission", "open-settings", "displays", "capture", "frontmost",
      "owner-at", "resolve-app", "cursor", "post", "resolve-key", "release", "secure-input",
      "person-idle", "hide-others", "unhide", "granted-window-at", "ax-click", "ui-tree",
      "element-at", "value-at", "focused-at", "elements", "crop-hash", "app-of-pid",
      "ax-focused-secure", "display-awake", "clipboard-read", "clipboard-write", "open-apps",
      "indicator", "thumbnail", "cue", "hotkeys", "panel", "panel-close", "screen-panel",
      "screen-panel-close", "pair-panel", "pair-panel-close", "phone-pin-read", "phone-pin-write",
      "phone-pin-delete", "standing-read", "standing-write", "shell-id", "peer-valid"};
  EXPECT_EQ(operations(), expected);
}

}  // namespace
}  // namespace platform
