/*
 * Tests the HTTPS form layer. encode_form and redact are checked directly on fixed inputs.
 * post_form runs against local HTTPS servers, where each listener (ok, status403, silent,
 * other_ca, wrong_host, redirect_http, redirect_loop) plays one behaviour. The fixture trusts the
 * servers' test root only through extra_ca_file. Each server-backed test stops the servers before
 * it reads the request log. The failure tests also check that no error text carries the path or
 * its pieces.
 */
#include "platform/https/https.h"

#include <gtest/gtest.h>

#include "local_https.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace velkar::https {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Every local URL carries this path, so the failure checks can search error texts for its pieces
// "/bot", "secretTOKEN" and "sendMessage".
constexpr std::string_view kPath = "/bot123456:AAsecretTOKENvalue/sendMessage";

using velkar::testing::closed_port;
using velkar::testing::LocalHttpsServers;
using velkar::testing::TempDir;

TEST(HttpsForm, EncodesFieldsInOrderAsHtmlFormsDo) {
  // The first value shows a space becoming "+" and "-" kept. The second covers reserved
  // characters, the two-byte "é" as %C3%A9, a newline, and "~", which is encoded while "*-._" are
  // not. The empty field still gives "=" after its "&".
  const std::array<FormField, 3> fields{FormField{"chat_id", "-100 42"},
                                        FormField{"text", "a&b=c+d/é\n*-._~"}, FormField{"", ""}};
  EXPECT_EQ(encode_form(fields), "chat_id=-100+42&text=a%26b%3Dc%2Bd%2F%C3%A9%0A*-._%7E&=");
  // An empty span gives an empty body, not "=".
  EXPECT_EQ(encode_form({}), "");
}

TEST(HttpsRedact, RemovesTheUrlItsPathAndLongSegments) {
  // The cases are the whole URL, the path with its query, a long segment inside another URL, and a
  // host name that stays because only the path is secret. The last case shows every repeat of a
  // segment being replaced.
  const std::string url = "https://api.example.org/bot123:ABCdef/sendMessage?x=1";
  const std::pair<std::string, std::string> cases[] = {
      {"failed for " + url + ".", "failed for [redacted]."},
      {"GET /bot123:ABCdef/sendMessage?x=1 said no", "GET [redacted] said no"},
      {"moved to https://other.example/bot123:ABCdef/x", "moved to https://other.example/[redacted]/x"},
      {"Could not resolve host: api.example.org", "Could not resolve host: api.example.org"},
      {"token bot123:ABCdef twice bot123:ABCdef", "token [redacted] twice [redacted]"},
  };
  for (const auto& [text, redacted] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(redact(text, url), redacted);
  }
}

// Fields shared by the failure tests; the text mixes multi-byte characters with "&" and "=", so
// the body needs encoding.
constexpr std::array<FormField, 2> kFields{FormField{"chat_id", "-1001234"},
                                           FormField{"text", "🔑 Velkar: 1 sir\n• a&b=c — 0 kun"}};

// Certificates made for this run and the local servers that use them.
class HttpsPostTest : public ::testing::Test {
 protected:
  // Every test here needs the servers and their certificates, so a failure ends the test before
  // any request.
  void SetUp() override { ASSERT_TRUE(servers.ready()); }

  std::string url(std::string_view listener) const { return servers.base_url(listener) + std::string(kPath); }

  // Short limits stop a hanging case from holding the test for the 30 s and 60 s defaults.
  PostOptions trusting_test_root() const {
    PostOptions options;
    options.extra_ca_file = servers.test_root();
    options.connect_timeout = 5s;
    options.exchange_timeout = 5s;
    return options;
  }

  LocalHttpsServers servers;
};

TEST_F(HttpsPostTest, PostsTheFormOnceAndAnswersTheStatus) {
  // Long enough that libcurl would otherwise hold the body back for "Expect: 100-continue".
  const std::string text = std::string(2000, 'x') + " é";
  const std::array<FormField, 2> fields{FormField{"chat_id", "-1001234"}, FormField{"text", text}};

  auto status = post_form(url("ok"), fields, trusting_test_root());

  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_EQ(*status, 200);
  servers.stop();  // the log is complete once the servers are gone
  const auto requests = servers.requests_to("ok");
  // Exactly one logged request shows the body was sent once, with no repeat.
  ASSERT_EQ(requests.size(), 1u);
  // "expect": null shows no Expect header reached the server. The 2000 'x' bytes pass unchanged
  // and " é" becomes "+%C3%A9".
  EXPECT_EQ(requests[0], "{\"listener\": \"ok\", \"path\": \"" + std::string(kPath) +
                             "\", \"content_type\": \"application/x-www-form-urlencoded\", \"expect\": null, "
                             "\"body\": \"chat_id=-1001234&text=" +
                             std::string(2000, 'x') + "+%C3%A9\"}");
}

// Every failure names its kind, and none carries the URL's path or its token.
TEST_F(HttpsPostTest, FailuresNameTheirKindAndNeverTheUrl) {
  // Shared by the other_ca case and by the ok listener when only the system's roots are trusted.
  constexpr std::string_view kUntrusted =
      "certificate not trusted: SSL certificate problem: unable to get local issuer certificate";
  struct Case {
    std::string_view listener;  // empty: a closed port
    bool trust_test_root;       // extra_ca_file = the test root
    std::string_view text;      // the failure text, or its start where it holds a port or a time
    bool whole;                 // `text` is the whole failure text
    std::size_t requests;       // requests the listener saw
  };
  // redirect_loop expects 6 requests: the first plus five followed redirects, matching
  // kMaxRedirects. redirect_http saw only its first request, because the redirect to plain http is
  // refused.
  const Case cases[] = {
      {"status403", true, "HTTP status 403", true, 1},
      {"", true, "connection failed: Failed to connect to 127.0.0.1 port ", false, 0},
      // Under load the limit may already end the handshake: only the kind is certain.
      {"silent", true, "timed out: ", false, 1},
      {"other_ca", true, kUntrusted, true, 0},
      {"ok", false, kUntrusted, true, 0},  // the system's roots alone do not know the test root
      {"wrong_host", true,
       "certificate not trusted: SSL: no alternative certificate subject name matches target host name "
       "'127.0.0.1'",
       true, 0},
      {"redirect_http", true, "protocol not allowed: Protocol \"http\" not supported or disabled in libcurl",
       true, 1},
      {"redirect_loop", true, "too many redirects: Maximum (5) redirects followed", true, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listener);
    // An empty listener targets a closed local port, so the connection fails before any TLS.
    const std::string target = c.listener.empty()
                                   ? "https://127.0.0.1:" + std::to_string(closed_port()) + std::string(kPath)
                                   : url(c.listener);
    PostOptions options = c.trust_test_root ? trusting_test_root() : PostOptions{};
    // Only the silent listener gets 500 ms, so the elapsed-time check can tell the exchange limit
    // from the 5 s connect limit.
    options.exchange_timeout = c.listener == "silent" ? 500ms : 5s;

    const auto started = std::chrono::steady_clock::now();
    auto status = post_form(target, kFields, options);
    const auto took = std::chrono::steady_clock::now() - started;

    ASSERT_FALSE(status.has_value()) << *status;
    const std::string& failure = status.error();
    if (c.whole) {
      EXPECT_EQ(failure, c.text);
    } else {
      EXPECT_EQ(failure.substr(0, c.text.size()), c.text) << failure;
    }
    // These searches hold for every case, including those whose text is checked only by its start.
    EXPECT_EQ(failure.find("/bot"), std::string::npos) << failure;
    EXPECT_EQ(failure.find("secretTOKEN"), std::string::npos) << failure;
    EXPECT_EQ(failure.find("sendMessage"), std::string::npos) << failure;
    if (c.listener == "silent") {
      EXPECT_LT(took, 4s) << "the exchange limit, not the 5 s connect limit";
    }
  }
  // Request counts are read only after stopping, when the log is complete.
  servers.stop();
  for (const Case& c : cases) {
    if (c.listener == "silent") {
      // The silent listener may be cut off during the handshake, so it may log fewer requests than
      // listed. The closed port and the untrusted ok case are not counted here.
      EXPECT_LE(servers.requests_to(c.listener).size(), c.requests);
    } else if (!c.listener.empty() && c.trust_test_root) {
      EXPECT_EQ(servers.requests_to(c.listener).size(), c.requests) << c.listener;
    }
  }
  // The only case aimed at "ok" trusted the system's roots alone, so its handshake failed and no
  // request arrived.
  EXPECT_EQ(servers.requests_to("ok").size(), 0u);
}

TEST(HttpsPost, RefusesPlainHttpAndAnUnusableExtraCaFile) {
  const std::string path(kPath);
  // Runs without the fixture: plain http is refused before anything is sent, and nothing listens
  // on the closed port anyway.
  auto plain = post_form("http://127.0.0.1:" + std::to_string(closed_port()) + path, kFields);
  ASSERT_FALSE(plain.has_value());
  EXPECT_EQ(plain.error(), "protocol not allowed: Protocol \"http\" not supported or disabled in libcurl");

  TempDir work;
  PostOptions missing;
  missing.extra_ca_file = work.path() / "missing.pem";
  // Port 1 would fail to connect, yet the expected text is the CA file's, so the file is checked
  // before any connection.
  auto unreadable = post_form("https://127.0.0.1:1" + path, kFields, missing);
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_EQ(unreadable.error(), "extra CA file unusable: cannot read " + missing.extra_ca_file.string());

  PostOptions empty;
  empty.extra_ca_file = work.path() / "empty.pem";
  // A readable file with no PEM certificate reaches "no certificate in" rather than "cannot read".
  std::ofstream(empty.extra_ca_file) << "not a certificate\n";
  auto no_cert = post_form("https://127.0.0.1:1" + path, kFields, empty);
  ASSERT_FALSE(no_cert.has_value());
  EXPECT_EQ(no_cert.error(), "extra CA file unusable: no certificate in " + empty.extra_ca_file.string());
}

}  // namespace
}  // namespace velkar::https
