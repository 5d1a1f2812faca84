/*
 * Serves the page scheme from the asset table. The constructor registers on_request with this
 * object as user data and marks the scheme secure. Each request must pass is_own_page, has its
 * path resolved against the assets, and gets a 200 response with the bytes, their content type and
 * a no-store cache header. A failure at either step finishes the request with an error instead.
 */
#include "platform/shell/gtk/asset_scheme.h"

#include <libsoup/soup.h>

#include <string>

#include "platform/shell/gtk/handles.h"
#include "platform/shell/gtk/origin.h"

namespace velkar::shell::gtk {
namespace {

// Every failure, whether a foreign host or a missing asset, is reported as G_IO_ERROR_NOT_FOUND.
// ErrorPtr frees the error once the request has been finished with it.
void fail(WebKitURISchemeRequest* request, const std::string& message) {
  ErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str()));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

}  // namespace

AssetScheme::AssetScheme(WebKitWebContext* context, const AssetTable& assets) : assets_(assets) {
  // `this` is registered as user data with no destroy notify, so this object has to outlive every
  // request the context dispatches.
  webkit_web_context_register_uri_scheme(context, std::string(kPageScheme).c_str(), on_request, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kPageScheme).c_str());
}

void AssetScheme::on_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<AssetScheme*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // A null URI is checked as the empty string, so it is refused here rather than dereferenced.
  if (!is_own_page(uri == nullptr ? "" : uri, std::nullopt)) {
    fail(request, std::string("no such page: ") + (uri == nullptr ? "" : uri));
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto served = resolve_asset(self->assets_, path == nullptr || *path == 0 ? "/" : path);
  if (!served) {
    fail(request, std::string("asset not found: ") + (path == nullptr ? "" : path));
    return;
  }
  // The stream must own its bytes: the web view reads them after this call returns.
  const gsize size = served->bytes.size();
  BytesPtr bytes(g_bytes_new(served->bytes.data(), size));
  auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  // The response's length is the exact byte count of the served asset.
  auto response = adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  const std::string content_type(served->content_type);
  webkit_uri_scheme_response_set_content_type(response.get(), content_type.c_str());
  webkit_uri_scheme_response_set_status(response.get(), 200, nullptr);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace velkar::shell::gtk
