// Update manifest parsing and the trusted comment's fields.
#include "updater/manifest.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "util/json.hpp"
#include "util/time.hpp"

namespace zoplin::updater {
namespace {

#if defined(__x86_64__)
// Turns a manifest body into a Release, with the address and signature coming either from
// `platforms` or from the top level, not from a mix of both. Failures return at once, so a Release
// that comes out is filled apart from `platform`, which stays empty for the top-level entry.
// check_trusted_comment later reads that emptiness to decide which platform keys the signed text
// may name. It only compares strings: the comment's own signature is not verified here.
constexpr const char* kArch = "x86_64";
#elif defined(__aarch64__)
constexpr const char* kArch = "aarch64";
#else
constexpr const char* kArch = "unknown";
#endif

// Null stands both for an absent member and for one of another type, so {"url": 5} is reported as
// not set. The pointer refers into `object`, which must outlive it.
const json* string_member(const json& object, const char* name) {
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? &*it : nullptr;
}

Result<std::string> archive_url(const json& value) {
  auto url = value.get<std::string>();
  if (!url.starts_with("https://")) return Err{fmt::format("invalid value for `url`: {}", url)};
  return url;
}

std::string key_list(const std::vector<std::string>& keys) {
  std::string out = "[";
  for (std::size_t i = 0; i < keys.size(); ++i)
    out += fmt::format("{}\"{}\"", i == 0 ? "" : ", ", keys[i]);
  return out + "]";
}

Result<void> fill_from_platforms(const json& platforms, const std::vector<std::string>& keys,
                                 Release& release) {
  if (!platforms.is_object()) return Err{"invalid value for `platforms`: not an object"};
  // Every entry must be complete, this machine's or not.
  for (const auto& [key, entry] : platforms.items()) {
    if (!entry.is_object()) return Err{fmt::format("invalid value for `platforms.{}`", key)};
    for (const char* field : {"url", "signature"})
      if (string_member(entry, field) == nullptr)
        return Err{
            fmt::format("the `{}` field was not set in the `platforms.{}` entry", field, key)};
  }
  // The order of `keys` is the order of preference: once an entry is found, the later keys are not
  // looked up.
  for (const auto& key : keys) {
    auto it = platforms.find(key);
    if (it == platforms.end()) continue;
    // Only the chosen entry's scheme is checked, and a bad one ends the parse instead of moving on
    // to the next key.
    TRY_ASSIGN(release.url, archive_url((*it)["url"]));
    release.signature = (*it)["signature"].get<std::string>();
    release.platform = key;
    return ok();
  }
  return Err{fmt::format(
      "None of the fallback platforms `{}` were found in the response `platforms` object",
      key_list(keys))};
}

}  // namespace

std::vector<std::string> platform_keys() {
  return {fmt::format("linux-{}-tar", kArch), fmt::format("linux-{}", kArch)};
}

Result<Release> parse_manifest(std::string_view body, const std::vector<std::string>& keys) {
  auto doc = util::jsonx::parse(body);
  if (!doc || !doc->is_object()) return Err{"the update manifest is not a JSON object"};
  Release release;
  const json* version = string_member(*doc, "version");
  // `name` also steps in when `version` is present but is not a string.
  if (version == nullptr) version = string_member(*doc, "name");
  if (version == nullptr) return Err{"the `version` field was not set on the updater response"};
  auto parsed = parse_tagged_version(version->get<std::string>());
  if (!parsed)
    return Err{fmt::format("invalid value for `version`: {}", version->get<std::string>())};
  release.version = std::move(*parsed);
  // The date is validated but not kept in the Release; a null counts as absent.
  if (auto it = doc->find("pub_date"); it != doc->end() && !it->is_null()) {
    // A value that is no string is dumped as JSON, so the error can still show it.
    auto text = it->is_string() ? it->get<std::string>() : it->dump();
    if (!it->is_string() || !util::parse_rfc3339(text))
      return Err{fmt::format("invalid value for `pub_date`: {}", text)};
  }
  // The mere presence of `platforms` decides the form: a null or an empty object there is an
  // error, not a reason to use the top-level `url`.
  if (auto it = doc->find("platforms"); it != doc->end()) {
    TRY(fill_from_platforms(*it, keys, release));
    return release;
  }
  const json* url = string_member(*doc, "url");
  if (url == nullptr) return Err{"the `url` field was not set on the updater response"};
  const json* signature = string_member(*doc, "signature");
  if (signature == nullptr) return Err{"the `signature` field was not set on the updater response"};
  TRY_ASSIGN(release.url, archive_url(*url));
  release.signature = signature->get<std::string>();
  return release;
}

Result<void> check_trusted_comment(std::string_view comment, const Release& release) {
  std::string version, platform;
  // Each round drops leading blanks and cuts off one field, so "version:1.2.3
  // platform:linux-x86_64" gives two. Unknown fields are skipped, and of a repeated field the last
  // one counts.
  while (!comment.empty()) {
    auto start = comment.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    comment.remove_prefix(start);
    auto field = comment.substr(0, comment.find_first_of(" \t"));
    comment.remove_prefix(field.size());
    if (field.starts_with("version:")) version = std::string(field.substr(8));
    if (field.starts_with("platform:")) platform = std::string(field.substr(9));
  }
  auto signed_version = parse_tagged_version(version);
  // Comparing text() includes the build part, which compare() ignores: a signed 1.2.3+a does not
  // match an offered 1.2.3+b. A comment without a version field fails to parse and ends here too.
  if (!signed_version || signed_version->text() != release.version.text())
    return Err{fmt::format("the signed version {} is not the offered version {}",
                           version.empty() ? "(none)" : version, release.version.text())};
  // The top-level entry serves every platform, so the signed key must be one of this machine's.
  auto keys = release.platform.empty() ? platform_keys() : std::vector{release.platform};
  if (std::find(keys.begin(), keys.end(), platform) == keys.end())
    return Err{fmt::format("the signed platform {} is not this machine's {}",
                           platform.empty() ? "(none)" : platform, key_list(keys))};
  return ok();
}

}  // namespace zoplin::updater
