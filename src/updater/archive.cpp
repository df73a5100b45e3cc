// Safe extraction with libarchive.
#include "updater/archive.hpp"

#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <archive.h>
#include <fmt/format.h>

namespace zoplin::updater {
namespace {

namespace fs = std::filesystem;

// Streams a tar from a descriptor to disk one entry at a time: the header is read, its name and
// type are checked, its path is rewritten to lie under the target, and header and data go out
// through a second libarchive handle. The byte total and the entry count run across the whole
// archive, so the limits apply to sums and not to single files. An error returns at once, the
// deleters free both handles, and what was already written stays on disk.
struct ReadDeleter {
  void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteDeleter {
  void operator()(archive* a) const { archive_write_free(a); }
};

// Pass the handle whose call failed, since each keeps its own message. The text may be null, from
// which a std::string must not be built.
std::string why(archive* a) {
  const char* text = archive_error_string(a);
  return text != nullptr ? text : "unknown error";
}

// The entry's path made relative ("./" dropped); an error for an absolute path or a "..".
Result<fs::path> relative_path(const char* raw) {
  if (raw == nullptr || *raw == '\0') return Err{"the archive holds an entry without a name"};
  std::string name(raw);
  if (name.front() == '/') return Err{fmt::format("the archive holds an absolute path: {}", name)};
  fs::path out;
  // Whole components are compared: "./bin/zoplin" becomes "bin/zoplin", "a..b" passes, and
  // "a/../b" is refused although it would stay inside. A trailing slash yields an empty part,
  // which is dropped.
  for (const auto& part : fs::path(name)) {
    if (part == "..")
      return Err{fmt::format("the archive holds an entry outside its directory: {}", name)};
    if (part.empty() || part == ".") continue;
    out /= part;
  }
  return out;
}

Result<void> copy_data(archive* in, archive* out, std::uint64_t& total, std::uint64_t cap) {
  const void* block = nullptr;
  std::size_t size = 0;
  la_int64_t offset = 0;
  for (;;) {
    int rc = archive_read_data_block(in, &block, &size, &offset);
    if (rc == ARCHIVE_EOF) return ok();
    if (rc != ARCHIVE_OK) return Err{fmt::format("the archive could not be read: {}", why(in))};
    // Counted before the write, so the block that crosses the cap never reaches the disk: with a
    // cap of 10 and 8 bytes done, a block of 4 makes 12 and fails.
    total += size;
    if (total > cap) return Err{fmt::format("the archive unpacks to more than {} bytes", cap)};
    if (archive_write_data_block(out, block, size, offset) != ARCHIVE_OK)
      return Err{fmt::format("the archive could not be unpacked: {}", why(out))};
  }
}

}  // namespace

Result<void> extract(int fd, const fs::path& into, const ExtractLimits& limits) {
  // libarchive reads from the descriptor's current offset, which an earlier read may have left at
  // the end. The descriptor remains the caller's to close.
  if (::lseek(fd, 0, SEEK_SET) != 0) return Err{"the archive could not be read"};
  std::unique_ptr<archive, ReadDeleter> in(archive_read_new());
  std::unique_ptr<archive, WriteDeleter> out(archive_write_disk_new());
  if (!in || !out) return Err{"the archive could not be read: out of memory"};
  archive_read_support_filter_gzip(in.get());
  archive_read_support_format_tar(in.get());
  // Entries are written under the target's resolved path, so no link above it can redirect them;
  // libarchive's guards back up the checks below: no "..", no extraction through a symbolic
  // link, nothing replaced that exists. (Its absolute-path guard would refuse the target itself;
  // absolute entry names are refused here instead.)
  std::error_code ec;
  const fs::path base = fs::canonical(into, ec);
  if (ec) return Err{fmt::format("the archive could not be unpacked: {}", ec.message())};
  archive_write_disk_set_options(out.get(),
                                 ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                     ARCHIVE_EXTRACT_NO_OVERWRITE | ARCHIVE_EXTRACT_TIME);
  if (archive_read_open_fd(in.get(), fd, 1 << 16) != ARCHIVE_OK)
    return Err{fmt::format("the archive could not be read: {}", why(in.get()))};

  std::uint64_t total = 0;
  std::size_t entries = 0;
  for (;;) {
    archive_entry* entry = nullptr;
    int rc = archive_read_next_header(in.get(), &entry);
    if (rc == ARCHIVE_EOF) break;
    // A warning still leaves a usable header, so the entry goes on to the checks; while data is
    // copied, a warning is an error.
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN)
      return Err{fmt::format("the archive could not be read: {}", why(in.get()))};
    // Counted before "./" is skipped, so that entry uses up one too; with a limit of 20,000 the
    // 20,001st fails.
    if (++entries > limits.max_entries)
      return Err{fmt::format("the archive holds more than {} entries", limits.max_entries)};
    TRY_ASSIGN(auto rel, relative_path(archive_entry_pathname(entry)));
    const auto type = archive_entry_filetype(entry);
    // A hard link can carry the regular file type, so the type test alone would let it through.
    if ((type != AE_IFREG && type != AE_IFDIR) || archive_entry_hardlink(entry) != nullptr)
      return Err{fmt::format("the archive holds a link or special file: {}",
                             archive_entry_pathname(entry))};
    if (rel.empty()) continue;  // "./" itself
    // Refuses by the declared size before the file is created: with a limit of 100 and 70 done, 40
    // exceeds the 30 left. The subtraction cannot wrap, because copy_data fails once the total
    // passes the limit; it still counts the real bytes, as a size may be unset.
    if (type == AE_IFREG && archive_entry_size_is_set(entry) &&
        static_cast<std::uint64_t>(archive_entry_size(entry)) > limits.max_bytes - total)
      return Err{fmt::format("the archive unpacks to more than {} bytes", limits.max_bytes)};
    const auto target = (base / rel).string();
    archive_entry_set_pathname(entry, target.c_str());
    // A file of 0666 becomes 0644, and set-id bits go. A directory of 0555 becomes 0755, as its
    // owner must be able to create the entries that follow inside it.
    archive_entry_set_perm(entry, (archive_entry_perm(entry) & 0755) | 0700 * (type == AE_IFDIR));
    if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
      return Err{fmt::format("the archive could not be unpacked: {}", why(out.get()))};
    if (type == AE_IFREG) TRY(copy_data(in.get(), out.get(), total, limits.max_bytes));
    if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
      return Err{fmt::format("the archive could not be unpacked: {}", why(out.get()))};
  }
  // libarchive puts off some directory attributes, such as times, until the close, so this result
  // matters as well.
  if (archive_write_close(out.get()) != ARCHIVE_OK)
    return Err{fmt::format("the archive could not be unpacked: {}", why(out.get()))};
  struct stat st {};
  const auto program = into / "bin" / "zoplin";
  // lstat does not follow a link in the last component, so only a real file counts.
  if (::lstat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return Err{"the archive holds no bin/zoplin"};
  return ok();
}

}  // namespace zoplin::updater
