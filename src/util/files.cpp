// File reads and crash-safe writes over POSIX calls, so every step's errno reaches the caller.
#include "util/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <system_error>

#include <fmt/format.h>

#include "util/unique_fd.hpp"

namespace zoplin::util::files {
namespace {

constexpr int kMaxBackupsPerSecond = 1000;

std::string fail(std::string_view op, const fs::path& path, int err) {
  return fmt::format("{} {}: {}", op, path.string(), std::generic_category().message(err));
}

Result<void> write_all(int fd, std::string_view bytes, const fs::path& path) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err{fail("write", path, errno)};
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return ok();
}

// Follows symbolic links from `path` to the file they finally name (which may not exist yet).
Result<fs::path> resolve_links(fs::path path) {
  for (int hops = 0; hops < 40; ++hops) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
    fs::path target = fs::read_symlink(path, ec);
    if (ec) return Err{fail("readlink", path, ec.value())};
    path = target.is_absolute() ? target : path.parent_path() / target;
  }
  return Err{fail("resolve", path, ELOOP)};
}

// The directory is flushed too, so the rename itself survives a crash; a failure here changes
// nothing for the caller, the new content is already in place.
void sync_directory(const fs::path& dir) {
  util::UniqueFd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

// Writes `bytes` to a fresh temporary file beside `target` (mode 0600 from mkstemp until the
// content is complete), gives it `mode`, flushes it and renames it over `target`. The temporary
// file never outlives a failure.
Result<void> replace_file(const fs::path& target, std::string_view bytes, mode_t mode) {
  std::string tmpl =
      fs::path(target).replace_extension(std::string(kTempMarker.substr(1)) + "XXXXXX").string();
  // Errors name the pattern, not the random name: the same failure reads the same every time, so
  // a caller can tell a repeat from news.
  const fs::path shown = tmpl;
  util::UniqueFd fd(::mkostemp(tmpl.data(), O_CLOEXEC));
  if (!fd) return Err{fail("create", shown, errno)};
  const fs::path tmp = tmpl;
  auto discard = [&](std::string text) -> Result<void> {
    fd.reset();
    ::unlink(tmp.c_str());
    return Err{std::move(text)};
  };
  if (auto r = write_all(fd.get(), bytes, shown); !r) return discard(r.error());
  if (::fchmod(fd.get(), mode) != 0) return discard(fail("chmod", shown, errno));
  if (::fsync(fd.get()) != 0) return discard(fail("fsync", shown, errno));
  fd.reset();
  if (::rename(tmp.c_str(), target.c_str()) != 0) return discard(fail("rename", target, errno));
  sync_directory(target.parent_path());
  return ok();
}

// Copies `from` to a new temporary file beside it whose name carries kTempMarker, so that a run
// killed before the replace leaves nothing that the next start's sweep of temporaries does not
// remove. The copy is written under a name of its own and takes the pending backup's name only
// once whole: a copy cut short by a kill is a plain temporary, never taken for the old file.
Result<fs::path> copy_to_pending_backup(const fs::path& from, mode_t mode) {
  util::UniqueFd in(::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!in) return Err{fail("backup", from, errno)};
  constexpr std::string_view kCopyMarker = ".zoplin-tmp-copy-";
  std::string name = from.string() + std::string(kCopyMarker) + "XXXXXX";
  const fs::path shown = from.string() + std::string(kPendingBackupMarker) + "XXXXXX";
  util::UniqueFd out(::mkostemp(name.data(), O_CLOEXEC));
  if (!out) return Err{fail("backup", shown, errno)};
  const fs::path pending = name;
  auto discard = [&](std::string text) -> Result<fs::path> {
    out.reset();
    ::unlink(pending.c_str());
    return Err{std::move(text)};
  };
  char buf[65536];
  for (;;) {
    ssize_t got = ::read(in.get(), buf, sizeof buf);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return discard(fail("backup", from, errno));
    if (got == 0) break;
    if (auto r = write_all(out.get(), std::string_view(buf, static_cast<std::size_t>(got)), shown);
        !r)
      return discard("backup " + r.error());
  }
  if (::fchmod(out.get(), mode) != 0) return discard(fail("backup", shown, errno));
  if (::fsync(out.get()) != 0) return discard(fail("backup", shown, errno));
  // The same random part under the pending name; a link refuses a name already taken.
  const fs::path whole =
      from.string() + std::string(kPendingBackupMarker) + name.substr(name.size() - 6);
  if (::link(pending.c_str(), whole.c_str()) == 0) {
    ::unlink(pending.c_str());
    return whole;
  }
  struct stat st {};
  const bool no_links = errno == EPERM || errno == EOPNOTSUPP || errno == EMLINK;
  if (no_links && ::lstat(whole.c_str(), &st) != 0 && ::rename(pending.c_str(), whole.c_str()) == 0)
    return whole;
  return discard(fail("backup", whole, errno));
}

// Gives a pending backup a backup name that does not exist yet: the stamped name, else the
// stamped name with "-1", "-2", … appended, so a burst of rewrites never replaces the oldest
// backup (the one that may hold the user's own bytes). A link, which refuses a taken name, where
// a rename would replace it.
Result<fs::path> keep_backup(const fs::path& pending, const fs::path& stamped) {
  for (int n = 0; n < kMaxBackupsPerSecond; ++n) {
    fs::path backup = n == 0 ? stamped : fs::path(fmt::format("{}-{}", stamped.string(), n));
    bool kept = ::link(pending.c_str(), backup.c_str()) == 0;
    if (kept) {
      ::unlink(pending.c_str());
    } else if (errno == EPERM || errno == EOPNOTSUPP || errno == EMLINK) {
      // A file system without hard links: a rename, once the name is seen free.
      struct stat st {};
      if (::lstat(backup.c_str(), &st) == 0) continue;
      kept = ::rename(pending.c_str(), backup.c_str()) == 0;
    }
    if (kept) {
      sync_directory(backup.parent_path());
      return backup;
    }
    if (errno != EEXIST) {
      const int err = errno;
      ::unlink(pending.c_str());
      return Err{fail("backup", backup, err)};
    }
  }
  ::unlink(pending.c_str());
  return Err{fail("backup", stamped, EEXIST)};
}

// A pending backup ("settings.json.zoplin-tmp-bak-AbC123") of a write killed after its replace
// but before the backup took its name: the target no longer holds what the copy holds, so the
// replace happened and the copy becomes its backup, named for the time of the copy.
bool keep_if_replaced(const fs::path& pending) {
  const std::string name = pending.filename().string();
  const auto at = name.find(kPendingBackupMarker);
  if (at == std::string::npos || at == 0) return false;
  const fs::path target = pending.parent_path() / name.substr(0, at);
  struct stat st {};
  struct stat now {};
  if (::stat(pending.c_str(), &st) != 0 || ::stat(target.c_str(), &now) != 0) return false;
  if (now.st_size == st.st_size) {
    const auto size = static_cast<std::size_t>(st.st_size);
    auto copy = read_if_exists(pending, size);
    auto current = read_if_exists(target, size);
    if (!copy || !*copy || !current || !*current || **current == **copy) return false;
  }
  const auto stamp = std::chrono::system_clock::from_time_t(st.st_mtime);
  return keep_backup(pending, backup_name(target, stamp)).has_value();
}

// Another program's file is rewritten only when the rewrite cannot take away what protects or
// shares it: its read-only mode, its owner, or its other names.
Result<void> check_replaceable(const fs::path& target, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return Err{fail("write", target, EISDIR)};
  if ((st.st_mode & S_IWUSR) == 0)
    return Err{fmt::format("refusing to rewrite {}: the file is read-only", target.string())};
  if (st.st_uid != ::geteuid())
    return Err{fmt::format("refusing to rewrite {}: the file belongs to another user (uid {})",
                           target.string(), st.st_uid)};
  if (st.st_nlink > 1)
    return Err{
        fmt::format("refusing to rewrite {}: the file has {} hard links, a rewrite would part them",
                    target.string(), st.st_nlink)};
  return ok();
}

}  // namespace

Result<std::optional<std::string>> read_if_exists(const fs::path& path, std::size_t max_bytes) {
  // Non-blocking, so a FIFO or a device at the path cannot stall the open; only a regular file
  // is read.
  util::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) return std::optional<std::string>();
    return Err{fail("open", path, errno)};
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Err{fail("stat", path, errno)};
  if (!S_ISREG(st.st_mode)) return Err{fmt::format("read {}: not a regular file", path.string())};
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Err{fail("read", path, errno)};
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > max_bytes)
      return Err{fmt::format("read {}: larger than {} bytes", path.string(), max_bytes)};
  }
  return std::optional<std::string>(std::move(out));
}

Result<std::string> read_all(const fs::path& path, std::size_t max_bytes) {
  TRY_ASSIGN(auto content, read_if_exists(path, max_bytes));
  if (!content) return Err{fail("open", path, ENOENT)};
  return std::move(*content);
}

fs::path backup_name(const fs::path& path, util::SysTime t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(t));
  std::tm tm{};
  localtime_r(&secs, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "bak-%Y%m%d%H%M%S", &tm);
  return fs::path(path).replace_extension(stamp);
}

Result<std::optional<fs::path>> write_backed_up(const fs::path& path, std::string_view bytes,
                                                const util::Clock& clock) {
  TRY_ASSIGN(fs::path target, resolve_links(path));
  if (!target.parent_path().empty()) TRY(create_private_dirs(target.parent_path()));
  struct stat st {};
  std::optional<fs::path> pending;
  mode_t mode = 0600;
  if (::stat(target.c_str(), &st) == 0) {
    TRY(check_replaceable(target, st));
    mode = st.st_mode & 07777;
    TRY_ASSIGN(pending, copy_to_pending_backup(target, mode & 0777));
  } else if (errno != ENOENT) {
    return Err{fail("stat", target, errno)};
  }
  // The copy takes its backup name only once the replace is done: a backup of a file that stayed
  // as it was is only noise (a caller that retries would leave one at every attempt), and a run
  // killed in between leaves a temporary file, which the next start removes.
  if (auto replaced = replace_file(target, bytes, mode); !replaced) {
    if (pending) ::unlink(pending->c_str());
    return Err{replaced.error()};
  }
  if (!pending) return std::optional<fs::path>();
  TRY_ASSIGN(fs::path backup, keep_backup(*pending, backup_name(path, clock.now())));
  return std::optional<fs::path>(std::move(backup));
}

Result<void> write_atomic(const fs::path& path, std::string_view bytes, mode_t mode) {
  return replace_file(path, bytes, mode);
}

Result<void> create_new(const fs::path& path, std::string_view bytes, mode_t mode) {
  util::UniqueFd fd(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd) return Err{fail("create", path, errno)};
  auto r = write_all(fd.get(), bytes, path);
  if (r && ::fsync(fd.get()) != 0) r = Err{fail("fsync", path, errno)};
  if (!r) {
    fd.reset();
    ::unlink(path.c_str());
  }
  return r;
}

Result<void> create_private_dirs(const fs::path& dir) {
  auto refused = [&](int err) {
    return Err{
        fmt::format("cannot create {}: {}", dir.string(), std::generic_category().message(err))};
  };
  fs::path partial;
  for (const auto& part : dir) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) == 0) {
      // A umask such as 0200 would leave a directory its owner cannot write into.
      if (::chmod(partial.c_str(), 0700) != 0) return refused(errno);
      continue;
    }
    if (errno == EEXIST) continue;
    return refused(errno);
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return refused(errno);
  if (!S_ISDIR(st.st_mode)) return refused(ENOTDIR);
  return ok();
}

Result<void> ensure_own_private_dir(const fs::path& dir) {
  TRY(create_private_dirs(dir));
  // The checks and the narrowing act on one open directory, so a rename in between cannot move
  // them onto another.
  util::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  auto refused = [&](int err) {
    return Err{
        fmt::format("cannot use {}: {}", dir.string(), std::generic_category().message(err))};
  };
  if (!fd) return refused(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return refused(errno);
  if (st.st_uid != ::geteuid())
    return Err{fmt::format("refusing to use {}: it belongs to another user (uid {})", dir.string(),
                           st.st_uid)};
  if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) return refused(errno);
  return ok();
}

std::size_t remove_stale_temporaries(const fs::path& dir) {
  std::size_t removed = 0;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.find(kTempMarker) == std::string::npos) continue;
    std::error_code kind_ec;
    if (!it->is_regular_file(kind_ec) || it->is_symlink(kind_ec)) continue;
    if (keep_if_replaced(it->path())) continue;
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

Result<void> ensure_private_file(const fs::path& path) {
  util::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  auto refused = [&](int err) {
    return Err{
        fmt::format("cannot open {}: {}", path.string(), std::generic_category().message(err))};
  };
  if (!fd) return refused(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return refused(errno);
  if (!S_ISREG(st.st_mode)) return refused(EINVAL);
  if ((st.st_mode & 07777) != 0600 && ::fchmod(fd.get(), 0600) != 0) return refused(errno);
  return ok();
}

}  // namespace zoplin::util::files
