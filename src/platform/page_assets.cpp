// Path checks, MIME types and the two bundle sources of the pages.
#include "platform/page_assets.hpp"

#include <array>
#include <span>
#include <system_error>
#include <utility>

#include "util/files.hpp"

namespace zoplin::platform::pages {

// Generated from the bundle directory at build time (cmake/embed.cmake): paths and contents in
// the same order.
std::span<const std::string_view> bundle_names();
std::span<const std::string_view> bundle_files();

namespace {

// 32 MiB, the limit handed to the file read in directory_assets; embedded files are not measured
// against it.
constexpr std::size_t kMaxAssetBytes = 32u << 20;

// Keys carry the dot and are compared byte for byte, so ".PNG" finds no entry here.
constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes{{
    {".html", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".webp", "image/webp"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
    {".txt", "text/plain; charset=utf-8"},
    {".map", "application/json"},
}};

}  // namespace

std::optional<std::string> bundle_path(std::string_view request_path) {
  // Only one slash is dropped: "//x.js" becomes "/x.js", whose empty first segment is refused
  // below.
  if (request_path.starts_with('/')) request_path.remove_prefix(1);
  if (request_path.empty()) return std::nullopt;
  // The length is given because a view made from the bare literal would end at the NUL and search
  // for the backslash alone.
  if (request_path.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos)
    return std::nullopt;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = request_path.find('/', start);
    // For "assets/x.js" the first pass checks "assets" and the second "x.js". A trailing slash
    // leaves an empty last segment, so "assets/" is refused.
    auto segment = request_path.substr(start, end == std::string_view::npos ? end : end - start);
    if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return std::string(request_path);
}

std::string_view mime_type(std::string_view path) {
  auto dot = path.rfind('.');
  // A slash after the last dot means the dot belongs to a directory: "v1.2/readme" has no
  // extension.
  if (dot != std::string_view::npos && path.find('/', dot) == std::string_view::npos) {
    auto ext = path.substr(dot);
    for (const auto& [known, type] : kTypes)
      if (known == ext) return type;
  }
  return "application/octet-stream";
}

AssetSource embedded_assets() {
  return [](std::string_view path) -> std::optional<Asset> {
    auto names = bundle_names();
    auto files = bundle_files();
    // Name and content are matched by index, so the two lists must keep the same order; the double
    // bound stops at the shorter one.
    for (std::size_t i = 0; i < names.size() && i < files.size(); ++i)
      if (names[i] == path) return Asset{std::string(files[i]), std::string(mime_type(path))};
    return std::nullopt;
  };
}

AssetSource directory_assets(std::filesystem::path root) {
  return [root = std::move(root)](std::string_view path) -> std::optional<Asset> {
    std::error_code ec;
    // Resolved again on each request, so a root that appears or is relinked later is picked up.
    auto base = std::filesystem::canonical(root, ec);
    if (ec) return std::nullopt;
    // Links are resolved before the containment check, which compares text only; a missing file
    // fails here.
    auto file = std::filesystem::canonical(base / std::filesystem::path(path), ec);
    if (ec || !std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    auto rel = file.lexically_relative(base);
    // With base /b, /b/assets/x.js gives "assets/x.js" and passes, while /c/x.js gives "../c/x.js"
    // and is refused.
    if (rel.empty() || *rel.begin() == "..") return std::nullopt;
    auto bytes = util::files::read_all(file, kMaxAssetBytes);
    if (!bytes) return std::nullopt;
    // The type follows the requested name, not the name of a link's target.
    return Asset{std::move(*bytes), std::string(mime_type(path))};
  };
}

}  // namespace zoplin::platform::pages
