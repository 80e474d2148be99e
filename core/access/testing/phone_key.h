// A phone's signing key for tests: a fresh elliptic-curve key made by the openssl command line,
// which also signs approvals, so the helper's verifier is checked against an independent signer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace test_phone {

class Key {
 public:
  // A new key on the named curve, in its own temporary folder; none when the openssl command is
  // unavailable.
  static std::optional<Key> create(std::string_view curve = "prime256v1");

  Key(Key&& other) noexcept;
  Key& operator=(Key&&) = delete;
  Key(const Key&) = delete;
  ~Key();

  // Standard Base64 of the DER SubjectPublicKeyInfo, the point uncompressed.
  const std::string& public_key() const { return public_key_; }
  // The same with the point compressed.
  const std::string& compressed_public_key() const { return compressed_public_key_; }
  // Standard Base64 of the DER ECDSA signature over SHA-256 of the message; empty on failure.
  std::string sign(std::string_view message) const;

 private:
  explicit Key(std::string folder) : folder_(std::move(folder)) {}
  std::string folder_;
  std::string public_key_;
  std::string compressed_public_key_;
};

}  // namespace test_phone
