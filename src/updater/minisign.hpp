// Minisign's key and signature files, verified with libsodium: Ed25519 over the archive (or, for
// prehashed signatures, over its BLAKE2b-512 digest), the key id, and the global signature that
// binds the trusted comment to the archive's signature.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace zoplin::updater::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = true;  // "ED"; false for the legacy "Ed" signature over the whole message
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// The text of a public-key file (its untrusted comment line is optional), or the Base64 of that
// text as configurations carry it.
Result<PublicKey> parse_public_key(std::string_view file_text);
Result<PublicKey> decode_public_key(std::string_view base64_of_file);

// The text of a signature file (four lines), or the Base64 of that text as manifests carry it.
Result<Signature> parse_signature(std::string_view file_text);
Result<Signature> decode_signature(std::string_view base64_of_file);

// Checks the key id, the signature over the message and the global signature over the trusted
// comment; answers the trusted comment, which is only then to be believed.
Result<std::string> verify(const PublicKey& key, const Signature& sig, std::string_view message);
// The same for the contents of an open file, read from its start; the caller uses the same open
// file afterwards, so what was verified is what is used.
Result<std::string> verify_file(const PublicKey& key, const Signature& sig, int fd);

// The signature names the key's id: what can be told before the signed file is at hand.
Result<void> check_key_id(const PublicKey& key, const Signature& sig);

// The key id as minisign prints it (16 upper-case hex digits, last byte first).
std::string key_id_text(const KeyId& id);

}  // namespace zoplin::updater::minisign
