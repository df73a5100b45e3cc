// The failure memory of the automatic agent connection.
#include "hooks/connect_backoff.hpp"

#include <sys/stat.h>

#include <algorithm>

namespace zoplin::hooks {

// Keeps one failure record per source behind a mutex: a caller asks due() before a try, then
// reports the outcome through failed() or succeeded(). A path that stat cannot read gives the
// all-zero identity, so a file that stays missing counts as unchanged and keeps its delay.
FileIdentity identity_of(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return FileIdentity{st.st_dev, st.st_ino, st.st_size,
                      std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec};
}

bool ConnectBackoff::due(std::string_view source, const FileIdentity& file, util::SysTime now) {
  std::lock_guard guard(mutex_);
  auto it = by_source_.find(source);
  return it == by_source_.end() || it->second.file != file || now >= it->second.next_try;
}

bool ConnectBackoff::failed(std::string_view source, const FileIdentity& file,
                            const std::string& text, util::SysTime now) {
  std::lock_guard guard(mutex_);
  auto it = by_source_.find(source);
  if (it != by_source_.end() && it->second.text == text && it->second.file == file) {
    Failure& same = it->second;
    // Repeats wait 60 s, 120 s and so on up to 1920 s; the next doubling, 3840 s, is cut to 3600 s
    // and stays there.
    same.delay = std::min<std::chrono::nanoseconds>(same.delay * 2, kBackoffLongest);
    same.next_try = now + same.delay;
    return false;
  }
  by_source_.insert_or_assign(std::string(source),
                              Failure{text, file, kBackoffFirst, now + kBackoffFirst});
  return true;
}

void ConnectBackoff::succeeded(std::string_view source) {
  std::lock_guard guard(mutex_);
  if (auto it = by_source_.find(source); it != by_source_.end()) by_source_.erase(it);
}

}  // namespace zoplin::hooks
