/*
 * Applies text rules for page addresses and origins, with no parsing beyond finding "://" and the
 * end of the host.
 */
#include "platform/shell/gtk/origin.h"

namespace velkar::shell::gtk {

std::string page_address(std::string_view url) {
  if (url.find("://") != std::string_view::npos) return std::string(url);
  while (url.starts_with('/')) url.remove_prefix(1);
  return std::string(kPageOrigin) + "/" + std::string(url);
}

std::optional<std::string_view> origin_of(std::string_view address) {
  const auto scheme_end = address.find("://");
  // An address that starts with "://" has no scheme and gives nothing.
  if (scheme_end == std::string_view::npos || scheme_end == 0) return std::nullopt;
  const auto host_start = scheme_end + 3;
  const auto host_end = address.find_first_of("/?#", host_start);
  return address.substr(0, host_end == std::string_view::npos ? address.size() : host_end);
}

bool is_own_page(std::string_view address, std::optional<std::string_view> dev_origin) {
  const auto origin = origin_of(address);
  if (!origin) return false;
  if (*origin == kPageOrigin) return true;
  // An empty development origin never matches.
  return dev_origin && !dev_origin->empty() && *origin == *dev_origin;
}

bool may_navigate(std::string_view address, std::optional<std::string_view> dev_origin) {
  if (address == "about:blank" || address == "about:srcdoc") return true;
  constexpr std::string_view blob = "blob:";
  if (address.starts_with(blob)) return is_own_page(address.substr(blob.size()), dev_origin);
  return is_own_page(address, dev_origin);
}

}  // namespace velkar::shell::gtk
