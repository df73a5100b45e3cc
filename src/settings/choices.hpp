// The values a choice setting may hold: the languages (both the app's and the one being learnt),
// the levels and the agents. The settings pages are checked against them, and the web service
// accepts a generation request only when its parameters come from them.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace zoplin::settings::choices {

inline constexpr std::array<std::string_view, 7> kLanguages{
    "german", "english", "spanish", "french", "japanese", "korean", "chinese"};
inline constexpr std::array<std::string_view, 3> kLevels{"beginner", "intermediate", "advanced"};
// The agents whose sessions can show cards (`enabled_sources`).
inline constexpr std::array<std::string_view, 2> kSources{"claude_code", "codex"};

template <std::size_t N>
constexpr bool among(const std::array<std::string_view, N>& choices, std::string_view value) {
  return std::find(choices.begin(), choices.end(), value) != choices.end();
}

}  // namespace zoplin::settings::choices
