// Markup scanning by byte search: each "<" is looked at once, sections are skipped by one search
// for their end.
#include "generator/news/markup.hpp"

#include <cstring>

namespace zoplin::generator::news {
namespace {

constexpr std::string_view kCdataOpen = "<![CDATA[";
constexpr std::string_view kCdataClose = "]]>";
constexpr std::string_view kCommentOpen = "<!--";
constexpr std::string_view kCommentClose = "-->";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_spaces(std::string_view s, std::size_t i) {
  while (i < s.size() && is_space(s[i])) ++i;
  return i;
}

// The length of the section (CDATA or comment) starting at `at`, to the end of the text when it
// is never closed; 0 when none starts there.
std::size_t section_length(std::string_view text, std::size_t at) {
  // The second character is checked first, so an ordinary tag is turned away without comparing
  // either opening marker.
  const auto rest = text.substr(at);
  if (rest.size() < 2 || rest[1] != '!') return 0;
  for (const auto& [open, close] :
       {std::pair{kCdataOpen, kCdataClose}, std::pair{kCommentOpen, kCommentClose}}) {
    if (!rest.starts_with(open)) continue;
    // The search starts after the opening marker, so the dashes of "<!-->" cannot serve as the
    // comment's own end.
    const auto end = rest.find(close, open.size());
    return end == std::string_view::npos ? rest.size() : end + close.size();
  }
  return 0;
}

std::size_t find_lt(std::string_view text, std::size_t from) {
  // Callers step on with p + 1, which may reach the end; without this test the length passed to
  // memchr could wrap around.
  if (from >= text.size()) return std::string_view::npos;
  const void* p = std::memchr(text.data() + from, '<', text.size() - from);
  return p == nullptr ? std::string_view::npos
                      : static_cast<std::size_t>(static_cast<const char*>(p) - text.data());
}

}  // namespace

// `from` must lie outside any section: a search begun inside one does not see its opening marker
// and would report the markup-looking text in it.
std::size_t next_tag(std::string_view text, std::size_t from) {
  for (auto p = find_lt(text, from); p != std::string_view::npos; p = find_lt(text, p)) {
    const auto skip = section_length(text, p);
    if (skip == 0) return p;
    p += skip;
  }
  return std::string_view::npos;
}

// The check after the name tells "content" from "content:encoded" and "link" from "links". Case
// counts.
bool names(std::string_view rest, std::string_view name) {
  if (!rest.starts_with(name)) return false;
  if (rest.size() == name.size()) return true;
  const char c = rest[name.size()];
  return c == '>' || c == '/' || is_space(c);
}

std::size_t tag_end(std::string_view text, std::size_t at) {
  // Only a quote that opens a value (after "=") starts quoted text: a stray apostrophe elsewhere
  // in a malformed tag does not hide its ">".
  bool after_equals = false;
  for (std::size_t i = at; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '>') return i;
    if ((c == '"' || c == '\'') && after_equals) {
      const auto close = text.find(c, i + 1);
      // An unclosed value makes the whole tag unclosed, even when a ">" follows later in the text.
      if (close == std::string_view::npos) return std::string_view::npos;
      i = close;
      after_equals = false;
    } else if (c == '=') {
      after_equals = true;
    } else if (!is_space(c)) {
      // White space keeps the flag, so a = "x>y" is still read as quoted; another character clears
      // it, so the apostrophe in a=b'c opens nothing.
      after_equals = false;
    }
  }
  return std::string_view::npos;
}

std::optional<std::string_view> attribute(std::string_view tag, std::string_view name) {
  std::size_t i = 1;
  while (i < tag.size() && !is_space(tag[i]) && tag[i] != '/' && tag[i] != '>') ++i;  // the name
  // Attributes are read in order and the first with the name wins. Values are consumed whole, so a
  // name that appears inside another attribute's value is not matched.
  while (true) {
    i = skip_spaces(tag, i);
    const auto start = i;
    while (i < tag.size() && !is_space(tag[i]) && tag[i] != '=' && tag[i] != '/' && tag[i] != '>')
      ++i;
    if (i == start) {
      if (i >= tag.size() || tag[i] == '>') return std::nullopt;
      // Stepping over the character is what keeps the loop moving when no name starts here.
      ++i;  // a "/" or a stray "=" between attributes
      continue;
    }
    const auto key = tag.substr(start, i - start);
    i = skip_spaces(tag, i);
    // An attribute written without "=" is found with an empty value, which differs from one that
    // is absent.
    std::string_view value;
    if (i < tag.size() && tag[i] == '=') {
      i = skip_spaces(tag, i + 1);
      if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
        const auto close = tag.find(tag[i], i + 1);
        const auto end = close == std::string_view::npos ? tag.size() : close;
        value = tag.substr(i + 1, end - i - 1);
        // For an unclosed quote this is one past the tag's size; the bounds tests above then end
        // the search with nothing.
        i = end + 1;
      } else {
        // A "/" does not end an unquoted value, so href=/a/b is read as "/a/b".
        const auto v = i;
        while (i < tag.size() && !is_space(tag[i]) && tag[i] != '>') ++i;
        value = tag.substr(v, i - v);
      }
    }
    if (key == name) return value;
  }
}

// The caller must have checked that the tag at `at` bears this name, as only the end tag is
// compared with it. Elements of the same name are not counted for nesting: the first end tag
// closes the outer one. Both views in the result point into `text`.
std::optional<Element> element_at(std::string_view text, std::size_t at, std::string_view name) {
  const auto gt = tag_end(text, at);
  if (gt == std::string_view::npos) return std::nullopt;
  Element element{text.substr(at, gt - at), {}};
  if (gt > at && text[gt - 1] == '/') return element;
  const auto content_start = gt + 1;
  for (auto p = next_tag(text, content_start); p != std::string_view::npos;
       p = next_tag(text, p + 1)) {
    const auto rest = text.substr(p);
    if (rest.size() < 2 || rest[1] != '/' || !names(rest.substr(2), name)) continue;
    const auto close = skip_spaces(text, p + 2 + name.size());
    // An end tag with anything but white space after its name is passed over, and the search goes
    // on behind it.
    if (close < text.size() && text[close] == '>') {
      element.content = text.substr(content_start, p - content_start);
      return element;
    }
  }
  return std::nullopt;
}

// The result points into `content` or into `buffer`, so it holds only while both stay unchanged;
// `content` must not itself lie in `buffer`, which is cleared here.
std::string_view unwrap_cdata(std::string_view content, std::string& buffer) {
  auto first = content.find("<!");
  if (first == std::string_view::npos) return content;
  // Mostly the whole content is one CDATA section, maybe with white space around it.
  const auto only = content.find_first_not_of(" \t\r\n");
  if (only == first && content.substr(first).starts_with(kCdataOpen)) {
    const auto inner = first + kCdataOpen.size();
    const auto close = content.find(kCdataClose, inner);
    // The shortcut needs nothing but white space after the first "]]>"; with more text or a second
    // section the content is pieced together below.
    if (close != std::string_view::npos &&
        content.find_first_not_of(" \t\r\n", close + kCdataClose.size()) == std::string_view::npos)
      return content.substr(inner, close - inner);
  }
  buffer.clear();
  std::size_t i = 0;
  // `i` is the end of what has been dealt with: "a<![CDATA[b]]>c<!--d-->e" adds "a", "b" and "c"
  // in the loop and "e" after it, giving "abce".
  for (auto p = content.find("<!"); p != std::string_view::npos; p = content.find("<!", i)) {
    const auto skip = section_length(content, p);
    if (skip == 0) {  // some other declaration: left to the markup clean-up
      // The "<!" is copied and stepped over, or the next search would find the same one again.
      buffer.append(content.substr(i, p + 2 - i));
      i = p + 2;
      continue;
    }
    buffer.append(content.substr(i, p - i));
    if (content.substr(p).starts_with(kCdataOpen)) {
      const auto inner = content.substr(p + kCdataOpen.size(), skip - kCdataOpen.size());
      // A section that is never closed has no end marker to cut off and keeps all its text.
      buffer.append(inner.ends_with(kCdataClose)
                        ? inner.substr(0, inner.size() - kCdataClose.size())
                        : inner);
    }
    i = p + skip;
  }
  buffer.append(content.substr(i));
  return buffer;
}

}  // namespace zoplin::generator::news
