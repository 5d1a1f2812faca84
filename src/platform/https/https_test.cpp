#include "platform/https/https.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace velkar::https {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kScripts = VELKAR_HTTPS_TEST_SCRIPTS;
constexpr std::string_view kPath = "/bot123456:AAsecretTOKENvalue/sendMessage";

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "velkar-https-XXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? pattern : "";
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A child process that we started; stopped and reaped when the object goes.
class Child {
 public:
  explicit Child(pid_t pid) : pid_(pid) {}
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_;
};

// Runs a program to its end; true when it exited with 0.
bool run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The local HTTPS servers of server.py, one listener per certificate and way of answering.
class Servers {
 public:
  Servers(const fs::path& certs, const fs::path& log) {
    std::array<int, 2> pipe_ends{};
    if (pipe(pipe_ends.data()) != 0) return;
    std::vector<std::string> args = {"/usr/bin/python3", (kScripts / "server.py").string(), certs.string(),
                                     log.string(), "30"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    pid_t pid = 0;
    const bool started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    if (started) child_.emplace(pid);
    std::istringstream line(read_line(pipe_ends[0]));
    close(pipe_ends[0]);
    for (std::string pair; line >> pair;) {
      const auto equals = pair.find('=');
      if (equals != std::string::npos) ports_[pair.substr(0, equals)] = std::atoi(pair.c_str() + equals + 1);
    }
  }
  bool ready() const { return ports_.size() == 7; }
  std::string url(const std::string& listener) const {
    const auto found = ports_.find(listener);
    return "https://127.0.0.1:" + std::to_string(found == ports_.end() ? 0 : found->second) +
           std::string(kPath);
  }

 private:
  static std::string read_line(int fd) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd wait{fd, POLLIN, 0};
      if (poll(&wait, 1, 100) <= 0) continue;
      char chunk[256];
      const ssize_t got = read(fd, chunk, sizeof chunk);
      if (got <= 0) break;
      line.append(chunk, static_cast<std::size_t>(got));
    }
    return line;
  }

  std::optional<Child> child_;
  std::map<std::string, int> ports_;
};

// The log lines of one listener.
std::vector<std::string> requests_to(const fs::path& log, std::string_view listener) {
  std::ifstream in(log);
  const std::string mark = "{\"listener\": \"" + std::string(listener) + "\", ";
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(mark)) lines.push_back(line);
  }
  return lines;
}

// A port that nothing listens on: bound once to find a free one, then closed.
int closed_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

TEST(HttpsForm, EncodesFieldsInOrderAsHtmlFormsDo) {
  const std::array<FormField, 3> fields{FormField{"chat_id", "-100 42"},
                                        FormField{"text", "a&b=c+d/é\n*-._~"}, FormField{"", ""}};
  EXPECT_EQ(encode_form(fields), "chat_id=-100+42&text=a%26b%3Dc%2Bd%2F%C3%A9%0A*-._%7E&=");
  EXPECT_EQ(encode_form({}), "");
}

TEST(HttpsRedact, RemovesTheUrlItsPathAndLongSegments) {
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

constexpr std::array<FormField, 2> kFields{FormField{"chat_id", "-1001234"},
                                           FormField{"text", "🔑 Velkar: 1 sir\n• a&b=c — 0 kun"}};

// Certificates made for this run and the local servers that use them.
class HttpsPostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The servers are local; a proxy from the environment must not stand between.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
      unsetenv(name);
    }
    ASSERT_TRUE(run({"/bin/bash", (kScripts / "make_certs.sh").string(), certs.path().string()}));
    servers.emplace(certs.path(), log);
    ASSERT_TRUE(servers->ready());
  }

  PostOptions trusting_test_root() const {
    PostOptions options;
    options.extra_ca_file = certs.path() / "ca.pem";
    options.connect_timeout = 5s;
    options.exchange_timeout = 5s;
    return options;
  }

  TempDir certs;
  TempDir work;
  const fs::path log = work.path() / "requests.log";
  std::optional<Servers> servers;
};

TEST_F(HttpsPostTest, PostsTheFormOnceAndAnswersTheStatus) {
  // Long enough that libcurl would otherwise hold the body back for "Expect: 100-continue".
  const std::string text = std::string(2000, 'x') + " é";
  const std::array<FormField, 2> fields{FormField{"chat_id", "-1001234"}, FormField{"text", text}};

  auto status = post_form(servers->url("ok"), fields, trusting_test_root());

  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_EQ(*status, 200);
  servers.reset();  // the log is complete once the servers are gone
  const auto requests = requests_to(log, "ok");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], "{\"listener\": \"ok\", \"path\": \"" + std::string(kPath) +
                             "\", \"content_type\": \"application/x-www-form-urlencoded\", \"expect\": null, "
                             "\"body\": \"chat_id=-1001234&text=" +
                             std::string(2000, 'x') + "+%C3%A9\"}");
}

// Every failure names its kind, and none carries the URL's path or its token.
TEST_F(HttpsPostTest, FailuresNameTheirKindAndNeverTheUrl) {
  constexpr std::string_view kUntrusted =
      "certificate not trusted: SSL certificate problem: unable to get local issuer certificate";
  struct Case {
    std::string_view listener;  // empty: a closed port
    bool trust_test_root;       // extra_ca_file = the test root
    std::string_view text;      // the failure text, or its start where it holds a port or a time
    bool whole;                 // `text` is the whole failure text
    std::size_t requests;       // requests the listener saw
  };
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
    const std::string url = c.listener.empty()
                                ? "https://127.0.0.1:" + std::to_string(closed_port()) + std::string(kPath)
                                : servers->url(std::string(c.listener));
    PostOptions options = c.trust_test_root ? trusting_test_root() : PostOptions{};
    options.exchange_timeout = c.listener == "silent" ? 500ms : 5s;

    const auto started = std::chrono::steady_clock::now();
    auto status = post_form(url, kFields, options);
    const auto took = std::chrono::steady_clock::now() - started;

    ASSERT_FALSE(status.has_value()) << *status;
    const std::string& failure = status.error();
    if (c.whole) {
      EXPECT_EQ(failure, c.text);
    } else {
      EXPECT_EQ(failure.substr(0, c.text.size()), c.text) << failure;
    }
    EXPECT_EQ(failure.find("/bot"), std::string::npos) << failure;
    EXPECT_EQ(failure.find("secretTOKEN"), std::string::npos) << failure;
    EXPECT_EQ(failure.find("sendMessage"), std::string::npos) << failure;
    if (c.listener == "silent") {
      EXPECT_LT(took, 4s) << "the exchange limit, not the 5 s connect limit";
    }
  }
  servers.reset();
  for (const Case& c : cases) {
    if (c.listener == "silent") {
      EXPECT_LE(requests_to(log, c.listener).size(), c.requests);
    } else if (!c.listener.empty() && c.trust_test_root) {
      EXPECT_EQ(requests_to(log, c.listener).size(), c.requests) << c.listener;
    }
  }
  EXPECT_EQ(requests_to(log, "ok").size(), 0u);
}

TEST(HttpsPost, RefusesPlainHttpAndAnUnusableExtraCaFile) {
  const std::string path(kPath);
  auto plain = post_form("http://127.0.0.1:" + std::to_string(closed_port()) + path, kFields);
  ASSERT_FALSE(plain.has_value());
  EXPECT_EQ(plain.error(), "protocol not allowed: Protocol \"http\" not supported or disabled in libcurl");

  TempDir work;
  PostOptions missing;
  missing.extra_ca_file = work.path() / "missing.pem";
  auto unreadable = post_form("https://127.0.0.1:1" + path, kFields, missing);
  ASSERT_FALSE(unreadable.has_value());
  EXPECT_EQ(unreadable.error(), "extra CA file unusable: cannot read " + missing.extra_ca_file.string());

  PostOptions empty;
  empty.extra_ca_file = work.path() / "empty.pem";
  std::ofstream(empty.extra_ca_file) << "not a certificate\n";
  auto no_cert = post_form("https://127.0.0.1:1" + path, kFields, empty);
  ASSERT_FALSE(no_cert.has_value());
  EXPECT_EQ(no_cert.error(), "extra CA file unusable: no certificate in " + empty.extra_ca_file.string());
}

}  // namespace
}  // namespace velkar::https
