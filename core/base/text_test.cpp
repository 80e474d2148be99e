#include "core/base/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(TextNumber, ShortestPositionalDigits) {
  const std::pair<double, const char*> cases[] = {
      {300, "300"},
      {20.5, "20.5"},
      {-0.0, "-0"},
      {0.0, "0"},
      {1e21, "1000000000000000000000"},
      {1e23, "100000000000000000000000"},
      {1e-7, "0.0000001"},
      {0.1, "0.1"},
      {0.30000000000000004, "0.30000000000000004"},
      {123456.789, "123456.789"},
      {-1.5e-3, "-0.0015"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(text::number(value), expected) << value;
  EXPECT_EQ(text::number(5e-324), "0." + std::string(323, '0') + "5");
  EXPECT_EQ(text::number(std::numeric_limits<double>::max()), "17976931348623157" + std::string(292, '0'));
}

TEST(TextQuote, EscapesWhatDoesNotPrint) {
  const std::pair<const char*, const char*> cases[] = {
      {"plain", "\"plain\""},
      {"it's", "\"it's\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\t\r\n", "\"\\t\\r\\n\""},
      {"\x01\x7f", "\"\\u{1}\\u{7f}\""},
      {"\xC2\xA0", "\"\\u{a0}\""},              // no-break space
      {"\xE2\x80\xA8", "\"\\u{2028}\""},        // line separator
      {"\xE2\x80\x8B", "\"\\u{200b}\""},        // zero-width space (format)
      {"e\xCC\x81", "\"e\\u{301}\""},           // combining acute accent
      {"\xEE\x80\x80", "\"\\u{e000}\""},        // private use
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},  // emoji stands as it is
      {"\xC3\xA9", "\"\xC3\xA9\""},
  };
  for (const auto& [in, expected] : cases) EXPECT_EQ(text::quote(in), expected) << in;
  EXPECT_EQ(text::quote(std::string("a\0b", 3)), "\"a\\0b\"");
}

TEST(TextWhiteSpace, ExactlyTheListedCodePoints) {
  const char32_t spaces[] = {0x9,    0xA,    0xB,    0xC,    0xD,    0x20,   0x85,
                             0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                             0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                             0x2029, 0x202F, 0x205F, 0x3000};
  int count = 0;
  for (char32_t c = 0; c < 0x110000; ++c) count += text::is_white_space(c);
  EXPECT_EQ(count, 25);
  for (char32_t c : spaces) EXPECT_TRUE(text::is_white_space(c)) << static_cast<unsigned>(c);
  EXPECT_FALSE(text::is_white_space(0x200B));
  EXPECT_FALSE(text::is_white_space(0x180E));

  EXPECT_EQ(text::trim("\xE3\x80\x80 cmd+a\xC2\x85\t"), "cmd+a");
  EXPECT_EQ(text::trim(" \t "), "");
  auto pieces = text::split_white_space("  a\xE2\x80\x83" "b\n\nc ");
  EXPECT_EQ(pieces, (std::vector<std::string_view>{"a", "b", "c"}));
}

TEST(TextCase, AsciiAndUnicode) {
  EXPECT_EQ(text::ascii_lower("Com.Apple.ÉCLAIR"), "com.apple.Éclair");
  EXPECT_TRUE(text::ascii_iequals("CMD", "cmd"));
  EXPECT_FALSE(text::ascii_iequals("\xC3\x89", "\xC3\xA9"));
  EXPECT_EQ(text::unicode_lower("COM.ÉCLAIR"), "com.\xC3\xA9" "clair");
  EXPECT_EQ(text::unicode_lower("ΟΔΟΣ"), "οδος");  // final sigma
  EXPECT_EQ(text::unicode_lower(""), "");
}

// Every ASCII character lowers as the full Unicode rules have it (text with a non-ASCII letter
// goes through them), including the controls and NUL.
TEST(TextCase, AsciiLowersAsTheUnicodeRulesDo) {
  for (int c = 0; c < 0x80; ++c) {
    const std::string ascii(1, static_cast<char>(c));
    const std::string full = text::unicode_lower(ascii + "\xC3\x89");  // "É" takes the full rules
    EXPECT_EQ(text::unicode_lower(ascii) + "\xC3\xA9", full) << "character " << c;
  }
}

TEST(TextFill, OnePassLeftToRight) {
  EXPECT_EQ(text::fill("{app} is {action}", {{"{app}", "{action} Studio"}, {"{action}", "clicking"}}),
            "{action} Studio is clicking");
  EXPECT_EQ(text::fill("{a}{a}{b}", {{"{a}", "1"}, {"{b}", "{a}"}}), "11{a}");
  EXPECT_EQ(text::fill("no placeholder", {{"{a}", "x"}}), "no placeholder");
  EXPECT_EQ(text::fill("{a}", {{"", "x"}, {"{a}", "y"}}), "y");
  // Occurrences that overlap one just filled are passed over, whichever placeholder they belong to.
  EXPECT_EQ(text::fill("aaa", {{"aa", "X"}, {"a", "Y"}}), "XY");
  EXPECT_EQ(text::fill("{a}{a}", {{"}{", "-"}, {"{a}", "x"}}), "xx");
  EXPECT_EQ(text::fill("{b}{a}{b}{a}", {{"{a}", "1"}, {"{b}", "2"}}), "2121");
}

TEST(TextUtf8, LossyDecodingOneReplacementPerMaximalSubpart) {
  const std::pair<std::string, std::string> cases[] = {
      {"abc", "abc"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},                     // truncated three-byte sequence
      {"\xF0\x80\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xC3\xA9\xC3", "\xC3\xA9\xEF\xBF\xBD"},
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},
  };
  for (const auto& [in, expected] : cases) EXPECT_EQ(text::lossy_utf8(in), expected);
  EXPECT_TRUE(text::is_valid_utf8("\xEF\xBF\xBD\xF4\x8F\xBF\xBF"));
  EXPECT_FALSE(text::is_valid_utf8("\xF4\x90\x80\x80"));
}

TEST(TextUtf8, CountingAndCuttingByCodePoint) {
  EXPECT_EQ(text::count_code_points("a\xC3\xA9\xF0\x9F\x98\x80"), 3u);
  EXPECT_EQ(text::first_code_points("a\xC3\xA9\xF0\x9F\x98\x80", 2), "a\xC3\xA9");
  EXPECT_EQ(text::first_code_points("ab", 5), "ab");
  EXPECT_EQ(text::first_code_points("ab", 0), "");
}

TEST(TextBase64, StandardAlphabetWithPadding) {
  // The test vectors of RFC 4648, and bytes that use the last two letters of the alphabet.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {"\xFB\xFF\xBF", "+/+/"}, {std::string_view("\0\0", 2), "AAA="},
  };
  for (const auto& [bytes, encoded] : cases) EXPECT_EQ(text::base64(bytes), encoded) << encoded;
}

TEST(TextUnicode, GraphemesCompositionAndUtf16) {
  struct Case {
    const char* text;
    std::size_t graphemes;
  };
  const Case cases[] = {
      {"", 0},
      {"a", 1},
      {"ab", 2},
      {"e\xCC\x81", 1},                          // e and a combining acute
      {"\r\n", 1},
      {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA", 1},  // a flag: two regional indicators
      {"\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", 1},  // thumbs up with a skin tone
      {"\xFF", 1},                                // repaired to U+FFFD
  };
  for (const Case& c : cases) EXPECT_EQ(text::count_graphemes(c.text), c.graphemes) << c.text;

  struct Cut {
    const char* text;
    std::size_t n;
    const char* kept;
  };
  const Cut cuts[] = {
      {"abc", 2, "ab"},
      {"abc", 3, "abc"},
      {"abc", 9, "abc"},
      {"abc", 0, ""},
      {"", 4, ""},
      {"e\xCC\x81" "e\xCC\x81", 1, "e\xCC\x81"},                      // an accent stays with its letter
      {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA!", 1, "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"},  // a flag whole
      {"\r\nx", 1, "\r\n"},
      {"a\xFF" "b", 2, "a\xEF\xBF\xBD"},
  };
  for (const Cut& c : cuts) EXPECT_EQ(text::first_graphemes(c.text, c.n), c.kept) << c.text << " " << c.n;

  // Each character's UTF-16 units: a pair for a character past the first plane, every unit of a
  // combined character, "\r\n" together.
  using Units = std::vector<std::u16string>;
  EXPECT_EQ(text::grapheme_units("a\tb\n"), (Units{u"a", u"\t", u"b", u"\n"}));
  EXPECT_EQ(text::grapheme_units("\xF0\x9F\x98\x80" "e\xCC\x81" "\r\n"),
            (Units{u"\U0001F600", u"e\u0301", u"\r\n"}));
  EXPECT_EQ(text::grapheme_units("\xFF"), (Units{u"\uFFFD"}));
  EXPECT_EQ(text::grapheme_units(""), Units{});

  EXPECT_EQ(text::nfc("e\xCC\x81"), "\xC3\xA9");
  EXPECT_EQ(text::nfc("\xC3\xA9"), "\xC3\xA9");
  EXPECT_EQ(text::nfc("o\xCC\x88x"), "\xC3\xB6x");
  EXPECT_EQ(text::nfc(""), "");

  EXPECT_EQ(text::from_utf16(u"a\u00e9"), "a\xC3\xA9");
  EXPECT_EQ(text::from_utf16(u"\U0001F600"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(text::from_utf16(std::u16string{u'x', char16_t(0xD83D)}), "x\xEF\xBF\xBD");
}

}  // namespace
