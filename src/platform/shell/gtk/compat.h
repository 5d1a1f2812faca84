// Every place where the GTK/WebKitGTK/GLib version matters, in one file.
#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#if !WEBKIT_CHECK_VERSION(2, 40, 0)
#error \
    "WebKitGTK 2.40 or newer is needed: script message handlers with replies, asynchronous decide-destination"
#endif
#if !GLIB_CHECK_VERSION(2, 50, 0)
#error "GLib 2.50 or newer is needed: g_app_info_launch_default_for_uri_async"
#endif

namespace velkar::shell::gtk::compat {

// The 4.1 API takes a file URI as a download destination (the 6.0 API a path).
inline std::string download_destination(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string out = uri == nullptr ? std::string() : std::string(uri);
  g_free(uri);
  return out;
}

// The web-process sandbox must be switched on before the first page loads; 4.1 has it off by default.
inline void enable_sandbox(WebKitWebContext* context) {
  webkit_web_context_set_sandbox_enabled(context, TRUE);
}

// A web context that keeps nothing on disk (no cache, no storage): the page stores nothing of its own.
inline WebKitWebContext* new_ephemeral_context() {
  return webkit_web_context_new_ephemeral();
}

}  // namespace velkar::shell::gtk::compat
