// The global stop keys: what is registered for each request, registration failures, and which
// presses stop a session: the person's Escape and any stop shortcut, never a program's Escape.
#include "platform/ui/Hotkeys.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/sim/frameworks/carbon.h"
#include "platform/sim/frameworks/libproc.h"
#include "platform/sim/testing/scene.h"

namespace platform {
namespace {

namespace carbon = sim::carbon;

constexpr carbon::OSType kVcu1 = carbon::fourCharCode("VCU1");
const carbon::HotKey kEscape{53, 0, {kVcu1, 1}};

std::vector<std::string>& emitted() {
  static std::vector<std::string> events;
  return events;
}
void record(const char* event) { emitted().emplace_back(event); }

class HotkeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    carbon::resetHotKeys();
    sim::libproc::resetProcessNames();
    emitted().clear();
    velkComputerSetCallback(&record);
  }
  void TearDown() override {
    (void)Hotkeys::shared().update(on(false));
    carbon::resetHotKeys();
    carbon::setKeysNotTaken(nullptr);
    sim::libproc::resetProcessNames();
    sim::testing::load("{}");
    velkComputerSetCallback(nullptr);
  }

  static json::Value on(bool value) { return {{"on", value}}; }
  static json::Value withStop(json::Value stop) { return {{"on", true}, {"stop", std::move(stop)}}; }
  static json::Value coreStop() { return withStop({{"code", 47}, {"modifiers", {"control", "option", "command"}}}); }

  static carbon::KeyOutcome press(std::uint32_t code, std::uint32_t modifiers,
                                  std::optional<sim::cg::Event> source = std::nullopt) {
    return carbon::pressKey({code, modifiers, std::move(source)});
  }
  static sim::cg::Event from(std::int64_t pid) {
    sim::cg::Event event;
    sim::cg::eventSetIntegerValueField(event, sim::cg::kEventSourceUnixProcessID, pid);
    return event;
  }
};

TEST_F(HotkeysTest, TheCoresRequestRegistersEscapeAndControlOptionCommandPeriod) {
  ASSERT_TRUE(Hotkeys::shared().update(coreStop()).ok());
  const std::vector<carbon::HotKey> expected{kEscape, {47, 0x1000 | 0x800 | 0x100, {kVcu1, 2}}};
  EXPECT_EQ(carbon::registeredHotKeys(), expected);
  std::size_t handlers = carbon::installedHandlers();
  EXPECT_GE(handlers, 1u);

  // Again: still the two keys, and no second handler.
  ASSERT_TRUE(Hotkeys::shared().update(coreStop()).ok());
  EXPECT_EQ(carbon::registeredHotKeys(), expected);
  EXPECT_EQ(Hotkeys::shared().refs().size(), 2u);
  EXPECT_EQ(carbon::installedHandlers(), handlers);

  ASSERT_TRUE(Hotkeys::shared().update(on(false)).ok());
  EXPECT_TRUE(carbon::registeredHotKeys().empty());
  EXPECT_TRUE(Hotkeys::shared().refs().empty());
}

TEST_F(HotkeysTest, WhatEachRequestRegisters) {
  struct Case {
    const char* request;
    std::optional<carbon::HotKey> shortcut;  // besides Escape
  };
  auto shortcut = [](std::uint32_t code, std::uint32_t modifiers) {
    return carbon::HotKey{code, modifiers, {kVcu1, 2}};
  };
  const Case cases[] = {
      {R"({"on":true})", std::nullopt},
      {R"({"on":true,"stop":47})", std::nullopt},
      {R"({"on":true,"stop":{"modifiers":["control"]}})", std::nullopt},
      {R"({"on":true,"stop":{"code":"47"}})", std::nullopt},
      {R"({"on":true,"stop":{"code":47.5}})", std::nullopt},
      {R"({"on":true,"stop":{"code":-1}})", std::nullopt},
      {R"({"on":true,"stop":{"code":4294967296}})", std::nullopt},
      {R"({"on":true,"stop":{"code":4294967295}})", shortcut(4294967295u, 0)},
      {R"({"on":true,"stop":{"code":47.0}})", shortcut(47, 0)},
      {R"({"on":true,"stop":{"code":47,"modifiers":["control","hyper"]}})", shortcut(47, 0x1000)},
      {R"({"on":true,"stop":{"code":47,"modifiers":["shift","shift"]}})", shortcut(47, 0x200)},
      {R"({"on":true,"stop":{"code":47,"modifiers":["control",5]}})", shortcut(47, 0)},
      {R"({"on":true,"stop":{"code":47,"modifiers":"control"}})", shortcut(47, 0)},
      {R"({"on":true,"stop":{"code":12,"modifiers":["command","shift","option","control"]}})",
       shortcut(12, 0x1B00)},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Hotkeys::shared().update(json::Value::parse(c.request)).ok()) << c.request;
    std::vector<carbon::HotKey> expected{kEscape};
    if (c.shortcut) expected.push_back(*c.shortcut);
    EXPECT_EQ(carbon::registeredHotKeys(), expected) << c.request;
  }
}

TEST_F(HotkeysTest, ARequestWithoutOnChangesNothing) {
  ASSERT_TRUE(Hotkeys::shared().update(coreStop()).ok());
  for (const char* request : {R"({})", R"({"on":"true"})", R"({"on":null,"stop":{"code":1}})", R"({"on":1})"}) {
    auto result = Hotkeys::shared().update(json::Value::parse(request));
    ASSERT_FALSE(result.ok()) << request;
    EXPECT_EQ(result.error().kind(), BridgeError::Kind::invalid);
    EXPECT_EQ(result.error().text(), "missing on");
    EXPECT_EQ(carbon::registeredHotKeys().size(), 2u) << request;
  }
}

TEST_F(HotkeysTest, RegistrationFailuresNameTheKeyAndTheStatus) {
  struct Case {
    const char* name;
    std::vector<std::pair<carbon::OSStatus, bool>> outcomes;  // injected, in order
    const char* error;
    std::vector<carbon::HotKey> left;
  };
  const Case cases[] = {
      {"Escape refused", {{-9878, false}}, "the Esc key couldn't be registered (-9878)", {}},
      {"Escape without a reference", {{0, false}}, "the Esc key couldn't be registered (0)", {}},
      {"shortcut refused", {{0, true}, {-50, false}}, "the stop key couldn't be registered (-50)", {kEscape}},
      {"shortcut without a reference", {{0, true}, {0, false}}, "the stop key couldn't be registered (0)", {kEscape}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Hotkeys::shared().update(on(false)).ok());
    for (auto [status, reference] : c.outcomes) carbon::injectRegistration(status, reference);
    auto result = Hotkeys::shared().update(coreStop());
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error().kind(), BridgeError::Kind::failed) << c.name;
    EXPECT_EQ(result.error().text(), c.error) << c.name;
    EXPECT_EQ(carbon::registeredHotKeys(), c.left) << c.name;
    EXPECT_EQ(Hotkeys::shared().refs().size(), c.left.size()) << c.name;
  }

  // The shortcut is taken already by someone else.
  ASSERT_TRUE(Hotkeys::shared().update(on(false)).ok());
  carbon::EventHotKeyRef other = nullptr;
  ASSERT_EQ(carbon::registerEventHotKey(47, 0x1900, {carbon::fourCharCode("OTHR"), 9},
                                        carbon::getApplicationEventTarget(), 0, &other),
            carbon::noErr);
  auto result = Hotkeys::shared().update(coreStop());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().text(), "the stop key couldn't be registered (-9878)");
  EXPECT_EQ(carbon::unregisterEventHotKey(other), carbon::noErr);
}

TEST_F(HotkeysTest, AnEscapeCountsOnlyFromThePersonOrTheWindowServer) {
  ASSERT_TRUE(Hotkeys::shared().update(coreStop()).ok());
  sim::testing::load(R"({"processes":[{"pid":88,"name":"WindowServer"},{"pid":502},{"pid":503,"name":"windowserver"}],
                         "apps":[{"pid":501,"bundleId":"com.example.terminal","name":"Terminal"}]})");
  // Names the scene cannot hold.
  sim::libproc::setProcessName(504, "Window\xFFServer");
  sim::libproc::setProcessName(505, "WindowServer" + std::string(60, ' '));

  struct Case {
    const char* name;
    std::optional<sim::cg::Event> source;
    bool stops;
  };
  const Case cases[] = {
      {"no Core Graphics event", std::nullopt, true},
      {"no source process", sim::cg::Event{}, true},
      {"source process 0", from(0), true},
      {"the window server", from(88), true},
      {"a negative process id", from(-5), true},
      {"a process id past 32 bits", from(2147483648), true},
      {"the helper itself", from(::getpid()), false},
      {"another program", from(501), false},
      {"a process without a name", from(502), false},
      {"a process nobody knows", from(77777), false},
      {"a name in other case", from(503), false},
      {"a name that is not UTF-8", from(504), false},
      {"a long name that begins alike", from(505), false},
  };
  for (const Case& c : cases) {
    emitted().clear();
    carbon::KeyOutcome outcome = press(53, 0, c.source);
    EXPECT_TRUE(outcome.taken) << c.name;
    EXPECT_EQ(outcome.status, carbon::noErr) << c.name;
    std::vector<std::string> expected;
    if (c.stops) expected.push_back(R"({"by":"escape","event":"stop"})");
    EXPECT_EQ(emitted(), expected) << c.name;
  }
}

TEST_F(HotkeysTest, TheShortcutStopsWhoeverPostedIt) {
  ASSERT_TRUE(Hotkeys::shared().update(coreStop()).ok());
  sim::testing::load(R"({"apps":[{"pid":501,"bundleId":"com.example.terminal","name":"Terminal"}]})");
  for (auto source : {std::optional<sim::cg::Event>(), std::optional(from(501)), std::optional(from(::getpid()))}) {
    emitted().clear();
    EXPECT_EQ(press(47, 0x1900, source).status, carbon::noErr);
    EXPECT_EQ(emitted(), std::vector<std::string>{R"({"by":"shortcut","event":"stop"})"});
  }
}

TEST_F(HotkeysTest, AHotKeyOfAnotherSignatureIsPassedOn) {
  ASSERT_TRUE(Hotkeys::shared().update(on(true)).ok());
  carbon::EventHotKeyRef other = nullptr;
  ASSERT_EQ(carbon::registerEventHotKey(12, carbon::cmdKey, {carbon::fourCharCode("ABCD"), 1},
                                        carbon::getApplicationEventTarget(), 0, &other),
            carbon::noErr);
  carbon::KeyOutcome outcome = press(12, carbon::cmdKey);
  EXPECT_TRUE(outcome.taken);
  EXPECT_EQ(outcome.status, -9874);
  EXPECT_TRUE(emitted().empty());
  EXPECT_EQ(carbon::unregisterEventHotKey(other), carbon::noErr);
}

TEST_F(HotkeysTest, KeysNotTakenReachTheFrontApp) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> frontApp;
  carbon::setKeysNotTaken([&](const carbon::KeyPress& p) { frontApp.emplace_back(p.keyCode, p.modifiers); });
  ASSERT_TRUE(Hotkeys::shared().update(coreStop()).ok());

  // The match is exact: other modifiers with the same keys are not the hot keys.
  EXPECT_FALSE(press(53, carbon::cmdKey).taken);
  EXPECT_FALSE(press(47, 0x1800).taken);
  EXPECT_FALSE(press(47, 0x1B00).taken);
  EXPECT_TRUE(press(53, 0).taken);

  ASSERT_TRUE(Hotkeys::shared().update(on(false)).ok());
  EXPECT_FALSE(press(53, 0).taken);
  EXPECT_EQ(frontApp, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                          {53, 0x100}, {47, 0x1800}, {47, 0x1B00}, {53, 0}}));
  EXPECT_EQ(emitted(), std::vector<std::string>{R"({"by":"escape","event":"stop"})"});
}

TEST_F(HotkeysTest, TheBridgeOperationReachesTheStopKeys) {
  EXPECT_EQ(call(R"({"op":"hotkeys","on":true,"stop":{"code":47,"modifiers":["control","option","command"]}})"),
            R"({"ok":true})");
  EXPECT_EQ(carbon::registeredHotKeys().size(), 2u);
  carbon::injectRegistration(-9878);
  const std::string refused = "{\"error\":\"the Esc key couldn't be registered (-9878)\",\"ok\":false}";
  EXPECT_EQ(call(R"({"op":"hotkeys","on":true})"), refused);
  EXPECT_TRUE(carbon::registeredHotKeys().empty());
}

}  // namespace
}  // namespace platform
