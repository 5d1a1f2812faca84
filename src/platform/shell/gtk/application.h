// The GTK 3 + WebKitGTK 4.1 application: the window "main" with its web view, our scheme served from the
// context's assets, the command channel, the plugins, downloads and the desktop's colour scheme.
//
//   auto app = gtk::Application::build(std::move(builder), std::move(context));
//   if (!app) { /* "cannot open display …" and other start failures */ }
//   return (*app)->run();   // 0 once the user closed the window
//
// Everything runs on the calling (main) thread. Only our own page (velkar://localhost, or the development
// server in a development build) can call commands; every plugin call is checked against the context's
// permission authority for the window's label first.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "platform/shell/context/app_context.h"
#include "platform/shell/ipc/builder.h"

namespace velkar::shell::gtk {

class Application {
 public:
  // Opens the display ($DISPLAY), makes the web context
  // (web-process sandbox on, nothing kept on disk), the window and its view, and installs the plugins'
  // scripts. Fails with a text when no display can be opened or a part cannot be made.
  [[nodiscard]] static std::expected<std::unique_ptr<Application>, std::string> build(ipc::Builder builder,
                                                                                      AppContext context);
  ~Application();

  // Shows the window, loads the page and runs the event loop until the window is closed; gives 0 then.
  int run();

 private:
  struct Parts;
  explicit Application(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

}  // namespace velkar::shell::gtk
