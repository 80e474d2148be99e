// Digests, strict Base64 and ECDSA P-256 verification (libcrypto underneath).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace crypto {

using Sha256 = std::array<std::uint8_t, 32>;

// None when the library could not make the digest (no provider of SHA-256 is available): a
// failed digest never stands in for one.
std::optional<Sha256> sha256(std::string_view bytes);
std::string hex(std::string_view bytes);  // lowercase, two digits per byte
std::string hex(const Sha256& digest);

// Standard alphabet with "=" padding, canonical only: the length a multiple of 4, exactly the
// padding the length needs, zero spare bits, no other character (no white space, no "-" or "_").
std::optional<std::string> base64_decode(std::string_view text);

// The key is a DER SubjectPublicKeyInfo of a P-256 key (uncompressed or compressed point, on the
// curve) with nothing after it; the signature a DER ECDSA-Sig-Value with nothing after it, r and s
// in 1..n-1. True only when SHA-256 of the message verifies. Either half of s is accepted.
bool p256_verify(std::string_view spki_der, std::string_view message, std::string_view signature_der);

// The key alone, by the same rules.
bool p256_key_valid(std::string_view spki_der);

}  // namespace crypto
