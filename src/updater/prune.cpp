// Removing stale staging and old versions from the install root.
#include "updater/prune.hpp"

#include <compare>
#include <system_error>
#include <vector>

#include "updater/layout.hpp"
#include "updater/semver.hpp"
#include "util/log.hpp"

namespace zoplin::updater {
namespace {

// Clears an install root in two independent passes, one over staging leftovers and one over old
// version directories. Both collect paths first and delete after the listing has ended, so the
// directory does not change under its iterator. A failed removal becomes a log line here, so one
// stubborn entry does not stop the rest.
void remove_logged(FsSteps& steps, const fs::path& path) {
  if (auto r = steps.remove_all(path); !r)
    util::log::infof("update", "could not remove {}: {}", path.string(), r.error());
  else
    util::log::infof("update", "removed {}", path.string());
}

bool is_leftover_name(const std::string& name) {
  return name.starts_with(".update-") || name.starts_with(".current-");
}

}  // namespace

void remove_stale_staging(const fs::path& root, FsSteps& steps, std::chrono::seconds min_age) {
  std::error_code ec;
  std::vector<fs::path> stale;
  const auto now = fs::file_time_type::clock::now();
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (!is_leftover_name(it->path().filename().string())) continue;
    // A separate error code keeps one unreadable entry from ending the whole listing through `ec`.
    std::error_code time_ec;
    // A link temporary lives only between two calls of an install: any one found is left over.
    if (fs::is_symlink(it->symlink_status(time_ec))) {
      stale.push_back(it->path());
      continue;
    }
    const auto changed = fs::last_write_time(it->path(), time_ec);
    // An entry whose time cannot be read is kept. With the default age, one changed exactly six
    // hours ago goes and a younger one stays.
    if (!time_ec && now - changed >= min_age) stale.push_back(it->path());
  }
  if (ec) util::log::infof("update", "could not list {}: {}", root.string(), ec.message());
  for (const auto& path : stale) remove_logged(steps, path);
}

std::optional<std::string> current_version_dir(const fs::path& root) {
  std::error_code ec;
  // The link must be relative, as in "versions/1.2.3"; an absolute target gives nothing. The
  // target's existence is not checked.
  const auto target = fs::read_symlink(layout::current_link(root), ec).lexically_normal();
  if (ec || target.parent_path() != "versions" || target.filename().empty()) return std::nullopt;
  return target.filename().string();
}

void prune_versions(const fs::path& root, const std::string& previous, const std::string& running,
                    FsSteps& steps) {
  const auto kept = parse_version(previous);
  if (!kept) return;
  const auto current = current_version_dir(root);
  std::error_code ec;
  std::vector<fs::path> old;
  for (fs::directory_iterator it(layout::versions_dir(root), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // When `current` has no usable target, the empty optional equals no name and protects nothing.
    if (name == previous || name == running || name == current) continue;
    std::error_code type_ec;
    // is_directory follows links, so a link to a directory has to be excluded separately.
    if (!it->is_directory(type_ec) || it->is_symlink(type_ec)) continue;
    const auto version = parse_version(name);
    // With 1.4.0 as `previous`, 1.3.9 and 1.4.0-rc.1 go, while 1.5.0 stays. So does 1.4.0+b, which
    // compares equal.
    if (version && std::is_lt(compare(*version, *kept))) old.push_back(it->path());
  }
  if (ec)
    util::log::infof("update", "could not list the versions of {}: {}", root.string(),
                     ec.message());
  for (const auto& path : old) remove_logged(steps, path);
}

}  // namespace zoplin::updater
