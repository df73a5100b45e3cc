// Unpacking a verified update archive (gzip-compressed tar) from the open file it was verified
// in: regular files and directories only, every path relative and inside the target, the
// unpacked size and the entry count bounded.
#pragma once

#include <cstdint>
#include <filesystem>

#include "util/result.hpp"

namespace zoplin::updater {

struct ExtractLimits {
  std::uint64_t max_bytes = std::uint64_t{1} << 30;  // unpacked, all files together
  std::size_t max_entries = 20'000;
};

// Unpacks the archive read from `fd` (from its start) into `into`, an empty directory that
// exists. Refuses "..", absolute paths, links, devices, fifos and sockets, and an archive over
// the limits; modes keep only the owner's, group's and others' read and execute bits and the
// owner's write bit. On failure `into` may hold a part of the archive: the caller removes it.
// Succeeds only when the archive holds bin/zoplin as a regular file.
Result<void> extract(int fd, const std::filesystem::path& into, const ExtractLimits& limits = {});

}  // namespace zoplin::updater
