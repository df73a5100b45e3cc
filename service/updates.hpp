// The update manifest and archives, served from a directory the operator fills; what they hold is
// the updater's business. Only plain file names directly inside the directory are served.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "http/router.hpp"

namespace zoplin::service {

inline constexpr std::size_t kMaxManifestBytes = 64 * 1024;
inline constexpr std::size_t kMaxArchiveBytes = 256 * 1024 * 1024;

// GET "/update/latest.json": the directory's latest.json, or 204 (no update) when it has none.
http::ServerResponse manifest(const std::filesystem::path& dir);
// The version the directory's latest.json offers, or nothing when it has none that names one: what
// GET "/version" answers, so that one publish step serves both.
std::optional<std::string> published_version(const std::filesystem::path& dir);
// GET "/update/{name}": a regular file of the directory, never through a symbolic link; 404 for
// anything else.
http::ServerResponse archive(const std::filesystem::path& dir, std::string_view name);

}  // namespace zoplin::service
