// The record commands through the router: argument refusals first, then the vault's answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "kdbx/vault_state.h"
#include "lib/router/router.h"
#include "platform/json/reader.h"
#include "temp_dir.h"

namespace velkar::router {
namespace {

namespace fs = std::filesystem;

using velkar::testing::TempDir;

// Renders a reply the way the page's promise sees it, "ok:" or "err:" followed by the JSON, or
// "not handled" for nullopt. It passes a default-constructed application handle.
std::string call(kdbx::KdbxState& state, std::string_view command, std::string_view args) {
  auto body = json::read_request_body(args);
  EXPECT_TRUE(body) << args;
  auto reply = invoke_handler(Request{command, Body(std::move(*body)), kdbx::AppHandle{}}, state);
  if (!reply) return "not handled";
  return (reply->ok ? "ok:" : "err:") + reply->json;
}

// One router call and its expected rendered reply.
struct Case {
  std::string_view command;
  std::string_view args;
  std::string_view reply;
};

TEST(RecordRoutes, ArgumentsAreRefusedBeforeTheVaultIsAsked) {
  // Each rejection comes back as a JSON string that names the first failing key. None of these
  // cases carries the not-open text, even though the vault is locked.
  const Case cases[] = {
      {"kdbx_reveal", "{}",
       R"j(err:"invalid args `entryUuid` for command `kdbx_reveal`: command kdbx_reveal missing required key entryUuid")j"},
      {"kdbx_reveal_attachment", R"j({"entryUuid":5})j",
       R"j(err:"invalid args `entryUuid` for command `kdbx_reveal_attachment`: invalid type: integer `5`, expected a string")j"},
      {"kdbx_delete_entry", R"j({"entryUuid":null})j",
       R"j(err:"invalid args `entryUuid` for command `kdbx_delete_entry`: invalid type: null, expected a string")j"},
      {"kdbx_add_entry", "{}",
       R"j(err:"invalid args `input` for command `kdbx_add_entry`: command kdbx_add_entry missing required key input")j"},
      {"kdbx_add_entry", R"j({"input":null})j",
       R"j(err:"invalid args `input` for command `kdbx_add_entry`: invalid type: null, expected struct EntryInput")j"},
      {"kdbx_add_entry", R"j({"input":{"name":"n"}})j",
       R"j(err:"invalid args `input` for command `kdbx_add_entry`: missing field `type`")j"},
      {"kdbx_add_entry", R"j({"input":[]})j",
       R"j(err:"invalid args `input` for command `kdbx_add_entry`: invalid length 1, expected struct EntryInput with 18 elements")j"},
      {"kdbx_update_entry", R"j({"entryUuid":1,"input":5})j",
       R"j(err:"invalid args `entryUuid` for command `kdbx_update_entry`: invalid type: integer `1`, expected a string")j"},
      {"kdbx_update_entry", R"j({"entryUuid":"x"})j",
       R"j(err:"invalid args `input` for command `kdbx_update_entry`: command kdbx_update_entry missing required key input")j"},
      {"kdbx_update_entry", R"j({"entryUuid":"x","input":{"type":5,"backedUp":"x","name":"n"}})j",
       R"j(err:"invalid args `input` for command `kdbx_update_entry`: invalid type: string \"x\", expected a boolean")j"},
      {"read_file_base64", R"j({"path":[]})j",
       R"j(err:"invalid args `path` for command `read_file_base64`: invalid type: sequence, expected a string")j"},
  };
  // One locked state serves every case. Because the locked vault never answers here, an argument
  // error in the reply shows that decoding ran before the vault was asked.
  kdbx::KdbxState state;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + std::string(c.args));
    EXPECT_EQ(call(state, c.command, c.args), c.reply);
  }
}

TEST(RecordRoutes, ALockedVaultAnswersNotOpenWhateverTheUuid) {
  // The rejection a locked vault gives for record commands, as a JSON string.
  constexpr std::string_view kNotOpen = R"j(err:"kdbx ochilmagan (avval unlock qiling)")j";
  // Every case passes decoding: `kdbx_list` ignores its extra keys, the uuids are any strings, and
  // the inputs are minimal object and array forms. So each reaches the vault and gets the same
  // refusal whatever the uuid.
  const Case cases[] = {
      {"kdbx_list", R"j({"state":1,"app":2})j", kNotOpen},
      {"kdbx_reveal", R"j({"entryUuid":""})j", kNotOpen},
      {"kdbx_reveal_attachment", R"j({"entryUuid":"00000000-0000-4000-8000-000000000000"})j", kNotOpen},
      {"kdbx_add_entry", R"j({"input":{"name":"n","type":"t"}})j", kNotOpen},
      {"kdbx_update_entry", R"j({"entryUuid":"x","input":["id","n","t"]})j", kNotOpen},
      {"kdbx_delete_entry", R"j({"entryUuid":"unknown"})j", kNotOpen},
  };
  kdbx::KdbxState state;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(call(state, c.command, c.args), c.reply);
  }
}

TEST(RecordRoutes, ReadFileBase64NeedsNoVault) {
  TempDir dir;
  // A file name containing quotes exercises JSON escaping in both the request path and the reply's
  // name.
  std::ofstream(dir.path() / "key \"1\".bin", std::ios::binary) << "abc";
  std::ofstream(dir.path() / "empty", std::ios::binary);
  kdbx::KdbxState state;
  // The quotes are backslash-escaped so that the path can be spliced into request JSON text; after
  // parsing, the name is the real one.
  const std::string quoted = (dir.path() / R"j(key \"1\".bin)j").string();
  // The reply is a pair of the file's base name and its bytes in base64; the three bytes written
  // above give `YWJj`.
  EXPECT_EQ(call(state, "read_file_base64", R"j({"path":")j" + quoted + "\"}"),
            R"j(ok:["key \"1\".bin","YWJj"])j");
  // An empty file gives an empty base64 string rather than an error.
  EXPECT_EQ(call(state, "read_file_base64", R"j({"path":")j" + (dir.path() / "empty").string() + "\"}"),
            R"j(ok:["empty",""])j");
  // A directory fails while reading, and the reply carries the OS's error text.
  EXPECT_EQ(call(state, "read_file_base64", R"j({"path":")j" + dir.path().string() + "\"}"),
            R"j(err:"faylni o'qib bo'lmadi: Is a directory (os error 21)")j");
}

TEST(RecordRoutes, AnOpenVaultAnswersWithJson) {
  // The vault is put into the state directly, so the test runs without `kdbx_open` or a real file.
  kdbx::KdbxState state;
  kdbx_file::Database db = kdbx_file::new_database();
  db.settings().version.format = kdbx_file::Format::kdb;  // every save fails: no file is written here
  state.access().vault().emplace(
      kdbx::OpenVault{std::move(db), "/nonexistent/v.kdbx", secret::SecretText("pw")});

  // A new database has no records, so the list is an empty JSON array.
  EXPECT_EQ(call(state, "kdbx_list", "{}"), "ok:[]");
  EXPECT_EQ(call(state, "kdbx_reveal", R"j({"entryUuid":""})j"), R"j(err:"yozuv topilmadi")j");
  // The value holds a quote so that the later reveal shows the escaping; the attachment is three
  // bytes in base64.
  const std::string added =
      call(state, "kdbx_add_entry",
           R"j({"input":{"name":"n","type":"t","value":"v\"1","attachmentName":"a.bin",)j"
           R"j("attachmentBase64":"YWJj"}})j");
  // The add reports an error because saving fails, yet the next listing shows the record.
  EXPECT_TRUE(added.starts_with(R"j(err:"saqlashda xato: )j")) << added;

  // The failed save left the record in memory.
  const std::string list = call(state, "kdbx_list", "{}");
  ASSERT_TRUE(list.starts_with(R"j(ok:[{"uuid":")j")) << list;
  // The reply begins `ok:[{"uuid":"`, which is 13 characters, so the uuid starts at offset 13. Its
  // canonical text, 8-4-4-4-12 with hyphens, is 36 characters long.
  const std::string uuid = list.substr(13, 36);
  // The listing derives `id` from the name, a hyphen and the uuid's first 8 characters. It reports
  // `hasValue` and `hasAttachment` without giving the secret or the bytes.
  EXPECT_EQ(list,
            R"j(ok:[{"uuid":")j" + uuid + R"j(","id":"n-)j" + uuid.substr(0, 8) +
                R"j(","name":"n","type":"t","provider":"","projects":[],"service":"","status":"active",)j"
                R"j("createdAt":null,"expiresAt":null,"locations":[],"fingerprint":null,"kdbxRef":null,)j"
                R"j("rotation":[],"backedUp":null,"notes":null,"hasValue":true,"hasAttachment":true,)j"
                R"j("attachmentName":"a.bin"}])j");
  // The reveal returns the secret value as a JSON string, with its quote escaped.
  EXPECT_EQ(call(state, "kdbx_reveal", R"j({"entryUuid":")j" + uuid + "\"}"), R"j(ok:"v\"1")j");
  // The attachment comes back in the same name-and-base64 pair form as `read_file_base64`.
  EXPECT_EQ(call(state, "kdbx_reveal_attachment", R"j({"entryUuid":")j" + uuid + "\"}"),
            R"j(ok:["a.bin","YWJj"])j");
}

}  // namespace
}  // namespace velkar::router
