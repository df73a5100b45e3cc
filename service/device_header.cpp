// Reading the device header.
#include "service/device_header.hpp"

#include <fmt/format.h>

namespace zoplin::service {
namespace {

// Spelled out as ASCII ranges, so the locale plays no part and every byte of a multi-byte UTF-8
// character is refused.
bool plain(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == ':';
}

bool named(const http::Header& header) {
  constexpr std::string_view kName = "x-zoplin-device";
  if (header.name.size() != kName.size()) return false;
  for (std::size_t i = 0; i < kName.size(); ++i) {
    char c = header.name[i];
    // HTTP header names ignore case. kName is already lower case, so only the request's side is
    // folded, and "X-Zoplin-Device" matches.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kName[i]) return false;
  }
  return true;
}

}  // namespace

Result<std::string> device_of(const http::ServerRequest& request) {
  const http::Header* found = nullptr;
  for (const auto& header : request.headers) {
    if (!named(header)) continue;
    // Two identifiers would let one client pick which bucket pays.
    if (found != nullptr) return Err{"x-zoplin-device sent more than once"};
    found = &header;
  }
  // The loop has passed every header by now, so a repeat is reported ahead of an empty or overlong
  // value.
  if (found == nullptr || found->value.empty()) return Err{"x-zoplin-device header missing"};
  if (found->value.size() > kMaxDeviceBytes)
    return Err{fmt::format("x-zoplin-device longer than {} bytes", kMaxDeviceBytes)};
  for (char c : found->value)
    if (!plain(c)) return Err{"x-zoplin-device holds a character that is not allowed"};
  return found->value;
}

}  // namespace zoplin::service
