// Strict Base64: only canonical text decodes, so whatever decodes encodes back to the same text.
#include <openssl/evp.h>

#include <string>

#include "core/access/crypto.h"
#include "fuzz/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::text(data, size);
  auto decoded = crypto::base64_decode(text);
  if (!decoded) return 0;
  std::string encoded(4 * ((decoded->size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                reinterpret_cast<const unsigned char*>(decoded->data()),
                                static_cast<int>(decoded->size()));
  encoded.resize(static_cast<std::size_t>(n));
  fuzz::check(encoded == text, "decoded text that is not canonical Base64");
  return 0;
}
