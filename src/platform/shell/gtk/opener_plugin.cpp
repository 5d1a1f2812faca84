/*
 * Implements the opener plugin's three commands over GIO. Each takes its argument from the call
 * body, turns a path into a file: address where needed, and hands it to launch_default.
 * launch_default runs the asynchronous default-handler launch inside a private main loop until the
 * launch reports. reveal_item_in_dir first asks the session bus's FileManager1 service to show the
 * item, and falls back to opening its folder. Every command answers null on success and an error
 * text otherwise.
 */
#include "platform/shell/gtk/opener_plugin.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <string>

#include "platform/shell/gtk/handles.h"
#include "platform/shell/ipc/args.h"
#include "platform/shell/ipc/page_scripts.h"

namespace velkar::shell::gtk {
namespace {

// The asynchronous launch waited for in a loop of its own: only the asynchronous form reports a missing
// handler ("Operation not supported"); the synchronous helpers claim success.
struct Launch {
  GMainLoop* loop;  // not owned
  ErrorPtr error;
  bool done = false;
};

void launch_finished(GObject*, GAsyncResult* result, gpointer data) {
  auto* launch = static_cast<Launch*>(data);
  ErrorSlot error;
  // On failure the error is kept in the Launch, for launch_default to return.
  if (!g_app_info_launch_default_for_uri_finish(result, error.out())) launch->error = error.take();
  // done is set before quitting, so launch_default can tell a callback that has already run from
  // one still pending.
  launch->done = true;
  g_main_loop_quit(launch->loop);
}

struct LoopUnref {
  void operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }
};

std::expected<void, std::string> launch_default(const std::string& uri, GtkWindow* parent) {
  std::unique_ptr<GAppLaunchContext, GObjectUnref> context;
  GdkDisplay* display =
      parent != nullptr ? gtk_widget_get_display(GTK_WIDGET(parent)) : gdk_display_get_default();
  if (display != nullptr) context.reset(G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)));

  // A null context means the loop runs on the default main context, so other sources on it,
  // including new page messages, are dispatched while waiting.
  std::unique_ptr<GMainLoop, LoopUnref> loop(g_main_loop_new(nullptr, FALSE));
  // launch lives in this stack frame, and the loop keeps running until the callback has written to
  // it.
  Launch launch{loop.get(), nullptr, false};
  g_app_info_launch_default_for_uri_async(uri.c_str(), context.get(), nullptr, launch_finished, &launch);
  if (!launch.done) g_main_loop_run(loop.get());
  if (launch.error) return std::unexpected(std::string(launch.error->message));
  return {};
}

std::expected<std::string, std::string> file_uri(const std::string& path) {
  ErrorSlot error;
  // g_filename_to_uri needs an absolute path, which existing_path supplies; a failure gives GLib's
  // message.
  CharPtr uri(g_filename_to_uri(path.c_str(), nullptr, error.out()));
  if (!uri) return std::unexpected(std::string(error.message()));
  return std::string(uri.get());
}

std::expected<std::filesystem::path, std::string> existing_path(const ipc::PluginCall& call,
                                                                std::string_view command) {
  auto text = ipc::required_string(call.body, "path", command);
  if (!text) return std::unexpected(text.error());
  std::error_code ec;
  // A relative path is resolved against the working directory; a resolution error and a missing
  // path both give the same "does not exist" text.
  std::filesystem::path path = std::filesystem::absolute(*text, ec);
  if (ec || !std::filesystem::exists(path, ec)) return std::unexpected("path does not exist: " + *text);
  return path;
}

ipc::PluginResult open_url(const ipc::PluginCall& call) {
  auto url = ipc::required_string(call.body, "url", "open_url");
  if (!url) return std::unexpected(url.error());
  if (auto launched = launch_default(*url, static_cast<GtkWindow*>(call.window.handle)); !launched) {
    return std::unexpected(launched.error());
  }
  return json::Value(nullptr);
}

ipc::PluginResult reveal_item_in_dir(const ipc::PluginCall& call) {
  auto path = existing_path(call, "reveal_item_in_dir");
  if (!path) return std::unexpected(path.error());
  auto uri = file_uri(path->string());
  if (!uri) return std::unexpected(uri.error());

  ErrorSlot error;
  // A bus error stays in error and is freed with it, and the folder fallback runs instead.
  if (auto bus = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()))) {
    // The ^as format takes a null-terminated string array; the empty second argument is the
    // startup id.
    const gchar* items[] = {uri->c_str(), nullptr};
    // The call waits at most 5000 ms. Its error is not collected, and any failure or timeout leads
    // to the fallback below.
    VariantPtr reply(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", items, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
    if (reply) return json::Value(nullptr);
  }
  // No file manager service: open the folder that holds the item.
  auto folder = file_uri(path->parent_path().string());
  if (!folder) return std::unexpected(folder.error());
  if (auto launched = launch_default(*folder, static_cast<GtkWindow*>(call.window.handle)); !launched) {
    return std::unexpected(launched.error());
  }
  return json::Value(nullptr);
}

ipc::PluginResult open_path(const ipc::PluginCall& call) {
  auto path = existing_path(call, "open_path");
  if (!path) return std::unexpected(path.error());
  auto uri = file_uri(path->string());
  if (!uri) return std::unexpected(uri.error());
  if (auto launched = launch_default(*uri, static_cast<GtkWindow*>(call.window.handle)); !launched) {
    return std::unexpected(launched.error());
  }
  return json::Value(nullptr);
}

}  // namespace

// The page script and the three commands are registered under the plugin name "opener".
ipc::Plugin opener_plugin() {
  return ipc::Plugin{"opener",
                     std::string(ipc::opener_page_script()),
                     {
                         {"open_url", open_url},
                         {"reveal_item_in_dir", reveal_item_in_dir},
                         {"open_path", open_path},
                     }};
}

}  // namespace velkar::shell::gtk
