#include "core/host/bridge_call.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/host/testing/bridge_double.h"

namespace {

class MacosCall : public ::testing::Test {
 protected:
  void SetUp() override { bridge_double::reset(); }
  void TearDown() override {
    EXPECT_EQ(bridge_double::outstanding(), 0u);
    bridge_double::reset();
  }
};

TEST_F(MacosCall, AddsTheOpNameToTheRequest) {
  struct Case {
    json::Value arguments;
    std::string request;
  };
  const Case cases[] = {
      {json::Value::object(), R"({"op":"shell-id"})"},
      {json::Value{{"op", "other"}, {"b", 1}, {"a", "x"}}, R"({"a":"x","b":1,"op":"shell-id"})"},
      {json::Value::array({1, 2}), "[1,2]"},
      {json::Value{{"ctl", "\x01\n"}}, R"({"ctl":"\u0001\n","op":"shell-id"})"},
  };
  for (const Case& c : cases) {
    bridge_double::reset();
    (void)macos::call("shell-id", c.arguments);
    auto sent = bridge_double::requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], c.request);
  }
}

TEST_F(MacosCall, NeverFails) {
  struct Case {
    const char* name;
    std::optional<std::string> reply;
    std::string result;
  };
  std::string deep = std::string(200, '[') + std::string(200, ']');
  const Case cases[] = {
      {"null pointer", std::nullopt, R"({"error":"no answer","ok":false})"},
      {"lone brace", "{", R"({"error":"an answer that isn't JSON","ok":false})"},
      {"empty", "", R"({"error":"an answer that isn't JSON","ok":false})"},
      {"two values", "{} {}", R"({"error":"an answer that isn't JSON","ok":false})"},
      {"nested too deep", deep, R"({"error":"an answer that isn't JSON","ok":false})"},
      {"array", "[1,\"a\"]", R"([1,"a"])"},
      {"white space around", " \n{\"ok\":true}\r\n", R"({"ok":true})"},
      {"invalid UTF-8", "{\"name\":\"a\xff\xfe" "b\",\"ok\":true}", "{\"name\":\"a\xEF\xBF\xBD\xEF\xBF\xBD" "b\",\"ok\":true}"},
      {"a bare scalar", "7", "7"},
  };
  for (const Case& c : cases) {
    if (c.reply)
      bridge_double::reply_with(*c.reply);
    else
      bridge_double::respond([](std::string_view) { return std::nullopt; });
    EXPECT_EQ(json::write(macos::call("displays", json::Value::object())), c.result) << c.name;
  }
}

// One sender for the whole test program: the first init wins for the life of the process.
std::mutex events_mutex;
std::vector<std::string> events;

std::vector<std::string> take_events() {
  std::lock_guard lock(events_mutex);
  return std::exchange(events, {});
}

TEST(MacosEvents, TheFirstSenderStaysAndUnreadableEventsAreDropped) {
  macos::init([](json::Value v) {
    std::lock_guard lock(events_mutex);
    events.push_back(json::write(v));
  });
  macos::init([](json::Value) { FAIL() << "a second sender was kept"; });

  std::string deep = "{\"e\":" + std::string(200, '[') + std::string(200, ']') + "}";
  bridge_double::emit("{\"event\":\"apps-changed\"}");
  bridge_double::emit("not json");
  bridge_double::emit(nullptr);
  bridge_double::emit(deep.c_str());
  bridge_double::emit("{\"event\":\"stop\",\"by\":\"escape\"}");
  bridge_double::emit("[1]");
  EXPECT_EQ(take_events(), (std::vector<std::string>{R"({"event":"apps-changed"})",
                                                     R"({"by":"escape","event":"stop"})", "[1]"}));
}

}  // namespace
