#include "core/access/check.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Instant = std::chrono::steady_clock::time_point;

const Instant t0 = Instant{} + 10000s;

Owner app(std::string_view name, std::optional<std::string_view> id, std::optional<std::string_view> category = {}) {
  return {name, id, category};
}

TEST(Check, NeededTierOfEveryKind) {
  const std::pair<Action, Tier> cases[] = {
      {Action::Screenshot{}, Tier::View},       {Action::Zoom{}, Tier::View},
      {Action::LeftClick{}, Tier::Click},       {Action::RightClick{}, Tier::Click},
      {Action::MiddleClick{}, Tier::Click},     {Action::DoubleClick{}, Tier::Click},
      {Action::TripleClick{}, Tier::Click},     {Action::LeftClickDrag{}, Tier::Click},
      {Action::MouseMove{}, Tier::Click},       {Action::LeftMouseDown{}, Tier::Click},
      {Action::LeftMouseUp{}, Tier::Click},     {Action::CursorPosition{}, Tier::View},
      {Action::Scroll{}, Tier::Click},          {Action::Type{}, Tier::Full},
      {Action::Key{}, Tier::Full},              {Action::HoldKey{}, Tier::Full},
      {Action::Wait{}, Tier::View},             {Action::ReadClipboard{}, Tier::View},
      {Action::ReadUi{}, Tier::View},           {Action::WriteClipboard{}, Tier::View},
      {Action::Match{}, Tier::View},
  };
  static_assert(std::size(cases) == Action::kKinds);
  for (const auto& [action, tier] : cases) EXPECT_EQ(check::needed(action), tier) << action.tag();
}

class Authorize : public ::testing::Test {
 protected:
  void SetUp() override {
    auto p = Policy::compiled({"com.velk."}, {"com.example.blocked"});
    ASSERT_TRUE(p.ok());
    policy = std::move(p).value();
    const AppTier a[] = {{"com.apple.TextEdit", Tier::Click}, {"com.apple.Preview", Tier::View},
                         {"com.apple.Notes", Tier::Full}};
    grants.grant_standing("s1", a, t0 + 3600s);
    const AppTier finder[] = {{"com.apple.finder", Tier::Click}};
    grants.grant_standing("with-finder", finder, t0 + 3600s);
    const AppTier ending[] = {{"com.example.short", Tier::Full}};
    grants.grant_standing("s1", ending, t0);  // ends exactly at t0
  }

  // "" when authorized, else "{code}: {text}".
  std::string run(std::string_view session, const Action& action, std::vector<Owner> owners,
                  std::optional<Owner> frontmost, Instant now = t0) {
    auto r = check::authorize(policy, grants, session, now, action, owners, frontmost);
    return r.ok() ? "" : std::string(r.error().code()) + ": " + r.error().text();
  }

  Policy policy;
  Grants grants;
};

TEST_F(Authorize, Table) {
  const Owner text_edit = app("TextEdit", "com.apple.TextEdit");
  const Owner preview = app("Preview", "com.apple.Preview");
  const Owner notes = app("Notes", "com.apple.Notes");
  const Owner mail = app("Mail", "com.apple.mail");
  const Owner dock = app("Dock", "com.apple.dock");
  const Action click = Action::LeftClick{Point{10, 20}, {}};
  const Action drag = Action::LeftClickDrag{Point{1, 1}, Point{5, 5}, {}};
  const Action type = Action::Type{"hi"};
  const Action key = Action::Key{"cmd+a", {}};
  const Action move = Action::MouseMove{Point{3, 4}};
  const Action shot = Action::Screenshot{};
  struct Case {
    const char* what;
    std::string_view session;
    Action action;
    std::vector<Owner> owners;
    std::optional<Owner> frontmost;
    std::string expected;
  };
  const Case cases[] = {
      {"click granted click", "s1", click, {text_edit}, {}, ""},
      {"click granted view", "s1", click, {preview}, {}, "tier: Preview is approved for viewing only; this needs clicking"},
      {"type granted click", "s1", type, {}, text_edit,
       "tier: TextEdit is approved for clicking only; this needs full control"},
      {"type granted full", "s1", type, {}, notes, ""},
      {"drag with one owner", "s1", drag, {notes}, {},
       "denied: the point acted at isn't an app computer use can identify"},
      {"drag whose end is not granted", "s1", drag, {notes, mail}, {},
       "not-approved: Mail isn't approved for this session: ask for access to com.apple.mail first"},
      {"first refusal wins", "s1", drag, {mail, app("Robinhood", "com.robinhood.app")}, {},
       "not-approved: Mail isn't approved for this session: ask for access to com.apple.mail first"},
      {"key without frontmost", "s1", key, {}, {},
       "denied: the frontmost app isn't an app computer use can identify"},
      {"typing with a point", "s1", key, {notes}, notes,
       "denied: the point acted at isn't an app computer use can identify"},
      {"move without frontmost", "s1", move, {text_edit}, {}, ""},
      {"click ignores a denied frontmost", "s1", click, {text_edit}, app("Keychain", "com.apple.keychainaccess"), ""},
      {"type into a denied frontmost", "s1", type, {}, app("Keychain", "com.apple.keychainaccess"),
       "denied: Keychain is never used by computer use (the keychain)"},
      {"owner without bundle id", "s1", click, {app("Ghost", std::nullopt)}, {},
       "denied: Ghost isn't an app computer use can identify"},
      {"finance by id", "s1", click, {app("Robinhood", "com.robinhood.app")}, {},
       "denied: Robinhood is never used by computer use (a finance app)"},
      {"finance by category", "s1", click, {app("Bank", "com.example.bank", "public.app-category.finance")}, {},
       "denied: Bank is never used by computer use (a finance app)"},
      {"own app", "s1", click, {app("Velk", "com.velk.desktop")}, {},
       "denied: Velk is never used by computer use (Velk's own app)"},
      {"person's list", "s1", click, {app("Blocked", "COM.EXAMPLE.BLOCKED")}, {},
       "denied: Blocked is never used by computer use (on the person's Denied apps list)"},
      {"Dock judged as Finder", "with-finder", click, {dock}, {}, ""},
      {"Dock without Finder", "s1", click, {dock}, {},
       "not-approved: Finder isn't approved for this session: ask for access to com.apple.finder first"},
      {"Dock in capitals", "with-finder", click, {app("Dock", "COM.APPLE.DOCK")}, {}, ""},
      {"Finder granted click, typing needs full", "with-finder", type, {}, dock,
       "tier: Finder is approved for clicking only; this needs full control"},
      {"grant in another case", "s1", click, {app("TextEdit", "COM.APPLE.TEXTEDIT")}, {}, ""},
      {"no grant keeps the id as passed", "s1", click, {app("Thing", "COM.Example.Thing")}, {},
       "not-approved: Thing isn't approved for this session: ask for access to COM.Example.Thing first"},
      {"grant ended exactly now", "s1", click, {app("Short", "com.example.short")}, {},
       "not-approved: Short isn't approved for this session: ask for access to com.example.short first"},
      {"unknown session", "nobody", click, {text_edit}, {},
       "not-approved: TextEdit isn't approved for this session: ask for access to com.apple.TextEdit first"},
      {"screenshot touches nothing", "nobody", shot, {}, {}, ""},
      {"screenshot passed an owner", "s1", shot, {text_edit}, {},
       "denied: the point acted at isn't an app computer use can identify"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.session, c.action, c.owners, c.frontmost), c.expected) << c.what;

  // Live one instant before its end.
  EXPECT_EQ(run("s1", click, {app("Short", "com.example.short")}, {}, t0 - 1ns), "");
}

TEST_F(Authorize, DesktopOwnerJudgedAsADeniedFinder) {
  auto p = Policy::compiled({"com.velk."}, {"com.apple.finder"});
  ASSERT_TRUE(p.ok());
  const Owner dock = app("Dock", "com.apple.dock");
  auto r = check::judge_owner(*p, grants, "with-finder", t0, dock, Tier::Click);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), (Refusal{Refusal::Denied{"Finder", DenyReason::Person}}));
  EXPECT_EQ(r.error().text(), "Finder is never used by computer use (on the person's Denied apps list)");
}

}  // namespace
