// The "opener" plugin on GTK: hands addresses and files to the desktop's default handlers.
//
// Commands (bodies as js/opener.js sends them):
//   open_url            {url}  → null once the system handler was started, else its error text
//                              (the grant limits the address to mailto:, tel:, http://, https://)
//   reveal_item_in_dir  {path} → null; shows the file selected in the file manager
//                              (org.freedesktop.FileManager1.ShowItems), else opens its folder
//   open_path           {path} → null; opens a file with its default program (implemented, not granted)
#pragma once

#include "platform/shell/ipc/plugin.h"

namespace velkar::shell::gtk {

[[nodiscard]] ipc::Plugin opener_plugin();

}  // namespace velkar::shell::gtk
