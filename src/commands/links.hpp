// Opening links from the pages: a web link after the checks that keep anything but a plain
// http(s) address from reaching the desktop's launcher, and the contact mail link.
#pragma once

#include <cstddef>
#include <string>

#include "commands/args.hpp"
#include "context/app.hpp"

namespace zoplin::commands {

class Dispatcher;

inline constexpr std::size_t kMaxUrlBytes = 2048;
inline constexpr const char* kContactLink =
    "mailto:hello@zoplin.app?subject=Zoplin%20feedback%20%2F%20feature%20request";

struct OpenExternalArgs {
  std::string url;
  static Result<OpenExternalArgs> read(const ArgReader& r);
};

// The URL trimmed of Unicode white space, or "rejected": empty or longer than kMaxUrlBytes, not
// valid UTF-8, holding a control character (C0, DEL, C1) or a bidirectional formatting character
// (which can make the address read as another), or not starting with "https://" or "http://".
Result<std::string> checked_external_url(std::string_view url);

// Opens a checked URL with the desktop's launcher; its start failure is the answer.
Result<void> open_external(App& app, std::string_view url);

// Opens the contact mail link; a failure is only logged.
void open_contact(App& app);

void register_link_commands(Dispatcher& d);

}  // namespace zoplin::commands
