// Text helpers shared by every part of the helper: number texts, quoting, white space,
// ASCII case rules, code-point counting and cutting, Unicode lowercasing, lossy UTF-8,
// grapheme counting, canonical composition.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace text {

// The shortest decimal that reads back as the same double, written positionally (never with an
// exponent), without a fraction when integral: 300 -> "300", 20.5 -> "20.5", -0 -> "-0",
// 1e21 -> "1000000000000000000000", 1e-7 -> "0.0000001". Non-finite values: "NaN", "inf", "-inf".
std::string number(double value);

// A text between double quotes with escapes: \" \\ \t \r \n \0, and \u{x} for control, format,
// surrogate, private-use and unassigned code points, line and paragraph separators, space
// separators other than U+0020 and grapheme extenders. Invalid UTF-8 bytes count as U+FFFD.
std::string quote(std::string_view utf8);

// True for the control characters: C0 (U+0000 to U+001F), DEL and C1 (U+0080 to U+009F).
inline bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }
// True for the 25 code points with the Unicode White_Space property.
bool is_white_space(char32_t c);
// Removes white space at both ends.
std::string_view trim(std::string_view utf8);
// Splits at runs of white space; no empty pieces.
std::vector<std::string_view> split_white_space(std::string_view utf8);

// ASCII-only case rules (letters A to Z), for names and bundle identifiers.
std::string ascii_lower(std::string_view s);
bool ascii_iequals(std::string_view a, std::string_view b);

// Fills placeholders in one pass from left to right: each occurrence of a placeholder is replaced
// by its value, and inserted values are never searched again. Empty placeholders are ignored.
struct Placeholder {
  std::string_view name;
  std::string_view value;
};
std::string fill(std::string_view text, std::initializer_list<Placeholder> placeholders);

// Full Unicode lowercasing (root locale, final sigma handled). Invalid UTF-8 is repaired first.
std::string unicode_lower(std::string_view utf8);

// Decoding one code point. Returns the code point and advances `at`; an ill-formed sequence
// (its maximal subpart) yields U+FFFD.
char32_t next_code_point(std::string_view utf8, std::size_t& at);
// Appends the UTF-8 form of a scalar value.
void append_utf8(std::string& out, char32_t c);

bool is_valid_utf8(std::string_view bytes);
// Replaces each ill-formed sequence (maximal subpart) by one U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Bytes as lowercase hex, two digits per byte.
std::string hex(std::string_view bytes);
// Bytes in standard Base64: padded with "=", no line breaks.
std::string base64(std::string_view bytes);

// Code points (Unicode scalar values) in a valid UTF-8 text.
std::size_t count_code_points(std::string_view utf8);
// The first n code points.
std::string_view first_code_points(std::string_view utf8, std::size_t n);

// User-perceived characters (extended grapheme clusters) in a UTF-8 text: "e" with a combining
// accent, a flag, "\r\n" each count as one. Invalid UTF-8 is repaired first.
std::size_t count_graphemes(std::string_view utf8);
// The first n user-perceived characters of a UTF-8 text (all of it when it has no more).
// Invalid UTF-8 is repaired first.
std::string first_graphemes(std::string_view utf8, std::size_t n);
// The UTF-16 units of each user-perceived character, in order. Invalid UTF-8 is repaired first.
std::vector<std::u16string> grapheme_units(std::string_view utf8);

// The canonical composition (NFC) of a text: canonically equivalent texts (a precomposed letter
// and its decomposed form) give equal results. Invalid UTF-8 is repaired first.
std::string nfc(std::string_view utf8);

// UTF-8 from UTF-16 units; an unpaired surrogate becomes U+FFFD.
std::string from_utf16(std::u16string_view units);

}  // namespace text
