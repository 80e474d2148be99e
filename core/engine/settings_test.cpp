#include <gtest/gtest.h>

#include "core/base/text.h"
#include "core/engine/testing/engine_fixture.h"

namespace {

using Settings = EngineFixture;

TEST_F(Settings, EnabledAnswersOneStatusLineAndCallsNothing) {
  json::Value h = hello_json();
  h["id"] = 5;           // unknown members are ignored
  h["extra"] = {1, 2};
  EXPECT_EQ(only(hello(h)), R"({"available":true,"kind":"computer.status"})");
  EXPECT_TRUE(fake->calls.empty());
  ASSERT_TRUE(engine->settings);
  EXPECT_FALSE(engine->settings->background);
  EXPECT_TRUE(engine->settings->denied.empty());
  EXPECT_EQ(engine->settings->strings.done, "Done");
}

TEST_F(Settings, DisabledWithNothingGoingOnAnswersTheReason) {
  EXPECT_EQ(only(hello(hello_json(false))),
            R"({"available":false,"kind":"computer.status","reason":"Computer use is turned off in Velk's Settings (Computer use)."})");
  EXPECT_TRUE(fake->calls.empty());
}

TEST_F(Settings, DisabledStopsTheHolderRefusesWaitingRequestsAndDropsEverything) {
  turn_on();
  grant("s1", {{"com.apple.TextEdit", Tier::Full}});
  act(R"({"action":"screenshot"})");
  engine->pending["tok-a"] = engine::Pending{std::nullopt, {}, now, 11, 0};
  engine->pending["tok-b"] = engine::Pending{std::nullopt, {}, now, 12, 0};
  fake->clear_calls();

  const Lines lines = hello(hello_json(false));
  EXPECT_EQ(texts(lines),
            R"({"by":"turned-off","kind":"computer.stopped","session":"s1"}
{"code":"unavailable","id":11,"kind":"computer.access.response","message":"Computer use was turned off.","ok":false}
{"code":"unavailable","id":12,"kind":"computer.access.response","message":"Computer use was turned off.","ok":false}
{"available":false,"kind":"computer.status","reason":"Computer use is turned off in Velk's Settings (Computer use)."}
)");
  const std::vector<std::string> closes = fake->calls_of("panel-close");
  EXPECT_EQ(closes, (std::vector<std::string>{R"({"op":"panel-close","token":"tok-a"})",
                                              R"({"op":"panel-close","token":"tok-b"})"}));
  // The indicator's closing text is the new hello's.
  EXPECT_EQ(fake->calls_of("indicator"),
            (std::vector<std::string>{R"({"on":false,"op":"indicator","stop":"","text":"Done"})"}));
  EXPECT_TRUE(engine->pending.empty());
  EXPECT_TRUE(engine->frames.empty());
  EXPECT_TRUE(engine->grants.granted("s1", now).empty());

  // Turned on again, every session must take a new screenshot before acting at pixels.
  turn_on();
  EXPECT_EQ(only(act(R"({"action":"zoom","region":[0,0,10,10]})")),
            R"({"code":"invalid","id":1,"kind":"computer.act.response","message":"Take a screenshot first.","ok":false})");
}

TEST_F(Settings, UnreadableHelloTexts) {
  json::Value no_cancel = hello_json();
  no_cancel["strings"].erase("pairCancel");
  json::Value wrong_type = hello_json();
  wrong_type["enabled"] = "yes";
  json::Value short_strings = hello_json();
  short_strings["strings"] = json::Value::array({"a", "b"});
  json::Value no_language = hello_json();
  no_language.erase("language");
  const std::pair<json::Value, const char*> cases[] = {
      {no_cancel, "missing field `pairCancel`"},
      {wrong_type, "invalid type: string \"yes\", expected a boolean"},
      {short_strings, "invalid length 2, expected struct Strings with 31 elements"},
      {no_language, "missing field `language`"},
  };
  for (const auto& [message, error] : cases) {
    auto read = engine::read_hello(message);
    ASSERT_FALSE(read.ok()) << error;
    EXPECT_EQ(read.error(), error);
  }
  // Strings as an array of its 31 texts reads.
  json::Value array_strings = hello_json();
  json::Value list = json::Value::array();
  for (int i = 0; i < 31; ++i) list.push_back("t" + std::to_string(i));
  array_strings["strings"] = list;
  auto read = engine::read_hello(array_strings);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->strings.standing_allow, "t30");
}

TEST_F(Settings, UnreadableHelloCutsTheErrorAt300Characters) {
  const std::string prefix = "The computer-use helper couldn't read the app's settings (";
  const std::string suffix = "). Update the app so it and its helper are the same version.";
  std::string wide;
  for (int i = 0; i < 300; ++i) wide += "\u00e9";
  const std::pair<std::string, std::string> cases[] = {
      {std::string(301, 'x'), std::string(300, 'x')},
      {wide, wide},
      {wide + "z", wide},
  };
  for (const auto& [error, shown] : cases) {
    const json::Value line = engine::unreadable_hello(error);
    EXPECT_EQ(line["reason"], prefix + shown + suffix);
    EXPECT_EQ(line["available"], false);
    EXPECT_EQ(line.size(), 3u);
  }
}

TEST_F(Settings, ABadDeniedListKeepsThePreviousSettings) {
  turn_on();
  json::Value bad = hello_json();
  bad["denied"] = {"com.good.app", " . "};
  bad["product"] = "Other";
  const Lines lines = hello(bad);
  EXPECT_EQ(only(lines),
            R"({"available":false,"kind":"computer.status","reason":"The computer-use helper couldn't read the app's settings (computer-use policy: not a bundle id pattern: \" . \"). Update the app so it and its helper are the same version."})");
  EXPECT_TRUE(engine->enabled());
  EXPECT_EQ(engine->settings->product, "Velk");
  EXPECT_TRUE(fake->calls.empty());
}

// The person turned computer use off while their Denied list holds an entry that does not
// compile: the list is refused, but "off" still means off.
TEST_F(Settings, ABadDeniedListStillTurnsComputerUseOff) {
  turn_on();
  grant("s1", {{"com.apple.TextEdit", Tier::Full}});
  act(R"({"action":"screenshot"})");
  engine->pending["tok-a"] = engine::Pending{std::nullopt, {}, now, 11, 0};
  fake->clear_calls();

  json::Value bad = hello_json(false);
  bad["denied"] = {"with space.app"};
  const Lines lines = hello(bad);
  EXPECT_EQ(texts(lines),
            R"({"by":"turned-off","kind":"computer.stopped","session":"s1"}
{"code":"unavailable","id":11,"kind":"computer.access.response","message":"Computer use was turned off.","ok":false}
{"available":false,"kind":"computer.status","reason":"The computer-use helper couldn't read the app's settings (computer-use policy: not a bundle id pattern: \"with space.app\"). Update the app so it and its helper are the same version."}
)");
  EXPECT_FALSE(engine->enabled());
  EXPECT_FALSE(engine->lease.holder);
  EXPECT_TRUE(engine->pending.empty());
  EXPECT_TRUE(engine->grants.granted("s1", now).empty());
  EXPECT_EQ(fake->calls_of("panel-close"), (std::vector<std::string>{R"({"op":"panel-close","token":"tok-a"})"}));
  EXPECT_EQ(only(act(R"({"action":"screenshot"})")),
            R"({"code":"unavailable","id":1,"kind":"computer.act.response","message":"Computer use is turned off.","ok":false})");
}

using Readers = ::testing::Test;

TEST_F(Readers, AppInfo) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"name":"Finder","bundleId":"com.apple.finder"})", ""},
      {R"({"name":"a system process","pid":88})", ""},
      {R"({"pid":88})", "missing field `name`"},
      {R"({"name":"x","pid":12.0})", "invalid type: floating point `12.0`, expected i64"},
      {R"({"name":"x","pid":"12"})", "invalid type: string \"12\", expected i64"},
      {R"({"name":"x","pid":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"name":"x","bundleId":5})", "invalid type: integer `5`, expected a string"},
      {R"({"name":"x","bundleId":null,"pid":-1,"window":3})", ""},
  };
  for (const auto& [text, error] : cases) {
    auto read = json::read_value(*json::parse(text), engine::read_app_info);
    EXPECT_EQ(read.ok() ? "" : read.error(), std::string(error)) << text;
  }
  auto finder = json::read_value(*json::parse(cases[0].first), engine::read_app_info);
  EXPECT_EQ(*finder, (AppInfo{0, "com.apple.finder", "Finder", std::nullopt}));
  auto negative = json::read_value(*json::parse(cases[7].first), engine::read_app_info);
  EXPECT_EQ(*negative, (AppInfo{-1, std::nullopt, "x", std::nullopt}));
}

TEST_F(Readers, Displays) {
  const char* good = R"({"id":1,"main":true,"x":-1440,"y":0,"width":1440,"height":900,"pixelWidth":2880,"pixelHeight":1800})";
  auto one = json::read_value(*json::parse(good), engine::read_display);
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(one->x, -1440.0);
  const char* bad[] = {
      R"({"id":1,"main":1,"x":0,"y":0,"width":1,"height":1,"pixelWidth":1,"pixelHeight":1})",
      R"({"id":1,"main":true,"x":0,"y":0,"width":1,"height":1,"pixelWidth":-1,"pixelHeight":1})",
      R"({"id":1,"main":true,"x":0,"y":0,"width":1,"height":1,"pixelWidth":4294967296,"pixelHeight":1})",
  };
  for (const char* text : bad) {
    EXPECT_FALSE(json::read_value(*json::parse(text), engine::read_display).ok()) << text;
    const std::string list = std::string("[") + good + "," + text + "," + good + "]";
    EXPECT_FALSE(json::read_value(*json::parse(list), engine::read_displays).ok());
  }
}

}  // namespace
