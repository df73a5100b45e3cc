// Whole-file reads with a size cap, and writes that never leave a half-written file: through a
// unique temporary file beside the target, fsync and rename (with a time-stamped backup for the
// files of other programs), or by exclusive creation with the final mode from the first moment.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/clock.hpp"
#include "util/result.hpp"

namespace zoplin::util::files {

namespace fs = std::filesystem;

// The whole content; an error for a file over `max_bytes`, a missing file, anything that is not a
// regular file (a FIFO is refused without waiting for a writer) or a failed read.
Result<std::string> read_all(const fs::path& path, std::size_t max_bytes);

// As read_all, with nothing (not an error) for a file that does not exist.
Result<std::optional<std::string>> read_if_exists(const fs::path& path, std::size_t max_bytes);

// The backup name of `path` at local time `t`: the last extension replaced by
// "bak-%Y%m%d%H%M%S" (settings.json -> settings.bak-20261216071500, config -> config.bak-…).
fs::path backup_name(const fs::path& path, util::SysTime t);

// Rewrites a file that belongs to another program. A file that is read-only for its owner, that
// belongs to another user or that has more than one hard link is refused and left alone. When a
// file exists at `path`, its content is first copied to a temporary file beside it (when that
// copy fails nothing is written). The missing directories are created. The new content goes to a
// unique temporary file in the target's directory, is flushed to disk and renamed over the
// target, so a failure at any step leaves the old file as it was. Only then does the copy take
// the name backup_name(path, now), or, when that name is taken, the first free name of that name
// with "-1", "-2", … appended (an existing backup is never replaced): a backup is kept only for a
// replace that happened, and a run killed before it leaves only temporary files, which
// remove_stale_temporaries removes. The file keeps its mode; a new one gets 0600 and missing
// directories 0700, whatever the umask (agent files hold commands the agent runs as the user). A
// symbolic link is kept: the file it points to is replaced. Returns the backup's path, or nothing
// when there was no file to back up.
Result<std::optional<fs::path>> write_backed_up(const fs::path& path, std::string_view bytes,
                                                const util::Clock& clock = util::system_clock());

// Replaces `path` (a symbolic link there is replaced, not followed) with `bytes` and the given
// mode, through a temporary file that has mode 0600 until the content is complete.
Result<void> write_atomic(const fs::path& path, std::string_view bytes, mode_t mode);

// Creates a file that must not exist yet, with `mode` from its creation (for secrets: the content
// is never readable under a wider mode), writes `bytes` and flushes them. A partly written file is
// removed again.
Result<void> create_new(const fs::path& path, std::string_view bytes, mode_t mode = 0600);

// Creates `dir` and each missing directory above it with mode 0700 from the first moment, set
// again past the umask; an existing directory keeps its mode. Fails with "cannot create {dir}:
// {reason}".
Result<void> create_private_dirs(const fs::path& dir);

// A per-user directory that other users must not write into (the hook scripts the agents run live
// there): created as by create_private_dirs, narrowed to 0700 when it is ours and wider, refused
// with "refusing to use {dir}: it belongs to another user (uid N)" when it is not ours.
Result<void> ensure_own_private_dir(const fs::path& dir);

// The marker in the name of every temporary file a replace leaves beside its target while it
// writes ("settings.zoplin-tmp-AbC123"); no other program uses it.
inline constexpr std::string_view kTempMarker = ".zoplin-tmp-";

// The name of a backup copy until its replace is done: the target's name, this, a random part.
inline constexpr std::string_view kPendingBackupMarker = ".zoplin-tmp-bak-";

// Removes the temporary files of replaces that a killed process left in `dir` (regular files
// whose name carries kTempMarker). Answers how many were removed. A backup copy whose target was
// replaced before the kill is kept instead, under its backup name.
std::size_t remove_stale_temporaries(const fs::path& dir);

// Makes `path` a regular file of mode 0600 before anyone else opens it: created with that mode
// when missing, narrowed to it when present; a symbolic link there is refused, not followed.
// Fails with "cannot open {path}: {reason}".
Result<void> ensure_private_file(const fs::path& path);

}  // namespace zoplin::util::files
