// The zoplin://app/ scheme on a web context: pages from an asset source, with the security policy.
#pragma once

#include <webkit2/webkit2.h>

#include "platform/page_assets.hpp"

namespace zoplin::platform::gtk {

// Registers the scheme on `context` as a secure origin; the source is kept as long as the context
// lives. Requests for another host, for a path that fails the bundle check or that the source does
// not have answer 404.
void register_page_scheme(WebKitWebContext* context, pages::AssetSource source);

}  // namespace zoplin::platform::gtk
