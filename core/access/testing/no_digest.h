// A cryptographic library that can make no digest, as on a system whose library configuration
// loads only the "null" provider.
#pragma once

#include <openssl/types.h>

namespace testing_crypto {

// While alive, the calling thread's default library context is one whose only provider is
// "null", which implements nothing: every digest fails. The previous context comes back after.
class NoDigests {
 public:
  NoDigests();
  ~NoDigests();
  NoDigests(const NoDigests&) = delete;
  NoDigests& operator=(const NoDigests&) = delete;

 private:
  OSSL_LIB_CTX* context_;
  OSSL_PROVIDER* null_;
  OSSL_LIB_CTX* previous_;
};

}  // namespace testing_crypto
