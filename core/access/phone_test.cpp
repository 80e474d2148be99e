#include "core/access/phone.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ecdsa.h>

#include "core/access/testing/phone_key.h"
#include "core/base/testing/failing_alloc.h"
#include "core/base/text.h"

namespace {

TEST(Phone, Decisions) {
  const std::pair<std::string_view, std::string_view> failures[] = {
      {"Deny", "a grant isn't bundleId=tier"},
      {"deny;", "a grant isn't bundleId=tier"},
      {"", "a grant isn't bundleId=tier"},
      {"=view", "a grant has no bundle id"},
      {"a=View", "a grant's tier isn't view, click or full"},
      {"a=view=click", "a grant's tier isn't view, click or full"},
      {"a=", "a grant's tier isn't view, click or full"},
      {"a=view ", "a grant's tier isn't view, click or full"},
      {"a=view;", "a grant isn't bundleId=tier"},
      {"a=view;;b=view", "a grant isn't bundleId=tier"},
      {"com.apple.finder=click;com.apple.Safari=view", "the grants aren't sorted by bundle id, or one repeats"},
      {"a=view;a=click", "the grants aren't sorted by bundle id, or one repeats"},
      {"ab=view;a=view", "the grants aren't sorted by bundle id, or one repeats"},
      {"x;a=view", "a grant isn't bundleId=tier"},
  };
  for (const auto& [text, expected] : failures) {
    auto r = phone::parse_decision(text);
    EXPECT_EQ(r.ok() ? "" : r.error(), expected) << text;
  }
  const std::pair<std::string_view, std::vector<AppTier>> successes[] = {
      {"deny", {}},
      {"com.apple.Safari=view;com.apple.finder=click",
       {{"com.apple.Safari", Tier::View}, {"com.apple.finder", Tier::Click}}},
      {"a=full;ab=view;b=click", {{"a", Tier::Full}, {"ab", Tier::View}, {"b", Tier::Click}}},
      {"COM.X=full", {{"COM.X", Tier::Full}}},
      {"\xc3\xa9=view;\xc3\xa9x=view", {{"\xc3\xa9", Tier::View}, {"\xc3\xa9x", Tier::View}}},
  };
  for (const auto& [text, expected] : successes) {
    auto r = phone::parse_decision(text);
    ASSERT_TRUE(r.ok()) << text << ": " << r.error();
    EXPECT_EQ(*r, expected) << text;
  }
}

TEST(Phone, ApprovalMessageBytes) {
  EXPECT_EQ(phone::approval_message("s-1", "tok", "deny", "", "2030-01-01T00:00:00.000Z", std::nullopt,
                                    "2030-01-01T00:00:01Z"),
            "16:velk-decision/v2,15:computer-access,3:s-1,3:tok,4:deny,0:,24:2030-01-01T00:00:00.000Z,"
            "20:2030-01-01T00:00:01Z,");
  EXPECT_EQ(phone::keep_field(7, "s"), "keep:7:s");
  EXPECT_EQ(phone::keep_field(0, ""), "keep:0:");
  EXPECT_EQ(phone::keep_field(30, "a:b"), "keep:30:a:b");
  EXPECT_EQ(phone::approval_message("", "", "a=view", "n\xc3\xa9", "e", phone::keep_field(7, "s"), "t"),
            "16:velk-decision/v2,15:computer-access,0:,0:,6:a=view,3:n\xc3\xa9,1:e,8:keep:7:s,1:t,");
  // An empty keep field is a field; no keep field is none.
  EXPECT_EQ(phone::approval_message("", "", "", "", "", "", ""),
            "16:velk-decision/v2,15:computer-access,0:,0:,0:,0:,0:,0:,0:,");
}

// The time text the engine writes: "YYYY-MM-DDTHH:MM:SS.mmmZ".
std::string iso_time(std::uint64_t ms) {
  using namespace std::chrono;
  sys_days day{days{static_cast<long>(ms / 86'400'000)}};
  year_month_day ymd{day};
  std::uint64_t in_day = ms % 86'400'000;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02u:%02u:%02u.%03uZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<unsigned>(in_day / 3'600'000), static_cast<unsigned>(in_day / 60'000 % 60),
                static_cast<unsigned>(in_day / 1000 % 60), static_cast<unsigned>(in_day % 1000));
  return buf;
}

TEST(Phone, IsoTimes) {
  const std::pair<std::string_view, std::optional<std::uint64_t>> cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"1970-01-01T00:00:00.5Z", 500},
      {"1970-01-01T00:00:00.05Z", 50},
      {"1970-01-01T00:00:00.123456Z", 123},
      {"1970-01-01T00:00:01.999Z", 1999},
      {"2024-02-29T12:34:56.789Z", 1709210096789},
      {"1970-04-31T00:00:00Z", 10368000000},
      {"1970-05-01T00:00:00Z", 10368000000},
      {"1970-02-29T00:00:00Z", 5097600000},
      {"2024-02-30T00:00:00Z", 1709251200000},
      {"9999-12-31T23:59:59.999Z", 253402300799999},
      {"1969-12-31T23:59:59Z", std::nullopt},
      {"0000-01-01T00:00:00Z", std::nullopt},
      {"1970-01-01T00:00:00.Z", std::nullopt},
      {"1970-01-01T24:00:00Z", std::nullopt},
      {"1970-01-01T00:60:00Z", std::nullopt},
      {"1970-01-01T00:00:60Z", std::nullopt},
      {"1970-00-01T00:00:00Z", std::nullopt},
      {"1970-13-01T00:00:00Z", std::nullopt},
      {"1970-01-00T00:00:00Z", std::nullopt},
      {"1970-01-32T00:00:00Z", std::nullopt},
      {"1970-01-01T00:00:00+00:00", std::nullopt},
      {"1970-01-01t00:00:00Z", std::nullopt},
      {"1970-01-01 00:00:00Z", std::nullopt},
      {"1970-01-01T00:00:00z", std::nullopt},
      {"1970-01-01T00:00:00", std::nullopt},
      {"1970-01-01T00:00:0Z", std::nullopt},
      {"1970-01-01T00:00:00,5Z", std::nullopt},
      {"1970-01-01T00:00:00.5aZ", std::nullopt},
      {"+970-01-01T00:00:00Z", std::nullopt},
      {"1970-01-01T00:00:00.000ZZ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(phone::parse_iso_ms(text), expected) << text;

  // What the engine writes reads back, up to the end of the year 9999.
  for (std::uint64_t ms : {0ull, 1ull, 951782400000ull, 1709210096789ull, 4102444800000ull, 253402300799999ull}) {
    EXPECT_EQ(phone::parse_iso_ms(iso_time(ms)), ms) << iso_time(ms);
  }
  for (std::uint64_t ms = 0; ms < 253402300799999ull; ms += 9'876'543'211ull)
    ASSERT_EQ(phone::parse_iso_ms(iso_time(ms)), ms) << iso_time(ms);
}

TEST(Phone, PairCode) {
  // The worked digest: ba 78 16 bf 8f 01 cf ea 41 41.
  EXPECT_EQ(phone::code_of_digest({0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41}), "Q9W1-DFWF-077Y-MGA1");
  EXPECT_EQ(phone::code_of_digest({}), "0000-0000-0000-0000");
  std::array<std::uint8_t, 10> ones;
  ones.fill(0xff);
  EXPECT_EQ(phone::code_of_digest(ones), "ZZZZ-ZZZZ-ZZZZ-ZZZZ");

  const std::string key = "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE";
  EXPECT_EQ(phone::pair_code("acct-1", "pair-9", "s3cret", key), "F51M-67KJ-K0BS-WKGN");
  EXPECT_EQ(phone::pair_code("", "", "", ""), "P0J0-JQBA-V50W-Q725");
  // Moving a byte across a field boundary changes the code.
  EXPECT_EQ(phone::pair_code("acct-", "1pair-9", "s3cret", key), "9C8X-CW40-CPFP-F0F7");
  const std::string base = *phone::pair_code("acct-1", "pair-9", "s3cret", key);
  EXPECT_NE(phone::pair_code("acct-2", "pair-9", "s3cret", key), base);
  EXPECT_NE(phone::pair_code("acct-1", "pair-8", "s3cret", key), base);
  EXPECT_NE(phone::pair_code("acct-1", "pair-9", "s3cres", key), base);
  EXPECT_NE(phone::pair_code("acct-1", "pair-9", "s3cret", key + "="), base);  // the key as text
}

TEST(Phone, PinnedPhoneThatCannotBeWrittenIsNoText) {
  PinnedPhone p{"k-1", std::string(3000, 'A'), std::string(3000, 'l'), "acct"};
  std::optional<std::string> text;
  {
    // Each member alone is smaller; only the whole text reaches this size.
    testing_alloc::FailLargeAllocations out_of_memory(5000);
    text = p.to_json();
  }
  EXPECT_EQ(text, std::nullopt);
  ASSERT_TRUE(p.to_json().has_value());
  EXPECT_EQ(*PinnedPhone::parse(*p.to_json()), p);
}

TEST(Phone, PinnedPhoneText) {
  PinnedPhone p{"k-1", "MFkw", "Ana's \"phone\"", "acct"};
  EXPECT_EQ(p.to_json(), R"({"keyId":"k-1","publicKey":"MFkw","label":"Ana's \"phone\"","accountId":"acct"})");
  EXPECT_EQ(*PinnedPhone::parse(*p.to_json()), p);
  const std::array<std::uint8_t, 10> worked = {0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41};
  EXPECT_EQ(phone::code_of_digest(worked), "Q9W1-DFWF-077Y-MGA1");

  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"accountId":"a","label":"l","publicKey":"p","keyId":"k","more":[1]})" "\n ", ""},
      {R"(["k","p","l","a"])", ""},
      {R"({"keyId":"k","publicKey":"p","label":"l"})", "missing field `accountId` at line 1 column 41"},
      {R"({"keyId":"k","publicKey":"p","label":"l","accountId":7})",
       "invalid type: integer `7`, expected a string at line 1 column 54"},
      {R"({"keyId":"k","keyId":"k","publicKey":"p","label":"l","accountId":"a"})",
       "duplicate field `keyId` at line 1 column 20"},
      {R"({"keyId":"k","publicKey":"p","label":"l","accountId":"a"} {})", "trailing characters at line 1 column 59"},
  };
  for (const auto& [text, expected] : cases) {
    auto r = PinnedPhone::parse(text);
    EXPECT_EQ(r.ok() ? "" : r.error(), expected) << text;
  }
}

// ---- signatures made at test time with the openssl command line ----

using text::base64;

class Signatures : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto made = test_phone::Key::create()) signer.emplace(std::move(*made));
    if (auto made = test_phone::Key::create("secp384r1")) other_curve.emplace(std::move(*made));
    if (!signer || !other_curve) GTEST_SKIP() << "the openssl command line is not available";
    key = signer->public_key();
    compressed_key = signer->compressed_public_key();
    other_curve_key = other_curve->public_key();
  }

  // The DER signature of the message, in Base64.
  std::string sign(std::string_view message) { return signer->sign(message); }

  std::optional<test_phone::Key> signer, other_curve;
  std::string key, compressed_key, other_curve_key;
};

// The signature with s replaced by n - s: the other half of the group order.
std::string flip_s(const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size()));
  if (!sig) return {};
  BIGNUM* n = nullptr;
  BN_hex2bn(&n, "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551");
  BIGNUM* s = BN_new();
  BN_sub(s, n, ECDSA_SIG_get0_s(sig));
  ECDSA_SIG_set0(sig, BN_dup(ECDSA_SIG_get0_r(sig)), s);
  unsigned char* out = nullptr;
  int len = i2d_ECDSA_SIG(sig, &out);
  std::string result(reinterpret_cast<char*>(out), static_cast<std::size_t>(len));
  OPENSSL_free(out);
  ECDSA_SIG_free(sig);
  BN_free(n);
  return result;
}

std::string decode(const std::string& b64) {
  // Test-side decoding of a well-formed text.
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : b64) {
    if (c == '=') break;
    const std::string symbols = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    bits = (bits << 6) | static_cast<std::uint32_t>(symbols.find(c));
    if ((count += 6) >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xff));
    }
  }
  return out;
}

TEST_F(Signatures, MadeByOpensslAndMutated) {
  const std::string keep = phone::keep_field(7, "Tidy");
  const std::string message =
      phone::approval_message("s-1", "tok", "com.apple.Notes=full", "n-1", "2030-01-01T00:00:00.000Z", keep,
                              "2030-01-01T00:00:01.000Z");
  const std::string signature = sign(message);

  EXPECT_TRUE(phone::signature_valid(key, message, signature));
  EXPECT_TRUE(phone::signature_valid(compressed_key, message, signature));
  // The other half of s verifies as well.
  EXPECT_TRUE(phone::signature_valid(key, message, base64(flip_s(decode(signature)))));

  // A byte of the message.
  for (std::size_t i : {std::size_t{0}, message.size() / 2, message.size() - 1}) {
    std::string m = message;
    m[i] ^= 0x01;
    EXPECT_FALSE(phone::signature_valid(key, m, signature)) << i;
  }
  // The keep field left out.
  EXPECT_FALSE(phone::signature_valid(
      key,
      phone::approval_message("s-1", "tok", "com.apple.Notes=full", "n-1", "2030-01-01T00:00:00.000Z", std::nullopt,
                              "2030-01-01T00:00:01.000Z"),
      signature));
  // A byte of the signature.
  std::string sig_der = decode(signature);
  for (std::size_t i : {std::size_t{0}, std::size_t{5}, sig_der.size() - 1}) {
    std::string s = sig_der;
    s[i] ^= 0x01;
    EXPECT_FALSE(phone::signature_valid(key, message, base64(s))) << i;
  }
  EXPECT_FALSE(phone::signature_valid(key, message, base64(sig_der + std::string(1, '\0'))));
  // A byte of the key: the point, the curve identifier, the header.
  std::string key_der = decode(key);
  for (std::size_t i : {std::size_t{1}, std::size_t{20}, key_der.size() - 1}) {
    std::string k = key_der;
    k[i] ^= 0x01;
    EXPECT_FALSE(phone::signature_valid(base64(k), message, signature)) << i;
  }
  // Another key, another curve.
  EXPECT_FALSE(phone::signature_valid(other_curve_key, message, other_curve->sign(message)));
  const std::optional<test_phone::Key> another = test_phone::Key::create();
  ASSERT_TRUE(another);
  EXPECT_FALSE(phone::signature_valid(key, message, another->sign(message)));
  // The texts themselves: line breaks, padding, URL-safe symbols.
  EXPECT_FALSE(phone::signature_valid(key + "\n", message, signature));
  EXPECT_FALSE(phone::signature_valid(key.substr(0, 40) + "\n" + key.substr(40), message, signature));
  EXPECT_FALSE(phone::signature_valid(key, message, " " + signature));
  EXPECT_FALSE(phone::signature_valid(key + "=", message, signature));
  ASSERT_TRUE(key.ends_with("=="));  // 91 bytes of DER
  EXPECT_FALSE(phone::signature_valid(key.substr(0, key.size() - 1), message, signature));
  // URL-safe symbols in place of "+" and "/", where the texts hold any.
  auto url_safe = [](std::string text) {
    for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
    return text;
  };
  if (url_safe(key) != key) {
    EXPECT_FALSE(phone::signature_valid(url_safe(key), message, signature));
  }
  if (url_safe(signature) != signature) {
    EXPECT_FALSE(phone::signature_valid(key, message, url_safe(signature)));
  }
  EXPECT_FALSE(phone::signature_valid("", message, signature));
  EXPECT_FALSE(phone::signature_valid(key, message, ""));
}

}  // namespace
