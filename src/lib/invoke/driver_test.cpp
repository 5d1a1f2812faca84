/*
 * Tests the headless driver at two levels. handle_line is called directly with one vault state and
 * a handle that never has a config directory, and each reply is compared text for text, for both
 * valid requests and lines that are not requests. The built velkar-invoke binary is also run as a
 * child over two pipes. Those tests check that each reply arrives while input is still open, that
 * a line longer than the reader's chunk is read whole, and that end of input ends the process with
 * 0. One more test follows the environment-based handle as XDG_CONFIG_HOME and HOME change.
 */
#include "lib/invoke/driver.h"

#include <csignal>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace velkar::invoke {
namespace {

// A handle that never yields a config directory.
kdbx::AppHandle no_app() {
  return kdbx::AppHandle{[] { return std::optional<std::filesystem::path>(); }};
}

TEST(DriverLine, AnswersEachRequestWithOneReplyLine) {
  // Each pair is a request line and its exact expected reply, run in order against one shared
  // state.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"j({"cmd":"kdbx_status"})j", R"j({"ok":{"open":false,"path":null,"count":0}})j"},
      {R"j({"cmd":"kdbx_status","args":{"state":1}})j", R"j({"ok":{"open":false,"path":null,"count":0}})j"},
      {R"j( {"args":{},"cmd":"kdbx_lock"} )j", R"j({"ok":null})j"},
      {R"j({"cmd":"kdbx_status","bytes":"AAEC"})j", R"j({"ok":{"open":false,"path":null,"count":0}})j"},
      // "args" left out is the empty object.
      {R"j({"cmd":"kdbx_open"})j",
       R"j({"err":"invalid args `path` for command `kdbx_open`: command kdbx_open missing required key path"})j"},
      {R"j({"cmd":"kdbx_open","args":{"path":5}})j",
       R"j({"err":"invalid args `path` for command `kdbx_open`: invalid type: integer `5`, expected a string"})j"},
      {R"j({"cmd":"kdbx_open","bytes":""})j",
       R"j({"err":"invalid args `path` for command `kdbx_open`: command kdbx_open expected a value for key path but the IPC call used a bytes payload"})j"},
      {R"j({"cmd":"kdbx_open","args":{"path":"/nonexistent/v.kdbx","masterPassword":"pw"}})j",
       R"j({"err":"faylni ochib bo'lmadi: No such file or directory (os error 2)"})j"},
      // Names the router does not handle, answered as the shell answers them.
      {R"j({"cmd":"KDBX_STATUS"})j", R"j({"err":"Command KDBX_STATUS not found"})j"},
      {R"j({"cmd":"kdbx_status "})j", R"j({"err":"Command kdbx_status  not found"})j"},
      {R"j({"cmd":"a\"b\\c\n"})j", R"j({"err":"Command a\"b\\c\n not found"})j"},
      {R"j({"cmd":""})j", R"j({"err":"Command  not found"})j"},
      // The last of repeated members counts.
      {R"j({"cmd":"nope","cmd":"kdbx_lock"})j", R"j({"ok":null})j"},
  };
  // No case opens a vault, since the only kdbx_open with a path names a missing file, so every
  // status reports closed.
  kdbx::KdbxState state;
  for (auto [line, reply] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(handle_line(line, state, no_app()), reply);
  }
}

TEST(DriverLine, ALineThatIsNotARequestGetsTheReason) {
  // Each of these is rejected before the router, with the JSON reader's reason or the request
  // parser's own text.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", R"j({"err":"EOF while parsing a value at line 1 column 0"})j"},
      {"garbage", R"j({"err":"expected value at line 1 column 1"})j"},
      {R"j({"cmd":"kdbx_status"} x)j", R"j({"err":"trailing characters at line 1 column 23"})j"},
      {"[1]", R"j({"err":"request is not a JSON object"})j"},
      {R"j("kdbx_status")j", R"j({"err":"request is not a JSON object"})j"},
      {"{}", R"j({"err":"request has no member \"cmd\""})j"},
      {R"j({"args":{}})j", R"j({"err":"request has no member \"cmd\""})j"},
      {R"j({"cmd":5})j", R"j({"err":"request member \"cmd\" is not a string"})j"},
      {R"j({"cmd":"kdbx_status","args":{},"bytes":""})j",
       R"j({"err":"request has both \"args\" and \"bytes\""})j"},
      {R"j({"cmd":"kdbx_status","bytes":5})j",
       R"j({"err":"request member \"bytes\" is not a base64 string"})j"},
      {R"j({"cmd":"kdbx_status","bytes":"Zg"})j",
       R"j({"err":"request member \"bytes\" is not base64: Invalid padding"})j"},
      {R"j({"cmd":"kdbx_status","arg":{}})j", R"j({"err":"unknown request member \"arg\""})j"},
  };
  kdbx::KdbxState state;
  for (auto [line, reply] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(handle_line(line, state, no_app()), reply);
  }
}

TEST(DriverAppHandle, FollowsTheEnvironmentAtEachCall) {
  // The handle is made once, before the variables change, so each expectation shows a fresh
  // lookup.
  const auto app = app_handle_from_environment();
  ::setenv("XDG_CONFIG_HOME", "/x/config", 1);
  ::setenv("HOME", "/home/u", 1);
  EXPECT_EQ(app.config_dir(), std::filesystem::path("/x/config/com.dastrel.velkar"));
  ::setenv("XDG_CONFIG_HOME", "", 1);
  EXPECT_EQ(app.config_dir(), std::filesystem::path("/home/u/.config/com.dastrel.velkar"));
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(app.config_dir(), std::filesystem::path("/home/u/.config/com.dastrel.velkar"));
  ::unsetenv("HOME");
  EXPECT_EQ(app.config_dir(), std::nullopt);
}

// The driver as a process: a pipe each way, so that a test can wait for each reply before it writes the
// next request.
class DriverProcess {
 public:
  // Both pipes are close-on-exec. dup2 clears that flag on the copies it makes, so the child keeps
  // only its stdin and stdout from them.
  DriverProcess() {
    int to_child[2], from_child[2];
    // A pipe failure aborts the whole test binary instead of failing just one test.
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) std::abort();
    pid_ = ::fork();
    // In the child, a failed exec exits with 127 so the parent sees a nonzero status.
    if (pid_ == 0) {
      ::dup2(to_child[0], STDIN_FILENO);
      ::dup2(from_child[1], STDOUT_FILENO);
      ::execl(VELKAR_INVOKE_PATH, VELKAR_INVOKE_PATH, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    // The parent keeps the write end of the request pipe and the read end of the reply pipe.
    in_ = to_child[1];
    out_ = from_child[0];
  }
  // Input is closed first. Any child not yet waited for is then killed and reaped, so a failed
  // assertion leaves no process behind.
  ~DriverProcess() {
    close_input();
    if (out_ >= 0) ::close(out_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  void send(std::string_view text) {
    // A short write fails the test.
    ASSERT_EQ(::write(in_, text.data(), text.size()), ssize_t(text.size()));
  }
  void close_input() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
  }
  // One reply line without its line break; "<eof>" when the driver wrote nothing more.
  std::string read_line() {
    std::string line;
    char c;
    // Reads one byte at a time so that nothing after the line break is taken from the pipe before
    // the next call.
    while (::read(out_, &c, 1) == 1) {
      if (c == '\n') return line;
      line += c;
    }
    // Text at end of output without a line break is still returned; only an empty read becomes
    // "<eof>".
    return line.empty() ? "<eof>" : line;
  }
  int wait_exit() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    // Death by signal is reported as -1, which no exit status can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
};

TEST(DriverProcess, RepliesToEachLineAtOnceAndExitsZeroAtTheEnd) {
  DriverProcess driver;
  // Each reply arrives while the input is still open: it was written out before the next line was read.
  driver.send("{\"cmd\":\"kdbx_status\"}\n");
  EXPECT_EQ(driver.read_line(), R"j({"ok":{"open":false,"path":null,"count":0}})j");
  driver.send("garbage\n");
  EXPECT_EQ(driver.read_line(), R"j({"err":"expected value at line 1 column 1"})j");
  // Two requests in one write still get two reply lines, in the order they were sent.
  driver.send("{\"cmd\":\"nope\"}\n{\"cmd\":\"kdbx_lock\"}\n");
  EXPECT_EQ(driver.read_line(), R"j({"err":"Command nope not found"})j");
  EXPECT_EQ(driver.read_line(), R"j({"ok":null})j");
  // A last line without a line break is still a request.
  driver.send("{\"cmd\":\"kdbx_lock\"}");
  // Closing input is what ends the unterminated last line, so its reply can only come after this.
  driver.close_input();
  EXPECT_EQ(driver.read_line(), R"j({"ok":null})j");
  // After the last reply the driver writes nothing more, and the pipe reaches end of file.
  EXPECT_EQ(driver.read_line(), "<eof>");
  EXPECT_EQ(driver.wait_exit(), 0);
}

TEST(DriverProcess, ReadsLongLinesWhole) {
  DriverProcess driver;
  // Longer than the reader's chunk, so the line spans several reads.
  std::string line = R"j({"cmd":"kdbx_open","args":{"path":")j" + std::string(200000, 'p') + R"j("}})j";
  driver.send(line + "\n");
  // The complaint is about masterPassword and not about the JSON, which shows the long line was
  // put back together and parsed as one request.
  EXPECT_EQ(
      driver.read_line(),
      R"j({"err":"invalid args `masterPassword` for command `kdbx_open`: command kdbx_open missing required key masterPassword"})j");
  driver.close_input();
  EXPECT_EQ(driver.wait_exit(), 0);
}

// No input at all gives no reply line and exit status 0.
TEST(DriverProcess, EmptyInputExitsZeroWithoutOutput) {
  DriverProcess driver;
  driver.close_input();
  EXPECT_EQ(driver.read_line(), "<eof>");
  EXPECT_EQ(driver.wait_exit(), 0);
}

}  // namespace
}  // namespace velkar::invoke
