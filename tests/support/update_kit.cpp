// The updater's test kit.
#include "support/update_kit.hpp"

#include <archive_entry.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <memory>
#include <stdexcept>

#include <archive.h>
#include <fmt/format.h>
#include <sodium.h>

namespace zoplin::test {
namespace {

std::string bytes_of(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace

// The encoded length libsodium reports counts the closing NUL, so the buffer has room for it and
// the last byte is cut off afterwards: 3 input bytes give a length of 5 and a result of 4
// characters, and empty input gives 1 and then "".
std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

TestSigner::TestSigner() {
  // sodium_init answers 1 when the library is already initialised, so only a negative result is a
  // failure and one process can make several signers.
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
  crypto_sign_keypair(pk_.data(), sk_.data());
  // The id is random, not derived from the key. The key file and each signature read it at the
  // time of the call, so changing this public member in between gives a signature whose id no
  // longer matches the earlier key file.
  randombytes_buf(key_id.data(), key_id.size());
}

std::string TestSigner::public_key_file() const {
  // 2 + 8 + 32 = 42 bytes, which encode to 56 characters without padding.
  std::string raw = "Ed" + bytes_of(key_id.data(), 8) + bytes_of(pk_.data(), 32);
  return "untrusted comment: minisign public key test\n" + base64(raw) + "\n";
}

// Encodes the whole file text, comment line included, so the key inside is in Base64 twice.
std::string TestSigner::public_key_base64() const { return base64(public_key_file()); }

// Makes two signatures with the same key: one over the message or its digest, and a global one
// that ties the trusted comment to the first.
std::string TestSigner::sign(std::string_view message, std::string_view trusted_comment,
                             bool prehashed) const {
  std::array<std::uint8_t, 64> sig{};
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  const auto* data = reinterpret_cast<const std::uint8_t*>(message.data());
  if (prehashed) {
    // An unkeyed 64-byte BLAKE2b digest; the signature then covers these 64 bytes instead of the
    // message.
    crypto_generichash(digest.data(), digest.size(), data, message.size(), nullptr, 0);
    crypto_sign_detached(sig.data(), nullptr, digest.data(), digest.size(), sk_.data());
  } else {
    crypto_sign_detached(sig.data(), nullptr, data, message.size(), sk_.data());
  }
  // The global signature covers the raw 64 signature bytes, not their Base64, followed by the
  // comment's text without its "trusted comment: " label or newline.
  std::string global_msg = bytes_of(sig.data(), 64) + std::string(trusted_comment);
  std::array<std::uint8_t, 64> global{};
  crypto_sign_detached(global.data(), nullptr,
                       reinterpret_cast<const std::uint8_t*>(global_msg.data()), global_msg.size(),
                       sk_.data());
  // The two-letter tag has to agree with the branch taken above, as it alone records in the output
  // whether the message was hashed first. The line holds 2 + 8 + 64 = 74 bytes.
  std::string line =
      std::string(prehashed ? "ED" : "Ed") + bytes_of(key_id.data(), 8) + bytes_of(sig.data(), 64);
  return fmt::format(
      "untrusted comment: signature from the test key\n{}\ntrusted comment: {}\n{}\n", base64(line),
      trusted_comment, base64(bytes_of(global.data(), 64)));
}

std::string TestSigner::sign_base64(std::string_view message, std::string_view trusted_comment,
                                    bool prehashed) const {
  return base64(sign(message, trusted_comment, prehashed));
}

TarBuilder& TarBuilder::file(std::string path, std::string content, int mode) {
  // The closing -1 makes gz() take the size from the content; a value of 0 or more makes it write
  // that many zeros instead.
  entries_.push_back({std::move(path), AE_IFREG, mode, std::move(content), {}, false, -1});
  return *this;
}
TarBuilder& TarBuilder::dir(std::string path, int mode) {
  entries_.push_back({std::move(path), AE_IFDIR, mode, {}, {}, false, -1});
  return *this;
}
TarBuilder& TarBuilder::symlink(std::string path, std::string target) {
  entries_.push_back({std::move(path), AE_IFLNK, 0777, {}, std::move(target), false, -1});
  return *this;
}
TarBuilder& TarBuilder::hardlink(std::string path, std::string target) {
  // A hard link has the type of a regular file, so the `true` flag is what sets it apart in gz().
  entries_.push_back({std::move(path), AE_IFREG, 0644, {}, std::move(target), true, -1});
  return *this;
}
TarBuilder& TarBuilder::device(std::string path) {
  entries_.push_back({std::move(path), AE_IFCHR, 0644, {}, {}, false, -1});
  return *this;
}
TarBuilder& TarBuilder::fifo(std::string path) {
  entries_.push_back({std::move(path), AE_IFIFO, 0644, {}, {}, false, -1});
  return *this;
}
TarBuilder& TarBuilder::sparse_size(std::string path, std::int64_t size) {
  entries_.push_back({std::move(path), AE_IFREG, 0644, {}, {}, false, size});
  return *this;
}

TarBuilder TarBuilder::program(const std::string& marker) {
  TarBuilder b;
  b.dir("bin").file("bin/zoplin", "#!/bin/sh\necho " + marker + "\n", 0755);
  b.dir("share").file("share/version.txt", marker);
  return b;
}

// Writes the entries in the order they were added, duplicates included, and leaves the builder
// unchanged, so it can be called again.
std::string TarBuilder::gz() const {
  std::unique_ptr<archive, int (*)(archive*)> a(archive_write_new(), archive_write_free);
  archive_write_add_filter_gzip(a.get());
  archive_write_set_format_pax_restricted(a.get());
  // libarchive does not grow this buffer: the 16 MiB bound the compressed output, not the content,
  // so long runs of zeros still fit.
  std::vector<char> buffer(std::size_t{16} << 20);
  std::size_t used = 0;
  if (archive_write_open_memory(a.get(), buffer.data(), buffer.size(), &used) != ARCHIVE_OK)
    throw std::runtime_error("tar: open failed");
  for (const auto& e : entries_) {
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> entry(archive_entry_new(),
                                                                   archive_entry_free);
    archive_entry_set_pathname(entry.get(), e.path.c_str());
    archive_entry_set_filetype(entry.get(), static_cast<unsigned>(e.type));
    archive_entry_set_perm(entry.get(), static_cast<mode_t>(e.mode));
    // Both kinds of link keep their target in `link`, so the flag is tested first.
    if (e.hard)
      archive_entry_set_hardlink(entry.get(), e.link.c_str());
    else if (!e.link.empty())
      archive_entry_set_symlink(entry.get(), e.link.c_str());
    const std::int64_t size = e.size >= 0 ? e.size : static_cast<std::int64_t>(e.content.size());
    // Directories, links, devices and fifos declare no data; a hard link's bytes belong to its
    // target.
    archive_entry_set_size(entry.get(), e.type == AE_IFREG && !e.hard ? size : 0);
    if (archive_write_header(a.get(), entry.get()) != ARCHIVE_OK)
      throw std::runtime_error(std::string("tar: ") + archive_error_string(a.get()));
    if (e.size >= 0) {
      // One 1 MiB block is reused, so memory does not grow with the declared size: 2,500,000 bytes
      // go out as 1,048,576 twice and then 402,848.
      std::string zeros(1 << 20, '\0');
      for (std::int64_t left = e.size; left > 0;) {
        auto n = static_cast<std::size_t>(std::min<std::int64_t>(left, zeros.size()));
        archive_write_data(a.get(), zeros.data(), n);
        left -= static_cast<std::int64_t>(n);
      }
    } else if (!e.content.empty()) {
      archive_write_data(a.get(), e.content.data(), e.content.size());
    }
  }
  // Closing flushes the gzip stream and the end of the archive into the buffer; `used` is final
  // only after it.
  archive_write_close(a.get());
  return std::string(buffer.data(), used);
}

UpdateServer::UpdateServer() {
  // A client that gives up mid-answer (a cap, a cancel) must not end the test process through
  // the TLS writes, which cannot ask for MSG_NOSIGNAL.
  ::signal(SIGPIPE, SIG_IGN);
  auto identity = self_signed_identity();
  // The certificate is self-signed, so it serves as its own CA file.
  ca_file_ = dir_.path() / "ca.pem";
  std::ofstream(ca_file_) << identity.cert_pem;
  server_.emplace(
      [this](const LoopbackRequest& request) {
        std::function<Reply()> route;
        {
          // The lock covers only the lookup. The route is copied and called after the release, so
          // a reply function may itself call set() without a deadlock.
          std::lock_guard g(mutex_);
          auto it = routes_.find(request.target);
          if (it != routes_.end()) route = it->second;
        }
        return route ? route() : Reply::text(404, "not here");
      },
      identity);
}

void UpdateServer::set(std::string path, Reply reply) {
  set(std::move(path), std::function<Reply()>([reply] { return reply; }));
}

// Replaces an earlier answer for the same path and may be called while the server runs.
void UpdateServer::set(std::string path, std::function<Reply()> reply) {
  std::lock_guard g(mutex_);
  routes_[std::move(path)] = std::move(reply);
}

std::vector<std::string> UpdateServer::targets() const {
  std::vector<std::string> out;
  for (const auto& r : server_->requests()) out.push_back(r.target);
  return out;
}

updater::UpdaterConfig update_config(const UpdateServer& server, const TestSigner& signer,
                                     const fs::path& root) {
  updater::UpdaterConfig config;
  config.manifest_url = server.url(updater::kManifestPath);
  config.public_key = signer.public_key_base64();
  config.running = *updater::parse_version("0.1.0");
  config.root = root;
  config.ca_file = server.ca_file().string();
  return config;
}

std::string signed_manifest(const TestSigner& signer, const std::string& archive,
                            const std::string& version, const std::string& archive_url) {
  // Uses the first platform key, so that list must not be empty. The signature covers the
  // archive's bytes and this comment, not the manifest's own fields or the URL.
  const auto comment = "version:" + version + " platform:" + updater::platform_keys().front();
  return json{{"version", version},
              {"url", archive_url},
              {"signature", signer.sign_base64(archive, comment)}}
      .dump();
}

fs::path make_install(const fs::path& root, const std::string& version) {
  auto bin = root / "versions" / version / "bin";
  fs::create_directories(bin);
  std::ofstream(bin / "zoplin") << "#!/bin/sh\necho " << version << "\n";
  fs::permissions(bin / "zoplin", fs::perms(0755));
  std::error_code ec;
  // An existing link has to go first, since create_symlink fails on a taken name. The error code
  // keeps a first install, with no link yet, from throwing.
  fs::remove(root / "current", ec);
  // The target is relative and resolves from `root`. A second call with another version moves the
  // link and leaves the earlier version's directory in place.
  fs::create_symlink(fs::path("versions") / version, root / "current");
  return bin / "zoplin";
}

std::string current_program(const fs::path& root) {
  std::ifstream in(root / "current" / "bin" / "zoplin");
  // A stream that failed to open yields no characters, hence the empty string.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace zoplin::test
