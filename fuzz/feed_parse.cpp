// libFuzzer target: any body through the charset decoding and the feed parser, and any document
// through the element reader, checking what every parsed item promises (a title, a web link, a
// short summary and title on a character boundary).
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "generator/news/charset.hpp"
#include "generator/news/parse.hpp"
#include "util/unicode.hpp"

namespace {

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "feed_parse invariant broken: %s\n", what);
  std::abort();
}

bool is_utf8(std::string_view s) { return zoplin::util::text::lossy_utf8(s) == s; }

void check_items(std::string_view text, std::string_view url, bool decoded) {
  using namespace zoplin::generator::news;
  for (const auto& item : parse_feed(text, url)) {
    check(!item.title.empty(), "empty title");
    check(item.title.find("  ") == std::string::npos, "title white space not collapsed");
    check(item.title.size() <= kTitleLimit, "title over its limit");
    check(item.link.starts_with("http://") || item.link.starts_with("https://"),
          "link is not http(s)");
    check(item.summary.size() <= kSummaryLimit, "summary over its limit");
    check(item.category.empty(), "category set by the parser");
    // Decoded text stays valid UTF-8 through every cut the parser makes.
    if (decoded) check(is_utf8(item.title) && is_utf8(item.summary), "split character");
  }
}

// Content-Type headers a server may send; the length of the input picks one, so that the whole
// input stays the body (and the feed fixtures stay documents as seeds).
constexpr std::array<const char*, 8> kContentTypes = {"",
                                                      "application/rss+xml; charset=utf-8",
                                                      "text/xml; charset=ISO-8859-1",
                                                      "text/xml; charset=windows-1251",
                                                      "text/xml; charset=\"gb2312\"",
                                                      "application/atom+xml; charset=UTF-16LE",
                                                      "text/xml; charset=shift_jis",
                                                      "text/xml; charset=x-unknown"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zoplin::generator::news;
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  // As the fetch does it: the body decoded by its charset, then parsed; the decoding also
  // follows a byte-order mark or an XML declaration in the input.
  const auto decoded = decode_body(raw, kContentTypes[size % kContentTypes.size()]);
  check(is_utf8(decoded.text), "decoded body is not UTF-8");
  check_items(decoded.text, "https://fuzz.example/feeds/main.xml", true);
  // Raw bytes must not crash the parser either.
  check_items(raw, {}, false);
  for (const char* name : {"title", "link", "description", "content", "pubDate"}) {
    if (auto value = tag_text(decoded.text, name))
      check(is_utf8(*value), "tag text split a character");
  }
  return 0;
}
