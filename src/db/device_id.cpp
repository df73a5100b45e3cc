// The device identifier: a keyed hash of the machine id.
#include "db/device_id.hpp"

#include <fstream>

#include <fmt/format.h>
#include <sodium.h>

#include "util/text.hpp"
#include "util/time.hpp"

namespace zoplin::db {
namespace {

// Fixed application key of the keyed hash: identifiers stay stable per machine but cannot be
// matched with the machine id other programs see.
constexpr std::string_view kDeviceKey = "com.zoplin.app device identifier v1";

std::string read_machine_id(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) return {};
  std::string line;
  std::getline(in, line);
  return std::string(util::text::trim(line));
}

std::string as_uuid(const unsigned char (&h)[16]) {
  std::string hex;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) hex += '-';
    hex += fmt::format("{:02X}", h[i]);
  }
  return hex;
}

}  // namespace

std::string hardware_uuid_from(const std::vector<std::filesystem::path>& sources,
                               const util::Clock& clock) {
  for (const auto& path : sources) {
    std::string id = read_machine_id(path);
    if (id.empty()) continue;
    if (sodium_init() < 0) break;
    unsigned char digest[16];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(id.data()),
                       id.size(), reinterpret_cast<const unsigned char*>(kDeviceKey.data()),
                       kDeviceKey.size());
    return as_uuid(digest);
  }
  return fmt::format("fallback-{:x}", util::unix_nanos(clock.now()));
}

std::string hardware_uuid(const util::Clock& clock) {
  return hardware_uuid_from({"/etc/machine-id", "/var/lib/dbus/machine-id"}, clock);
}

}  // namespace zoplin::db
