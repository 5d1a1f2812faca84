// The program's start-up: the shell with its two plugins, the vault state, the command router and the
// application context, then the window's event loop on the main thread for the rest of the process.
#pragma once

namespace velkar::app {

// The program's main function; runs `run`, so it never returns either.
[[noreturn]] int app_main();

// The start-up steps in order:
//   1. the shell's application builder with its defaults;
//   2. the "opener" plugin;  3. the "dialog" plugin;
//   4. an empty KdbxState as managed state;  5. the router as the command handler;
//   6. the application context, built once on a thread of its own with an 8 MiB stack;
//   7. the application from builder and context;  8. its event loop.
// The process ends with 0 when the window is closed, and with 101 after one line on standard error when a
// step fails: "unable to create thread with 8MiB stack: …", "creating the application context failed: …"
// or "error while running velkar: …" (no display, for one).
[[noreturn]] void run();

}  // namespace velkar::app
