// Golden files under tests/fixtures/hooks: the text written for an agent, with the test's home
// directory shown as $HOME. ZOPLIN_UPDATE_GOLDEN=1 rewrites them from the actual output.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "context/build_config.hpp"
#include "support/test_env.hpp"

namespace zoplin::test {

inline std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

inline void expect_golden(const std::string& actual, const std::string& name,
                          const std::filesystem::path& home) {
  const auto file =
      std::filesystem::path(build::kSourceDir) / "tests" / "fixtures" / "hooks" / name;
  const std::string shown = replace_all(actual, home.string(), "$HOME");
  if (std::getenv("ZOPLIN_UPDATE_GOLDEN")) write_file(file, shown);
  EXPECT_EQ(shown, read_file(file)) << name;
}

}  // namespace zoplin::test
