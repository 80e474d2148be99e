// Focus probes: secure input and the person's idle time, the helper's own input left out.
#include "platform/services/Focus.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/services/Input.h"
#include "platform/sim/frameworks/events.h"
#include "platform/sim/testing/scene.h"
#include "platform/sim/testing/world.h"

namespace platform {
namespace {

namespace cg = sim::cg;
using std::chrono::milliseconds;

class FocusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::Clock::shared().useVirtual();
    // The helper's table of its own posts lives as long as the process: earlier tests' posts
    // are moved an hour into the past.
    sim::Clock::shared().advance(std::chrono::hours(1));
    cg::events::reset();
  }
  void TearDown() override {
    sim::setSecureEventInputElsewhere(false);
    cg::events::reset();
    sim::Clock::shared().useReal();
  }
  static void wait(milliseconds ms) { sim::Clock::shared().advance(ms); }
  static void helperMoves() {
    ASSERT_TRUE(Input::post(json::Value::parse(R"({"kind":"move","x":3,"y":4})")).ok());
  }
  static double idle() {
    auto seconds = Focus::personIdleSeconds();
    EXPECT_TRUE(seconds.ok());
    return seconds.ok() ? *seconds : -1;
  }
};

TEST_F(FocusTest, SecureInputTurnedOnByAnyProgramIsSecure) {
  auto off = Focus::secureInput();
  ASSERT_TRUE(off.ok());
  EXPECT_FALSE(*off);
  sim::setSecureEventInputElsewhere(true);
  auto on = Focus::secureInput();
  ASSERT_TRUE(on.ok());
  EXPECT_TRUE(*on);
}

TEST_F(FocusTest, AFocusedPasswordFieldIsSecure) {
  struct Case {
    const char* name;
    const char* field;     // the focused element of the active app
    const char* extra;     // more of the scene
    bool secure;
  };
  const Case cases[] = {
      {"a password field", R"({"role":"AXTextField","secure":true,"focused":true})", "", true},
      {"an ordinary field", R"({"role":"AXTextField","focused":true})", "", false},
      {"a subrole that is not a text", R"({"role":"AXTextField","focused":true,"attributes":{"AXSubrole":7}})",
       "", false},
      {"no focused element", R"({"role":"AXTextField","secure":true})", "", false},
      {"the focus cannot be read", R"({"role":"AXTextField","secure":true,"focused":true})",
       R"(,"systemWide":{"AXFocusedUIElement":{"error":"cannotComplete"}})", false},
      {"no accessibility access", R"({"role":"AXTextField","secure":true,"focused":true})",
       R"(,"permissions":{"accessibility":"denied"})", false},
  };
  for (const Case& c : cases) {
    std::string scene = std::string(R"({"permissions":{"accessibility":"granted"},"apps":[{"pid":201,)"
                                    R"("bundleId":"com.example.bank","active":true,"ax":{"windows":[)"
                                    R"({"role":"AXWindow","children":[)") +
                        c.field + "]}]}}]" + c.extra + "}";
    if (std::string(c.extra).find("permissions") != std::string::npos)
      scene.replace(scene.find(R"("permissions":{"accessibility":"granted"},)"),
                    std::string(R"("permissions":{"accessibility":"granted"},)").size(), "");
    sim::testing::load(scene);
    auto secure = Focus::secureInput();
    ASSERT_TRUE(secure.ok());
    EXPECT_EQ(*secure, c.secure) << c.name;
  }
}

TEST_F(FocusTest, TheHelpersOwnInputDoesNotCountAsThePersons) {
  struct Case {
    const char* name;
    int personKeyAgo;     // ms before the helper's move that the person pressed a key
    int personMoveAfter;  // ms after the helper's move that the person moved the mouse; <0: never
    int lookAfter;        // ms after the helper's move that the probe is asked
    double want;          // seconds
  };
  const Case cases[] = {
      {"the helper's move is left out", 60000, -1, 0, 60.0},
      {"a later move of the person counts", 60000, 500, 1000, 0.5},
      {"a move within 0.1 s of the helper's is taken for it", 60000, 50, 1000, 61.0},
      {"0.15 s after it counts", 60000, 150, 1000, 0.85},
      // The window is strict: 0.1 s apart is not less than 0.1 s.
      {"exactly 0.1 s after it counts", 60000, 100, 100, 0.0},
      {"exactly 0.1 s after it counts, asked later", 60000, 100, 1000, 0.9},
      {"0.099 s after it is taken for it", 60000, 99, 99, 60.099},
  };
  for (const Case& c : cases) {
    cg::events::reset();
    cg::events::hardware(cg::kEventKeyDown);
    wait(milliseconds(c.personKeyAgo));
    helperMoves();
    if (c.personMoveAfter >= 0) {
      wait(milliseconds(c.personMoveAfter));
      cg::events::hardware(cg::kEventMouseMoved, {9, 9});
      wait(milliseconds(c.lookAfter - c.personMoveAfter));
    } else {
      wait(milliseconds(c.lookAfter));
    }
    EXPECT_NEAR(idle(), c.want, 1e-6) << c.name;
  }
}

TEST_F(FocusTest, EachOfTheEightKindsOfThePersonsInputCounts) {
  struct Case {
    cg::EventType type;
    bool counts;
  };
  const Case cases[] = {
      {cg::kEventMouseMoved, true},     {cg::kEventLeftMouseDown, true}, {cg::kEventRightMouseDown, true},
      {cg::kEventOtherMouseDown, true}, {cg::kEventScrollWheel, true},   {cg::kEventKeyDown, true},
      {cg::kEventFlagsChanged, true},   {cg::kEventLeftMouseDragged, true},
      // Letting go, and a drag with another button, say nothing more.
      {cg::kEventLeftMouseUp, false},   {cg::kEventKeyUp, false},        {cg::kEventRightMouseDragged, false},
  };
  for (const Case& c : cases) {
    cg::events::reset();
    cg::events::hardware(cg::kEventKeyDown);
    wait(milliseconds(60000));
    cg::events::hardware(c.type, {9, 9});
    wait(milliseconds(2000));
    EXPECT_NEAR(idle(), c.counts ? 2.0 : 62.0, 1e-6) << "event type " << c.type;
  }
}

TEST_F(FocusTest, KeysAndTextGoToAProcessAndLeaveThePersonsIdleTimeAlone) {
  cg::events::hardware(cg::kEventLeftMouseDown);
  wait(milliseconds(3000));
  ASSERT_TRUE(Input::post(json::Value::parse(R"({"kind":"key","pid":5,"code":0,"down":true})")).ok());
  ASSERT_TRUE(Input::post(json::Value::parse(R"({"kind":"text","pid":5,"text":"hi"})")).ok());
  EXPECT_NEAR(idle(), 3.032, 1e-6);  // three seconds and the text's four pauses
}

}  // namespace
}  // namespace platform
