/*
 * Turns a page-suggested download name into one safe file name and builds the numbered variants
 * tried when that name is already taken.
 */
#include "platform/shell/gtk/download_name.h"

#include <string>

namespace velkar::shell::gtk {

std::string safe_download_name(std::string_view suggested) {
  if (const auto slash = suggested.find_last_of("/\\"); slash != std::string_view::npos) {
    suggested.remove_prefix(slash + 1);
  }
  std::string name;
  for (const char c : suggested) {
    // Drops bytes below 0x20 and DEL but keeps bytes above 0x7f, so UTF-8 names survive intact.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) continue;
    name += c;
  }
  if (name.empty() || name == "." || name == "..") return "download";
  return name;
}

std::string numbered_name(std::string_view name, unsigned n) {
  if (n == 0) return std::string(name);
  auto dot = name.rfind('.');
  // With no dot, or only a leading one, the number goes at the end: "README" becomes "README (3)".
  if (dot == 0 || dot == std::string_view::npos) dot = name.size();
  return std::string(name.substr(0, dot)) + " (" + std::to_string(n) + ")" + std::string(name.substr(dot));
}

}  // namespace velkar::shell::gtk
