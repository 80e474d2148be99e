#include "core/access/lease.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Instant = std::chrono::steady_clock::time_point;

const Instant t0 = Instant{} + 100000s;

std::string acquire(Lease& lease, std::string_view session, std::string_view title, std::string_view turn,
                    Instant now) {
  auto r = lease.acquire(session, title, turn, now);
  if (!r.ok()) return "busy: " + r.error().text();
  return std::string(r->newly_taken ? "new" : "kept") + (r->turn_changed ? ", changed" : "");
}

TEST(Lease, AcquireTable) {
  struct Step {
    std::string_view session, title, turn;
    std::chrono::milliseconds at;
    std::string expected;
  };
  const Step steps[] = {
      {"A", "Plan a trip", "t1", 0ms, "new, changed"},
      {"A", "Other title", "t1", 1000ms, "kept"},
      {"A", "", "t2", 2000ms, "kept, changed"},
      // 119.9 s after A's last action: B is refused and A's instant stays.
      {"B", "B", "x", 121900ms, "busy: another session (\u201cPlan a trip\u201d) is using the computer; try again when it's done"},
      // 120 s after A's last action: B takes the lease.
      {"B", "B's task", "x", 122000ms, "new, changed"},
      {"B", "B's task", "x", 242000ms, "new, changed"},  // even the holder takes it anew
      {"A", "", "t1", 242000ms, "busy: another session (\u201cB's task\u201d) is using the computer; try again when it's done"},
  };
  Lease lease;
  for (const Step& s : steps) EXPECT_EQ(acquire(lease, s.session, s.title, s.turn, t0 + s.at), s.expected) << s.at.count();
  ASSERT_TRUE(lease.holder);
  EXPECT_EQ(lease.holder->title, "B's task");
  EXPECT_EQ(lease.holder->last, t0 + 242000ms);
}

TEST(Lease, RefusalKeepsTheHolder) {
  Lease lease;
  ASSERT_TRUE(lease.acquire("A", "a", "1", t0).ok());
  ASSERT_FALSE(lease.acquire("B", "b", "1", t0 + 119900ms).ok());
  EXPECT_EQ(lease.holder->session, "A");
  EXPECT_EQ(lease.holder->last, t0);
  // A refresh keeps the first title and takes the new turn.
  ASSERT_TRUE(lease.acquire("A", "new title", "2", t0 + 5s).ok());
  EXPECT_EQ(lease.holder->title, "a");
  EXPECT_EQ(lease.holder->turn, "2");
  EXPECT_EQ(lease.holder->last, t0 + 5s);
  // An instant before the last one counts as age 0.
  EXPECT_FALSE(lease.acquire("B", "b", "1", t0 - 500s).ok());
}

TEST(Lease, BusyTextWithTheDefaultTitle) {
  EXPECT_EQ(Busy{"another session"}.text(),
            "another session (\u201canother session\u201d) is using the computer; try again when it's done");
}

TEST(Lease, Idle) {
  Lease lease;
  EXPECT_FALSE(lease.idle(t0));
  ASSERT_TRUE(lease.acquire("A", "a", "1", t0).ok());
  EXPECT_FALSE(lease.idle(t0 + 119900ms));
  EXPECT_TRUE(lease.idle(t0 + 120s));
  EXPECT_FALSE(lease.idle(t0 - 1000s));
}

TEST(Held, PressReleaseAndDrain) {
  Held held;
  held.press_key(56);
  held.press_key(56);
  held.release_key(56);
  EXPECT_TRUE(held.keys.empty());
  held.release_key(9);
  held.release_button(Button::Right);
  EXPECT_TRUE(held.empty());

  held.press_key(56);
  held.press_key(55);
  held.press_button(Button::Middle);
  held.press_button(Button::Left);
  EXPECT_EQ(held.drain(), (Drained{{Button::Left, Button::Middle}, {55, 56}}));
  EXPECT_TRUE(held.empty());
  EXPECT_EQ(held.drain(), Drained{});
}

TEST(Held, WritesExactBytes) {
  Held held;
  EXPECT_EQ(held.serialize(), R"({"keys":[],"buttons":[]})");
  held.press_key(56);
  held.press_button(Button::Left);
  EXPECT_EQ(held.serialize(), R"({"keys":[56],"buttons":["left"]})");
  held.press_key(65535);
  held.press_key(0);
  held.press_button(Button::Middle);
  held.press_button(Button::Right);
  EXPECT_EQ(held.serialize(), R"({"keys":[0,56,65535],"buttons":["left","right","middle"]})");
  EXPECT_EQ(*Held::parse(*held.serialize()), held);
}

TEST(Held, ReadsTheJournal) {
  Held left56;
  left56.press_key(56);
  left56.press_button(Button::Left);
  const std::pair<std::string_view, std::optional<Held>> cases[] = {
      {R"({"buttons":["left"],"keys":[56],"note":1})", left56},
      {" {\"keys\":[56,56],\"buttons\":[\"left\",\"left\"]}\r\n\t", left56},
      {R"([[56],[{"left":null}]])", left56},
      {R"({"keys":[],"buttons":[]})", Held{}},
      {R"({"keys":[56]})", std::nullopt},
      {R"({"keys":[-1],"buttons":[]})", std::nullopt},
      {R"({"keys":[65536],"buttons":[]})", std::nullopt},
      {R"({"keys":[1.0],"buttons":[]})", std::nullopt},
      {R"({"keys":[],"buttons":["Left"]})", std::nullopt},
      {R"({"keys":[],"keys":[],"buttons":[]})", std::nullopt},
      {R"({"keys":[],"buttons":[]}x)", std::nullopt},
      {"", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    auto r = Held::parse(text);
    if (expected) {
      ASSERT_TRUE(r.ok()) << text << ": " << r.error();
      EXPECT_EQ(*r, *expected) << text;
    } else {
      EXPECT_FALSE(r.ok()) << text;
    }
  }
  EXPECT_EQ(Held::parse(R"({"keys":[56]})").error(), "missing field `buttons` at line 1 column 13");
}

TEST(StopReason, Names) {
  const std::pair<StopReason, const char*> cases[] = {
      {StopReason::Escape, "escape"}, {StopReason::Shortcut, "shortcut"},           {StopReason::Button, "button"},
      {StopReason::SessionEnded, "session-ended"}, {StopReason::Idle, "idle"}, {StopReason::TurnedOff, "turned-off"},
      {StopReason::ShellGone, "shell-gone"},
  };
  for (const auto& [reason, name] : cases) EXPECT_EQ(stop_reason_name(reason), name);
}

}  // namespace
