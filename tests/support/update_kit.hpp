// Test kit for the updater: a minisign key pair of the test's own, signed archives built with
// libarchive (hostile entries too), a loopback HTTPS update server with the CA file a client is
// given, and an install root laid out as the per-user install.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/loopback_server.hpp"
#include "support/test_env.hpp"
#include "updater/updater.hpp"

namespace zoplin::test {

namespace fs = std::filesystem;

// An Ed25519 key pair in minisign's formats.
class TestSigner {
 public:
  TestSigner();
  // The public-key file's text, and its Base64 as configurations carry it.
  std::string public_key_file() const;
  std::string public_key_base64() const;
  // A signature file for `message` with that trusted comment (prehashed unless told).
  std::string sign(std::string_view message, std::string_view trusted_comment,
                   bool prehashed = true) const;
  std::string sign_base64(std::string_view message, std::string_view trusted_comment,
                          bool prehashed = true) const;
  std::array<std::uint8_t, 8> key_id{};

 private:
  std::array<std::uint8_t, 32> pk_{};
  std::array<std::uint8_t, 64> sk_{};
};

std::string base64(std::string_view bytes);

// A gzip-compressed tar archive built entry by entry.
class TarBuilder {
 public:
  TarBuilder& file(std::string path, std::string content, int mode = 0644);
  TarBuilder& dir(std::string path, int mode = 0755);
  TarBuilder& symlink(std::string path, std::string target);
  TarBuilder& hardlink(std::string path, std::string target);
  TarBuilder& device(std::string path);
  TarBuilder& fifo(std::string path);
  // A regular file whose header declares `size` bytes of zeros.
  TarBuilder& sparse_size(std::string path, std::int64_t size);
  std::string gz() const;

  // A well-formed program tree: bin/zoplin printing `marker`, and a data file.
  static TarBuilder program(const std::string& marker);

 private:
  struct Entry {
    std::string path;
    int type;
    int mode;
    std::string content;
    std::string link;
    bool hard = false;
    std::int64_t size = -1;
  };
  std::vector<Entry> entries_;
};

// An HTTPS server on 127.0.0.1 answering paths from a table (404 otherwise); the CA file trusts
// its certificate.
class UpdateServer {
 public:
  UpdateServer();
  std::string url(std::string_view path) const { return server_->url(path); }
  const fs::path& ca_file() const { return ca_file_; }
  void set(std::string path, Reply reply);
  // The answer for a path computed per request.
  void set(std::string path, std::function<Reply()> reply);
  std::vector<std::string> targets() const;
  void stop() { server_->stop(); }

 private:
  TempDir dir_;
  fs::path ca_file_;
  mutable std::mutex mutex_;
  std::map<std::string, std::function<Reply()>> routes_;
  std::optional<LoopbackServer> server_;
};

// An updater configuration for the server's manifest, the signer's key and an install root, with
// 0.1.0 running.
updater::UpdaterConfig update_config(const UpdateServer& server, const TestSigner& signer,
                                     const fs::path& root);
// A manifest with a top-level entry offering `version` at `archive_url`, signed for this
// machine's tar key.
std::string signed_manifest(const TestSigner& signer, const std::string& archive,
                            const std::string& version, const std::string& archive_url);

// <root>/versions/<version>/bin/zoplin and <root>/current linked to it.
fs::path make_install(const fs::path& root, const std::string& version);
// The text of <root>/current/bin/zoplin, or "" when it cannot be read.
std::string current_program(const fs::path& root);

}  // namespace zoplin::test
