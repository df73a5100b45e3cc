// Entry splitting and the title, link, summary and date rules of RSS and Atom entries.
#include "generator/news/parse.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "generator/news/clean.hpp"
#include "generator/news/dates.hpp"
#include "util/unicode.hpp"

namespace zoplin::generator::news {
namespace {

constexpr auto npos = std::string_view::npos;
constexpr std::string_view kCdataOpen = "<![CDATA[";
constexpr std::string_view kCdataClose = "]]>";

// The next occurrence of a needle that starts with "<": a byte search for "<" and an inline
// compare, cheaper than a general substring search in text as dense in "<" as XML.
std::size_t find_markup(std::string_view text, std::string_view needle, std::size_t from) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const std::size_t n = needle.size();
  for (const char* p = begin + std::min(from, text.size());;) {
    if (static_cast<std::size_t>(end - p) < n) return npos;
    p = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p) - n + 1));
    if (p == nullptr) return npos;
    if (std::string_view(p, n) == needle) return static_cast<std::size_t>(p - begin);
    ++p;
  }
}

// The cleaned text of the element whose "<name" starts at `at`.
std::optional<std::string> element_text(std::string_view block, std::size_t at,
                                        std::string_view name, std::string& scratch,
                                        std::size_t limit = npos) {
  const auto after_name = at + 1 + name.size();
  // The ">" mostly follows the name at once.
  const auto gt = after_name < block.size() && block[after_name] == '>'
                      ? after_name
                      : block.find('>', after_name);
  if (gt == npos) return std::nullopt;
  const auto content_start = gt + 1;
  std::string close = "</";
  close.append(name);
  close.push_back('>');
  const auto end = find_markup(block, close, content_start);
  if (end == npos) return std::nullopt;

  auto content = trim_unicode(block.substr(content_start, end - content_start));
  if (content.size() >= kCdataOpen.size() + kCdataClose.size() && content.starts_with(kCdataOpen) &&
      content.ends_with(kCdataClose))
    content =
        content.substr(kCdataOpen.size(), content.size() - kCdataOpen.size() - kCdataClose.size());
  return clean_text(content, limit, scratch);
}

// The value of an href="…" in the element text, or nothing.
std::optional<std::string_view> href_of(std::string_view element) {
  constexpr std::string_view kHref = "href=\"";
  const auto at = element.find(kHref);
  if (at == npos) return std::nullopt;
  auto value = element.substr(at + kHref.size());
  return value.substr(0, value.find('"'));  // to the end of the element when unquoted
}

// An Atom entry's link: the first alternate link, or a link without any rel, else the first
// href of another rel. Nothing when there is none, or when a link element is never closed. The
// search starts at the first "<link", or at `from` when that is known to be no later.
std::optional<std::string> atom_link(std::string_view piece, std::size_t from) {
  std::optional<std::string_view> fallback;
  std::size_t pos = from;
  while (true) {
    const auto start = find_markup(piece, "<link", pos);
    if (start == npos) break;
    const auto end = piece.find('>', start);
    if (end == npos) return std::nullopt;
    const auto element = piece.substr(start, end - start);
    pos = end + 1;
    const auto href = href_of(element);
    if (!href) continue;
    if (element.find("rel=\"alternate\"") != npos || element.find("rel=\"") == npos)
      return decode_xml_entities(*href);
    if (!fallback) fallback = href;
  }
  if (!fallback) return std::nullopt;
  // Attribute values are XML-escaped: "&amp;" in a query string is a plain "&".
  return decode_xml_entities(*fallback);
}

// The elements an entry is read from, and where each first starts ("<" followed by its name).
enum Tag : std::size_t {
  kTitle,
  kLink,
  kDescription,
  kSummary,
  kContent,
  kPubDate,
  kUpdated,
  kPublished,
  kTagCount
};
constexpr std::array<std::string_view, kTagCount> kTagNames = {
    "title", "link", "description", "summary", "content", "pubDate", "updated", "published"};
using TagIndex = std::array<std::size_t, kTagCount>;

// The element of those read whose name begins the text after a "<", if any. No name is a prefix
// of another, so at most one matches.
std::optional<Tag> tag_named(std::string_view rest) {
  const auto is = [rest](Tag tag) -> std::optional<Tag> {
    if (rest.starts_with(kTagNames[tag])) return tag;
    return std::nullopt;
  };
  switch (rest.empty() ? '\0' : rest[0]) {
    case 't':
      return is(kTitle);
    case 'l':
      return is(kLink);
    case 'd':
      return is(kDescription);
    case 's':
      return is(kSummary);
    case 'c':
      return is(kContent);
    case 'u':
      return is(kUpdated);
    case 'p':
      return is(kPubDate) ? kPubDate : is(kPublished);
    default:
      return std::nullopt;
  }
}

bool is_web_link(std::string_view link) {
  return link.starts_with("http://") || link.starts_with("https://");
}

// One entry: its piece of the document, where its elements first start in it (npos for none),
// and the scratch buffer shared by every element of the document.
std::optional<FeedItem> read_entry(std::string_view piece, const TagIndex& first, bool atom,
                                   std::string& scratch) {
  const auto text = [&](Tag tag, std::size_t limit = npos) -> std::optional<std::string> {
    if (first[tag] == npos) return std::nullopt;
    return element_text(piece, first[tag], kTagNames[tag], scratch, limit);
  };
  // The first of the elements that exists, even when its text is empty.
  const auto first_of = [&](std::initializer_list<Tag> tags, std::size_t limit = npos) {
    for (Tag tag : tags)
      if (auto found = text(tag, limit)) return found;
    return std::optional<std::string>();
  };

  FeedItem item;
  auto title = text(kTitle);
  if (!title || title->empty()) return std::nullopt;
  item.title = std::move(*title);

  auto link = !atom                  ? text(kLink)
              : first[kLink] == npos ? std::nullopt
                                     : atom_link(piece, first[kLink]);
  if (!link || !is_web_link(*link)) return std::nullopt;
  item.link = std::move(*link);

  // The clean-up stops soon after the kept prefix: Atom content can be a whole article.
  if (auto summary = first_of({kDescription, kSummary, kContent}, kSummaryLimit)) {
    item.summary = std::move(*summary);
    item.summary.resize(util::text::utf8_prefix(item.summary, kSummaryLimit).size());
  }
  if (auto date = first_of({kPubDate, kUpdated, kPublished}))
    item.published = parse_feed_date(trim_unicode(*date));
  return item;
}

}  // namespace

std::optional<std::string> tag_text(std::string_view block, std::string_view name) {
  std::string open = "<";
  open.append(name);
  const auto at = block.find(open);
  if (at == npos) return std::nullopt;
  std::string scratch;
  return element_text(block, at, name, scratch);
}

std::vector<FeedItem> parse_feed(std::string_view text) {
  // One pass over the "<" of the document finds the entry markers and, within each entry, where
  // its elements first start. The document is Atom when "<entry" occurs anywhere; until the
  // first one it is read as RSS, and what was read so is dropped when one turns up.
  std::vector<FeedItem> items;
  std::string scratch;
  bool atom = false;
  std::size_t start = npos;  // of the current entry's piece, just after its marker
  TagIndex first;
  const auto finish = [&](std::size_t end) {
    if (start == npos) return;
    if (auto item = read_entry(text.substr(start, end - start), first, atom, scratch))
      items.push_back(std::move(*item));
  };
  const auto begin = [&](std::size_t at) {
    start = at;
    first.fill(npos);
  };
  for (auto p = text.find('<'); p != npos; p = text.find('<', p + 1)) {
    const auto rest = text.substr(p + 1);
    if (rest.starts_with("entry")) {
      if (atom) {
        finish(p);
      } else {
        atom = true;
        items.clear();
      }
      begin(p + 6);
    } else if (!atom && rest.starts_with("item")) {
      finish(p);
      begin(p + 5);
    } else if (start != npos) {
      if (const auto tag = tag_named(rest); tag && first[*tag] == npos) first[*tag] = p - start;
    }
  }
  finish(text.size());
  return items;
}

std::string norm_url(std::string_view address) {
  auto s = trim_unicode(address);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

}  // namespace zoplin::generator::news
