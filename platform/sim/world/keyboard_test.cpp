// The simulated keyboard's own side: the scene's keyboard section, and the key presses with which
// the person types a character on each layout.
#include "platform/sim/world/keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/sim/frameworks/text_input.h"
#include "platform/sim/testing/scene.h"
#include "platform/sim/world/scene.h"

namespace platform::sim {
namespace {

constexpr std::uint32_t shift = uc::shiftKey, option = uc::optionKey;

TEST(Keyboard, ABadKeyboardSectionIsRefusedWithItsPath) {
  struct Case {
    const char* scene;
    const char* error;
  };
  const Case cases[] = {
      {R"({"keyboard":"us"})", "scene: keyboard must be an object"},
      {R"({"keyboard":{"layout":"US"}})",
       R"(scene: keyboard.layout must be "us", "german", "custom" or "none")"},
      {R"({"keyboard":{"layout":1}})", R"(scene: keyboard.layout must be "us", "german", "custom" or "none")"},
      {R"({"keyboard":{"secureInput":"yes"}})", "scene: keyboard.secureInput must be true or false"},
  };
  for (const Case& c : cases) {
    auto loaded = loadSceneText(c.scene);
    ASSERT_FALSE(loaded.ok()) << c.scene;
    EXPECT_EQ(loaded.error(), c.error);
  }
}


TEST(Keyboard, ThePersonTypesACharacterWithOneKeyOrADeadKeyAndAKey) {
  struct Case {
    const char* layout;
    const char* character;
    std::vector<KeyStroke> strokes;
  };
  const Case cases[] = {
      {"us", "a", {{0, 0}}},
      {"us", "A", {{0, shift}}},
      {"us", "~", {{50, shift}}},
      {"us", "*", {{67, 0}}},
      {"us", "\xC3\xA5", {{0, option}}},                      // å
      {"us", "\xC2\xB4", {{14, shift | option}}},             // the acute accent itself
      {"us", "\xC3\xA9", {{14, option}, {14, 0}}},            // é
      {"us", "e\xCC\x81", {{14, option}, {14, 0}}},           // é decomposed
      {"us", "\xC3\x9B", {{34, option}, {32, shift}}},        // Û
      {"german", "\xC3\xB6", {{41, 0}}},                      // ö
      {"german", "^", {{10, 0}, {10, 0}}},                     // the dead key twice
      {"us", "\xF0\x9F\x98\x80", {}},                       // an emoji
      {"none", "a", {}},
  };
  for (const Case& c : cases) {
    testing::load(std::string(R"({"keyboard":{"layout":")") + c.layout + "\"}}");
    EXPECT_EQ(keyStrokesFor(keyLayoutOf(currentKeyboardLayout()), c.character), c.strokes) << c.layout << " " << c.character;
  }
}


}  // namespace
}  // namespace platform::sim
