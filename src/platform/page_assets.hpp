// The pages' files as the zoplin://app/ scheme serves them: a path checked against the bundle,
// its bytes and its MIME type, and the security policy sent with every page.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zoplin::platform::pages {

inline constexpr std::string_view kScheme = "zoplin";
inline constexpr std::string_view kOrigin = "zoplin://app";
inline constexpr std::string_view kPrefix = "zoplin://app/";

// Sent as a response header with every page: scripts, styles and requests only from the bundle;
// no frames in a page nor a page in a frame, no form posted, no base address elsewhere.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "connect-src 'self'; object-src 'none'; frame-src 'none'; base-uri 'none'; "
    "form-action 'none'; frame-ancestors 'none'";

struct Asset {
  std::string bytes;
  std::string mime;
};

// Finds the file at a bundle-relative path ("overlay.html", "assets/x.js"); nothing when absent.
using AssetSource = std::function<std::optional<Asset>(std::string_view path)>;

// The bundle-relative path of a request path ("/overlay.html" → "overlay.html"); nothing for a
// path that is empty, holds a "." or ".." segment, an empty segment, a backslash or a NUL.
std::optional<std::string> bundle_path(std::string_view request_path);

// The MIME type by the file's extension; "application/octet-stream" for an unknown one. Module
// scripts load only with a JavaScript type.
std::string_view mime_type(std::string_view path);

// The bundle compiled into the executable.
AssetSource embedded_assets();

// A bundle directory on disk (development builds): files below `root` only; a symbolic link that
// leads out of it is not followed.
AssetSource directory_assets(std::filesystem::path root);

}  // namespace zoplin::platform::pages
