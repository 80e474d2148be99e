// The keyboard calls: translating key presses through the current layout (plain, shifted,
// option, dead-key and keypad keys), the input source, and secure event input.
#include "platform/sim/frameworks/text_input.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/sim/testing/scene.h"
#include "platform/sim/world/keyboard.h"

namespace platform::sim {
namespace {

struct Press {
  std::uint16_t code;
  std::uint32_t modifiers = 0;
};

const UCKeyboardLayout* currentLayout() {
  tis::InputSourceRef source = tis::copyCurrentKeyboardLayoutInputSource();
  const KeyLayoutData* data = source ? tis::getUnicodeKeyLayoutData(*source) : nullptr;
  return data ? data->bytePtr() : nullptr;
}

// Types the presses one after another, carrying the dead-key state, as a text field would.
std::u16string type(const std::vector<Press>& presses, std::uint32_t* state = nullptr) {
  const UCKeyboardLayout* layout = currentLayout();
  std::uint32_t dead = 0;
  std::u16string out;
  for (const Press& p : presses) {
    uc::UniChar units[4];
    std::size_t n = 0;
    uc::OSStatus status = uc::keyTranslate(layout, p.code, uc::keyActionDown, p.modifiers,
                                           lm::getKbdType(), 0, &dead, 4, &n, units);
    EXPECT_EQ(status, uc::noErr) << p.code;
    out.append(units, n);
  }
  if (state) *state = dead;
  return out;
}

constexpr std::uint32_t shift = uc::shiftKey, option = uc::optionKey, caps = uc::alphaLock;

TEST(Keyboard, TranslatesPlainShiftedOptionDeadAndKeypadKeys) {
  struct Case {
    const char* layout;
    std::vector<Press> presses;
    std::u16string typed;
  };
  const Case cases[] = {
      // plain and shifted
      {"us", {{0}}, u"a"},
      {"us", {{0, shift}}, u"A"},
      {"us", {{0, uc::rightShiftKey}}, u"A"},
      {"us", {{18}, {18, shift}, {28, shift}, {39, shift}}, u"1!*\""},
      {"us", {{0, caps}, {18, caps}, {0, caps | shift}}, u"A1A"},
      {"us", {{36}, {48}, {49}, {51}, {117}}, u"\r\t \b\x7f"},
      {"us", {{0, uc::controlKey}, {0, uc::cmdKey | option}}, u"\x01"
                                                               u"a"},
      // option layers
      {"us", {{0, option}, {8, option | shift}, {49, option}}, u"å\u00c7\u00a0"},
      // dead keys: option-e, -`, -i, -u, -n, then a letter
      {"us", {{14, option}, {14}}, u"é"},
      {"us", {{50, option}, {0}}, u"à"},
      {"us", {{34, option}, {31, shift}}, u"Ô"},
      {"us", {{32, option}, {16}}, u"ÿ"},
      {"us", {{45, option}, {45}}, u"ñ"},
      {"us", {{14, option}, {14, caps}}, u"É"},
      // a dead key with space, with a key it does not compose with, twice, then another
      {"us", {{14, option}, {49}}, u"´"},
      {"us", {{45, option}, {7}}, u"˜x"},
      {"us", {{14, option}, {14, option}}, u"´"},
      {"us", {{14, option}, {32, option}, {0}}, u"´ä"},
      // a modifier key in between types nothing and keeps the dead key waiting
      {"us", {{14, option}, {56, shift}, {14, shift}}, u"É"},
      // keypad keys have codes of their own and type digits and operators in every layer
      {"us", {{83}, {92}, {82, shift}, {67}, {69, option}, {75}, {78}, {81}, {65}},
       u"190*+/-=."},
      {"us", {{76}, {71}}, u"\x03\x1b"},
      // codes without a key type nothing
      {"us", {{127}, {200}, {55}}, u""},
      // German: z and y trade places, umlauts on their own keys, dead circumflex and acute
      {"german", {{6}, {16}, {41}, {39, shift}, {27}}, u"yzöÄß"},
      {"german", {{10}, {14}, {10}, {49}}, u"ê^"},
      {"german", {{24, shift}, {0}, {24}, {6}}, u"àý"},
      {"german", {{37, option}, {26, option | shift}, {65}}, u"@\\,"},
  };
  for (const Case& c : cases) {
    testing::load(std::string(R"({"keyboard":{"layout":")") + c.layout + "\"}}");
    std::uint32_t state = 0;
    EXPECT_EQ(type(c.presses, &state), c.typed) << c.layout << " " << c.presses.front().code;
    EXPECT_EQ(state, 0u) << "no dead key is left waiting";
  }
}

TEST(Keyboard, ADeadKeyWaitsInTheStateAndKeyUpLeavesItThere) {
  testing::load("{}");
  std::uint32_t state = 0;
  EXPECT_EQ(type({{34, option}}, &state), u"");
  EXPECT_NE(state, 0u);

  const UCKeyboardLayout* layout = currentLayout();
  uc::UniChar units[4];
  std::size_t n = 9;
  EXPECT_EQ(uc::keyTranslate(layout, 34, uc::keyActionUp, option, 40, 0, &state, 4, &n, units),
            uc::noErr);
  EXPECT_EQ(n, 0u);
  EXPECT_NE(state, 0u);
  ASSERT_EQ(uc::keyTranslate(layout, 14, uc::keyActionDown, 0, 40, 0, &state, 4, &n, units),
            uc::noErr);
  EXPECT_EQ(std::u16string(units, n), u"ê");
  EXPECT_EQ(state, 0u);
}

TEST(Keyboard, WithoutDeadKeyProcessingADeadKeyTypesItsAccent) {
  testing::load("{}");
  const UCKeyboardLayout* layout = currentLayout();
  struct Case {
    std::uint16_t action;
    std::uint32_t options;
  };
  for (Case c : {Case{uc::keyActionDown, uc::noDeadKeysMask}, Case{uc::keyActionDisplay, 0}}) {
    std::uint32_t state = 0;
    uc::UniChar units[4];
    std::size_t n = 0;
    ASSERT_EQ(uc::keyTranslate(layout, 14, c.action, option, 40, c.options, &state, 4, &n, units),
              uc::noErr);
    EXPECT_EQ(std::u16string(units, n), u"´");
    EXPECT_EQ(state, 0u);
  }
}

TEST(Keyboard, TranslateRefusesBadArgumentsAndASmallBuffer) {
  testing::load("{}");
  const UCKeyboardLayout* layout = currentLayout();
  std::uint32_t state = 0;
  uc::UniChar units[4];
  std::size_t n = 0;
  EXPECT_EQ(uc::keyTranslate(nullptr, 0, 0, 0, 40, 0, &state, 4, &n, units), uc::paramErr);
  EXPECT_EQ(uc::keyTranslate(layout, 0, 0, 0, 40, 0, nullptr, 4, &n, units), uc::paramErr);
  EXPECT_EQ(uc::keyTranslate(layout, 0, 4, 0, 40, 0, &state, 4, &n, units), uc::paramErr);
  EXPECT_EQ(uc::keyTranslate(layout, 0, 0, 0, 40, 0, &state, 0, &n, units),
            uc::outputBufferTooSmall);

  // The accent and the key that does not compose with it need two units.
  ASSERT_EQ(uc::keyTranslate(layout, 14, 0, option, 40, 0, &state, 1, &n, units), uc::noErr);
  EXPECT_EQ(uc::keyTranslate(layout, 7, 0, 0, 40, 0, &state, 1, &n, units),
            uc::outputBufferTooSmall);
  ASSERT_EQ(uc::keyTranslate(layout, 7, 0, 0, 40, 0, &state, 2, &n, units), uc::noErr);
  EXPECT_EQ(std::u16string(units, n), u"´x");
}

TEST(Keyboard, TheSceneChoosesTheLayout) {
  struct Case {
    const char* scene;
    const char* id;
    bool data;
  };
  const Case cases[] = {
      {"{}", "com.apple.keylayout.US", true},
      {R"({"keyboard":{"layout":"german"}})", "com.apple.keylayout.German", true},
      {R"({"keyboard":{"layout":"custom"}})", "local.keylayout.Custom", true},
      {R"({"keyboard":{"layout":"none"}})", "com.apple.keylayout.Legacy", false},
  };
  for (const Case& c : cases) {
    testing::load(c.scene);
    tis::InputSourceRef source = tis::copyCurrentKeyboardLayoutInputSource();
    ASSERT_TRUE(source);
    EXPECT_EQ(source->id(), c.id);
    const KeyLayoutData* data = tis::getUnicodeKeyLayoutData(*source);
    EXPECT_EQ(data != nullptr, c.data) << c.scene;
    if (data) {
      EXPECT_GT(data->length(), 0u);
    }
  }
}

TEST(Keyboard, SecureEventInputIsOnWhileAnyProgramHoldsIt) {
  testing::load(R"({"keyboard":{"secureInput":true}})");
  EXPECT_TRUE(carbon::isSecureEventInputEnabled());
  setSecureEventInputElsewhere(false);
  EXPECT_FALSE(carbon::isSecureEventInputEnabled());

  // This process's own calls are counted; an extra disable does not go below none.
  carbon::enableSecureEventInput();
  carbon::enableSecureEventInput();
  carbon::disableSecureEventInput();
  EXPECT_TRUE(carbon::isSecureEventInputEnabled());
  carbon::disableSecureEventInput();
  EXPECT_FALSE(carbon::isSecureEventInputEnabled());
  carbon::disableSecureEventInput();
  carbon::enableSecureEventInput();
  EXPECT_TRUE(carbon::isSecureEventInputEnabled());

  // A new scene starts with nothing held.
  testing::load("{}");
  EXPECT_FALSE(carbon::isSecureEventInputEnabled());
}

TEST(KeyboardDeathTest, TheCurrentLayoutIsReadOnTheMainThreadOnly) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        std::thread other([] { (void)tis::copyCurrentKeyboardLayoutInputSource(); });
        other.join();
      },
      "");
}

}  // namespace
}  // namespace platform::sim
