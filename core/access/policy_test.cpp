#include "core/access/policy.h"

#include <algorithm>
#include <set>

#include <gtest/gtest.h>

namespace {

// The maker's prefix and the shell's bundle identifier, as the host passes them.
const std::vector<std::string> kOwn = {"com.velk.", "com.velk.desktop"};

Policy compiled(const std::vector<std::string>& person = {}) {
  auto p = Policy::compiled(kOwn, person);
  EXPECT_TRUE(p.ok()) << (p.ok() ? "" : p.error().text());
  return std::move(p).value();
}

Judgement denied(DenyReason r) { return {Judgement::Denied{r}}; }
Judgement allowed(Tier ceiling, std::vector<Warning> warnings = {}) {
  return {Judgement::Allowed{std::move(warnings), ceiling}};
}

std::string error_of(std::string_view document, const std::vector<std::string>& own = kOwn,
                     const std::vector<std::string>& person = {}) {
  auto p = Policy::compiled_from(document, own, person);
  return p.ok() ? "" : p.error().text();
}

TEST(PolicyDocument, EmbeddedStructure) {
  Policy p = compiled();
  ASSERT_EQ(p.denied.size(), kOwn.size() + 60);
  EXPECT_EQ(p.denied[0].pattern.text(), "com.velk.");
  EXPECT_EQ(p.denied[0].reason, DenyReason::Velk);
  EXPECT_EQ(p.denied[1].reason, DenyReason::Velk);

  // The six groups in order, with their sizes.
  const std::pair<DenyReason, std::size_t> groups[] = {
      {DenyReason::PasswordManager, 14}, {DenyReason::Keychain, 1}, {DenyReason::SystemSecurity, 7},
      {DenyReason::SystemSettings, 2},   {DenyReason::SystemUi, 6}, {DenyReason::Finance, 30}};
  std::size_t at = kOwn.size();
  for (const auto& [reason, size] : groups)
    for (std::size_t i = 0; i < size; ++i, ++at) EXPECT_EQ(p.denied[at].reason, reason) << at;
  EXPECT_EQ(p.denied[kOwn.size()].pattern.text(), "com.1password.");
  EXPECT_EQ(p.denied.back().pattern.text(), "com.americanexpress.");

  ASSERT_EQ(p.denied_categories.size(), 1u);
  EXPECT_EQ(p.denied_categories[0].category, "public.app-category.finance");
  EXPECT_EQ(p.denied_categories[0].reason, DenyReason::Finance);

  ASSERT_EQ(p.ceilings.size(), 2u);
  EXPECT_EQ(p.ceilings[0].group, "browser");
  EXPECT_EQ(p.ceilings[0].tier, Tier::View);
  EXPECT_EQ(p.ceilings[0].patterns.size(), 16u);
  EXPECT_TRUE(p.ceilings[0].categories.empty());
  EXPECT_EQ(p.ceilings[1].group, "shell");
  EXPECT_EQ(p.ceilings[1].tier, Tier::Click);
  EXPECT_EQ(p.ceilings[1].patterns.size(), 25u);
  EXPECT_EQ(p.ceilings[1].categories, std::vector<std::string>{"public.app-category.developer-tools"});

  ASSERT_EQ(p.warnings.size(), 2u);
  EXPECT_EQ(p.warnings[0].warning, Warning::Shell);
  EXPECT_TRUE(p.warnings[0].patterns.empty());
  EXPECT_EQ(p.warnings[0].groups, std::vector<std::string>{"shell"});
  EXPECT_EQ(p.warnings[1].warning, Warning::Files);
  ASSERT_EQ(p.warnings[1].patterns.size(), 1u);
  EXPECT_EQ(p.warnings[1].patterns[0].text(), "com.apple.finder");
  EXPECT_TRUE(p.warnings[1].groups.empty());

  ASSERT_EQ(p.desktop_owners.size(), 2u);
  EXPECT_EQ(p.desktop_owners[0].text(), "com.apple.finder");
  EXPECT_EQ(p.desktop_owners[1].text(), "com.apple.dock");

  // 60 denied and 41 capped patterns, all distinct, 41 of them prefixes.
  std::set<std::string> distinct;
  std::size_t all = 0, prefixes = 0;
  auto count = [&](const Pattern& pattern) {
    ++all;
    prefixes += pattern.is_prefix();
    distinct.insert(pattern.text());
  };
  for (std::size_t i = kOwn.size(); i < p.denied.size(); ++i) count(p.denied[i].pattern);
  for (const Ceiling& c : p.ceilings)
    for (const Pattern& pattern : c.patterns) count(pattern);
  EXPECT_EQ(all, 101u);
  EXPECT_EQ(distinct.size(), 101u);
  EXPECT_EQ(prefixes, 41u);
}

TEST(PolicyDocument, EndsWithALineFeedAndSkipsNotes) {
  std::string_view doc = policy::document();
  ASSERT_FALSE(doc.empty());
  EXPECT_EQ(doc.back(), '\n');
  EXPECT_NE(doc.find("\"$comment\""), std::string_view::npos);
  EXPECT_NE(doc.find("\"$finder\""), std::string_view::npos);
}

TEST(PolicyJudge, Table) {
  Policy p = compiled();
  const std::string_view dev = "public.app-category.developer-tools";
  const std::string_view finance = "public.app-category.finance";
  struct Case {
    std::string_view id;
    std::optional<std::string_view> category;
    Judgement expected;
  };
  const Case cases[] = {
      // Password managers by prefix: longer ids and any case; not the bare name without its dot.
      {"com.1password.7", {}, denied(DenyReason::PasswordManager)},
      {"COM.1Password.Mac", {}, denied(DenyReason::PasswordManager)},
      {"com.1password.", {}, denied(DenyReason::PasswordManager)},
      {"com.1password", {}, allowed(Tier::Full)},
      {"com.apple.keychainaccess", {}, denied(DenyReason::Keychain)},
      {"COM.APPLE.KEYCHAINACCESS", {}, denied(DenyReason::Keychain)},
      {"com.apple.loginwindow", {}, denied(DenyReason::SystemSecurity)},
      {"com.apple.systempreferences", {}, denied(DenyReason::SystemSettings)},
      {"com.apple.Spotlight", {}, denied(DenyReason::SystemUi)},
      {"com.robinhood.ios", {}, denied(DenyReason::Finance)},
      // The helper's own apps come first.
      {"com.velk.desktop", {}, denied(DenyReason::Velk)},
      {"com.velk.anything", {}, denied(DenyReason::Velk)},
      // Shells and tools: capped at click with "shell".
      {"com.apple.Terminal", {}, allowed(Tier::Click, {Warning::Shell})},
      {"com.jetbrains.pycharm", {}, allowed(Tier::Click, {Warning::Shell})},
      {"com.example.ide", dev, allowed(Tier::Click, {Warning::Shell})},
      {"com.example.ide", "PUBLIC.APP-CATEGORY.DEVELOPER-TOOLS", allowed(Tier::Click, {Warning::Shell})},
      // Browsers: view, no warning; the exact pattern is not a prefix.
      {"com.apple.Safari", {}, allowed(Tier::View)},
      {"com.apple.SafariTechnologyPreview", {}, allowed(Tier::View)},
      {"com.apple.Safari.helper", {}, allowed(Tier::Full)},
      {"org.mozilla.firefox", {}, allowed(Tier::View)},
      // A browser in the developer-tools category matches both ceilings.
      {"com.google.Chrome", dev, allowed(Tier::View, {Warning::Shell})},
      // The finance category denies, in any case, before any ceiling.
      {"com.example.bank", finance, denied(DenyReason::Finance)},
      {"com.example.bank", "Public.App-Category.Finance", denied(DenyReason::Finance)},
      {"com.apple.Terminal", finance, denied(DenyReason::Finance)},
      // Finder carries "files"; the Dock nothing; neither is capped.
      {"com.apple.finder", {}, allowed(Tier::Full, {Warning::Files})},
      {"com.apple.dock", {}, allowed(Tier::Full)},
      {"com.example.notes", {}, allowed(Tier::Full)},
      {"com.example.notes", "public.app-category.productivity", allowed(Tier::Full)},
      {"", {}, allowed(Tier::Full)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(p.judge(c.id, c.category), c.expected) << c.id << " " << c.category.value_or("-");
}

TEST(PolicyJudge, OrderOfDenial) {
  // A document entry wins over the person's entry for the same app.
  Policy p = compiled({"com.apple.keychainaccess", "com.apple.Terminal", " com.example.Chat "});
  EXPECT_EQ(p.judge("com.apple.keychainaccess", {}), denied(DenyReason::Keychain));
  // The person can deny an app the document only caps.
  EXPECT_EQ(p.judge("com.apple.terminal", {}), denied(DenyReason::Person));
  EXPECT_EQ(p.judge("COM.EXAMPLE.CHAT", {}), denied(DenyReason::Person));
  EXPECT_EQ(p.denied.back().pattern.text(), "com.example.chat");

  // An own prefix denies apps the document names, as the helper's own.
  auto wide = Policy::compiled({"com.apple."}, {});
  ASSERT_TRUE(wide.ok());
  EXPECT_EQ(wide->judge("com.apple.keychainaccess", {}), denied(DenyReason::Velk));
  EXPECT_EQ(wide->judge("com.apple.finder", {}), denied(DenyReason::Velk));
}

TEST(PolicyJudge, EachWarningOnce) {
  // Two rules give "shell" to the same app, one by its id and one by its ceiling's group; a third
  // gives "files". Each warning is listed once, in the order of the first rule that gives it.
  const std::string_view document = R"({"denied":[],"deniedCategories":[],
    "ceilings":[{"tier":"click","group":"tools","bundleIds":["com.example.term"],"categories":[]}],
    "warnings":[{"warning":"shell","bundleIds":["com.example.term"],"groups":[]},
                {"warning":"files","bundleIds":["com.example."],"groups":[]},
                {"warning":"shell","bundleIds":[],"groups":["tools"]},
                {"warning":"files","bundleIds":["COM.EXAMPLE.TERM"],"groups":["tools"]}],
    "desktopOwners":[]})";
  auto p = Policy::compiled_from(document, kOwn, {});
  ASSERT_TRUE(p.ok()) << p.error().text();
  EXPECT_EQ(p->judge("com.example.term", {}), allowed(Tier::Click, {Warning::Shell, Warning::Files}));
  EXPECT_EQ(p->judge("com.example.notes", {}), allowed(Tier::Full, {Warning::Files}));
}

TEST(PolicyReasons, CodesAndPhrases) {
  const std::tuple<DenyReason, const char*, const char*, const char*> table[] = {
      {DenyReason::PasswordManager, "password-manager", "password-manager", "a password manager"},
      {DenyReason::Keychain, "keychain", "keychain", "the keychain"},
      {DenyReason::SystemSecurity, "system-security", "system-security", "a system security prompt"},
      {DenyReason::SystemSettings, "system-settings", "system-settings",
       "System Settings: the person changes it themselves"},
      {DenyReason::SystemUi, "system-ui", "system-ui", "system controls"},
      {DenyReason::Finance, "finance", "finance", "a finance app"},
      {DenyReason::Velk, "velk", "own-app", "Velk's own app"},
      {DenyReason::Person, "person", "person-denied", "on the person's Denied apps list"},
  };
  for (const auto& [reason, name, code, phrase] : table) {
    EXPECT_EQ(reason_name(reason), name);
    EXPECT_EQ(reason_code(reason), code);
    EXPECT_EQ(reason_phrase(reason), phrase);
  }
  EXPECT_EQ(warning_name(Warning::Shell), "shell");
  EXPECT_EQ(warning_name(Warning::Files), "files");
}

TEST(PolicyPattern, CreateTrimsChecksAndQuotes) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"  com.apple.Safari  ", "com.apple.safari"},
      {"com.1password.", "com.1password."},
      {"..", ".."},
      {"\u00a0\u3000com.Example\u2029", "com.example"},
      {"Com.\u00c9xample", "com.\u00c9xample"},
      {"", "not a bundle id pattern: \"\""},
      {"   ", "not a bundle id pattern: \"   \""},
      {".", "not a bundle id pattern: \".\""},
      {" . ", "not a bundle id pattern: \" . \""},
      {"com.apple Safari", "not a bundle id pattern: \"com.apple Safari\""},
      {"com.apple\tSafari", "not a bundle id pattern: \"com.apple\\tSafari\""},
      {" com.a\u2003b", "not a bundle id pattern: \" com.a\\u{2003}b\""},
      {"a\"b\\c d", "not a bundle id pattern: \"a\\\"b\\\\c d\""},
      {"a\nb\r", "not a bundle id pattern: \"a\\nb\\r\""},
  };
  for (const auto& [entry, expected] : cases) {
    auto p = Pattern::create(entry);
    EXPECT_EQ(p.ok() ? p->text() : p.error().message, expected) << entry;
  }
  EXPECT_TRUE(Pattern::create("com.1password.")->is_prefix());
  EXPECT_FALSE(Pattern::create("com.apple.Safari")->is_prefix());
}

TEST(PolicyPattern, Matches) {
  const std::tuple<std::string_view, std::string_view, bool> cases[] = {
      {"com.apple.Safari", "com.apple.safari", true},
      {"com.apple.Safari", "COM.APPLE.SAFARI", true},
      {"com.apple.Safari", "com.apple.SafariTechnologyPreview", false},
      {"com.apple.Safari", "com.apple.Safar", false},
      {"com.1password.", "com.1password.", true},
      {"com.1password.", "com.1Password.mac", true},
      {"com.1password.", "com.1password", false},
      {"com.\u00c9x", "com.\u00c9x", true},
      {"com.\u00c9x", "com.\u00e9x", false},
      {"a", "", false},
  };
  for (const auto& [pattern, id, expected] : cases)
    EXPECT_EQ(Pattern::matches(*Pattern::create(pattern), id), expected) << pattern << " " << id;
}

TEST(PolicyCompile, Failures) {
  EXPECT_EQ(error_of(policy::document(), {}, {"   "}), "computer-use policy: the helper's own apps must be denied");
  // Without own ids the document is not even read.
  EXPECT_EQ(error_of("not json", {}), "computer-use policy: the helper's own apps must be denied");
  EXPECT_EQ(error_of(policy::document(), {" "}), "computer-use policy: not a bundle id pattern: \" \"");
  EXPECT_EQ(error_of(policy::document(), kOwn, {"com.ok", "  "}),
            "computer-use policy: not a bundle id pattern: \"  \"");

  const std::pair<std::string_view, std::string_view> documents[] = {
      {R"({"denied":[],"deniedCategories":[],"ceilings":[],"warnings":[]})",
       "policy.json: missing field `desktopOwners` at line 1 column 63"},
      {R"({"denied":[],"deniedCategories":[],"ceilings":[],"warnings":[],"desktopOwners":[],"later":{"x":1}})", ""},
      {"{\"denied\":[],\"deniedCategories\":[],\"ceilings\":[],\"warnings\":[],\"desktopOwners\":[]}\n \t\r\n", ""},
      {R"({"denied":[],"deniedCategories":[],"ceilings":[],"warnings":[],"desktopOwners":[]} x)",
       "policy.json: trailing characters at line 1 column 84"},
      {R"({"denied":[],"denied":[]})", "policy.json: duplicate field `denied` at line 1 column 21"},
      {R"({"denied":[{"reason":"money","bundleIds":[]}]})",
       "policy.json: unknown variant `money`, expected one of `password-manager`, `keychain`, `system-security`, "
       "`system-settings`, `system-ui`, `finance`, `velk`, `person` at line 1 column 28"},
      {R"({"denied":[7]})", "policy.json: invalid type: integer `7`, expected struct RawDenied at line 1 column 12"},
      {R"([[],[],[{"tier":"full","group":"g","bundleIds":[" x "],"categories":[]}],[],["com.apple.finder"]])", ""},
      {R"({"denied":[],"deniedCategories":[],"ceilings":[{"tier":"full","group":"g","bundleIds":["a b"],"categories":[]}],"warnings":[],"desktopOwners":[]})",
       "not a bundle id pattern: \"a b\""},
      {R"({"denied":[],"deniedCategories":[],"ceilings":[],"warnings":[{"warning":"shell","bundleIds":["."],"groups":[]}],"desktopOwners":[]})",
       "not a bundle id pattern: \".\""},
      {R"({"denied":[],"deniedCategories":[],"ceilings":[],"warnings":[],"desktopOwners":[""]})",
       "not a bundle id pattern: \"\""},
      {R"({"denied":[{"reason":"person","bundleIds":["x"]},{"reason":"velk","bundleIds":["y"]}],"deniedCategories":[],"ceilings":[],"warnings":[],"desktopOwners":[]})",
       ""},
  };
  for (const auto& [document, expected] : documents) {
    std::string want = expected.empty() ? "" : "computer-use policy: " + std::string(expected);
    EXPECT_EQ(error_of(document), want) << document;
  }
}

TEST(PolicyCompile, MissingDesktopOwnersInTheRealDocument) {
  std::string doc(policy::document());
  const std::string member = ",\n  \"desktopOwners\": [\"com.apple.finder\", \"com.apple.dock\"]";
  auto at = doc.find(member);
  ASSERT_NE(at, std::string::npos);
  doc.erase(at, member.size());
  // The reader stops after the closing brace, which stands alone on the last line.
  auto lines = static_cast<std::size_t>(std::count(doc.begin(), doc.end(), '\n'));
  EXPECT_EQ(error_of(doc), "computer-use policy: policy.json: missing field `desktopOwners` at line " +
                               std::to_string(lines) + " column 1");
}

}  // namespace
