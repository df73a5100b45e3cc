// Reference resolution through libcurl's URL parser.
#include "http/url.hpp"

#include <memory>

#include <curl/curl.h>

namespace zoplin::http {

std::optional<std::string> resolve_url(const std::string& base, const std::string& reference) {
  // The unique_ptr releases the handle through curl_url_cleanup on each of the early returns
  // below.
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
  if (!url) return std::nullopt;
  if (curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK) return std::nullopt;
  // libcurl resolves a URL set on a handle that already holds one against it, so the base has to
  // go in first: path "/x/y" with reference "z" gives "/x/z".
  if (curl_url_set(url.get(), CURLUPART_URL, reference.c_str(), 0) != CURLUE_OK)
    return std::nullopt;
  char* text = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) return std::nullopt;
  std::string out(text);
  // The text belongs to libcurl's allocator, so it is copied into `out` before being released.
  curl_free(text);
  return out;
}

std::string url_scheme(std::string_view url) {
  const auto colon = url.find("://");
  if (colon == std::string_view::npos) return {};
  std::string scheme(url.substr(0, colon));
  for (char& c : scheme)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return scheme;
}

}  // namespace zoplin::http
