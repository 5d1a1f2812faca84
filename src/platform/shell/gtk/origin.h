// Which addresses are our own page, and where the web view may go. Pure text rules, no GTK.
//
// Our page is served from the scheme "velkar" under the host "localhost" (velkar://localhost/index.html);
// a development build may instead load it from the development server's origin.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velkar::shell::gtk {

inline constexpr std::string_view kPageScheme = "velkar";
inline constexpr std::string_view kPageOrigin = "velkar://localhost";

// The address of a page of the window's configuration: "index.html" → "velkar://localhost/index.html".
// An absolute address (a development server's) is used as it is.
[[nodiscard]] std::string page_address(std::string_view url);

// Where the page came from, as the address's scheme, host and port ("http://localhost:1420"); nothing for
// an address without "://".
[[nodiscard]] std::optional<std::string_view> origin_of(std::string_view address);

// True for an address of our own page: velkar://localhost/..., or in a development build an address on
// `dev_origin` ("http://localhost:1420"). Compares whole origins, so velkar://localhost.evil/ is not ours.
[[nodiscard]] bool is_own_page(std::string_view address, std::optional<std::string_view> dev_origin);

// Whether the web view may load `address` in any of its frames: our own pages, blob: addresses that our
// page made (its attachment downloads) and about:blank / about:srcdoc. Everything else stays out of the
// window: no page of another origin ever runs where it could reach the command channel.
[[nodiscard]] bool may_navigate(std::string_view address, std::optional<std::string_view> dev_origin);

}  // namespace velkar::shell::gtk
