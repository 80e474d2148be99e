// A small world for the tests of access requests, answers, phone approvals, pairing and standing
// grants: an engine on a scripted platform, computer use turned on, and a few apps on the Mac.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/json.h"
#include "core/engine/engine.h"
#include "core/engine/testing/fake_os.h"

namespace access_test {

using namespace std::chrono_literals;

// Every text of the hello is its own member name, so a panel shows where each text went; the
// heading holds its placeholder twice.
inline Strings named_strings() {
  Strings s;
  s.indicator = "indicator {app}";
  s.stop = "stop";
  s.clipboard = "clipboard";
  s.done = "done";
  s.panel_title = "panelTitle";
  s.heading = "Allow {session}? ({session})";
  s.reason_label = "reasonLabel";
  s.allow = "allow";
  s.deny = "deny";
  s.not_allowed = "notAllowed";
  s.residual = "residual";
  s.tier_view = "tierView";
  s.tier_click = "tierClick";
  s.tier_full = "tierFull";
  s.warning_shell = "warningShell";
  s.warning_files = "warningFiles";
  s.pair_heading = "pairHeading";
  s.pair_scan = "pairScan";
  s.pair_compare = "pairCompare";
  s.pair_pair = "pairPair";
  s.pair_cancel = "pairCancel";
  s.screen_heading = "screenHeading {session}";
  s.background_app = "backgroundApp";
  s.background_click = "backgroundClick";
  s.background_type = "backgroundType";
  s.background_key = "backgroundKey";
  s.screen_body = "screenBody";
  s.screen_allow = "screenAllow";
  s.screen_deny = "screenDeny";
  s.standing = "standing {span}";
  s.standing_allow = "standingAllow";
  return s;
}

inline Hello hello(bool enabled) {
  Hello h;
  h.product = "Velk";
  h.enabled = enabled;
  h.strings = named_strings();
  h.language = "en";
  return h;
}

inline json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? *v : json::Value();
}

// 2025-12-06T05:46:40.000Z, the fake's wall clock.
inline constexpr std::uint64_t kWall = 1'765'000'000'000;

class World : public ::testing::Test {
 protected:
  World() { build(std::make_unique<FakeOs>()); }
  explicit World(std::unique_ptr<FakeOs> fake) { build(std::move(fake)); }

  // A new engine on a new desktop, computer use turned on, no calls recorded.
  void build(std::unique_ptr<FakeOs> fake) {
    os = fake.get();
    os->apps = {
        FakeOs::app(100, "com.apple.TextEdit", "TextEdit"),
        FakeOs::app(200, "com.apple.finder", "Finder"),            // warning "files"
        FakeOs::app(300, "com.apple.Safari", "Safari"),            // browsers: view at most
        FakeOs::app(400, "com.apple.Terminal", "Terminal"),        // shells: click at most, warning "shell"
        FakeOs::app(500, "com.1password.1password", "1Password"),  // never used
    };
    AppInfo helper;  // a process without a bundle identifier
    helper.pid = 600;
    helper.name = "Helper";
    os->apps.push_back(helper);
    os->front = os->apps.front();
    auto made = Engine::create(std::move(fake), {"com.velk.", "com.velk.desktop"}, std::nullopt);
    ASSERT_TRUE(made.ok());
    engine = std::make_unique<Engine>(std::move(*made));
    ASSERT_TRUE(engine->hello(hello(true)).ok());
    os->clear_calls();
  }

  // One shell line at `now`.
  Reply send(std::string_view text, Instant at) { return engine->line(parse(text), at); }
  Lines lines(std::string_view text, Instant at) {
    Reply r = send(text, at);
    EXPECT_TRUE(std::holds_alternative<Lines>(r)) << text;
    return std::holds_alternative<Lines>(r) ? std::get<Lines>(r) : Lines{};
  }
  // The one line a message answers with (null when there is not exactly one).
  json::Value line(std::string_view text, Instant at) {
    Lines l = lines(text, at);
    EXPECT_EQ(l.size(), 1u) << text;
    return l.size() == 1 ? l[0] : json::Value();
  }
  // A "computer.access" that opens a panel: its waiting reply.
  Waiting ask(std::string_view text, Instant at) {
    Reply r = send(text, at);
    EXPECT_TRUE(std::holds_alternative<Waiting>(r)) << text;
    return std::holds_alternative<Waiting>(r) ? std::get<Waiting>(r) : Waiting{};
  }

  FakeOs* os = nullptr;
  std::unique_ptr<Engine> engine;
  const Instant t0 = Instant{} + 1000h;
};

}  // namespace access_test
