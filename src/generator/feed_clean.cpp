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

// Replaces every `from` by `to` in one left-to-right pass; text from a replacement is not
// looked at again by this pass.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::size_t pos = s.find(from);
  if (pos == std::string::npos) return;
  std::string out;
  out.reserve(s.size());
  std::size_t last = 0;
  for (; pos != std::string::npos; pos = s.find(from, last)) {
    out.append(s, last, pos - last);
    out.append(to);
    last = pos + from.size();
  }
  out.append(s, last);
  s = std::move(out);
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
  bool in_tag = false;
  for (char c : s) {
    if (c == '<') {
      in_tag = true;
    } else if (c == '>') {
      in_tag = false;
    } else if (!in_tag) {
      out.push_back(c);
    }
  }
  return out;
}

std::string decode_entities(std::string s) {
  struct Entity {
    std::string_view from, to;
  };
  static constexpr std::array<Entity, 8> kEntities = {{{"&amp;", "&"},
                                                       {"&lt;", "<"},
                                                       {"&gt;", ">"},
                                                       {"&quot;", "\""},
                                                       {"&#39;", "'"},
                                                       {"&#039;", "'"},
                                                       {"&apos;", "'"},
                                                       {"&nbsp;", " "}}};
  if (s.find('&') == std::string::npos) return s;
  for (const auto& e : kEntities) replace_all(s, e.from, e.to);
  return s;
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

std::string collapse_spaces(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool pending_space = false;
  for (std::size_t i = 0; i < s.size();) {
    if (std::size_t n = unicode_space_at(s, i); n > 0) {
      pending_space = !out.empty();
      i += n;
      continue;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    out.push_back(s[i++]);
  }
  return out;
}

}  // namespace zoplin::generator::news
