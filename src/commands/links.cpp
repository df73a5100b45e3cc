// The link checks and the hand-off to the platform's link opener.
#include "commands/links.hpp"

#include <algorithm>

#include "commands/dispatcher.hpp"
#include "util/log.hpp"
#include "util/unicode.hpp"

namespace zoplin::commands {
namespace {

bool control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

// Marks, embeddings, overrides and isolates: they reorder how the address is shown.
bool bidi_format(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

Result<OpenExternalArgs> OpenExternalArgs::read(const ArgReader& r) {
  TRY_ASSIGN(std::string url, r.text("url", kMaxTextBytes));
  return OpenExternalArgs{std::move(url)};
}

Result<std::string> checked_external_url(std::string_view url) {
  const Err rejected{"rejected"};
  std::string_view trimmed = util::text::trim_unicode(url);
  if (trimmed.empty() || trimmed.size() > kMaxUrlBytes) return rejected;
  auto points = util::text::decode_utf8(trimmed);
  if (!points || std::any_of(points->begin(), points->end(),
                             [](char32_t c) { return control(c) || bidi_format(c); }))
    return rejected;
  if (!trimmed.starts_with("https://") && !trimmed.starts_with("http://")) return rejected;
  return std::string(trimmed);
}

Result<void> open_external(App& app, std::string_view url) {
  TRY_ASSIGN(std::string checked, checked_external_url(url));
  return app.platform().link_opener->open_uri(checked);
}

void open_contact(App& app) {
  if (auto r = app.platform().link_opener->open_uri(kContactLink); !r)
    util::log::infof("cmd", "open_contact failed: {}", util::log::outside(r.error()));
}

void register_link_commands(Dispatcher& d) {
  // The launcher asks the desktop (D-Bus, a portal) which program to start: off the main loop.
  d.blocking<OpenExternalArgs>("open_external", [](App& app, const OpenExternalArgs& a) -> Answer {
    TRY(open_external(app, a.url));
    return ordered_json(nullptr);
  });
  d.blocking<NoArgs>("open_contact", [](App& app, const NoArgs&) {
    open_contact(app);
    return Answer(ordered_json(nullptr));
  });
}

}  // namespace zoplin::commands
