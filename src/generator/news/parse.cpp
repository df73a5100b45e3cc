// Entry splitting and the title, link, summary and date rules of RSS and Atom entries.
#include "generator/news/parse.hpp"

#include <array>
#include <initializer_list>

#include "generator/news/clean.hpp"
#include "generator/news/dates.hpp"
#include "generator/news/links.hpp"
#include "generator/news/markup.hpp"
#include "util/unicode.hpp"

namespace zoplin::generator::news {
namespace {

// Buffers shared by every element of a document, so each is allocated once.
struct Scratch {
  std::string sections;  // content with its CDATA sections unwrapped
  std::string stripped;  // the text between tags
};

// The cleaned text of the element whose start tag begins at `at`, at most `limit` bytes cut on a
// character boundary.
std::optional<std::string> element_text(std::string_view block, std::size_t at,
                                        std::string_view name, Scratch& scratch,
                                        std::size_t limit = std::string_view::npos) {
  const auto element = element_at(block, at, name);
  if (!element) return std::nullopt;
  // The clean-up stops soon after the kept prefix: Atom content can be a whole article.
  auto text = clean_text(unwrap_cdata(element->content, scratch.sections), limit, scratch.stripped);
  if (text.size() > limit) {
    text.resize(util::text::utf8_prefix(text, limit).size());
    if (!text.empty() && text.back() == ' ') text.pop_back();
  }
  return text;
}

// The start tag at `at` (from its "<" to before its ">"), empty when it is never closed.
std::string_view start_tag(std::string_view text, std::size_t at) {
  const auto end = tag_end(text, at);
  return end == std::string_view::npos ? std::string_view() : text.substr(at, end - at);
}

// The base address inside an element: its xml:base resolved against the one around it, made in
// `owned` when there is one.
std::string_view base_within(std::string_view outer, std::string_view tag, std::string& owned) {
  const auto base = attribute(tag, "xml:base");
  if (!base) return outer;
  owned = resolve_link(outer, decode_xml_entities(*base));
  return owned;
}

// The link as an http(s) address, a relative one resolved against the base inside the element
// it was written in; nothing otherwise.
std::optional<std::string> web_link(std::string link, std::string_view base, std::string_view tag) {
  if (is_web_link(link)) return link;
  // An empty reference would stand for the base itself: the feed, not an article.
  if (link.empty()) return std::nullopt;
  std::string owned;
  auto resolved = resolve_link(base_within(base, tag, owned), link);
  if (!is_web_link(resolved)) return std::nullopt;
  return resolved;
}

// An Atom entry's link: the first alternate link, or a link without any rel, else the first
// href of another rel. Nothing when there is none, or when a link element is never closed. The
// search starts at the entry's first link element.
std::optional<std::string> atom_link(std::string_view piece, std::size_t first,
                                     std::string_view base) {
  std::optional<std::string> fallback;
  bool fallback_taken = false;
  // After a link element the search goes on past its end: its quoted values can hold a "<".
  for (auto p = first; p != std::string_view::npos;) {
    if (!names(piece.substr(p + 1), "link")) {
      p = next_tag(piece, p + 1);
      continue;
    }
    const auto end = tag_end(piece, p);
    if (end == std::string_view::npos) return std::nullopt;
    const auto element = piece.substr(p, end - p);
    p = next_tag(piece, end + 1);
    const auto href = attribute(element, "href");
    if (!href) continue;
    const auto rel = attribute(element, "rel");
    const bool alternate = !rel || *rel == "alternate";
    if (!alternate && fallback_taken) continue;
    // Attribute values are XML-escaped: "&amp;" in a query string is a plain "&".
    auto link = web_link(decode_xml_entities(*href), base, element);
    if (alternate) return link;
    fallback = std::move(link);
    fallback_taken = true;
  }
  return fallback;
}

// The elements an entry is read from, and where each first starts ("<" followed by its name).
enum Tag : std::size_t {
  kTitle,
  kLink,
  kDescription,
  kSummary,
  kContent,
  kEncoded,
  kPubDate,
  kDcDate,
  kUpdated,
  kPublished,
  kTagCount
};
constexpr std::array<std::string_view, kTagCount> kTagNames = {
    "title",           "link",    "description", "summary", "content",
    "content:encoded", "pubDate", "dc:date",     "updated", "published"};
using TagIndex = std::array<std::size_t, kTagCount>;

// The element of those read whose whole name begins the text after a "<", if any.
std::optional<Tag> tag_named(std::string_view rest) {
  const auto is = [rest](std::initializer_list<Tag> tags) -> std::optional<Tag> {
    for (Tag tag : tags)
      if (names(rest, kTagNames[tag])) return tag;
    return std::nullopt;
  };
  switch (rest.empty() ? '\0' : rest[0]) {
    case 't':
      return is({kTitle});
    case 'l':
      return is({kLink});
    case 'd':
      return is({kDescription, kDcDate});
    case 's':
      return is({kSummary});
    case 'c':
      return is({kContent, kEncoded});
    case 'u':
      return is({kUpdated});
    case 'p':
      return is({kPubDate, kPublished});
    default:
      return std::nullopt;
  }
}

// One entry: its piece of the document (from the "<" of its start tag), where its elements
// first start in it (std::string_view::npos for none), and the base address around it.
std::optional<FeedItem> read_entry(std::string_view piece, const TagIndex& first, bool atom,
                                   std::string_view outer_base, Scratch& scratch) {
  const auto text = [&](Tag tag,
                        std::size_t limit = std::string_view::npos) -> std::optional<std::string> {
    if (first[tag] == std::string_view::npos) return std::nullopt;
    return element_text(piece, first[tag], kTagNames[tag], scratch, limit);
  };
  // The first of the elements that exists, even when its text is empty.
  const auto first_of = [&](std::initializer_list<Tag> tags,
                            std::size_t limit = std::string_view::npos) {
    for (Tag tag : tags)
      if (auto found = text(tag, limit)) return found;
    return std::optional<std::string>();
  };

  FeedItem item;
  auto title = text(kTitle, kTitleLimit);
  if (!title || title->empty()) return std::nullopt;
  item.title = std::move(*title);

  if (first[kLink] == std::string_view::npos) return std::nullopt;
  std::string owned;
  const auto base = base_within(outer_base, start_tag(piece, 0), owned);
  std::optional<std::string> link;
  if (atom) {
    link = atom_link(piece, first[kLink], base);
  } else if (auto written = text(kLink)) {
    link = web_link(std::move(*written), base, {});
  }
  if (!link) return std::nullopt;
  item.link = std::move(*link);

  if (auto summary = first_of({kDescription, kSummary, kContent, kEncoded}, kSummaryLimit))
    item.summary = std::move(*summary);
  if (auto date = first_of({kPubDate, kDcDate, kUpdated, kPublished}))
    item.published = parse_feed_date(util::text::trim_unicode(*date));
  return item;
}

}  // namespace

std::optional<std::string> tag_text(std::string_view block, std::string_view name) {
  for (auto p = next_tag(block, 0); p != std::string_view::npos; p = next_tag(block, p + 1)) {
    if (!names(block.substr(p + 1), name)) continue;
    Scratch scratch;
    return element_text(block, p, name, scratch);
  }
  return std::nullopt;
}

std::vector<FeedItem> parse_feed(std::string_view text, std::string_view feed_url) {
  // One pass over the tags of the document finds the entries and, within each entry, where its
  // elements first start. The document is Atom when an "entry" element occurs anywhere; until
  // the first one it is read as RSS, and what was read so is dropped when one turns up. An entry
  // ends at its end tag, else at the next entry.
  std::vector<FeedItem> items;
  Scratch scratch;
  bool atom = false;
  std::size_t start =
      std::string_view::npos;  // of the current entry's piece, at the "<" of its start tag
  std::size_t root = std::string_view::npos;  // the document element's start tag
  std::optional<std::string_view> base;       // around the entries: the feed's address and xml:base
  std::string owned_base;
  TagIndex first;
  const auto finish = [&](std::size_t end) {
    if (start == std::string_view::npos) return;
    if (!base)
      base = root == std::string_view::npos
                 ? feed_url
                 : base_within(feed_url, start_tag(text, root), owned_base);
    if (auto item = read_entry(text.substr(start, end - start), first, atom, *base, scratch))
      items.push_back(std::move(*item));
    start = std::string_view::npos;
  };
  const auto begin = [&](std::size_t at) {
    start = at;
    first.fill(std::string_view::npos);
  };
  for (auto p = next_tag(text, 0); p != std::string_view::npos; p = next_tag(text, p + 1)) {
    const auto rest = text.substr(p + 1);
    if (names(rest, "entry")) {
      if (atom) {
        finish(p);
      } else {
        atom = true;
        items.clear();
      }
      begin(p);
    } else if (!atom && names(rest, "item")) {
      finish(p);
      begin(p);
    } else if (start != std::string_view::npos) {
      if (rest.starts_with('/') && names(rest.substr(1), atom ? "entry" : "item")) {
        finish(p);
      } else if (const auto tag = tag_named(rest); tag && first[*tag] == std::string_view::npos) {
        first[*tag] = p - start;
      }
    } else if (root == std::string_view::npos && !rest.empty() && rest[0] != '?' &&
               rest[0] != '!' && rest[0] != '/') {
      root = p;
    }
  }
  finish(text.size());
  return items;
}

std::string norm_url(std::string_view address) {
  auto s = util::text::trim_unicode(address);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

}  // namespace zoplin::generator::news
