// Serves our own scheme, velkar://localhost/…, from the application's asset table.
//
// Every request's path is resolved by the asset rules (root → index.html, one trailing "/" dropped,
// percent-decoding, the ".html" and "/index.html" fallbacks, last index.html) and answered with the plain
// bytes and their content type; no content-security policy is added. A request to another host of the
// scheme, or a table without index.html, is answered with an error (the page sees a failed load).
// The scheme is registered as secure, so our page is a secure context (the clipboard needs one).
#pragma once

#include <webkit2/webkit2.h>

#include "platform/shell/context/asset_table.h"

namespace velkar::shell::gtk {

class AssetScheme {
 public:
  // Registers the scheme on `context`; `assets` must outlive the context's use of it (the application
  // owns both).
  AssetScheme(WebKitWebContext* context, const AssetTable& assets);
  AssetScheme(const AssetScheme&) = delete;
  AssetScheme& operator=(const AssetScheme&) = delete;

 private:
  static void on_request(WebKitURISchemeRequest* request, gpointer self);
  const AssetTable& assets_;
};

}  // namespace velkar::shell::gtk
