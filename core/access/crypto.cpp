#include "core/access/crypto.h"

#include <algorithm>
#include <memory>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "core/base/text.h"

namespace crypto {

namespace {

// DER SubjectPublicKeyInfo of id-ecPublicKey on prime256v1 up to the first byte of the point:
// an uncompressed point (04, then 64 bytes) or a compressed one (02 or 03, then 32 bytes).
constexpr unsigned char kUncompressedPrefix[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce,
                                                 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d,
                                                 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};
constexpr unsigned char kCompressedPrefix[] = {0x30, 0x39, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce,
                                               0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d,
                                               0x03, 0x01, 0x07, 0x03, 0x22, 0x00};

bool starts_with(std::string_view bytes, const unsigned char* prefix, std::size_t n) {
  return bytes.size() >= n && std::equal(prefix, prefix + n, reinterpret_cast<const unsigned char*>(bytes.data()));
}

// The fixed shapes of the two accepted encodings: everything but the point's own bytes.
bool spki_shape(std::string_view der) {
  if (der.size() == sizeof kUncompressedPrefix + 64)
    return starts_with(der, kUncompressedPrefix, sizeof kUncompressedPrefix);
  if (der.size() == sizeof kCompressedPrefix + 33 && starts_with(der, kCompressedPrefix, sizeof kCompressedPrefix)) {
    auto form = static_cast<unsigned char>(der[sizeof kCompressedPrefix]);
    return form == 0x02 || form == 0x03;
  }
  return false;
}

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

// Loads the key when it has one of the accepted shapes, lies on the curve and was read whole.
Key load_key(std::string_view der) {
  if (!spki_shape(der)) return nullptr;
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  const unsigned char* end = p + der.size();
  Key key(d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size())));
  if (!key || p != end || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC) return nullptr;
  return key;
}

int symbol_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::optional<Sha256> sha256(std::string_view bytes) {
  Sha256 out{};
  unsigned int n = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &n, EVP_sha256(), nullptr) != 1 || n != out.size())
    return std::nullopt;
  return out;
}

std::string hex(std::string_view bytes) { return text::hex(bytes); }

std::string hex(const Sha256& digest) {
  return hex(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  std::uint32_t bits = 0;
  std::size_t data_symbols = text.size() - padding;
  for (std::size_t i = 0; i < data_symbols; ++i) {
    int v = symbol_value(text[i]);
    if (v < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(v);
    if (i % 4 == 3) {
      out.push_back(static_cast<char>(bits >> 16));
      out.push_back(static_cast<char>(bits >> 8));
      out.push_back(static_cast<char>(bits));
      bits = 0;
    }
  }
  if (padding == 1) {  // three symbols: 18 bits, two bytes, two spare bits
    if (bits & 0x3) return std::nullopt;
    out.push_back(static_cast<char>(bits >> 10));
    out.push_back(static_cast<char>(bits >> 2));
  } else if (padding == 2) {  // two symbols: 12 bits, one byte, four spare bits
    if (bits & 0xf) return std::nullopt;
    out.push_back(static_cast<char>(bits >> 4));
  }
  return out;
}

bool p256_key_valid(std::string_view spki_der) { return load_key(spki_der) != nullptr; }

bool p256_verify(std::string_view spki_der, std::string_view message, std::string_view signature_der) {
  Key key = load_key(spki_der);
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1) return false;
  // Exactly 1 is a valid signature; 0 a wrong one, a negative value a malformed one.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature_der.data()),
                          signature_der.size(), reinterpret_cast<const unsigned char*>(message.data()),
                          message.size()) == 1;
}

}  // namespace crypto
