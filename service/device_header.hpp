// The device a request speaks for: its one "x-zoplin-device" header, bounded and plain.
#pragma once

#include <cstddef>
#include <string>

#include "http/router.hpp"
#include "util/result.hpp"

namespace zoplin::service {

inline constexpr std::size_t kMaxDeviceBytes = 128;

// The identifier, or why the request is refused: the header missing, sent twice, empty, longer
// than 128 bytes, or holding anything but letters, digits and "-", "_", ".", ":".
Result<std::string> device_of(const http::ServerRequest& request);

}  // namespace zoplin::service
