// Minisign verification over libsodium.
#include "updater/minisign.hpp"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>
#include <sodium.h>

namespace zoplin::updater::minisign {
namespace {

// Decodes key and signature files into fixed-size fields, then verifies in a set order: the key
// id, the global signature over the trusted comment, and last the signature over the message or
// its digest. verify and verify_file differ in how they reach the bytes, from memory or from an
// open descriptor, and both end in check_message, which hands out the trusted comment. Parsing
// checks only the form, so a parsed Signature proves nothing until one of those two calls
// succeeds.
constexpr std::size_t kMaxFileText = 4096;

Result<void> sodium_ready() {
  // sodium_init answers 1 when the library is already initialised, so only a negative result is a
  // failure and repeated calls are fine.
  if (sodium_init() < 0) return Err{"libsodium could not be initialised"};
  return ok();
}

Result<std::vector<std::uint8_t>> base64(std::string_view text) {
  // Four characters carry three bytes, and the extra 3 leaves room for an incomplete last group.
  // The 56 characters of a public key get 45 bytes of room for its 42.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, the decoder succeeds even when it stops early, so the end must be
  // compared with the text's end to refuse trailing characters. No characters are ignored, line
  // breaks included.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return Err{"not Base64"};
  // The buffer was sized generously, and callers tell the formats apart by the exact decoded
  // length.
  out.resize(len);
  return out;
}

std::string_view strip_cr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The text's lines without their line ends; a final line end is optional.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  // "a\r\n\nb" gives "a", "" and "b". Empty lines in the middle are kept, which matters because
  // the parsers count lines.
  while (!text.empty()) {
    auto nl = text.find('\n');
    out.push_back(strip_cr(text.substr(0, nl)));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

Result<std::string> unbase64_text(std::string_view b64, const char* what) {
  auto bytes = base64(b64);
  if (!bytes || bytes->size() > kMaxFileText)
    return Err{fmt::format("the {} could not be decoded", what)};
  return std::string(bytes->begin(), bytes->end());
}

// The destination's size sets the number of bytes, so the caller must have checked that the source
// holds at least N from this offset.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& to, const std::uint8_t* from) {
  std::memcpy(to.data(), from, N);
}

Result<void> check_key_and_comment(const PublicKey& key, const Signature& sig) {
  TRY(check_key_id(key, sig));
  // The signed bytes are the 64 of the archive's signature followed by the comment without its
  // "trusted comment: " prefix. A comment taken from another signature file therefore fails here.
  std::vector<std::uint8_t> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(),
                                  key.key.data()) != 0)
    return Err{"the signature's trusted comment is not signed by the trusted key"};
  return ok();
}

// For a prehashed signature, `message` is the 64-byte digest, not the archive itself.
Result<std::string> check_message(const PublicKey& key, const Signature& sig,
                                  const std::uint8_t* message, std::size_t size) {
  if (crypto_sign_verify_detached(sig.signature.data(), message, size, key.key.data()) != 0)
    return Err{"the signature does not match the archive"};
  return sig.trusted_comment;
}

}  // namespace

Result<void> check_key_id(const PublicKey& key, const Signature& sig) {
  if (sig.key_id != key.key_id)
    return Err{fmt::format("the signature was made with key {}, not with the trusted key {}",
                           key_id_text(sig.key_id), key_id_text(key.key_id))};
  return ok();
}

std::string key_id_text(const KeyId& id) {
  std::string out;
  for (auto it = id.rbegin(); it != id.rend(); ++it) out += fmt::format("{:02X}", *it);
  return out;
}

Result<PublicKey> parse_public_key(std::string_view file_text) {
  auto ls = lines(file_text);
  while (!ls.empty() && ls.back().empty()) ls.pop_back();
  // One line is taken as the bare key, while a first line of two must be the untrusted comment.
  // Trailing empty lines are already gone, so the key is the last line in both cases.
  if (ls.empty() || ls.size() > 2 || (ls.size() == 2 && !ls[0].starts_with("untrusted comment:")))
    return Err{"the public key could not be decoded"};
  auto bytes = base64(ls.back());
  // The 42 bytes are 2 of algorithm, 8 of key id and 32 of key, hence the offsets 2 and 10 below.
  // The size is tested first, so the two index reads stay in range.
  if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
    return Err{"the public key could not be decoded"};
  PublicKey key;
  copy_into(key.key_id, bytes->data() + 2);
  copy_into(key.key, bytes->data() + 10);
  return key;
}

Result<PublicKey> decode_public_key(std::string_view base64_of_file) {
  TRY_ASSIGN(auto text, unbase64_text(base64_of_file, "public key"));
  return parse_public_key(text);
}

Result<Signature> parse_signature(std::string_view file_text) {
  auto ls = lines(file_text);
  while (!ls.empty() && ls.back().empty()) ls.pop_back();
  constexpr std::string_view kTrusted = "trusted comment: ";
  if (ls.size() != 4 || !ls[0].starts_with("untrusted comment:") || !ls[2].starts_with(kTrusted))
    return Err{"the signature could not be decoded"};
  auto sig = base64(ls[1]);
  auto global = base64(ls[3]);
  // The first blob is 2 + 8 + 64 = 74 bytes: algorithm, key id and signature. The global one is a
  // bare 64-byte signature.
  if (!sig || sig->size() != 74 || !global || global->size() != 64)
    return Err{"the signature could not be decoded"};
  Signature out;
  // The two tags differ only in the case of their second letter, and that letter decides which
  // bytes are verified later.
  std::string_view alg(reinterpret_cast<const char*>(sig->data()), 2);
  if (alg == "ED")
    out.prehashed = true;
  else if (alg == "Ed")
    out.prehashed = false;
  else
    return Err{"the signature uses an unknown algorithm"};
  copy_into(out.key_id, sig->data() + 2);
  copy_into(out.signature, sig->data() + 10);
  out.trusted_comment = std::string(ls[2].substr(kTrusted.size()));
  copy_into(out.global_signature, global->data());
  return out;
}

Result<Signature> decode_signature(std::string_view base64_of_file) {
  TRY_ASSIGN(auto text, unbase64_text(base64_of_file, "signature"));
  return parse_signature(text);
}

Result<std::string> verify(const PublicKey& key, const Signature& sig, std::string_view message) {
  TRY(sodium_ready());
  TRY(check_key_and_comment(key, sig));
  const auto* data = reinterpret_cast<const std::uint8_t*>(message.data());
  if (!sig.prehashed) return check_message(key, sig, data, message.size());
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash(digest.data(), digest.size(), data, message.size(), nullptr, 0);
  return check_message(key, sig, digest.data(), digest.size());
}

Result<std::string> verify_file(const PublicKey& key, const Signature& sig, int fd) {
  TRY(sodium_ready());
  TRY(check_key_and_comment(key, sig));
  // The descriptor's offset may be anywhere when it arrives; hashing from there would cover only
  // part of the file.
  if (::lseek(fd, 0, SEEK_SET) != 0) return Err{"the archive could not be read"};
  if (!sig.prehashed) {
    // The legacy form signs the whole message, which Ed25519 needs at once: map the file.
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Err{"the archive could not be read"};
    // mmap refuses a length of zero, so an empty file is checked as an empty message without a
    // mapping.
    if (st.st_size == 0) return check_message(key, sig, nullptr, 0);
    const auto size = static_cast<std::size_t>(st.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) return Err{"the archive could not be read"};
    // The result owns its string and does not point into the mapping, so it outlives the
    // unmapping.
    auto r = check_message(key, sig, static_cast<const std::uint8_t*>(map), size);
    ::munmap(map, size);
    return r;
  }
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
  // Reading in blocks of 64 KiB keeps memory use constant, whatever the archive's size.
  std::vector<std::uint8_t> buffer(1 << 16);
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    // An interrupted read has consumed nothing, so it is repeated without losing bytes from the
    // digest.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Err{"the archive could not be read"};
    if (n == 0) break;
    crypto_generichash_update(&state, buffer.data(), static_cast<std::size_t>(n));
  }
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash_final(&state, digest.data(), digest.size());
  return check_message(key, sig, digest.data(), digest.size());
}

}  // namespace zoplin::updater::minisign
