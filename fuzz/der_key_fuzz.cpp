// The DER checks of a phone's public key and signatures: any bytes as a key, as a signature under
// a real key, and as the Base64 texts of an approval. Property: a key that is accepted is one DER
// encoding with nothing else, so the key it holds re-encodes to exactly the same bytes.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>

#include "core/access/crypto.h"
#include "core/access/phone.h"
#include "fuzz/fuzz.h"

namespace {

// The DER SubjectPublicKeyInfo of a P-256 key made once.
const std::string& real_key() {
  static const std::string key = [] {
    EVP_PKEY* pkey = EVP_EC_gen("P-256");
    unsigned char* der = nullptr;
    const int n = pkey != nullptr ? i2d_PUBKEY(pkey, &der) : -1;
    std::string out = n > 0 ? std::string(reinterpret_cast<char*>(der), static_cast<std::size_t>(n)) : "";
    OPENSSL_free(der);
    EVP_PKEY_free(pkey);
    if (out.empty()) fuzz::fail("no P-256 key could be made");
    return out;
  }();
  return key;
}

// The DER SubjectPublicKeyInfo of the key `der` holds, written anew in the point form it came in.
std::string reencoded(std::string_view der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  EVP_PKEY* key = d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size()));
  if (key == nullptr) return "";
  unsigned char* out = nullptr;
  const int n = i2d_PUBKEY(key, &out);
  std::string bytes = n > 0 ? std::string(reinterpret_cast<char*>(out), static_cast<std::size_t>(n)) : "";
  OPENSSL_free(out);
  EVP_PKEY_free(key);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::check(crypto::p256_key_valid(real_key()), "a real key refused");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::text(data, size);
  if (crypto::p256_key_valid(bytes)) fuzz::check(reencoded(bytes) == bytes, "an accepted key that is not its own encoding");
  (void)crypto::p256_verify(bytes, "message", bytes);
  (void)crypto::p256_verify(real_key(), "message", bytes);
  (void)phone::signature_valid(bytes, "message", bytes);
  return 0;
}
