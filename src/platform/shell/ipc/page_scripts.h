// The page-side scripts of the shell and its two plugins, as texts built into the program from js/.
// They are the same for every backend; see the files for the functions each puts under window.__VELKAR__:
//   core   invoke(name, args) -> Promise                                         (js/core.js)
//   dialog dialog.open / save / ask / confirm / message; replaces alert, confirm  (js/dialog.js)
//   opener opener.openUrl / revealItemInDir; takes over new-window link clicks    (js/opener.js)
#pragma once

#include <string_view>

namespace velkar::shell::ipc {

std::string_view core_page_script();
std::string_view dialog_page_script();
std::string_view opener_page_script();

}  // namespace velkar::shell::ipc
