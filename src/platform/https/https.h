// One HTTPS POST of a URL-encoded form (libcurl with OpenSSL).
//
// Every call makes a new client with its own connection, and nothing is kept between calls. The
// server's certificate and host name are always verified against the system's root certificates,
// plus the roots of `PostOptions::extra_ca_file` when one is given; there is no way to turn the
// verification off. Only https is spoken, redirects included (at most `kMaxRedirects`).
//
// The URL is treated as a secret (it may carry a token in its path): it never appears in a failure
// text, and the copy this layer makes lives in zeroing storage. The form's values are not secret.
//
// Safe to call from any thread; the call blocks until the exchange ends, at the latest after
// `exchange_timeout`. Neither limit can be switched off: a value below 1 ms counts as 1 ms.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace velkar::https {

// One field of an application/x-www-form-urlencoded body; fields are sent in the order given.
struct FormField {
  std::string_view name;
  std::string_view value;
};

inline constexpr long kMaxRedirects = 5;

struct PostOptions {
  // Gives up a connection attempt (name lookup, TCP and TLS handshakes) after this long.
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(30);
  // Bounds the whole exchange, connection included, up to the last byte of the response.
  std::chrono::milliseconds exchange_timeout = std::chrono::seconds(60);
  // A PEM file of root certificates trusted in addition to the system's roots; empty for none.
  std::filesystem::path extra_ca_file;
};

// POSTs `fields` to `url` and answers the final HTTP status, which is below 400. A failure is one
// text that never contains the URL or its path:
//   "HTTP status {code}"              the server answered with a status of 400 or more
//   "{kind}: {message}"               a transport failure, e.g. "connection refused: ...",
//                                     "timed out: ...", "certificate not trusted: ..."
//   "extra CA file unusable: {why}"   `extra_ca_file` could not be read or holds no certificate
[[nodiscard]] std::expected<long, std::string> post_form(std::string_view url,
                                                         std::span<const FormField> fields,
                                                         const PostOptions& options = {});

// The body `post_form` sends: name=value pairs joined by "&", each side encoded as HTML forms do
// (ASCII letters, digits and "*-._" kept, space as "+", every other byte as %XX in upper case).
std::string encode_form(std::span<const FormField> fields);

// `text` with the URL, its path (with query and fragment) and each of its path segments of eight or
// more bytes replaced by "[redacted]". Applied to every text that libcurl gives.
std::string redact(std::string_view text, std::string_view url);

}  // namespace velkar::https
