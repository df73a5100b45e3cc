// libFuzzer target: any document through the feed parser and the element reader, checking what
// every parsed item promises (a title, a web link, a short summary on a character boundary).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "generator/news/parse.hpp"
#include "util/unicode.hpp"

namespace {

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "feed_parse invariant broken: %s\n", what);
  std::abort();
}

bool is_utf8(std::string_view s) { return zoplin::util::text::lossy_utf8(s) == s; }

void check_items(std::string_view text, bool decoded) {
  using namespace zoplin::generator::news;
  for (const auto& item : parse_feed(text)) {
    check(!item.title.empty(), "empty title");
    check(item.title.find("  ") == std::string::npos, "title white space not collapsed");
    check(item.link.starts_with("http://") || item.link.starts_with("https://"),
          "link is not http(s)");
    check(item.summary.size() <= kSummaryLimit, "summary over its limit");
    check(item.category.empty(), "category set by the parser");
    // Decoded text stays valid UTF-8 through every cut the parser makes.
    if (decoded) check(is_utf8(item.title) && is_utf8(item.summary), "split character");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  // Feed bodies are decoded before parsing; raw bytes must not crash it either.
  const std::string text = zoplin::util::text::lossy_utf8(raw);
  check_items(text, true);
  check_items(raw, false);
  for (const char* name : {"title", "link", "description", "content", "pubDate"}) {
    if (auto value = zoplin::generator::news::tag_text(text, name))
      check(is_utf8(*value), "tag text split a character");
  }
  return 0;
}
