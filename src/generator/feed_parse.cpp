// Entry splitting and the title, link, summary and date rules of RSS and Atom entries.
#include "generator/feed_parse.hpp"

#include <array>

#include "generator/feed_clean.hpp"
#include "generator/feed_dates.hpp"
#include "util/utf8.hpp"

namespace zoplin::generator::news {
namespace {

constexpr std::string_view kCdataOpen = "<![CDATA[";
constexpr std::string_view kCdataClose = "]]>";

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
    const auto start = piece.find("<link", pos);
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

bool is_web_link(std::string_view link) {
  return link.starts_with("http://") || link.starts_with("https://");
}

// The first of the named elements that exists, even when its text is empty.
template <std::size_t N>
std::optional<std::string> first_tag(std::string_view piece,
                                     const std::array<std::string_view, N>& names) {
  for (auto name : names)
    if (auto text = tag_text(piece, name)) return text;
  return std::nullopt;
}

std::optional<FeedItem> read_entry(std::string_view piece, bool atom) {
  FeedItem item;
  auto title = tag_text(piece, "title");
  if (!title || title->empty()) return std::nullopt;
  item.title = std::move(*title);

  auto link = atom ? atom_link(piece) : tag_text(piece, "link");
  if (!link || !is_web_link(*link)) return std::nullopt;
  item.link = std::move(*link);

  static constexpr std::array<std::string_view, 3> kSummary = {"description", "summary",
                                                               "content"};
  if (auto summary = first_tag(piece, kSummary))
    item.summary = std::string(text::utf8_prefix(*summary, kSummaryLimit));

  static constexpr std::array<std::string_view, 3> kDate = {"pubDate", "updated", "published"};
  if (auto date = first_tag(piece, kDate)) item.published = parse_feed_date(trim_unicode(*date));
  return item;
}

}  // namespace

std::optional<std::string> tag_text(std::string_view block, std::string_view name) {
  std::string open = "<";
  open.append(name);
  const auto at = block.find(open);
  if (at == std::string_view::npos) return std::nullopt;
  const auto gt = block.find('>', at + open.size());
  if (gt == std::string_view::npos) return std::nullopt;
  const auto content_start = gt + 1;
  std::string close = "</";
  close.append(name);
  close.push_back('>');
  const auto end = block.find(close, content_start);
  if (end == std::string_view::npos) return std::nullopt;

  auto content = trim_unicode(block.substr(content_start, end - content_start));
  if (content.size() >= kCdataOpen.size() + kCdataClose.size() && content.starts_with(kCdataOpen) &&
      content.ends_with(kCdataClose))
    content = content.substr(kCdataOpen.size(),
                             content.size() - kCdataOpen.size() - kCdataClose.size());
  return collapse_spaces(decode_entities(strip_markup(content)));
}

std::vector<FeedItem> parse_feed(std::string_view text) {
  const bool atom = text.find("<entry") != std::string_view::npos;
  const std::string_view marker = atom ? "<entry" : "<item";
  std::vector<FeedItem> items;
  auto pos = text.find(marker);
  while (pos != std::string_view::npos) {
    const auto start = pos + marker.size();
    pos = text.find(marker, start);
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
