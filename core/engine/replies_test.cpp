#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "core/engine/engine.h"

namespace {

TEST(IsoTime, CivilDates) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {999, "1970-01-01T00:00:00.999Z"},
      {86'400'000 - 1, "1970-01-01T23:59:59.999Z"},
      {86'400'000, "1970-01-02T00:00:00.000Z"},
      {951'782'400'000, "2000-02-29T00:00:00.000Z"},
      {4'107'542'399'999, "2100-02-28T23:59:59.999Z"},
      {4'107'542'400'000, "2100-03-01T00:00:00.000Z"},
      {253'402'300'799'999, "9999-12-31T23:59:59.999Z"},
      {253'402'300'800'000, "10000-01-01T00:00:00.000Z"},
      {std::numeric_limits<std::uint64_t>::max(), "584556019-04-03T14:25:51.615Z"},
  };
  for (const auto& [ms, text] : cases) EXPECT_EQ(engine::iso_time(ms), text) << ms;
}

TEST(ModifierNames, CanonicalOrder) {
  EXPECT_TRUE(engine::modifier_names(Modifiers{}).empty());
  EXPECT_EQ(engine::modifier_names(Modifiers{false, true, false, true, false}),
            (std::vector<std::string>{"control", "command"}));
  EXPECT_EQ(engine::modifier_names(Modifiers{true, true, true, true, true}),
            (std::vector<std::string>{"shift", "control", "option", "command", "function"}));
}

TEST(Refusal, ExactlyFiveMembers) {
  EXPECT_EQ(json::write(engine::refusal("computer.act.response", 0, "invalid", "")),
            R"({"code":"invalid","id":0,"kind":"computer.act.response","message":"","ok":false})");
  EXPECT_EQ(json::write(engine::refusal("computer.screen.response", -3, "busy", "x"))
                .find(R"("id":-3)") != std::string::npos,
            true);
}

TEST(NeedsScreen, FixedText) {
  const ActFailure f = engine::needs_screen();
  EXPECT_EQ(f.code, "needs-screen");
  EXPECT_EQ(f.message.size(), 160u);
  EXPECT_FALSE(f.app);
}

TEST(Pixel, InsideIsHalfOpen) {
  const Frame frame{0, 0, 1470, 956, 1361, 885};
  EXPECT_EQ(engine::pixel(frame, {735, 478}), (Pixel{680, 442}));
  EXPECT_EQ(engine::pixel(frame, {0, 0}), (Pixel{0, 0}));
  EXPECT_FALSE(engine::pixel(frame, {1470, 0}));
  EXPECT_FALSE(engine::pixel(frame, {0, 956}));
  EXPECT_FALSE(engine::pixel(frame, {-0.1, 3}));
}

}  // namespace
