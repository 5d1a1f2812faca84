// Test support: local HTTPS servers on 127.0.0.1 with certificates made for the run.
//
// tests/https/make_certs.sh makes a test root, a server certificate for 127.0.0.1 issued by it, one for
// another host name, and one from an unrelated root; tests/https/server.py serves one listener per way
// of answering ("ok", "status403", "silent", "other_ca", "wrong_host", "redirect_http", "redirect_loop")
// and logs every request as one JSON line. Everything is removed and stopped when the objects go.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <string_view>
#include <vector>
#include "temp_dir.h"

namespace velkar::testing {

// Runs a program to its end; true when it exited with 0.
bool run(std::vector<std::string> args);

// A port on 127.0.0.1 that nothing listens on (bound once to find a free one, then closed).
int closed_port();

// The certificates of one run and the servers that use them.
class LocalHttpsServers {
 public:
  LocalHttpsServers();
  LocalHttpsServers(const LocalHttpsServers&) = delete;
  LocalHttpsServers& operator=(const LocalHttpsServers&) = delete;
  ~LocalHttpsServers();

  bool ready() const { return ports_.size() == 7; }
  // The PEM file of the test root that issued the "ok" server's certificate.
  std::filesystem::path test_root() const { return certs_.path() / "ca.pem"; }
  // "https://127.0.0.1:PORT" of a listener.
  std::string base_url(std::string_view listener) const;
  // Stops the servers; their log is complete afterwards.
  void stop();
  // The logged requests of one listener, one JSON line each.
  std::vector<std::string> requests_to(std::string_view listener) const;

 private:
  TempDir certs_{"velkar-certs"};
  TempDir work_{"velkar-servers"};
  pid_t pid_ = -1;
  std::map<std::string, int, std::less<>> ports_;
};

}  // namespace velkar::testing
