#include "core/model/element.h"

#include <cmath>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

namespace {

Element make(std::string role, std::string title, Rect frame = {0, 0, 10, 10}) {
  Element e;
  e.role = std::move(role);
  e.title = std::move(title);
  e.frame = frame;
  return e;
}

TEST(ElementRead, FormsDefaultsAndFailures) {
  Element full;
  full.identifier.emplace("search-field");
  full.role = "AXTextField";
  full.subrole = "AXSearchField";
  full.title = "Search";
  full.path = {"AXGroup#toolbar", "AXGroup"};
  full.window = "Documents";
  full.index = 4294967295u;
  full.frame = {1.5, -2, 300, 24};
  full.secret = true;
  const Element minimal = make("AXButton", "", {0, 0, 1, 1});

  const std::tuple<std::string, Element, std::string> cases[] = {
      {R"({"identifier":"search-field","role":"AXTextField","subrole":"AXSearchField","title":"Search",
           "path":["AXGroup#toolbar","AXGroup"],"window":"Documents","index":4294967295,
           "frame":[1.5,-2,300,24],"secret":true,"value":"ignored"})", full, ""},
      {R"(["search-field","AXTextField","AXSearchField","Search",["AXGroup#toolbar","AXGroup"],
           "Documents",4294967295,[1.5,-2,300,24],true])", full, ""},
      {R"({"role":"AXButton","frame":[0,0,1,1]})", minimal, ""},
      {R"({"role":"AXButton","frame":[0,0,1,1],"identifier":null,"subrole":null})", minimal, ""},
      {R"([null,"AXButton",null,"",[],"",0,[0,0,1,1]])", minimal, ""},
      {R"(5)", {}, "invalid type: integer `5`, expected struct Element"},
      {R"(null)", {}, "invalid type: null, expected struct Element"},
      {R"({"frame":[0,0,1,1]})", {}, "missing field `role`"},
      {R"({"role":"AXButton"})", {}, "missing field `frame`"},
      {R"({})", {}, "missing field `role`"},
      {R"({"role":"AXButton","frame":[0,0,1]})", {}, "invalid length 3, expected an array of length 4"},
      {R"({"role":"AXButton","frame":[0,0,1,1,1]})", {}, "invalid length 5, expected 4 elements in sequence"},
      {R"({"role":"AXButton","frame":[0,0,"1",1]})", {}, "invalid type: string \"1\", expected f64"},
      {R"({"role":"AXButton","frame":[0,0,1,1],"index":-1})", {}, "invalid value: integer `-1`, expected u32"},
      {R"({"role":"AXButton","frame":[0,0,1,1],"index":1.5})", {}, "invalid type: floating point `1.5`, expected u32"},
      {R"({"role":"AXButton","frame":[0,0,1,1],"path":"AXGroup"})", {}, "invalid type: string \"AXGroup\", expected a sequence"},
      {R"({"role":"AXButton","frame":[0,0,1,1],"path":[1]})", {}, "invalid type: integer `1`, expected a string"},
      {R"({"role":"AXButton","frame":[0,0,1,1],"secret":"yes"})", {}, "invalid type: string \"yes\", expected a boolean"},
      {R"({"role":"AXButton","frame":[0,0,1,1],"title":null})", {}, "invalid type: null, expected a string"},
      {R"({"role":null,"frame":[0,0,1,1]})", {}, "invalid type: null, expected a string"},
      // Members are judged in key order before anything is found missing.
      {R"({"window":5,"frame":true})", {}, "invalid type: boolean `true`, expected an array of length 4"},
      {R"({"window":5})", {}, "invalid type: integer `5`, expected a string"},
      {R"([])", {}, "invalid length 1, expected struct Element with 9 elements"},
      {R"([null,"AXButton"])", {}, "invalid length 7, expected struct Element with 9 elements"},
      {R"([null,"AXButton",null,"",[],"",0,[0,0,1,1],false,1])", {}, "invalid length 10, expected 9 elements in sequence"},
  };
  for (const auto& [text, expected, error] : cases) {
    auto value = json::parse(text);
    ASSERT_TRUE(value.ok()) << text;
    auto read = Element::deserialize(*value);
    if (error.empty()) {
      ASSERT_TRUE(read.ok()) << text << ": " << read.error();
      EXPECT_EQ(*read, expected) << text;
    } else {
      ASSERT_FALSE(read.ok()) << text;
      EXPECT_EQ(read.error(), error) << text;
    }
  }
}

TEST(ElementSerialize, EveryMemberAndReadsBack) {
  Element e = make("AXButton", "Save", {1.5, 2, 30, 40});
  e.path = {"AXGroup"};
  EXPECT_EQ(json::write(e.serialize()),
            R"({"frame":[1.5,2.0,30.0,40.0],"index":0,"path":["AXGroup"],"role":"AXButton","secret":false,"title":"Save","window":""})");
  e.identifier = "save";
  e.subrole = "AXDefault";
  e.secret = true;
  auto back = Element::deserialize(e.serialize());
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, e);
}

TEST(ElementGeometry, PointAndFraction) {
  const Element e = make("AXButton", "", {100, 200, 50, 20});
  const std::pair<Point, Point> points[] = {
      {{0.5, 0.5}, {125, 210}},
      {{0, 0}, {100, 200}},
      {{1, 1}, {150, 220}},
      {{-1, 2}, {100, 220}},
      {{0.25, 0.75}, {112.5, 215}},
  };
  for (const auto& [fraction, point] : points) EXPECT_EQ(e.point(fraction), point) << fraction.x << "," << fraction.y;

  const std::pair<Point, Point> fractions[] = {
      {{125, 210}, {0.5, 0.5}},
      {{0, 0}, {0, 0}},
      {{1000, 1000}, {1, 1}},
      {{112.5, 215}, {0.25, 0.75}},
  };
  for (const auto& [point, fraction] : fractions) EXPECT_EQ(e.fraction(point), fraction) << point.x << "," << point.y;

  // Each coordinate is one fused multiply-add: pick a fraction whose product and sum round
  // differently when done apart.
  const Element odd = make("AXButton", "", {0.1, 0.7, 1470.3, 956.1});
  double f = 0.001;
  while (f < 1 && std::fma(f, 1470.3, 0.1) == f * 1470.3 + 0.1) f += 0.001;
  ASSERT_LT(f, 1) << "no fraction tells the two apart";
  EXPECT_EQ(odd.point({f, f}).x, std::fma(f, 1470.3, 0.1));
  double g = 0.001;
  while (g < 1 && std::fma(g, 956.1, 0.7) == g * 956.1 + 0.7) g += 0.001;
  ASSERT_LT(g, 1) << "no fraction tells the two apart";
  EXPECT_EQ(odd.point({g, g}).y, std::fma(g, 956.1, 0.7));

  const Element line = make("AXSplitter", "", {100, 200, 0, -5});
  EXPECT_EQ(line.fraction({7, 9}), (Point{0.5, 0.5}));
}

TEST(ElementNormal, Titles) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"  Save As\u2026  ", "save as"},
      {"save as:", "save as"},
      {"Save   as...", "save as"},
      {"Save:...", "save:"},
      {"Name::\u2026:", "name"},
      {"Loading......", "loading"},
      {"a....", "a."},
      // The colon goes, then the ellipsis is no longer last: only the space is dropped.
      {"Wait \u2026 :", "wait \u2026"},
      {"\u00a0\u3000Tab\tbed\u2028title\u3000", "tab bed title"},
      {"\u039f\u0394\u039f\u03a3", "\u03bf\u03b4\u03bf\u03c2"},
      {"\u00c9T\u00c9", "\u00e9t\u00e9"},
      {"...", ""},
      {":", ""},
      {"\u2026", ""},
      {"", ""},
  };
  for (const auto& [title, expected] : cases) EXPECT_EQ(element::normal(title), expected) << title;
}

TEST(ElementHashDistance, ParsingLimits) {
  const std::tuple<std::string_view, std::string_view, std::optional<unsigned>> cases[] = {
      {"ffffffffffffffff", "0", 64},
      {"+a", "A", 0},
      {"0ffffffffffffffff", "ffffffffffffffff", 0},
      {"0000000000000000000000000001", "3", 1},
      {"8000000000000000", "0", 1},
      {"00ff00ff00ff00ff", "ff00ff00ff00ff00", 64},
      {"", "0", std::nullopt},
      {"0", "", std::nullopt},
      {"-1", "1", std::nullopt},
      {"+", "1", std::nullopt},
      {"-", "1", std::nullopt},
      {"++1", "1", std::nullopt},
      {"+-1", "1", std::nullopt},
      {"10000000000000000", "0", std::nullopt},
      {"1 ", "1", std::nullopt},
      {" 1", "1", std::nullopt},
      {"0x1", "1", std::nullopt},
      {"g", "1", std::nullopt},
  };
  for (const auto& [a, b, expected] : cases) EXPECT_EQ(element::hash_distance(a, b), expected) << a << " / " << b;
}

// The outcome as text, for readable failures.
std::string outcome(const FindOutcome& o) {
  if (std::holds_alternative<FindOutcome::None>(o.value)) return "none";
  if (const auto* many = std::get_if<FindOutcome::Many>(&o.value)) return "many " + std::to_string(many->count);
  const Element& e = std::get<FindOutcome::One>(o.value).element;
  std::ostringstream out;
  out << "one " << e.title << "@" << e.frame.x;
  return out.str();
}

TEST(ElementFind, SameElementTest) {
  Element target = make("AXTextField", "Search");
  target.identifier = "search-field";
  target.subrole = "AXSearchField";
  target.path = {"AXToolbar"};

  Element moved = make("AXTextField", "Find", {5, 0, 10, 10});
  moved.identifier = "search-field";
  Element other_role = make("AXButton", "Search");
  other_role.identifier = "search-field";
  Element no_identifier = target;
  no_identifier.identifier.reset();

  struct Case {
    std::string name;
    Element target;
    std::vector<Element> candidates;
    std::string expected;
  };
  Element empty_id = make("AXButton", "Open");
  empty_id.identifier = "";
  Element empty_id_candidate = make("AXButton", "Opens", {7, 0, 1, 1});
  Element with_subrole = make("AXButton", "Open");
  with_subrole.subrole = "AXCloseButton";
  Element with_path = make("AXButton", "Open");
  with_path.path = {"AXGroup"};

  const std::vector<std::pair<std::string, std::string>> title_pairs = {
      {"Save As\u2026", "save as"}, {"Name:", "name"}, {"Loading...", "loading"}, {"Open", "Opens"},
      {"Open", "Oven"}, {"", ""}, {"", "x"}, {"x", ""}, {"...", ""}, {"\u2026", ":"},
      {"Preferences", "Preferencse"}, {"Preferences", "Prefs"},
      {"Downloads folder", "Download folders"}, {"Downloads folder!!", "Downloads"},
      // Edits are counted in code points: "ö" is one character (two bytes).
      {"\u00d6ffnen", "Offnen"}, {"\u00d6ffnen", "\u00f6ffnen"}, {"Men\u00fc", "Men\u00fc\u00fc"},
  };
  const std::vector<bool> title_matches = {true, true, true, true, false, true, false, false, true, true,
                                           true, false, true, false, true, true, true};

  const Case cases[] = {
      {"identifier decides", target, {moved}, "one Find@5"},
      {"role first", target, {other_role}, "none"},
      {"candidate without identifier", target, {no_identifier}, "none"},
      {"no candidates", target, {}, "none"},
      {"empty identifier compares titles", empty_id, {empty_id_candidate}, "one Opens@7"},
      {"subrole must be equal", make("AXButton", "Open"), {with_subrole}, "none"},
      {"path must be equal", make("AXButton", "Open"), {with_path}, "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(element::find(c.target, c.candidates, 40)), c.expected) << c.name;

  for (std::size_t i = 0; i < title_pairs.size(); ++i) {
    const auto& [a, b] = title_pairs[i];
    const Element candidate = make("AXButton", b);
    const bool found = std::holds_alternative<FindOutcome::One>(
        element::find(make("AXButton", a), std::span(&candidate, 1), 40).value);
    EXPECT_EQ(found, title_matches[i]) << "\"" << a << "\" vs \"" << b << "\"";
  }
}

// Plain full-table Levenshtein distance over bytes (the titles below are ASCII).
std::size_t reference_distance(const std::string& a, const std::string& b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j)
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
  return d[a.size()][b.size()];
}

TEST(ElementFind, TitleToleranceAgreesWithTheEditDistance) {
  // Every pair of titles from a small family with shared stems, repeats and shifts.
  std::vector<std::string> titles;
  const std::string stems[] = {"ab", "abab", "abcab", "baaba", "aabbaabb", "abcabcabca", "cabcabcabcab",
                               "abcdeabcdeabcde", "aaaaaaaaaaaaaaaaaaaa"};
  for (const std::string& stem : stems) {
    titles.push_back(stem);
    titles.push_back(stem + "c");
    titles.push_back("c" + stem);
    titles.push_back(stem.substr(1));
    titles.push_back(stem.substr(0, stem.size() / 2) + "dd" + stem.substr(stem.size() / 2));
    titles.push_back(std::string(stem.rbegin(), stem.rend()));
  }
  for (const std::string& a : titles)
    for (const std::string& b : titles) {
      const std::size_t longer = std::max(a.size(), b.size());
      const bool expected = reference_distance(a, b) <= std::min<std::size_t>(longer / 5, 3);
      const Element candidate = make("AXButton", b);
      const bool found = std::holds_alternative<FindOutcome::One>(
          element::find(make("AXButton", a), std::span(&candidate, 1), 40).value);
      EXPECT_EQ(found, expected) << "\"" << a << "\" vs \"" << b << "\"";
    }
}

TEST(ElementFind, LongTitlesAllowThreeEdits) {
  std::string title;
  for (int i = 0; i < 100000; ++i) title += static_cast<char>('a' + i * 7 % 26);
  std::string three = title, four = title;
  for (std::size_t at : {10u, 50000u, 99990u}) three[at] = four[at] = '#';
  four[70000] = '#';
  const std::vector<Element> candidates = {make("AXButton", three), make("AXButton", four, {500, 0, 1, 1})};
  EXPECT_EQ(outcome(element::find(make("AXButton", title), candidates, 40)).substr(0, 4), "one ");
  const Element shorter = make("AXButton", title.substr(4));
  EXPECT_EQ(outcome(element::find(make("AXButton", title), std::span(&shorter, 1), 40)), "none");
}

TEST(ElementFind, Narrowing) {
  Element target = make("AXButton", "OK", {100, 100, 10, 10});
  target.index = 1;
  target.window = "Main";

  auto at = [](std::uint32_t index, std::string window, double x, std::string title = "OK") {
    Element e = make("AXButton", std::move(title), {x, 100, 10, 10});
    e.index = index;
    e.window = std::move(window);
    return e;
  };
  struct Case {
    std::string name;
    std::vector<Element> candidates;
    std::string expected;
  };
  const Case cases[] = {
      {"index picks one", {at(0, "Main", 100), at(1, "Main", 500)}, "one OK@500"},
      {"no index match, window and origin cannot tell", {at(0, "Main", 100), at(2, "Main", 105)}, "many 2"},
      {"window picks one", {at(1, "Other", 100), at(1, "Main", 900)}, "one OK@900"},
      {"only one within the tolerance", {at(1, "Main", 100), at(1, "Main", 141)}, "one OK@100"},
      {"tolerance is inclusive", {at(1, "Main", 140), at(1, "Main", 141)}, "one OK@140"},
      {"two of three within tolerance", {at(1, "Main", 100), at(1, "Main", 120), at(1, "Main", 400)}, "many 3"},
      {"none within tolerance", {at(1, "Main", 300), at(1, "Main", 400)}, "many 2"},
      {"index then window then origin",
       {at(1, "Other", 100), at(1, "Main", 300), at(1, "Main", 110), at(0, "Main", 100)}, "one OK@110"},
      {"non-matching candidates never count",
       {at(1, "Main", 100, "Cancel"), at(0, "Main", 100)}, "one OK@100"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(element::find(target, c.candidates, 40)), c.expected) << c.name;
}

TEST(ElementFind, ReturnsTheCandidateNotTheTarget) {
  Element target = make("AXTextField", "Password");
  target.identifier = "pw";
  target.secret = false;
  Element live = make("AXTextField", "Password", {3, 4, 5, 6});
  live.identifier = "pw";
  live.secret = true;
  live.window = "Login";
  live.index = 7;
  FindOutcome found = element::find(target, std::span(&live, 1), 40);
  ASSERT_TRUE(std::holds_alternative<FindOutcome::One>(found.value));
  EXPECT_EQ(std::get<FindOutcome::One>(found.value).element, live);
}

TEST(ElementFind, FarOriginsDoNotOverflow) {
  // Squaring 1e200 overflows; the distance itself (about 1.41e200) does not.
  const Element target = make("AXButton", "OK", {0, 0, 1, 1});
  const std::vector<Element> candidates = {make("AXButton", "OK", {1e200, 1e200, 1, 1}),
                                           make("AXButton", "OK", {3e200, 0, 1, 1})};
  EXPECT_EQ(outcome(element::find(target, candidates, 2e200)), "one OK@1e+200");
  EXPECT_EQ(outcome(element::find(target, candidates, 1e200)), "many 2");
}

}  // namespace
