/*
 * Builds the Linux shell's window from an application context and runs it. Application::build
 * initialises GTK and picks the page address. It then creates the IPC dispatcher; an ephemeral web
 * context with the asset scheme and download handling; a content manager carrying the dispatcher's
 * page scripts; the main window and its web view; and last the navigation guard, IPC channel and
 * colour-scheme follower. All of these live in one heap-allocated Parts object owned by the
 * Application. run shows the window, loads the address and blocks in the GTK main loop until the
 * window's close callback quits it.
 */
#include "platform/shell/gtk/application.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <optional>
#include <utility>

#include "platform/shell/gtk/asset_scheme.h"
#include "platform/shell/gtk/colour_scheme.h"
#include "platform/shell/gtk/compat.h"
#include "platform/shell/gtk/download_saver.h"
#include "platform/shell/gtk/handles.h"
#include "platform/shell/gtk/ipc_channel.h"
#include "platform/shell/gtk/main_window.h"
#include "platform/shell/gtk/navigation_guard.h"
#include "platform/shell/gtk/origin.h"
#include "platform/shell/gtk/test_hooks.h"
#include "platform/shell/ipc/dispatcher.h"

namespace velkar::shell::gtk {
namespace {

std::string no_display_text() {
  const char* display = std::getenv("DISPLAY");
  // An empty $DISPLAY is reported the same as an unset one.
  if (display == nullptr || *display == 0) return "cannot open display: $DISPLAY is not set";
  return std::string("cannot open display ") + display + " (from $DISPLAY)";
}

void add_page_script(WebKitUserContentManager* content, std::string_view source) {
  const std::string text(source);
  // The script goes into the top frame only and runs at document start, before the page's own
  // scripts.
  WebKitUserScript* script =
      webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace

// Declared in the order they are made; they go in the reverse order, so no part outlives one it uses.
struct Application::Parts {
  AppContext context;
  std::optional<ipc::Dispatcher> dispatcher;
  ObjectPtr<WebKitWebContext> web_context;
  ObjectPtr<WebKitUserContentManager> content;
  std::optional<MainWindow> window;
  ObjectPtr<WebKitWebView> view;
  std::optional<AssetScheme> scheme;
  std::optional<NavigationGuard> guard;
  std::optional<IpcChannel> channel;
  std::optional<DownloadSaver> downloads;
  std::optional<ColourSchemeFollower> colour;
  std::unique_ptr<TestHooks> hooks;
  // The dev server's URL text when use_dev_server is set, otherwise the page address made from the
  // main window's configured URL.
  std::string address;
  // Set by the window's close callback just before the main loop is told to quit.
  bool closed = false;

  explicit Parts(AppContext c) : context(std::move(c)) {}
};

Application::Application(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
Application::~Application() = default;

std::expected<std::unique_ptr<Application>, std::string> Application::build(ipc::Builder builder,
                                                                            AppContext context) {
  auto parts = std::make_unique<Parts>(std::move(context));
  const AppContext& ctx = parts->context;
  // Before GTK starts: the window's class name comes from the program name.
  g_set_prgname(ctx.package.package_name.c_str());
  g_set_application_name(ctx.config.identity.product_name.c_str());
  // gtk_init would print its own line and exit(1); the program reports the failure itself.
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(no_display_text());
  // Checked before ctx.main_window() is called below.
  if (ctx.config.windows.empty()) return std::unexpected(std::string("the configuration names no window"));
  const WindowConfig& config = ctx.main_window();

  std::optional<std::string> dev_origin;
  if (ctx.config.build.use_dev_server) {
    const Url& dev = ctx.config.build.dev_url;
    dev_origin = dev.scheme + "://" + dev.host + ":" + std::to_string(dev.port);
    parts->address = dev.text;
  } else {
    parts->address = page_address(config.url);
  }

  // The dispatcher checks its calls with the context's permission authority.
  parts->dispatcher.emplace(std::move(builder), ipc::check_with(ctx.permissions),
                            ctx.config.identity.identifier);

  parts->web_context = adopt(compat::new_ephemeral_context());
  if (!parts->web_context) return std::unexpected(std::string("cannot create the web view's context"));
  compat::enable_sandbox(parts->web_context.get());
  parts->scheme.emplace(parts->web_context.get(), ctx.assets);
  parts->downloads.emplace(parts->web_context.get());

  parts->content = adopt(webkit_user_content_manager_new());
  // The scripts are added before the view is created with this content manager, so they are in
  // place for the first page load.
  for (std::string_view script : parts->dispatcher->page_scripts())
    add_page_script(parts->content.get(), script);
  parts->hooks = TestHooks::install(parts->content.get());

  // The close callback keeps a raw pointer to Parts; Parts stays at one heap address while its
  // unique_ptr moves into the Application, so the pointer is valid as long as the Application
  // lives.
  Parts* raw = parts.get();
  parts->window.emplace(config, ctx.default_icon, [raw] {
    raw->closed = true;
    gtk_main_quit();
  });

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", parts->web_context.get(),
                                            "user-content-manager", parts->content.get(), nullptr));
  if (view == nullptr) return std::unexpected(std::string("cannot create the web view"));
  parts->view = retain(view);  // the window's container takes the floating reference
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  // A page script may write to the clipboard only inside a real click (navigator.clipboard); never freely.
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, dev_origin ? TRUE : FALSE);
  parts->window->add(GTK_WIDGET(view));

  parts->guard.emplace(view, dev_origin);
  parts->channel.emplace(parts->content.get(), view, *parts->dispatcher, config.label, dev_origin,
                         parts->window->window());
  parts->colour.emplace();
  return std::unique_ptr<Application>(new Application(std::move(parts)));
}

int Application::run() {
  parts_->window->show();
  // The address is loaded only after the window is shown.
  webkit_web_view_load_uri(parts_->view.get(), parts_->address.c_str());
  gtk_widget_grab_focus(GTK_WIDGET(parts_->view.get()));
  gtk_main();
  // Always returns 0 once gtk_main returns, which happens after the window's close callback calls
  // gtk_main_quit.
  return 0;
}

}  // namespace velkar::shell::gtk
