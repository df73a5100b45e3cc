// The daemon's /health answer as the tests expect it, with this build's version.
#pragma once

#include <string>

#include "context/build_config.hpp"

namespace zoplin::test {

inline std::string health_body() {
  return std::string(R"({"status":"ok","version":")") + build::kVersion + R"("})";
}

}  // namespace zoplin::test
