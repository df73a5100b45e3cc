// The update manifest: the offered version and, for this machine's platform key, the archive's
// address and minisign signature; and the trusted comment that signs the version and platform.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "updater/semver.hpp"
#include "util/result.hpp"

namespace zoplin::updater {

struct Release {
  Version version;        // as the manifest names it, without its "v"
  std::string platform;   // the key whose entry was taken; empty for the top-level entry
  std::string url;        // an https address
  std::string signature;  // Base64 of a minisign signature file
};

// This build's platform keys in lookup order ("linux-x86_64-tar", then "linux-x86_64").
std::vector<std::string> platform_keys();

// Reads a manifest body. The failures name what is wrong: a
// `version` (or `name`) that is not a version, a `pub_date` that is not RFC 3339, a `platforms`
// entry without `url` or `signature` (any entry, not only this machine's), none of the keys
// present, or, without `platforms`, a missing top-level `url` or `signature`.
Result<Release> parse_manifest(std::string_view body, const std::vector<std::string>& keys);

// The version and platform key a release's signed trusted comment states, as "version:<v>" and
// "platform:<key>" fields separated by white space; both must match the manifest's release (for
// the top-level entry, the platform must be one of this machine's keys).
Result<void> check_trusted_comment(std::string_view comment, const Release& release);

}  // namespace zoplin::updater
