// Where a page download is saved: pure file-name rules, no GTK.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velkar::shell::gtk {

// The download's own name made safe as one file name inside the download folder: only its last path
// component, never "." or "..", no control characters; "download" when nothing is left.
[[nodiscard]] std::string safe_download_name(std::string_view suggested);

// The n-th candidate for `name`: n = 0 gives the name itself, n = 1 "name (1).ext", n = 2 "name (2).ext" …
// The number goes before the last extension ("vault (1).kdbx"); a leading dot is not an extension
// (".env (1)").
[[nodiscard]] std::string numbered_name(std::string_view name, unsigned n);

}  // namespace velkar::shell::gtk
