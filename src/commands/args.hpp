// Reading a page call's arguments into typed, bounded values. A page is untrusted: every text has
// a byte bound, and the first argument that is missing or of the wrong type ends the call with
// the bridge's "invalid args `{key}` for command `{name}`: …" text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.hpp"
#include "util/result.hpp"

namespace zoplin::commands {

// Ids (cards, decks, saved links, sessions) and short words (actions, modes, keys).
inline constexpr std::size_t kMaxIdBytes = 256;
// Free texts (a URL, an API key) before the command applies its own stricter checks.
inline constexpr std::size_t kMaxTextBytes = std::size_t{64} * 1024;
// A setting's value, once serialised.
inline constexpr std::size_t kMaxSettingBytes = std::size_t{64} * 1024;

// The arguments of one call, read in the order the command table gives them.
class ArgReader {
 public:
  ArgReader(std::string_view command, const json& args) : command_(command), args_(args) {}

  Result<std::string> text(std::string_view key, std::size_t max_bytes = kMaxIdBytes) const;
  Result<bool> boolean(std::string_view key) const;
  Result<double> number(std::string_view key) const;
  // Absent and null give nothing; otherwise an integer from 0 to 2^64 - 1.
  Result<std::optional<std::uint64_t>> optional_count(std::string_view key) const;
  // Absent and null give nothing; otherwise a string within the bound.
  Result<std::optional<std::string>> optional_text(std::string_view key,
                                                   std::size_t max_bytes = kMaxIdBytes) const;
  // Any value, null included, within the serialised bound.
  Result<json> any(std::string_view key, std::size_t max_bytes = kMaxSettingBytes) const;

  // The text of an argument error, for checks a command's argument struct adds itself.
  Err invalid(std::string_view key, std::string_view why) const;

 private:
  // The value under the key, or the missing-key or bytes-payload error.
  Result<const json*> value(std::string_view key, bool optional) const;

  std::string_view command_;
  const json& args_;
};

// A command without arguments.
struct NoArgs {
  static Result<NoArgs> read(const ArgReader&) { return NoArgs{}; }
};

}  // namespace zoplin::commands
