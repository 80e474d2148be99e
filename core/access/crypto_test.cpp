// Digests, Base64 and P-256 verification against public test vectors (skipped when absent).
#include "core/access/crypto.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "core/access/phone.h"
#include "core/access/standing.h"
#include "core/access/testing/no_digest.h"
#include "core/base/json.h"
#include "core/base/read.h"
#include "core/base/testing/vectors.h"

namespace {

const std::filesystem::path& kVectors = testing_vectors::kFolder;

std::optional<std::string> slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string unhex(std::string_view hex) {
  auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(nibble(hex[i]) * 16 + nibble(hex[i + 1])));
  return out;
}

std::vector<std::vector<std::string>> tsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cells;
    std::size_t start = 0;
    while (true) {
      auto tab = line.find('\t', start);
      cells.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    rows.push_back(std::move(cells));
  }
  return rows;
}

std::optional<json::Value> load_json(const std::filesystem::path& path) {
  auto text = slurp(path);
  if (!text) return std::nullopt;
  auto v = json::parse(*text);
  if (!v.ok()) return std::nullopt;
  return std::move(v).value();
}

const std::string& str(const json::Value& object, std::string_view key) {
  static const std::string none;
  const std::string* s = json::string_member(object, key);
  return s ? *s : none;
}

TEST(Sha256, Vectors) {
  if (testing_vectors::absent()) GTEST_SKIP() << testing_vectors::absent_message();
  auto text = slurp(kVectors / "sha256" / "vectors.tsv");
  ASSERT_TRUE(text);
  std::size_t n = 0;
  for (const auto& row : tsv(*text)) {
    ASSERT_GE(row.size(), 4u);
    std::string message = unhex(row[1]), whole;
    std::size_t repeat = std::stoul(row[2]);
    whole.reserve(message.size() * repeat);
    for (std::size_t i = 0; i < repeat; ++i) whole += message;
    auto digest = crypto::sha256(whole);
    ASSERT_TRUE(digest.has_value()) << row[0];
    EXPECT_EQ(crypto::hex(*digest), row[3]) << row[0];
    ++n;
  }
  EXPECT_EQ(n, 8u);
}

// A library that cannot make the digest (configured with only the "null" provider) gives no
// digest, never 32 zero bytes: every steps file would then match every standing grant and every
// pairing would show the same code.
TEST(Sha256, FailedDigestIsNone) {
  {
    testing_crypto::NoDigests no_digests;
    EXPECT_EQ(crypto::sha256("abc"), std::nullopt);
    EXPECT_EQ(standing::steps_hash("steps"), std::nullopt);
    EXPECT_EQ(phone::pair_code("acct", "pairing", "secret", "MFkw"), std::nullopt);
  }
  EXPECT_EQ(standing::steps_hash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Base64, Vectors) {
  if (testing_vectors::absent()) GTEST_SKIP() << testing_vectors::absent_message();
  auto text = slurp(kVectors / "base64" / "cases.tsv");
  ASSERT_TRUE(text);
  std::size_t n = 0;
  for (const auto& row : tsv(*text)) {
    ASSERT_GE(row.size(), 2u);
    auto input = json::parse(row[0]);
    ASSERT_TRUE(input.ok() && input->is_string()) << row[0];
    const std::string& encoded = input->get_ref<const std::string&>();
    auto decoded = crypto::base64_decode(encoded);
    if (row[1].starts_with("ok")) {
      ASSERT_TRUE(decoded) << row[0];
      EXPECT_EQ(crypto::hex(*decoded), row[1].size() > 3 ? row[1].substr(3) : "") << row[0];
    } else {
      EXPECT_EQ(decoded, std::nullopt) << row[0] << " " << (row.size() > 2 ? row[2] : "");
    }
    ++n;
  }
  EXPECT_EQ(n, 67u);
}

TEST(Base64, OwnCases) {
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"", ""},           {"TWFu", "Man"},  {"TWE=", "Ma"}, {"TQ==", "M"},  {"TR==", std::nullopt},
      {"TWF=", std::nullopt}, {"TWFu\n", std::nullopt}, {"TW-u", std::nullopt}, {"TW_u", std::nullopt},
      {"TQ=", std::nullopt},  {"TQ", std::nullopt},     {"T===", std::nullopt}, {"TQ==TWFu", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    auto r = crypto::base64_decode(text);
    if (expected) {
      ASSERT_TRUE(r) << text;
      EXPECT_EQ(*r, *expected);
    } else {
      EXPECT_EQ(r, std::nullopt) << text;
    }
  }
}

// Every signature test, with the uncompressed key and with the same key compressed: true
// exactly for "valid".
TEST(P256, WycheproofSignatures) {
  if (testing_vectors::absent()) GTEST_SKIP() << testing_vectors::absent_message();
  auto doc = load_json(kVectors / "wycheproof" / "ecdsa_secp256r1_sha256_test.json");
  auto compressed_text = slurp(kVectors / "wycheproof" / "derived_compressed_spki.tsv");
  ASSERT_TRUE(doc && compressed_text);
  std::map<std::size_t, std::string> compressed;
  for (const auto& row : tsv(*compressed_text)) compressed[std::stoul(row[0])] = unhex(row[1]);

  const auto* groups = json::array_member(*doc, "testGroups");
  ASSERT_NE(groups, nullptr);
  std::size_t tests = 0, valid = 0;
  for (std::size_t g = 0; g < groups->size(); ++g) {
    const json::Value& group = (*groups)[g];
    std::string key = unhex(str(group, "publicKeyDer"));
    ASSERT_TRUE(compressed.contains(g)) << g;
    const std::string& short_key = compressed[g];
    ASSERT_TRUE(crypto::p256_key_valid(key)) << g;
    ASSERT_TRUE(crypto::p256_key_valid(short_key)) << g;
    const auto* cases = json::array_member(group, "tests");
    ASSERT_NE(cases, nullptr);
    for (const json::Value& t : *cases) {
      bool expected = str(t, "result") == "valid";
      std::string msg = unhex(str(t, "msg")), sig = unhex(str(t, "sig"));
      auto id = json::i64_member(t, "tcId").value_or(-1);
      EXPECT_EQ(crypto::p256_verify(key, msg, sig), expected) << "tcId " << id << " " << str(t, "comment");
      EXPECT_EQ(crypto::p256_verify(short_key, msg, sig), expected) << "compressed, tcId " << id;
      ++tests;
      valid += expected;
    }
  }
  EXPECT_EQ(tests, 484u);
  EXPECT_EQ(valid, 174u);
}

// The strictness of the key reader: accepted when "valid" or a compressed point, refused
// otherwise (non-DER lengths, trailing bytes, explicit curve parameters, other curves, points off
// the curve).
TEST(P256, WycheproofKeyStrictness) {
  if (testing_vectors::absent()) GTEST_SKIP() << testing_vectors::absent_message();
  auto doc = load_json(kVectors / "wycheproof" / "ecdh_secp256r1_test.json");
  ASSERT_TRUE(doc);
  const auto* groups = json::array_member(*doc, "testGroups");
  ASSERT_NE(groups, nullptr);
  std::size_t n = 0;
  for (const json::Value& group : *groups) {
    const auto* cases = json::array_member(group, "tests");
    ASSERT_NE(cases, nullptr);
    for (const json::Value& t : *cases) {
      bool compressed = false;
      if (const auto* flags = json::array_member(t, "flags"))
        for (const json::Value& f : *flags) compressed = compressed || (f.is_string() && f.get_ref<const std::string&>() == "CompressedPublic");
      bool expected = str(t, "result") == "valid" || compressed;
      EXPECT_EQ(crypto::p256_key_valid(unhex(str(t, "public"))), expected)
          << "tcId " << json::i64_member(t, "tcId").value_or(-1) << " " << str(t, "comment");
      ++n;
    }
  }
  EXPECT_EQ(n, 612u);
}

// A point in hybrid form (first byte 06 or 07: x, y and the parity of y) lies on the curve but
// is neither of the two accepted encodings.
TEST(P256, HybridPointIsRefused) {
  if (testing_vectors::absent()) GTEST_SKIP() << testing_vectors::absent_message();
  auto doc = load_json(kVectors / "wycheproof" / "ecdsa_secp256r1_sha256_test.json");
  ASSERT_TRUE(doc);
  const auto* groups = json::array_member(*doc, "testGroups");
  ASSERT_NE(groups, nullptr);
  ASSERT_FALSE(groups->empty());
  const std::string key = unhex(str(groups->front(), "publicKeyDer"));
  ASSERT_TRUE(crypto::p256_key_valid(key));
  ASSERT_EQ(key.size(), 91u);
  ASSERT_EQ(key[26], '\x04');
  const bool y_odd = static_cast<unsigned char>(key.back()) & 1;
  for (char form : {'\x06', '\x07'}) {
    std::string hybrid = key;
    hybrid[26] = form;
    // The form whose parity matches y is a well-formed hybrid point; the other is not.
    EXPECT_FALSE(crypto::p256_key_valid(hybrid)) << int(form) << (((form & 1) == y_odd) ? " matching parity" : "");
  }
}

}  // namespace
