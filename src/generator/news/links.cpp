// Reference resolution over the five parts of an address, without decoding anything in them.
#include "generator/news/links.hpp"

#include <optional>

#include "util/text.hpp"

namespace zoplin::generator::news {
namespace {

// An address split into its parts; a part that is absent differs from one that is empty.
struct Parts {
  // The views point into the text given to split, so that text must outlive the Parts.
  std::optional<std::string_view> scheme, authority, query, fragment;
  std::string_view path;
};

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_scheme_char(char c) {
  return is_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The order of the cuts matters: each one shortens what the next may search, so a "?" in the
// fragment or a "//" in the query is never taken for a delimiter.
Parts split(std::string_view s) {
  Parts parts;
  // A colon ends a scheme only when a letter and then scheme characters alone come before it: in
  // "a/b:c" the "/" stops the scan, and the whole text stays a path.
  if (const auto colon = s.find(':');
      colon != std::string_view::npos && colon > 0 && is_alpha(s[0])) {
    std::size_t i = 1;
    while (i < colon && is_scheme_char(s[i])) ++i;
    if (i == colon) {
      parts.scheme = s.substr(0, colon);
      s.remove_prefix(colon + 1);
    }
  }
  if (const auto hash = s.find('#'); hash != std::string_view::npos) {
    parts.fragment = s.substr(hash + 1);
    s = s.substr(0, hash);
  }
  if (const auto question = s.find('?'); question != std::string_view::npos) {
    parts.query = s.substr(question + 1);
    s = s.substr(0, question);
  }
  // "//host/a" gives authority "host" and path "/a"; "//host" leaves the path empty, which the
  // merge in resolve_link has to handle.
  if (s.starts_with("//")) {
    const auto end = s.find('/', 2);
    parts.authority = s.substr(2, end == std::string_view::npos ? std::string_view::npos : end - 2);
    s = end == std::string_view::npos ? std::string_view() : s.substr(end);
  }
  parts.path = s;
  return parts;
}

// RFC 3986 section 5.2.4: "." and ".." segments removed.
std::string remove_dot_segments(std::string_view in) {
  std::string out;
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./") || in.starts_with("/./")) {
      in.remove_prefix(2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../") || in == "/..") {
      in = in.size() == 3 ? std::string_view("/") : in.substr(3);
      // The last segment written goes together with its slash: "/a/b/../c" has "/a/b" in out here,
      // cuts it to "/a" and ends as "/a/c". With nothing left to cut, a surplus ".." just
      // disappears, so "/../x" becomes "/x".
      const auto last = out.rfind('/');
      out.resize(last == std::string::npos ? 0 : last);
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      // Searching from 1 keeps a leading slash with its segment and makes each round consume at
      // least one character.
      const auto next = in.find('/', 1);
      out.append(in.substr(0, next));
      in = next == std::string_view::npos ? std::string_view() : in.substr(next);
    }
  }
  return out;
}

}  // namespace

std::string resolve_link(std::string_view base_text, std::string_view reference) {
  const auto ref_text = util::text::trim(reference);
  const auto ref = split(ref_text);
  if (ref.scheme) return std::string(ref_text);
  const auto base = split(util::text::trim(base_text));
  if (!base.scheme) return {};

  std::string path;
  std::optional<std::string_view> authority = base.authority, query = ref.query;
  if (ref.authority) {
    authority = ref.authority;
    path = remove_dot_segments(ref.path);
  } else if (ref.path.empty()) {
    path = base.path;
    // An empty reference or "#x" keeps the base's query, while "?p=2" replaces it, and so does a
    // bare "?", whose query is present but empty.
    if (!query) query = base.query;
  } else if (ref.path.starts_with('/')) {
    path = remove_dot_segments(ref.path);
  } else {
    std::string merged;
    if (base.authority && base.path.empty()) {
      merged = "/";
    } else if (const auto slash = base.path.rfind('/'); slash != std::string_view::npos) {
      // Everything after the base's last slash is replaced: "/news/index" with "a" merges to
      // "/news/a".
      merged = base.path.substr(0, slash + 1);
    }
    merged.append(ref.path);
    path = remove_dot_segments(merged);
  }

  std::string out(*base.scheme);
  out.push_back(':');
  if (authority) out.append("//").append(*authority);
  out.append(path);
  if (query) out.append("?").append(*query);
  // The base's own fragment is never carried over.
  if (ref.fragment) out.append("#").append(*ref.fragment);
  return out;
}

bool is_web_link(std::string_view address) {
  return address.starts_with("http://") || address.starts_with("https://");
}

}  // namespace zoplin::generator::news
