// The automatic agent connection's memory of a failure: an agent file that cannot be rewritten
// (a read-only folder, a file bind-mounted into a container) fails the same way every pass, so
// after a failure the next tries wait twice as long each time, up to an hour, and the failure is
// logged once, until the file or the failure changes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "util/clock.hpp"

namespace zoplin::hooks {

inline constexpr std::chrono::seconds kBackoffFirst{30};
inline constexpr std::chrono::hours kBackoffLongest{1};

// What tells an agent file's states apart between two passes: a rewrite by the user, an editor
// or the agent changes one of them. Nothing at the path is a state of its own.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t mtime_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};
FileIdentity identity_of(const std::filesystem::path& path);

// Feature state of the App, thread-safe; keyed by the agent's source name.
class ConnectBackoff {
 public:
  // False while the last failure of `source` is waiting out its delay and `file` is unchanged.
  bool due(std::string_view source, const FileIdentity& file, util::SysTime now);
  // Records a failure; true when it is news (the first, another text or a changed file), which
  // the caller logs. A repeat doubles the delay, capped at kBackoffLongest.
  bool failed(std::string_view source, const FileIdentity& file, const std::string& text,
              util::SysTime now);
  void succeeded(std::string_view source);

 private:
  struct Failure {
    std::string text;
    FileIdentity file;
    std::chrono::nanoseconds delay{};
    util::SysTime next_try;
  };
  std::mutex mutex_;
  std::map<std::string, Failure, std::less<>> by_source_;
};

}  // namespace zoplin::hooks
