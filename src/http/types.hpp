// Types shared by the HTTP client and server: header lists and the status reason phrases.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zoplin::http {

struct Header {
  std::string name;
  std::string value;
};
using Headers = std::vector<Header>;

// The first header of that name, compared without regard to ASCII case.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);

// The standard reason phrase of a status code, "<unknown status code>" for a code without one.
std::string_view reason_phrase(int status);
// "404 Not Found": the code, a blank and its reason phrase.
std::string status_text(int status);

}  // namespace zoplin::http
