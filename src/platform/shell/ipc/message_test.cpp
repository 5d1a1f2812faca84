/*
 * Checks the wire format: which texts parse_message accepts, which it refuses and with what error,
 * how answer_text frames a reply, how plugin names split, and that wipe_strings empties every
 * string. Values are compared through json::write, so each expectation shows the serialized form
 * the page would receive.
 */
#include "platform/shell/ipc/message.h"

#include <gtest/gtest.h>

#include "platform/json/writer.h"

namespace velkar::shell::ipc {
namespace {

TEST(IpcMessage, ReadsIdNameAndBodyKeepingTheLastOfRepeatedMembers) {
  // The repeated "path" member keeps its last value, "b".
  auto message = parse_message(R"({"id":7,"name":"kdbx_open","body":{"path":"a","path":"b"}})");
  ASSERT_TRUE(message) << message.error();
  EXPECT_EQ(json::write(message->id), "7");
  EXPECT_EQ(message->name, "kdbx_open");
  EXPECT_EQ(json::write(message->body), R"({"path":"b"})");
}

TEST(IpcMessage, MissingBodyIsAnEmptyObjectAndAStringIdIsKept) {
  // A string id survives as a string and is quoted on output.
  auto message = parse_message(R"({"id":"x1","name":"kdbx_status"})");
  ASSERT_TRUE(message) << message.error();
  EXPECT_EQ(json::write(message->id), R"("x1")");
  EXPECT_EQ(json::write(message->body), "{}");
}

TEST(IpcMessage, RefusesMalformedTexts) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"([1,2])", "malformed IPC message: not an object"},
      {R"({"name":"kdbx_status"})", "malformed IPC message: no id"},
      {R"({"id":null,"name":"kdbx_status"})", "malformed IPC message: no id"},
      {R"({"id":1})", "malformed IPC message: no command name"},
      {R"({"id":1,"name":3})", "malformed IPC message: no command name"},
  };
  for (auto [text, error] : cases) {
    SCOPED_TRACE(text);
    auto message = parse_message(text);
    ASSERT_FALSE(message);
    EXPECT_EQ(message.error(), error);
  }
  // Truncated JSON fails in the reader; only the common prefix is fixed here, and the rest is the
  // reader's own text.
  auto broken = parse_message("{\"id\":1,");
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("malformed IPC message: ")) << broken.error();
}

TEST(IpcMessage, AnswersCarryTheIdAndTheValueUnchanged) {
  EXPECT_EQ(answer_text(json::Value(3), Reply{true, R"({"open":false,"path":null,"count":0})"}),
            R"({"id":3,"ok":{"open":false,"path":null,"count":0}})");
  // The quotes in the error text are escaped once by error_reply and appear as \" in the answer.
  EXPECT_EQ(answer_text(json::Value("a"), error_reply("Parol noto'g'ri: \"x\"")),
            R"({"id":"a","err":"Parol noto'g'ri: \"x\""})");
}

TEST(IpcMessage, SplitsPluginKeys) {
  auto key = parse_plugin_key("plugin:dialog|open");
  ASSERT_TRUE(key);
  EXPECT_EQ(key->plugin, "dialog");
  EXPECT_EQ(key->command, "open");
  for (std::string_view bad :
       {"dialog|open", "plugin:dialog", "plugin:|open", "plugin:dialog|", "kdbx_status"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_plugin_key(bad));
  }
}

TEST(IpcMessage, WipesEveryStringBelowAValue) {
  auto message =
      parse_message(R"({"id":1,"name":"kdbx_open","body":{"masterPassword":"hunter2","l":["x"]}})");
  ASSERT_TRUE(message);
  wipe_strings(message->body);
  // Names and values both become empty strings; the array keeps its single element, now empty.
  EXPECT_EQ(json::write(message->body), R"({"":"","":[""]})");
}

}  // namespace
}  // namespace velkar::shell::ipc
