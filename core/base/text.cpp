#include "core/base/text.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace text {

std::string number(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Shortest round-trip digits in scientific form, e.g. "-1.2345e+21", then laid out positionally.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  (void)ec;
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  std::string out;
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits.push_back(c);
  int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // The decimal point stands after `point` digits.
  long point = 1 + exponent;
  long n = static_cast<long>(digits.size());
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= n) {
    out += digits;
    out.append(static_cast<std::size_t>(point - n), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out.push_back('.');
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

namespace {

bool needs_escape(char32_t c) {
  if (c == U' ') return false;
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND)) return true;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return true;
    default:
      return false;
  }
}

const char kHex[] = "0123456789abcdef";

}  // namespace

std::string quote(std::string_view utf8) {
  std::string out = "\"";
  out.reserve(utf8.size() + 2);
  for (std::size_t at = 0; at < utf8.size();) {
    char32_t c = next_code_point(utf8, at);
    switch (c) {
      case U'"': out += "\\\""; continue;
      case U'\\': out += "\\\\"; continue;
      case U'\t': out += "\\t"; continue;
      case U'\r': out += "\\r"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\0': out += "\\0"; continue;
      default: break;
    }
    if (needs_escape(c)) {
      out += "\\u{";
      char hex[8];
      int len = 0;
      for (char32_t v = c; v != 0 || len == 0; v >>= 4) hex[len++] = kHex[v & 0xF];
      while (len > 0) out.push_back(hex[--len]);
      out.push_back('}');
    } else {
      append_utf8(out, c);
    }
  }
  out.push_back('"');
  return out;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim(std::string_view utf8) {
  std::size_t begin = 0;
  while (begin < utf8.size()) {
    std::size_t next = begin;
    if (!is_white_space(next_code_point(utf8, next))) break;
    begin = next;
  }
  std::size_t end = begin, at = begin;
  while (at < utf8.size()) {
    char32_t c = next_code_point(utf8, at);
    if (!is_white_space(c)) end = at;
  }
  return utf8.substr(begin, end - begin);
}

std::vector<std::string_view> split_white_space(std::string_view utf8) {
  std::vector<std::string_view> pieces;
  std::size_t start = std::string_view::npos, at = 0;
  while (at < utf8.size()) {
    std::size_t here = at;
    bool space = is_white_space(next_code_point(utf8, at));
    if (space && start != std::string_view::npos) {
      pieces.push_back(utf8.substr(start, here - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = here;
    }
  }
  if (start != std::string_view::npos) pieces.push_back(utf8.substr(start));
  return pieces;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string fill(std::string_view text, std::initializer_list<Placeholder> placeholders) {
  constexpr std::size_t kNone = std::string_view::npos;
  // The next occurrence of each placeholder at or after `at`. A placeholder is searched again only
  // once the filling has passed its occurrence, so each search starts where the last one ended and
  // the text is read once per placeholder, however many occurrences it holds.
  std::vector<std::size_t> hits;
  hits.reserve(placeholders.size());
  for (const Placeholder& p : placeholders) hits.push_back(p.name.empty() ? kNone : text.find(p.name));
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (true) {
    // The leftmost placeholder from here; the first listed wins a tie.
    const Placeholder* next = nullptr;
    std::size_t found = kNone;
    std::size_t i = 0;
    for (const Placeholder& p : placeholders) {
      std::size_t& hit = hits[i++];
      if (hit != kNone && hit < at) hit = text.find(p.name, at);
      if (hit < found) {
        found = hit;
        next = &p;
      }
    }
    if (!next) break;
    out.append(text, at, found - at);
    out.append(next->value);
    at = found + next->name.size();
  }
  out.append(text.substr(at));
  return out;
}

std::string unicode_lower(std::string_view utf8) {
  // ASCII text lowers letter by letter in the root locale: no round trip through UTF-16 needed.
  if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return ascii_lower(utf8);
  std::string valid = lossy_utf8(utf8);
  if (valid.empty()) return valid;
  UErrorCode status = U_ZERO_ERROR;
  int32_t len16 = 0;
  u_strFromUTF8(nullptr, 0, &len16, valid.data(), static_cast<int32_t>(valid.size()), &status);
  status = U_ZERO_ERROR;
  std::u16string src(static_cast<std::size_t>(len16), u'\0');
  u_strFromUTF8(src.data(), len16, nullptr, valid.data(), static_cast<int32_t>(valid.size()), &status);
  if (U_FAILURE(status)) return ascii_lower(valid);
  std::u16string lower(src.size() * 3 + 1, u'\0');
  status = U_ZERO_ERROR;
  int32_t n = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), src.data(), len16, "", &status);
  if (U_FAILURE(status)) return ascii_lower(valid);
  std::string out(static_cast<std::size_t>(n) * 3, '\0');
  int32_t len8 = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &len8, lower.data(), n, &status);
  if (U_FAILURE(status)) return ascii_lower(valid);
  out.resize(static_cast<std::size_t>(len8));
  return out;
}

char32_t next_code_point(std::string_view s, std::size_t& at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(at);
  if (b0 < 0x80) {
    ++at;
    return b0;
  }
  // Lead byte: sequence length and the allowed range of the second byte (Unicode Table 3-7).
  int len;
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t c;
  if (b0 >= 0xC2 && b0 <= 0xDF) { len = 2; c = b0 & 0x1F; }
  else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3; c = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4; c = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    ++at;
    return 0xFFFD;
  }
  std::size_t i = at + 1;
  for (int k = 1; k < len; ++k, ++i) {
    if (i >= s.size()) { at = i; return 0xFFFD; }
    unsigned char b = byte(i);
    if (b < lo || b > hi) { at = i; return 0xFFFD; }
    lo = 0x80; hi = 0xBF;
    c = (c << 6) | (b & 0x3F);
  }
  at = i;
  return c;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t start = at;
    if (static_cast<unsigned char>(bytes[at]) < 0x80) {
      ++at;
      continue;
    }
    if (next_code_point(bytes, at) == 0xFFFD &&
        bytes.substr(start, at - start) != "\xEF\xBF\xBD")
      return false;
  }
  return true;
}

std::string hex(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out((bytes.size() + 2) / 3 * 4, '=');
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  char* o = out.data();
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3, o += 4) {
    const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[(v >> 12) & 63];
    o[2] = kAlphabet[(v >> 6) & 63];
    o[3] = kAlphabet[v & 63];
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (rest == 2 ? std::uint32_t{in[i + 1]} << 8 : 0);
    o[0] = kAlphabet[v >> 18];
    o[1] = kAlphabet[(v >> 12) & 63];
    if (rest == 2) o[2] = kAlphabet[(v >> 6) & 63];
  }
  return out;
}

std::string lossy_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 8);
  for (std::size_t at = 0; at < bytes.size();) append_utf8(out, next_code_point(bytes, at));
  return out;
}

std::size_t count_code_points(std::string_view utf8) {
  std::size_t n = 0;
  for (unsigned char b : utf8)
    if ((b & 0xC0) != 0x80) ++n;
  return n;
}

std::string_view first_code_points(std::string_view utf8, std::size_t n) {
  std::size_t at = 0;
  for (; at < utf8.size(); ++at) {
    if ((static_cast<unsigned char>(utf8[at]) & 0xC0) != 0x80) {
      if (n == 0) break;
      --n;
    }
  }
  return utf8.substr(0, at);
}

namespace {

// UTF-16 of valid UTF-8.
std::u16string to_utf16(std::string_view valid) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t len16 = 0;
  u_strFromUTF8(nullptr, 0, &len16, valid.data(), static_cast<int32_t>(valid.size()), &status);
  std::u16string out(static_cast<std::size_t>(len16), u'\0');
  status = U_ZERO_ERROR;
  u_strFromUTF8(out.data(), len16, nullptr, valid.data(), static_cast<int32_t>(valid.size()), &status);
  if (U_FAILURE(status)) out.clear();
  return out;
}

// Where each of the first `limit` user-perceived characters of a UTF-16 text ends. Without a
// break iterator, one character per code point.
std::vector<std::size_t> grapheme_ends(std::u16string_view s, std::size_t limit) {
  std::vector<std::size_t> ends;
  if (s.empty() || limit == 0) return ends;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> it(
      ubrk_open(UBRK_CHARACTER, "", s.data(), static_cast<int32_t>(s.size()), &status), &ubrk_close);
  if (U_FAILURE(status) || !it) {
    for (std::size_t i = 0; i < s.size() && ends.size() < limit;) {
      i += U16_IS_LEAD(s[i]) && i + 1 < s.size() && U16_IS_TRAIL(s[i + 1]) ? 2 : 1;
      ends.push_back(i);
    }
    return ends;
  }
  ubrk_first(it.get());
  for (int32_t end = ubrk_next(it.get()); end != UBRK_DONE && ends.size() < limit; end = ubrk_next(it.get()))
    ends.push_back(static_cast<std::size_t>(end));
  return ends;
}

}  // namespace

std::size_t count_graphemes(std::string_view utf8) {
  return grapheme_ends(to_utf16(lossy_utf8(utf8)), SIZE_MAX).size();
}

std::string first_graphemes(std::string_view utf8, std::size_t n) {
  std::string valid = lossy_utf8(utf8);
  std::u16string s = to_utf16(valid);
  std::vector<std::size_t> ends = grapheme_ends(s, n);
  if (ends.size() < n) return valid;
  return from_utf16(std::u16string_view(s).substr(0, ends.empty() ? 0 : ends.back()));
}

std::vector<std::u16string> grapheme_units(std::string_view utf8) {
  std::u16string s = to_utf16(lossy_utf8(utf8));
  std::vector<std::u16string> out;
  std::size_t start = 0;
  for (std::size_t end : grapheme_ends(s, SIZE_MAX)) {
    out.emplace_back(s.substr(start, end - start));
    start = end;
  }
  return out;
}

std::string nfc(std::string_view utf8) {
  std::string valid = lossy_utf8(utf8);
  std::u16string s = to_utf16(valid);
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* composer = unorm2_getNFCInstance(&status);
  if (U_FAILURE(status) || s.empty()) return valid;
  int32_t len = unorm2_normalize(composer, s.data(), static_cast<int32_t>(s.size()), nullptr, 0, &status);
  std::u16string out(static_cast<std::size_t>(len), u'\0');
  status = U_ZERO_ERROR;
  unorm2_normalize(composer, s.data(), static_cast<int32_t>(s.size()), out.data(), len, &status);
  if (U_FAILURE(status)) return valid;
  return from_utf16(out);
}

std::string from_utf16(std::u16string_view units) {
  std::string out;
  std::size_t i = 0;
  while (i < units.size()) {
    UChar32 c;
    U16_NEXT(units.data(), i, units.size(), c);
    append_utf8(out, U_IS_SURROGATE(c) ? U'\uFFFD' : static_cast<char32_t>(c));
  }
  return out;
}

}  // namespace text
