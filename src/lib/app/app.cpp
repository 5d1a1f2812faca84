/*
 * Registers the two shell plugins, the vault state and the command router on one builder, then
 * builds the application context off the main thread. It hands both to the GTK application and
 * runs its event loop until the window closes. The process ends with the loop's code, or with 101
 * after one line on standard error if the context or the application cannot be built.
 */
#include "lib/app/app.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "kdbx/vault_state.h"
#include "lib/app/command_handler.h"
#include "lib/app/context_thread.h"
#include "platform/shell/context/app_context.h"
#include "platform/shell/gtk/application.h"
#include "platform/shell/gtk/dialog_plugin.h"
#include "platform/shell/gtk/opener_plugin.h"
#include "platform/shell/ipc/builder.h"

namespace velkar::app {
namespace {

// The exit status of every failed start-up step.
constexpr int kStartFailure = 101;

[[noreturn]] void stop(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::exit(kStartFailure);
}

}  // namespace

// There is no return statement because `run` always ends the process itself.
int app_main() {
  run();
}

void run() {
  shell::ipc::Builder builder;
  builder.plugin(shell::gtk::opener_plugin());
  builder.plugin(shell::gtk::dialog_plugin());
  builder.manage<kdbx::KdbxState>();
  builder.invoke_handler(handle_command);

  // The context is built before the application, so a failure here stops the process before any
  // window exists.
  auto context = build_context_on_thread(shell::embedded_assets());
  if (!context) stop(context.error());

  int code = 0;
  {
    auto application = shell::gtk::Application::build(std::move(builder), std::move(*context));
    if (!application) stop("error while running velkar: " + application.error());
    code = (*application)->run();
  }  // the window, the web view and the state go before the process ends
  // This is reached only after the block has destroyed the application.
  std::exit(code);
}

}  // namespace velkar::app
