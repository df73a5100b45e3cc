// The prompt texts as data, one set per program release that changed them. The program writes its
// requests with the newest set and names it in the "x-zoplin-prompts" header; the web service
// keeps every set so that programs installed before a prompt change are still recognised.
#pragma once

#include <span>
#include <string_view>

namespace zoplin::generator::prompts {

// The header that names the prompt set a request was written with.
inline constexpr const char* kPromptsHeader = "x-zoplin-prompts";

// One release's texts. The templates take named fields in braces (fmt's syntax, "{{" for a brace
// of their own); two fields never touch, so the service can read the values back out of a text.
struct PromptSet {
  std::string_view tag;  // the version that first sent these texts
  std::string_view vocab_system;
  std::string_view vocab_user;  // {count} {level} {language} {app_language} {avoid}
  std::string_view concept_system;
  std::string_view concept_user;  // {count} {domain_lines} {app_language} {slugs} {avoid}
  std::string_view domain_line;   // {label} {level}
  std::string_view avoid_clause;  // {fronts}
  std::string_view news_system;
  std::string_view news_user;  // {language} {articles}
};

// Every released set, oldest first. A set is never edited once released: a changed text is a new
// set at the end, whose tag is the version that ships it.
std::span<const PromptSet> released();
// The set this build writes with: the newest.
const PromptSet& current();

}  // namespace zoplin::generator::prompts
