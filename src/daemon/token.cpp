// Token generation with libsodium and the token file.
#include "daemon/token.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <mutex>
#include <system_error>

#include <sodium.h>

#include "hooks/scripts.hpp"
#include "util/files.hpp"

namespace zoplin::daemon::auth {
namespace {

std::mutex token_mutex;    // orders set_token and reset_token; token() reads without it
std::string stored_token;  // written while token_ready is false, read-only while it is true
std::atomic<bool> token_ready{false};

}  // namespace

Result<std::string> init_token(const platform::Paths& paths, std::string* file_error) {
  if (sodium_init() < 0) return Err{"random source unavailable: sodium_init failed"};
  std::array<unsigned char, kTokenLength / 2> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  std::string token(kTokenLength, '\0');
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    token[2 * i] = kHex[bytes[i] >> 4];
    token[2 * i + 1] = kHex[bytes[i] & 0xf];
  }
  sodium_memzero(bytes.data(), bytes.size());
  if (auto dir = hooks::scripts_dir(paths)) {
    // In a directory another user owns, the token could be read or a planted file believed: it
    // is refused, and nothing in it is touched.
    auto own = util::files::ensure_own_private_dir(*dir);
    auto written = own ? util::files::write_atomic(*dir / "daemon_token", token, 0600) : own;
    if (own && !written) {
      std::error_code ec;
      std::filesystem::remove(*dir / "daemon_token", ec);
    }
    if (!written && file_error) *file_error = written.error();
  }
  return token;
}

void remove_token_file(const platform::Paths& paths) {
  auto dir = hooks::scripts_dir(paths);
  const std::string_view ours = token();
  if (!dir || ours.empty()) return;
  const auto file = *dir / "daemon_token";
  auto held = util::files::read_all(file, kTokenLength + 1);
  if (!held || *held != ours) return;  // another copy's token, or none
  std::error_code ec;
  std::filesystem::remove(file, ec);
}

void remove_stale_token_file(const platform::Paths& paths) {
  auto dir = hooks::scripts_dir(paths);
  struct stat st {};
  // Another user's directory is not ours to change (init_token refuses it too).
  if (!dir || ::stat(dir->c_str(), &st) != 0 || st.st_uid != ::geteuid()) return;
  std::error_code ec;
  std::filesystem::remove(*dir / "daemon_token", ec);
}

void set_token(std::string token) {
  std::lock_guard guard(token_mutex);
  if (token_ready.load(std::memory_order_acquire)) return;
  stored_token = std::move(token);
  token_ready.store(true, std::memory_order_release);
}

void reset_token() {
  std::lock_guard guard(token_mutex);
  token_ready.store(false, std::memory_order_release);
  stored_token.clear();
}

std::string_view token() {
  return token_ready.load(std::memory_order_acquire) ? std::string_view(stored_token) : "";
}

}  // namespace zoplin::daemon::auth
