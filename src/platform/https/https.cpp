/*
 * Sends one form-encoded POST over HTTPS with libcurl and answers the final HTTP status, or an
 * error text with the URL removed. post_form first loads any extra PEM roots, then configures a
 * fresh easy handle: HTTPS only, also for redirects, peer and host verification, no connection
 * reuse, and a discarded reply body. With extra roots, add_roots runs while libcurl prepares TLS
 * and fills that handshake's store from a Trust value on post_form's stack. Transfer failures map
 * through kKinds to short leading words, and their messages pass through redact.
 */
#include "platform/https/https.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "platform/secret/secret.h"

namespace velkar::https {
namespace {

struct CurlFree {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
using CurlPtr = std::unique_ptr<CURL, CurlFree>;
using SlistPtr = std::unique_ptr<curl_slist, SlistFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;
using Roots = std::vector<X509Ptr>;

// curl_global_init is not thread-safe by itself; a function-local static makes it run once.
bool curl_ready() {
  // The outcome is cached: if the first initialisation fails, every later call reports failure
  // without trying again.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return ready;
}

// The words a failure text starts with, by libcurl's code; others are "transport failure".
struct Kind {
  CURLcode code;
  std::string_view words;
};
constexpr std::array kKinds{
    Kind{CURLE_COULDNT_RESOLVE_HOST, "host not found"},
    Kind{CURLE_COULDNT_RESOLVE_PROXY, "proxy not found"},
    Kind{CURLE_COULDNT_CONNECT, "connection failed"},
    Kind{CURLE_OPERATION_TIMEDOUT, "timed out"},
    Kind{CURLE_PEER_FAILED_VERIFICATION, "certificate not trusted"},
    Kind{CURLE_SSL_CONNECT_ERROR, "TLS handshake failed"},
    Kind{CURLE_SSL_CACERT_BADFILE, "system root certificates unusable"},
    Kind{CURLE_TOO_MANY_REDIRECTS, "too many redirects"},
    Kind{CURLE_UNSUPPORTED_PROTOCOL, "protocol not allowed"},
    Kind{CURLE_URL_MALFORMAT, "malformed URL"},
    Kind{CURLE_SEND_ERROR, "connection lost"},
    Kind{CURLE_RECV_ERROR, "connection lost"},
    Kind{CURLE_GOT_NOTHING, "empty reply"},
    Kind{CURLE_WEIRD_SERVER_REPLY, "malformed reply"},
};

std::string_view kind_of(CURLcode code) {
  const auto* kind = std::ranges::find(kKinds, code, &Kind::code);
  return kind == kKinds.end() ? std::string_view("transport failure") : kind->words;
}

std::string transport_failure(CURLcode code, const char* detail, std::string_view url) {
  // The error buffer libcurl filled wins; an empty one falls back to the generic text for the
  // code. Either may quote the URL, hence redact.
  const std::string_view message = detail[0] != '\0' ? detail : curl_easy_strerror(code);
  return std::string(kind_of(code)) + ": " + redact(message, url);
}

std::expected<Roots, std::string> load_roots(const std::filesystem::path& file) {
  const std::string unusable = "extra CA file unusable: ";
  BioPtr bio(BIO_new_file(file.c_str(), "r"));
  if (!bio) {
    ERR_clear_error();
    return std::unexpected(unusable + "cannot read " + file.string());
  }
  Roots roots;
  while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) roots.emplace_back(cert);
  ERR_clear_error();  // the read that ends the loop leaves a "no start line" error behind
  if (roots.empty()) return std::unexpected(unusable + "no certificate in " + file.string());
  return roots;
}

// The trust store of one call: the system's roots as libcurl would load them, plus the extra roots.
struct Trust {
  const char* system_file = nullptr;  // libcurl's built-in bundle, if it has one
  const char* system_folder = nullptr;
  // Owned here and only read by add_roots, which runs inside curl_easy_perform while this Trust is
  // alive.
  Roots extra;
};

// Fills the handshake's store itself rather than rely on when libcurl loads the system's roots: the
// extra roots are added to them, never put in their place (a root already there is not an error).
CURLcode add_roots(CURL*, void* ssl_ctx, void* user) {
  const auto& trust = *static_cast<const Trust*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  // The bundle file loads before the folder, and a failed file stops the folder from being tried.
  const bool loaded =
      (trust.system_file == nullptr || X509_STORE_load_file(store, trust.system_file) == 1) &&
      (trust.system_folder == nullptr || X509_STORE_load_path(store, trust.system_folder) == 1);
  if (!loaded) {
    ERR_clear_error();
    // Any error code aborts the handshake; this one maps to "system root certificates unusable" in
    // kKinds.
    return CURLE_SSL_CACERT_BADFILE;
  }
  for (const X509Ptr& cert : trust.extra) {
    if (X509_STORE_add_cert(store, cert.get()) != 1) {
      ERR_clear_error();
      return CURLE_SSL_CERTPROBLEM;
    }
  }
  return CURLE_OK;
}

// Reporting every byte as taken keeps libcurl reading the reply; a smaller count would end the
// transfer with an error.
std::size_t discard_body(char*, std::size_t size, std::size_t count, void*) {
  return size * count;
}

// Clamps zero and negative limits to 1 ms, since libcurl reads 0 as its default or no limit rather
// than an immediate timeout.
long at_least_1ms(std::chrono::milliseconds limit) {
  return static_cast<long>(std::max<long long>(limit.count(), 1));
}

void replace_all(std::string& text, std::string_view what) {
  constexpr std::string_view kRedacted = "[redacted]";
  // An empty pattern would match at every position, so it changes nothing.
  if (what.empty()) return;
  for (std::size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + kRedacted.size())) {
    text.replace(at, what.size(), kRedacted);
  }
}

}  // namespace

// Letters, digits and "*-._" pass as they are, a space becomes "+", and every other byte becomes
// "%" with two uppercase hex digits; e.g. name "a b" and value "x&y" give "a+b=x%26y".
std::string encode_form(std::span<const FormField> fields) {
  constexpr std::string_view kHex = "0123456789ABCDEF";
  std::string body;
  auto append = [&](std::string_view text) {
    for (const char c : text) {
      const auto byte = static_cast<unsigned char>(c);
      if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
          byte == '*' || byte == '-' || byte == '.' || byte == '_') {
        body += c;
      } else if (byte == ' ') {
        body += '+';
      } else {
        body += '%';
        body += kHex[byte >> 4];
        body += kHex[byte & 15];
      }
    }
  };
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const FormField& field = fields[i];
    // Fields join with "&" in the given order; no fields give an empty body.
    if (i > 0) body += '&';
    append(field.name);
    body += '=';
    append(field.value);
  }
  return body;
}

std::string redact(std::string_view text, std::string_view url) {
  std::string out(text);
  replace_all(out, url);
  const std::size_t scheme = url.find("://");
  const std::size_t authority = scheme == std::string_view::npos ? 0 : scheme + 3;
  const std::size_t path_at = url.find_first_of("/?#", authority);
  if (path_at == std::string_view::npos) return out;
  const std::string_view path = url.substr(path_at);
  replace_all(out, path);
  const std::string_view segments = path.substr(0, path.find_first_of("?#"));
  for (std::size_t begin = 0; begin < segments.size();) {
    std::size_t end = segments.find('/', begin);
    if (end == std::string_view::npos) end = segments.size();
    if (end - begin >= 8) replace_all(out, segments.substr(begin, end - begin));
    begin = end + 1;
  }
  return out;
}

std::expected<long, std::string> post_form(std::string_view url, std::span<const FormField> fields,
                                           const PostOptions& options) {
  // Declared before curl so it is destroyed after the handle whose callback points at it.
  Trust trust;
  if (!options.extra_ca_file.empty()) {
    auto loaded = load_roots(options.extra_ca_file);
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    trust.extra = std::move(*loaded);
  }
  if (!curl_ready()) return std::unexpected(std::string("transport failure: libcurl did not start"));
  CurlPtr curl(curl_easy_init());
  if (!curl) return std::unexpected(std::string("transport failure: libcurl handle not made"));

  // libcurl wants a terminated string; this copy of the secret URL is wiped when it is released.
  secret::Bytes url_z(url.begin(), url.end());
  url_z.push_back(0);
  // Kept alive until perform ends, as libcurl reads CURLOPT_POSTFIELDS from this buffer without
  // copying it.
  const std::string body = encode_form(fields);
  // Without this, libcurl asks larger bodies to wait for "100 Continue", which costs a second with
  // servers that never send it.
  SlistPtr headers(curl_slist_append(nullptr, "Expect:"));
  if (!headers) return std::unexpected(std::string("transport failure: out of memory"));
  std::array<char, CURL_ERROR_SIZE> error{};

  CURLcode set = CURLE_OK;
  // Once one setting fails the rest are skipped, and the first failing code is the one reported.
  auto option = [&](CURLoption what, auto value) {
    if (set == CURLE_OK) set = curl_easy_setopt(curl.get(), what, value);
  };
  option(CURLOPT_ERRORBUFFER, error.data());
  option(CURLOPT_URL, reinterpret_cast<const char*>(url_z.data()));
  option(CURLOPT_PROTOCOLS_STR, "https");
  option(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  option(CURLOPT_FOLLOWLOCATION, 1L);
  option(CURLOPT_MAXREDIRS, kMaxRedirects);
  option(CURLOPT_SSL_VERIFYPEER, 1L);
  option(CURLOPT_SSL_VERIFYHOST, 2L);
  option(CURLOPT_CONNECTTIMEOUT_MS, at_least_1ms(options.connect_timeout));
  option(CURLOPT_TIMEOUT_MS, at_least_1ms(options.exchange_timeout));
  option(CURLOPT_NOSIGNAL, 1L);  // timeouts must not use signals in a threaded program
  option(CURLOPT_FRESH_CONNECT, 1L);
  option(CURLOPT_FORBID_REUSE, 1L);
  option(CURLOPT_CA_CACHE_TIMEOUT, 0L);  // the extra roots must never reach a shared store
  option(CURLOPT_POSTFIELDS, body.c_str());
  option(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  option(CURLOPT_HTTPHEADER, headers.get());
  option(CURLOPT_WRITEFUNCTION, &discard_body);
  if (!trust.extra.empty()) {
    char* system_file = nullptr;
    char* system_folder = nullptr;
    // The handle's default bundle and folder are read so add_roots loads the same system roots;
    // either may come back null.
    curl_easy_getinfo(curl.get(), CURLINFO_CAINFO, &system_file);
    curl_easy_getinfo(curl.get(), CURLINFO_CAPATH, &system_folder);
    trust.system_file = system_file;
    trust.system_folder = system_folder;
    option(CURLOPT_SSL_CTX_FUNCTION, &add_roots);
    option(CURLOPT_SSL_CTX_DATA, static_cast<void*>(&trust));
  }
  if (set != CURLE_OK)
    return std::unexpected("transport failure: libcurl refused a setting: " +
                           std::string(curl_easy_strerror(set)));

  const CURLcode done = curl_easy_perform(curl.get());
  // The URL is passed only so redact can strip it from libcurl's message.
  if (done != CURLE_OK) return std::unexpected(transport_failure(done, error.data(), url));
  long status = 0;
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
  // Redirects are followed, so the status is that of the last reply; 400 and above become errors
  // carrying only the number.
  if (status >= 400) return std::unexpected("HTTP status " + std::to_string(status));
  return status;
}

}  // namespace velkar::https
