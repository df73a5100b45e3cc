// Token generation with libsodium and the token file.
#include "daemon/token.hpp"

#include <array>
#include <atomic>
#include <mutex>
#include <system_error>

#include <sodium.h>

#include "hooks/scripts.hpp"
#include "util/files.hpp"

namespace zoplin::daemon::auth {
namespace {

std::once_flag token_once;
std::string stored_token;  // written once under token_once, read-only afterwards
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
    std::error_code ec;
    std::filesystem::create_directories(*dir, ec);
    auto written = util::files::write_atomic(*dir / "daemon_token", token, 0600);
    if (!written) {
      std::filesystem::remove(*dir / "daemon_token", ec);
      if (file_error) *file_error = written.error();
    }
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

void set_token(std::string token) {
  std::call_once(token_once, [&] {
    stored_token = std::move(token);
    token_ready.store(true, std::memory_order_release);
  });
}

std::string_view token() {
  return token_ready.load(std::memory_order_acquire) ? std::string_view(stored_token) : "";
}

}  // namespace zoplin::daemon::auth
