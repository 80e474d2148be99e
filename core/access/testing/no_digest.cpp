#include "core/access/testing/no_digest.h"

#include <openssl/crypto.h>
#include <openssl/provider.h>

namespace testing_crypto {

NoDigests::NoDigests()
    : context_(OSSL_LIB_CTX_new()),
      null_(OSSL_PROVIDER_load(context_, "null")),
      previous_(OSSL_LIB_CTX_set0_default(context_)) {}

NoDigests::~NoDigests() {
  OSSL_LIB_CTX_set0_default(previous_);
  OSSL_PROVIDER_unload(null_);
  OSSL_LIB_CTX_free(context_);
}

}  // namespace testing_crypto
