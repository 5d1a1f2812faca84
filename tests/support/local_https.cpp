/*
 * Starts the local HTTPS test servers and answers questions about them. The constructor clears
 * proxy variables, runs make_certs.sh into certs_, then spawns server.py with its standard output
 * on a pipe and reads one line of name=port pairs into ports_. A failing step returns early and
 * leaves ports_ short, so ready() is false. base_url and requests_to only read ports_ and the log
 * in work_, and stop, also run by the destructor, ends the server.
 */
#include "local_https.h"

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace velkar::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Folder holding make_certs.sh and server.py, set by the build through VELKAR_TEST_HTTPS_SCRIPTS.
const fs::path kScripts = VELKAR_TEST_HTTPS_SCRIPTS;

// Reads until a newline arrives, the writer closes (read gives 0) or 10 s pass, polling in 100 ms
// steps; a timeout returns whatever came so far.
std::string read_line(int fd) {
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

}  // namespace

bool run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawn does not search PATH, so args[0] must be a full path such as /bin/bash.
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

int closed_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // Port 0 lets the kernel pick a free port, which getsockname then reads back.
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

LocalHttpsServers::LocalHttpsServers() {
  // The servers are local; a proxy from the environment must not stand between.
  for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    unsetenv(name);
  if (!run({"/bin/bash", (kScripts / "make_certs.sh").string(), certs_.path().string()})) return;

  std::array<int, 2> pipe_ends{};
  if (pipe(pipe_ends.data()) != 0) return;
  // The servers end by themselves after 30 s, should a test die before it stops them.
  std::vector<std::string> args = {"/usr/bin/python3", (kScripts / "server.py").string(),
                                   certs_.path().string(), (work_.path() / "requests.log").string(), "30"};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
  // With the parent's write end closed, the child is the only writer, so read_line sees end of
  // file once the server exits or if it never started.
  close(pipe_ends[1]);
  std::istringstream line(read_line(pipe_ends[0]));
  close(pipe_ends[0]);
  for (std::string pair; line >> pair;) {
    const auto equals = pair.find('=');
    // A token such as ok=41234 sets ports_["ok"] to 41234; tokens without '=' are skipped.
    if (equals != std::string::npos) ports_[pair.substr(0, equals)] = std::atoi(pair.c_str() + equals + 1);
  }
}

LocalHttpsServers::~LocalHttpsServers() {
  stop();
}

void LocalHttpsServers::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  // Resetting pid_ turns the destructor's later call into a no-op.
  pid_ = -1;
}

std::string LocalHttpsServers::base_url(std::string_view listener) const {
  const auto found = ports_.find(listener);
  return "https://127.0.0.1:" + std::to_string(found == ports_.end() ? 0 : found->second);
}

std::vector<std::string> LocalHttpsServers::requests_to(std::string_view listener) const {
  std::ifstream in(work_.path() / "requests.log");
  // The closing quote and comma make the listener name match in full, as the first key of a logged
  // line.
  const std::string mark = "{\"listener\": \"" + std::string(listener) + "\", ";
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(mark)) lines.push_back(line);
  }
  return lines;
}

}  // namespace velkar::testing
