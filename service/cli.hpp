// The command line of zoplin-service: --config FILE, --listen ADDR:PORT, --help.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "service/config.hpp"
#include "util/result.hpp"

namespace zoplin::service {

struct Options {
  std::optional<std::filesystem::path> config;
  std::optional<Listen> listen;  // overrides the file's listen
  bool help = false;
};

inline constexpr const char* kUsage =
    "usage: zoplin-service [--config FILE] [--listen ADDR:PORT]\n"
    "The upstream key is read from ZOPLIN_UPSTREAM_KEY (or the variable upstream.api_key_env "
    "names).\n";

Result<Options> parse_options(std::span<const char* const> args);

}  // namespace zoplin::service
