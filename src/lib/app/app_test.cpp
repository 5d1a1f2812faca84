/*
 * Tests the app layer's start-up pieces against the real environment and the real shell types.
 * They check how the config directory is found from XDG_CONFIG_HOME and HOME, that the context
 * thread builds a context carrying the embedded identity and assets, and that the command handler
 * reaches the router with whatever KdbxState the state map holds. EnvGuard keeps these tests from
 * leaking variable changes.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "kdbx/vault_state.h"
#include "lib/app/command_handler.h"
#include "lib/app/context_thread.h"
#include "platform/json/value.h"
#include "platform/shell/ipc/builder.h"

namespace velkar::app {
namespace {

// Sets or unsets environment variables for one test and puts the old values back.
class EnvGuard {
 public:
  // Only the first value seen is saved, so setting a variable twice in one test still restores
  // what it held before the test. A null value unsets the variable.
  void set(const char* name, const char* value) {
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old == nullptr ? std::nullopt : std::optional<std::string>(old);
    }
    if (value == nullptr) {
      ::unsetenv(name);
    } else {
      ::setenv(name, value, 1);
    }
  }
  // Restores each saved variable, and unsets those that were absent at first.
  ~EnvGuard() {
    for (auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(ConfigDir, FollowsXdgThenHomeAndIgnoresEmptyValues) {
  EnvGuard env;
  env.set("HOME", "/home/u");
  env.set("XDG_CONFIG_HOME", "/x/config");
  EXPECT_EQ(config_dir_for("com.dastrel.velkar"), std::filesystem::path("/x/config/com.dastrel.velkar"));
  // An empty XDG_CONFIG_HOME counts as unset, so the path falls back to HOME.
  env.set("XDG_CONFIG_HOME", "");
  EXPECT_EQ(config_dir_for("com.dastrel.velkar"),
            std::filesystem::path("/home/u/.config/com.dastrel.velkar"));
  env.set("XDG_CONFIG_HOME", nullptr);
  const auto handle = app_handle_for("com.dastrel.velkar");
  // The handle is made before HOME is removed, so the next check shows that the lookup happens
  // when config_dir is called.
  EXPECT_EQ(handle.config_dir(), std::filesystem::path("/home/u/.config/com.dastrel.velkar"));
  env.set("HOME", nullptr);
  // Read again at every call, not when the handle was made.
  EXPECT_EQ(handle.config_dir(), std::nullopt);
}

TEST(ContextThread, BuildsTheContextOffTheMainThread) {
  auto context = build_context_on_thread(shell::embedded_assets());
  ASSERT_TRUE(context) << context.error();
  EXPECT_EQ(context->config.identity.identifier, "com.dastrel.velkar");
  EXPECT_EQ(context->main_window().title, "Velkar \xE2\x80\x94 sirlar kokpiti");
  EXPECT_TRUE(context->assets.lookup("/index.html"));
}

class CommandHandlerTest : public ::testing::Test {
 protected:
  std::optional<shell::ipc::Reply> call(std::string_view command, json::Value body) {
    // The invocation borrows the fixture's state map, so a test decides which state the handler
    // finds by registering it first.
    shell::ipc::Invocation invocation{command, body, state, "com.dastrel.velkar"};
    return handle_command(invocation);
  }
  shell::ipc::StateMap state;
};

TEST_F(CommandHandlerTest, PassesCommandsToTheRouterWithTheRegisteredState) {
  state.emplace<kdbx::KdbxState>();
  auto status = call("kdbx_status", json::Value(json::Object{}));
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->ok);
  // With no vault open, the status reports closed, no path and zero entries.
  EXPECT_EQ(status->json, R"({"open":false,"path":null,"count":0})");

  // A refused command still gives a reply, with ok false and the reason as a JSON string.
  auto refused = call("kdbx_open", json::Value(json::Object{}));
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->ok);
  EXPECT_EQ(refused->json,
            R"("invalid args `path` for command `kdbx_open`: command kdbx_open missing required key path")");

  // An unknown command gives no reply at all, which is different from an error reply.
  EXPECT_FALSE(call("kdbx_nope", json::Value(json::Object{})));
}

}  // namespace
}  // namespace velkar::app
