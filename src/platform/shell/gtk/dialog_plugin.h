// The "dialog" plugin on GTK: native open-file and save-file dialogs and modal message / yes-no dialogs.
//
// Commands (bodies as js/dialog.js sends them):
//   open    {title?, filters?: [{name, extensions}], defaultPath?, multiple?, directory?}
//           → the chosen path, an array of paths when `multiple`, or null when cancelled
//   save    {title?, filters?, defaultPath?} → the chosen path or null; confirms before replacing a file
//   message {message, title?, kind?: "info"|"warning"|"error", buttons?: "Ok"|"YesNo"}
//           → true for "Ha" / the one button, false for "Yo'q" or a closed dialog
// Without a title the file choosers say "Faylni ochish" / "Faylni saqlash" and the message "Velkar".
// Each dialog is modal to the calling window and runs a nested event loop; the shell holds further page
// calls until it is answered.
#pragma once

#include "platform/shell/ipc/plugin.h"

namespace velkar::shell::gtk {

[[nodiscard]] ipc::Plugin dialog_plugin();

}  // namespace velkar::shell::gtk
