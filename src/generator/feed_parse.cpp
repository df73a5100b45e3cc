// Entry splitting and the title, link, summary and date rules of RSS and Atom entries.
#include "generator/feed_parse.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "generator/feed_clean.hpp"
#include "generator/feed_dates.hpp"
#include "util/utf8.hpp"

namespace zoplin::generator::news {
namespace {

constexpr std::string_view kCdataOpen = "<![CDATA[";
constexpr std::string_view kCdataClose = "]]>";

// The next occurrence of a needle that starts with "<": a byte search for "<" and an inline
// compare, cheaper than a general substring search in text as dense in "<" as XML.
std::size_t find_markup(std::string_view text, std::string_view needle, std::size_t from) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const std::size_t n = needle.size();
  for (const char* p = begin + std::min(from, text.size());;) {
    if (static_cast<std::size_t>(end - p) < n) return std::string_view::npos;
    p = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p) - n + 1));
    if (p == nullptr) return std::string_view::npos;
    if (std::string_view(p, n) == needle) return static_cast<std::size_t>(p - begin);
    ++p;
  }
}

// The cleaned text of the element whose "<name" starts at `at`.
std::optional<std::string> element_text(std::string_view block, std::size_t at,
                                        std::string_view name,
                                        std::size_t limit = std::string_view::npos) {
  const auto gt = block.find('>', at + 1 + name.size());
  if (gt == std::string_view::npos) return std::nullopt;
  const auto content_start = gt + 1;
  std::string close = "</";
  close.append(name);
  close.push_back('>');
  const auto end = find_markup(block, close, content_start);
  if (end == std::string_view::npos) return std::nullopt;

  auto content = trim_unicode(block.substr(content_start, end - content_start));
  if (content.size() >= kCdataOpen.size() + kCdataClose.size() && content.starts_with(kCdataOpen) &&
      content.ends_with(kCdataClose))
    content = content.substr(kCdataOpen.size(),
                             content.size() - kCdataOpen.size() - kCdataClose.size());
  return collapse_spaces(decode_entities(strip_markup(content)), limit);
}

// The value of an href="…" in the element text, or nothing.
std::optional<std::string_view> href_of(std::string_view element) {
  constexpr std::string_view kHref = "href=\"";
  const auto at = element.find(kHref);
  if (at == std::string_view::npos) return std::nullopt;
  auto value = element.substr(at + kHref.size());
  return value.substr(0, value.find('"'));  // to the end of the element when unquoted
}

// An Atom entry's link: the first alternate link, or a link without any rel, else the first
// href of another rel. Nothing when there is none, or when a link element is never closed.
std::optional<std::string> atom_link(std::string_view piece) {
  std::optional<std::string_view> fallback;
  std::size_t pos = 0;
  while (true) {
    const auto start = find_markup(piece, "<link", pos);
    if (start == std::string_view::npos) break;
    const auto end = piece.find('>', start);
    if (end == std::string_view::npos) return std::nullopt;
    const auto element = piece.substr(start, end - start);
    pos = end + 1;
    const auto href = href_of(element);
    if (!href) continue;
    if (element.find("rel=\"alternate\"") != std::string_view::npos ||
        element.find("rel=\"") == std::string_view::npos)
      return decode_xml_entities(*href);
    if (!fallback) fallback = href;
  }
  if (!fallback) return std::nullopt;
  // Attribute values are XML-escaped: "&amp;" in a query string is a plain "&".
  return decode_xml_entities(*fallback);
}

// The elements an entry is read from, and where each first starts ("<" followed by its name).
enum Tag : std::size_t { kTitle, kLink, kDescription, kSummary, kContent, kPubDate, kUpdated,
                         kPublished, kTagCount };
constexpr std::array<std::string_view, kTagCount> kTagNames = {
    "title", "link", "description", "summary", "content", "pubDate", "updated", "published"};
using TagIndex = std::array<std::size_t, kTagCount>;

// One pass over the entry instead of a search from its start per element.
TagIndex index_tags(std::string_view piece) {
  TagIndex first;
  first.fill(std::string_view::npos);
  std::size_t missing = kTagCount;
  for (auto p = piece.find('<'); p != std::string_view::npos && missing > 0;
       p = piece.find('<', p + 1)) {
    const auto rest = piece.substr(p + 1);
    if (rest.empty() || rest[0] == '/') continue;
    for (std::size_t k = 0; k < kTagCount; ++k) {
      if (first[k] == std::string_view::npos && rest.starts_with(kTagNames[k])) {
        first[k] = p;
        --missing;
      }
    }
  }
  return first;
}

std::optional<std::string> indexed_text(std::string_view piece, const TagIndex& index, Tag tag,
                                        std::size_t limit = std::string_view::npos) {
  if (index[tag] == std::string_view::npos) return std::nullopt;
  return element_text(piece, index[tag], kTagNames[tag], limit);
}

bool is_web_link(std::string_view link) {
  return link.starts_with("http://") || link.starts_with("https://");
}

// The first of the elements that exists, even when its text is empty.
std::optional<std::string> first_of(std::string_view piece, const TagIndex& index,
                                    std::initializer_list<Tag> tags,
                                    std::size_t limit = std::string_view::npos) {
  for (Tag tag : tags)
    if (auto text = indexed_text(piece, index, tag, limit)) return text;
  return std::nullopt;
}

std::optional<FeedItem> read_entry(std::string_view piece, bool atom) {
  const TagIndex index = index_tags(piece);
  FeedItem item;
  auto title = indexed_text(piece, index, kTitle);
  if (!title || title->empty()) return std::nullopt;
  item.title = std::move(*title);

  auto link = atom ? atom_link(piece) : indexed_text(piece, index, kLink);
  if (!link || !is_web_link(*link)) return std::nullopt;
  item.link = std::move(*link);

  // The clean-up stops soon after the kept prefix: Atom content can be a whole article.
  if (auto summary = first_of(piece, index, {kDescription, kSummary, kContent}, kSummaryLimit))
    item.summary = std::string(text::utf8_prefix(*summary, kSummaryLimit));
  if (auto date = first_of(piece, index, {kPubDate, kUpdated, kPublished}))
    item.published = parse_feed_date(trim_unicode(*date));
  return item;
}

}  // namespace

std::optional<std::string> tag_text(std::string_view block, std::string_view name) {
  std::string open = "<";
  open.append(name);
  const auto at = block.find(open);
  if (at == std::string_view::npos) return std::nullopt;
  return element_text(block, at, name);
}

std::vector<FeedItem> parse_feed(std::string_view text) {
  const bool atom = text.find("<entry") != std::string_view::npos;
  const std::string_view marker = atom ? "<entry" : "<item";
  std::vector<FeedItem> items;
  auto pos = find_markup(text, marker, 0);
  while (pos != std::string_view::npos) {
    const auto start = pos + marker.size();
    pos = find_markup(text, marker, start);
    const auto piece = text.substr(start, pos == std::string_view::npos ? pos : pos - start);
    if (auto item = read_entry(piece, atom)) items.push_back(std::move(*item));
  }
  return items;
}

std::string norm_url(std::string_view address) {
  auto s = trim_unicode(address);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

}  // namespace zoplin::generator::news
