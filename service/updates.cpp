// Serving update files.
#include "service/updates.hpp"

#include <system_error>

#include "service/answers.hpp"
#include "util/files.hpp"
#include "util/json.hpp"
#include "util/log.hpp"

namespace zoplin::service {
namespace {

namespace fs = std::filesystem;

// Serves latest.json and the archives out of one directory. Every read goes through regular_file,
// which refuses links and oversized files; archive() first passes the requested name through
// plain_name, whose character set has no slash and which refuses a leading dot. So "app-1.2+3.zip"
// passes, while "../x" fails at its first character.
bool plain_name(std::string_view name) {
  if (name.empty() || name.size() > 128 || name.front() == '.') return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_' || c == '.' || c == '+';
    if (!ok) return false;
  }
  return true;
}

// The file's bytes when it is a regular file (not a link) of at most `limit` bytes.
std::optional<std::string> regular_file(const fs::path& path, std::size_t limit) {
  std::error_code ec;
  // symlink_status does not follow a link, so a link shows up as one and is refused; a missing
  // file ends here too, without a log line.
  auto status = fs::symlink_status(path, ec);
  if (ec || !fs::is_regular_file(status)) return std::nullopt;
  auto bytes = util::files::read_all(path, limit);
  if (!bytes) {
    util::log::errorf("service", "update file {} unreadable: {}", path.filename().string(),
                      bytes.error());
    return std::nullopt;
  }
  return std::move(*bytes);
}

}  // namespace

http::ServerResponse manifest(const fs::path& dir) {
  auto bytes = regular_file(dir / "latest.json", kMaxManifestBytes);
  // An oversized or unreadable latest.json also counts as no update.
  if (!bytes) return http::ServerResponse::empty(204);
  return {200,
          {{"Content-Type", "application/json"}, {"Cache-Control", "no-cache"}},
          std::move(*bytes)};
}

std::optional<std::string> published_version(const fs::path& dir) {
  auto bytes = regular_file(dir / "latest.json", kMaxManifestBytes);
  if (!bytes) return std::nullopt;
  // Text that is not a JSON object, or whose version is not a string, gives nothing, not an error.
  auto doc = util::jsonx::parse(*bytes);
  if (!doc || !doc->is_object()) return std::nullopt;
  auto version = doc->find("version");
  if (version == doc->end() || !version->is_string()) return std::nullopt;
  return version->get<std::string>();
}

http::ServerResponse archive(const fs::path& dir, std::string_view name) {
  if (!plain_name(name)) return error_answer(404, "no such update file");
  auto bytes = regular_file(dir / std::string(name), kMaxArchiveBytes);
  if (!bytes) return error_answer(404, "no such update file");
  return {200, {{"Content-Type", "application/octet-stream"}}, std::move(*bytes)};
}

}  // namespace zoplin::service
