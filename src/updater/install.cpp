// The install steps and the staging directory.
#include "updater/install.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fmt/format.h>
#include <sodium.h>

#include "updater/layout.hpp"
#include "updater/program_check.hpp"
#include "updater/prune.hpp"
#include "updater/trial.hpp"
#include "util/log.hpp"

namespace zoplin::updater {
namespace {

constexpr const char* kMoveFailed = "Failed to move the new version into place";

Result<void> from_ec(const std::error_code& ec, const char* what, const fs::path& path) {
  if (!ec) return ok();
  return Err{fmt::format("{} {}: {}", what, path.string(), ec.message())};
}

// Removes what a failed install left; a failure here only leaves a harmless directory.
void discard(FsSteps& steps, const fs::path& path) {
  if (auto r = steps.remove_all(path); !r)
    util::log::infof("update", "could not remove {}: {}", path.string(), r.error());
}

std::string random_suffix() {
  // Idempotent; the random source works without it, so a failure changes nothing here.
  if (sodium_init() < 0) util::log::info("update", "libsodium could not be initialised");
  return fmt::format("{:08x}", randombytes_random());
}

bool is_current(const fs::path& root, const std::string& version) {
  std::error_code ec;
  auto target = fs::read_symlink(layout::current_link(root), ec);
  return !ec && target.lexically_normal() == fs::path("versions") / version;
}

}  // namespace

Result<void> FsSteps::rename(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  return from_ec(ec, "could not rename", from);
}

Result<void> FsSteps::symlink(const fs::path& target, const fs::path& link) {
  std::error_code ec;
  fs::create_symlink(target, link, ec);
  return from_ec(ec, "could not link", link);
}

Result<void> FsSteps::remove_all(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  return from_ec(ec, "could not remove", path);
}

Result<Staging> Staging::create(const fs::path& root) {
  std::string templ = (root / ".update-XXXXXX").string();
  if (::mkdtemp(templ.data()) == nullptr)
    return Err{fmt::format("could not create a staging directory in {}: {}", root.string(),
                           std::generic_category().message(errno))};
  return Staging(fs::path(templ));
}

Staging::Staging(Staging&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }

Staging::~Staging() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
  if (ec) util::log::infof("update", "could not remove {}: {}", path_.string(), ec.message());
}

Result<void> install_archive(const fs::path& root, const Staging& staging, int fd,
                             const std::string& version, FsSteps& steps,
                             const ExtractLimits& limits) {
  if (is_current(root, version)) return ok();
  const fs::path unpacked = staging.path() / "unpacked";
  std::error_code ec;
  fs::create_directory(unpacked, ec);
  TRY(from_ec(ec, "could not create", unpacked));
  TRY(extract(fd, unpacked, limits));
  TRY(check_program(unpacked / "bin" / "zoplin", version));

  const fs::path versions = layout::versions_dir(root);
  const fs::path target = versions / version;
  fs::create_directories(versions, ec);
  TRY(from_ec(ec, "could not create", versions));
  // `current` does not point there, so what is there is the rest of an earlier failed install.
  if (fs::exists(fs::symlink_status(target))) TRY(steps.remove_all(target));
  if (auto r = steps.rename(unpacked, target); !r) {
    util::log::infof("update", "{}: {}", kMoveFailed, r.error());
    return Err{kMoveFailed};
  }
  // Written before the swap: a run that dies between the two has a trial of a version that is
  // not current, which nothing acts on.
  if (auto previous = current_version_dir(root)) {
    if (auto r = trial::begin(root, version, *previous); !r) {
      util::log::infof("update", "{}: {}", kMoveFailed, r.error());
      discard(steps, target);
      return Err{kMoveFailed};
    }
  }
  if (auto r = switch_current(root, version, steps); !r) {
    util::log::infof("update", "{}: {}", kMoveFailed, r.error());
    discard(steps, target);
    return Err{kMoveFailed};
  }
  return ok();
}

Result<void> switch_current(const fs::path& root, const std::string& version, FsSteps& steps) {
  // The new link is made beside `current` and renamed over it: the swap is one atomic step.
  const fs::path next = root / fmt::format(".current-{}", random_suffix());
  TRY(steps.symlink(fs::path("versions") / version, next));
  if (auto r = steps.rename(next, layout::current_link(root)); !r) {
    discard(steps, next);
    return r;
  }
  return ok();
}

}  // namespace zoplin::updater
