// Feed text clean-up in single passes over the text, since feeds carry up to 2 MiB.
#include "generator/feed_clean.hpp"

#include <array>

namespace zoplin::generator::news {

std::size_t unicode_space_at(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) {
    return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0;
  };
  const unsigned char b0 = b(0);
  if (b0 == ' ' || (b0 >= '\t' && b0 <= '\r')) return 1;
  if (b0 < 0x80) return 0;
  if (b0 == 0xC2) return (b(1) == 0x85 || b(1) == 0xA0) ? 2 : 0;  // U+0085, U+00A0
  if (b0 == 0xE1) return (b(1) == 0x9A && b(2) == 0x80) ? 3 : 0;  // U+1680
  if (b0 == 0xE3) return (b(1) == 0x80 && b(2) == 0x80) ? 3 : 0;  // U+3000
  if (b0 != 0xE2) return 0;
  if (b(1) == 0x80) {
    const unsigned char b2 = b(2);
    // U+2000..U+200A, U+2028, U+2029, U+202F
    return ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF) ? 3 : 0;
  }
  return (b(1) == 0x81 && b(2) == 0x9F) ? 3 : 0;  // U+205F
}

namespace {

// The byte length of the Unicode white-space character ending at s[end - 1], or 0.
std::size_t unicode_space_before(std::string_view s, std::size_t end) {
  for (std::size_t len = 1; len <= 3 && len <= end; ++len)
    if (unicode_space_at(s, end - len) == len) return len;
  return 0;
}

}  // namespace

std::string_view trim_unicode(std::string_view s) {
  std::size_t n;
  while (!s.empty() && (n = unicode_space_at(s, 0)) > 0) s.remove_prefix(n);
  while (!s.empty() && (n = unicode_space_before(s, s.size())) > 0) s.remove_suffix(n);
  return s;
}

std::string strip_markup(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // Whole spans are copied at once: this runs over every summary of a 2 MiB feed.
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = i;
    while (j < s.size() && s[j] != '<' && s[j] != '>') ++j;
    out.append(s.data() + i, j - i);
    if (j == s.size()) break;
    if (s[j] == '>') {  // a ">" outside a tag is dropped
      i = j + 1;
      continue;
    }
    const auto close = s.find('>', j + 1);
    if (close == std::string_view::npos) break;
    i = close + 1;
  }
  return out;
}

std::string decode_entities(std::string s) {
  // One pass that gives what one replacement pass per entity would. Only "&amp;" yields an "&",
  // so an "&" can start a later entity only where the text had one or where "&amp;" stood; the
  // other entities cannot overlap, so the order among them does not matter.
  struct Entity {
    std::string_view tail, to;  // the name after "&", and the replacement
  };
  static constexpr std::array<Entity, 7> kLater = {{{"lt;", "<"},
                                                    {"gt;", ">"},
                                                    {"quot;", "\""},
                                                    {"#39;", "'"},
                                                    {"#039;", "'"},
                                                    {"apos;", "'"},
                                                    {"nbsp;", " "}}};
  constexpr std::string_view kAmp = "amp;";
  std::size_t amp = s.find('&');
  if (amp == std::string::npos) return s;
  std::string out;
  out.reserve(s.size());
  out.append(s, 0, amp);
  const std::string_view view(s);
  for (std::size_t i = amp; i < view.size();) {
    if (view[i] != '&') {
      const auto next = view.find('&', i);
      const auto stop = next == std::string_view::npos ? view.size() : next;
      out.append(view.substr(i, stop - i));
      i = stop;
      continue;
    }
    std::size_t after = i + 1;
    if (view.substr(after).starts_with(kAmp)) after += kAmp.size();  // "&amp;" is an "&" now
    bool replaced = false;
    for (const auto& e : kLater) {
      if (view.substr(after).starts_with(e.tail)) {
        out.append(e.to);
        i = after + e.tail.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) {
      out.push_back('&');
      i = after;
    }
  }
  return out;
}

std::string decode_xml_entities(std::string_view s) {
  struct Entity {
    std::string_view from, to;
  };
  static constexpr std::array<Entity, 5> kEntities = {
      {{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}}};
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    bool replaced = false;
    if (s[i] == '&') {
      for (const auto& e : kEntities) {
        if (s.substr(i, e.from.size()) == e.from) {
          out.append(e.to);
          i += e.from.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out.push_back(s[i++]);
  }
  return out;
}

std::string collapse_spaces(std::string_view s, std::size_t limit) {
  // Bytes that can start a white-space character; every other byte is copied in spans.
  static constexpr auto kMaySpace = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : {'\t', '\n', '\v', '\f', '\r', ' '}) t[c] = true;
    for (unsigned char c : {0xC2, 0xE1, 0xE2, 0xE3}) t[c] = true;
    return t;
  }();
  std::string out;
  out.reserve(s.size());
  bool pending_space = false;
  std::size_t i = 0;
  while (i < s.size() && out.size() <= limit) {
    if (s[i] == ' ') {  // the common case, without the general test
      pending_space = !out.empty();
      ++i;
      continue;
    }
    if (std::size_t n = unicode_space_at(s, i); n > 0) {
      pending_space = !out.empty();
      i += n;
      continue;
    }
    // A single blank between two words is already collapsed: it stays inside the span.
    std::size_t j = i + 1;
    while (j < s.size()) {
      const auto c = static_cast<unsigned char>(s[j]);
      if (!kMaySpace[c]) {
        ++j;
      } else if (c == ' ' && j + 1 < s.size() && !kMaySpace[static_cast<unsigned char>(s[j + 1])]) {
        j += 2;
      } else {
        break;
      }
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    out.append(s.data() + i, j - i);
    i = j;
  }
  return out;
}

}  // namespace zoplin::generator::news
