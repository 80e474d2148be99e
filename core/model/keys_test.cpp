#include "core/model/keys.h"

#include <gtest/gtest.h>

namespace {

Modifiers mods(std::string_view flags) {
  Modifiers m;
  for (char c : flags) {
    switch (c) {
      case 's': m.shift = true; break;
      case 'c': m.control = true; break;
      case 'o': m.option = true; break;
      case 'm': m.command = true; break;
      case 'f': m.function = true; break;
    }
  }
  return m;
}

ChordKey named(NamedKey::Kind kind, std::uint8_t number = 0) { return ChordKey::of(NamedKey{kind, number}); }

TEST(KeysModifier, NamesAndFlags) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      // name, flags set ("" when it is no modifier)
      {"shift", "s"}, {"SHIFT", "s"},  {"ctrl", "c"},   {"control", "c"}, {"alt", "o"},  {"opt", "o"},
      {"option", "o"}, {"cmd", "m"},   {"Cmd", "m"},    {"cMd", "m"},     {"command", "m"}, {"meta", "m"},
      {"super", "m"}, {"win", "m"},    {"fn", "f"},     {"", ""},         {" cmd", ""},  {"cmd ", ""},
      {"command!", ""}, {"hyper", ""}, {"ctl", ""},     {"\xc5\xbfhift", ""},
  };
  for (const auto& [name, flags] : cases) {
    Modifiers m = mods("");
    EXPECT_EQ(keys::modifier(name, m), !flags.empty()) << name;
    EXPECT_EQ(m, mods(flags)) << name;
  }
  Modifiers twice = mods("m");
  EXPECT_TRUE(keys::modifier("cmd", twice));
  EXPECT_EQ(twice, mods("m"));
}

TEST(KeysParseModifiers, ListsAndErrors) {
  const std::tuple<std::string_view, std::string_view, std::string_view> cases[] = {
      // text, flags, error
      {"shift", "s", ""},
      {"cmd+shift", "sm", ""},
      {" ctrl + alt +fn", "cof", ""},
      {"cmd+cmd", "m", ""},
      {"shift+ctr l", "", "\"ctr l\" is not a modifier (shift, ctrl, alt, super)"},
      {"shift+", "", "\"\" is not a modifier (shift, ctrl, alt, super)"},
      {"", "", "\"\" is not a modifier (shift, ctrl, alt, super)"},
      {" ", "", "\" \" is not a modifier (shift, ctrl, alt, super)"},
      {"+shift", "", "\"\" is not a modifier (shift, ctrl, alt, super)"},
      {"cmd+a", "", "\"a\" is not a modifier (shift, ctrl, alt, super)"},
      {"cmd+\"x\"", "", "\"\\\"x\\\"\" is not a modifier (shift, ctrl, alt, super)"},
      {"cmd+\t", "", "\"\\t\" is not a modifier (shift, ctrl, alt, super)"},
  };
  for (const auto& [text, flags, error] : cases) {
    auto m = keys::parse_modifiers(text);
    if (error.empty()) {
      ASSERT_TRUE(m.ok()) << text << ": " << m.error().message;
      EXPECT_EQ(*m, mods(flags)) << text;
    } else {
      ASSERT_FALSE(m.ok()) << text;
      EXPECT_EQ(m.error().message, error) << text;
    }
  }
}

TEST(KeysParseChord, Chords) {
  const std::tuple<std::string_view, ChordKey, std::string_view> cases[] = {
      // text, key, modifiers
      {"+", ChordKey::of(U'+'), ""},
      {"++", ChordKey::of(U'+'), ""},
      {"cmd++", ChordKey::of(U'+'), "m"},
      {"+a", ChordKey::of(U'a'), ""},
      {"a", ChordKey::of(U'a'), ""},
      {"A", ChordKey::of(U'A'), ""},
      {"\xc3\xa9", ChordKey::of(U'\u00e9'), ""},
      {"shift+\xf0\x9f\x98\x80", ChordKey::of(U'\U0001F600'), "s"},
      {"Enter", named(NamedKey::Return), ""},
      {"RETURN", named(NamedKey::Return), ""},
      {"kp_enter", named(NamedKey::Return), ""},
      {"esc", named(NamedKey::Escape), ""},
      {"Tab", named(NamedKey::Tab), ""},
      {"backspace", named(NamedKey::Backspace), ""},
      {"del", named(NamedKey::Delete), ""},
      {"space", named(NamedKey::Space), ""},
      {"home", named(NamedKey::Home), ""},
      {"END", named(NamedKey::End), ""},
      {"prior", named(NamedKey::PageUp), ""},
      {"Page_Up", named(NamedKey::PageUp), ""},
      {"PAGE_DOWN", named(NamedKey::PageDown), ""},
      {"next", named(NamedKey::PageDown), ""},
      {"up", named(NamedKey::Up), ""},
      {"ctrl+left", named(NamedKey::Left), "c"},
      {"F12", named(NamedKey::F, 12), ""},
      {"f5", named(NamedKey::F, 5), ""},
      {"f05", named(NamedKey::F, 5), ""},
      {"f1", named(NamedKey::F, 1), ""},
      {"f20", named(NamedKey::F, 20), ""},
      {"f00000000000000000007", named(NamedKey::F, 7), ""},
      {"cmd+plus", ChordKey::of(U'+'), "m"},
      {"minus", ChordKey::of(U'-'), ""},
      {"equal", ChordKey::of(U'='), ""},
      {"comma", ChordKey::of(U','), ""},
      {"period", ChordKey::of(U'.'), ""},
      {"slash", ChordKey::of(U'/'), ""},
      {"backslash", ChordKey::of(U'\\'), ""},
      {"semicolon", ChordKey::of(U';'), ""},
      {"apostrophe", ChordKey::of(U'\''), ""},
      {"grave", ChordKey::of(U'`'), ""},
      {"bracketleft", ChordKey::of(U'['), ""},
      {"BracketRight", ChordKey::of(U']'), ""},
      {"fn", ChordKey::none(), "f"},
      {"win", ChordKey::none(), "m"},
      {"shift", ChordKey::none(), "s"},
      {"ctrl+shift", ChordKey::none(), "cs"},
      {"cmd", ChordKey::none(), "m"},
      {"cmd + shift + t", ChordKey::of(U't'), "ms"},
      {"  ctrl+c\n", ChordKey::of(U'c'), "c"},
      {"alt+opt+option+x", ChordKey::of(U'x'), "o"},
  };
  for (const auto& [text, key, flags] : cases) {
    auto chord = keys::parse_chord(text);
    ASSERT_TRUE(chord.ok()) << text << ": " << chord.error().message;
    EXPECT_EQ(*chord, (Chord{key, mods(flags)})) << text;
  }
}

TEST(KeysParseChord, Errors) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "no key given"},
      {" \t\u3000", "no key given"},
      {"ctr+x", "unknown modifier \"ctr\" in \"ctr+x\""},
      {"ctrl+", "unknown key \"\""},
      {"cmd+", "unknown key \"\""},
      {"ctrl+Foo", "unknown key \"Foo\""},
      {"cmd+\x01", "\"\\u{1}\" is not a key"},
      {"cmd+\x7f", "\"\\u{7f}\" is not a key"},
      {"cmd+\xc2\x9f", "\"\\u{9f}\" is not a key"},
      // White space is trimmed away before the key is judged.
      {"cmd+\xc2\xa0", "unknown key \"\""},
      {"a++", "unknown modifier \"a\" in \"a++\""},
      {"ctrl++x", "unknown modifier \"\" in \"ctrl++x\""},
      {"ctr l+x", "unknown modifier \"ctr l\" in \"ctr l+x\""},
      {"cmd + shfit + t", "unknown modifier \" shfit \" in \"cmd + shfit + t\""},
      {"ctr+Foo", "unknown modifier \"ctr\" in \"ctr+Foo\""},
      {"ab", "unknown key \"ab\""},
      {"f0", "unknown key \"f0\""},
      {"f21", "unknown key \"f21\""},
      {"f-1", "unknown key \"f-1\""},
      {"f256", "unknown key \"f256\""},
      {"f261", "unknown key \"f261\""},
      {"fx", "unknown key \"fx\""},
      // A "+" after the "f" divides the chord.
      {"f+5", "unknown modifier \"f\" in \"f+5\""},
      {"F 1", "unknown key \"F 1\""},
      {"\xc3\xa9\xc3\xa9", "unknown key \"\xc3\xa9\xc3\xa9\""},
      {"e\xcc\x81", "unknown key \"e\\u{301}\""},
      {"Enter2", "unknown key \"Enter2\""},
  };
  for (const auto& [text, message] : cases) {
    auto chord = keys::parse_chord(text);
    ASSERT_FALSE(chord.ok()) << text;
    EXPECT_EQ(chord.error().message, message) << text;
  }
}

TEST(KeysParseChords, Lists) {
  auto five = keys::parse_chords("cmd + shift + t");
  ASSERT_TRUE(five.ok());
  const std::vector<Chord> expected = {{ChordKey::none(), mods("m")},
                                       {ChordKey::of(U'+'), {}},
                                       {ChordKey::none(), mods("s")},
                                       {ChordKey::of(U'+'), {}},
                                       {ChordKey::of(U't'), {}}};
  EXPECT_EQ(*five, expected);

  auto two = keys::parse_chords("\u3000cmd+shift+t\u2028enter  ");
  ASSERT_TRUE(two.ok());
  EXPECT_EQ(*two, (std::vector<Chord>{{ChordKey::of(U't'), mods("ms")}, {named(NamedKey::Return), {}}}));

  std::string sixteen, seventeen_bad_last;
  for (int i = 0; i < 16; ++i) sixteen += "a ";
  const std::pair<std::string, std::string> errors[] = {
      {"", "no key given"},
      {" \n\t ", "no key given"},
      {sixteen + "b", "at most 16 chords at once"},
      {sixteen + "bogus", "unknown key \"bogus\""},
      {"ctr+x bogus", "unknown modifier \"ctr\" in \"ctr+x\""},
  };
  auto ok16 = keys::parse_chords(sixteen);
  ASSERT_TRUE(ok16.ok());
  EXPECT_EQ(ok16->size(), 16u);
  for (const auto& [text, message] : errors) {
    auto chords = keys::parse_chords(text);
    ASSERT_FALSE(chords.ok()) << text;
    EXPECT_EQ(chords.error().message, message) << text;
  }
}

}  // namespace
