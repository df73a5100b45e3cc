// Answering zoplin:// requests from the asset source.
#include "platform/gtk/page_scheme.hpp"

#include <memory>
#include <string>

#include "platform/gtk/gobject_ptr.hpp"
#include "util/log.hpp"

namespace zoplin::platform::gtk {
namespace {

// Registration gives WebKit a heap-held asset source, and each request then runs serve with that
// pointer: the address is checked, the path goes through the bundle check and the source is asked
// for the asset. Hits and misses both leave through respond, so a 404 carries the same policy
// headers as a page. An exception ends the request with an error instead.
constexpr guint kNotFound = 404;
constexpr guint kOk = 200;

void respond(WebKitURISchemeRequest* request, guint status, std::string bytes, const char* mime) {
  // The stream keeps its own copy, freed with the stream.
  auto size = static_cast<gssize>(bytes.size());
  // For an empty asset g_memdup2 returns null, which goes with a size of 0.
  auto stream = GObjectPtr<GInputStream>::adopt(
      g_memory_input_stream_new_from_data(g_memdup2(bytes.data(), bytes.size()), size, g_free));
  auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), mime);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  const std::string csp(pages::kContentSecurityPolicy);
  soup_message_headers_append(headers, "Content-Type", mime);
  soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // The response takes the headers over.
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// WebKit calls this from C, so no exception may leave it: each one caught becomes a failed
// request.
void serve(WebKitURISchemeRequest* request, gpointer data) noexcept {
  try {
    const auto& source = *static_cast<pages::AssetSource*>(data);
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    const char* path = webkit_uri_scheme_request_get_path(request);
    std::optional<pages::Asset> asset;
    if (uri.starts_with(pages::kPrefix) && path)
      if (auto checked = pages::bundle_path(path)) asset = source(*checked);
    if (!asset) {
      util::log::infof("pages", "not found: {}", uri);
      respond(request, kNotFound, "not found", "text/plain; charset=utf-8");
      return;
    }
    respond(request, kOk, std::move(asset->bytes), asset->mime.c_str());
  } catch (const std::exception& e) {
    util::log::errorf("pages", "request failed: {}", e.what());
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "internal error"));
    webkit_uri_scheme_request_finish_error(request, error.get());
  }
}

void free_source(gpointer data) {
  std::unique_ptr<pages::AssetSource> owned(static_cast<pages::AssetSource*>(data));
}

}  // namespace

void register_page_scheme(WebKitWebContext* context, pages::AssetSource source) {
  const std::string scheme(pages::kScheme);
  // After release() the context owns the source and destroys it through free_source; serve only
  // borrows it.
  webkit_web_context_register_uri_scheme(
      context, scheme.c_str(), serve,
      std::make_unique<pages::AssetSource>(std::move(source)).release(), free_source);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), scheme.c_str());
}

}  // namespace zoplin::platform::gtk
