// Semantic Versioning 2.0.0: parsing and precedence, and the rule for which versions count as an
// update of the running one.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zoplin::updater {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;    // pre-release identifiers, empty for a release
  std::vector<std::string> build;  // build metadata identifiers; never part of the order

  bool prerelease() const { return !pre.empty(); }
  // major.minor.patch[-pre][+build]
  std::string text() const;
};

// The strict grammar of the standard: three numbers without leading zeros, then optional
// pre-release and build identifiers; no "v", no spaces. Empty for anything else.
std::optional<Version> parse_version(std::string_view text);
// The same after dropping any leading "v" characters, as update manifests write them.
std::optional<Version> parse_tagged_version(std::string_view text);

// Precedence as the standard defines it: build metadata is ignored, so two versions differing
// only there compare equal.
std::strong_ordering compare(const Version& a, const Version& b);

// True when `offered` should replace `running`: it has the higher precedence, and it is no
// pre-release unless the running build is one itself.
bool is_update(const Version& offered, const Version& running);

}  // namespace zoplin::updater
