/*
 * Tests the router end to end through `invoke_handler`, with each reply rendered as "ok:" or
 * "err:" followed by its JSON, or "not handled". The cases check the table's names and argument
 * order, exact name matching, and argument rejections that come before any vault or file-system
 * work. They also check bytes bodies and argument-less commands that ignore their body, and open
 * and create failures that leave the state locked. The expiry, notification, seed-import and
 * registry commands are exercised while locked and on a newly created vault.
 */
#include "lib/router/router.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "lib/router/arguments.h"
#include "lib/router/commands.h"
#include "platform/json/reader.h"
#include "temp_dir.h"

namespace velkar::router {
namespace {

namespace fs = std::filesystem;

using velkar::testing::TempDir;

// An application handle whose path lookup always yields no path.
kdbx::AppHandle no_app() {
  return kdbx::AppHandle{[] { return std::optional<fs::path>(); }};
}

// On a parse failure the test fails but goes on with a default value.
json::Value parse(std::string_view text) {
  auto value = json::read_request_body(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : json::Value();
}

// The reply as the page's promise sees it: "ok:<json>" or "err:<json>", or "not handled".
std::string call_body(kdbx::KdbxState& state, std::string_view command, Body body) {
  auto reply = invoke_handler(Request{command, std::move(body), no_app()}, state);
  if (!reply) return "not handled";
  return (reply->ok ? "ok:" : "err:") + reply->json;
}

std::string call(kdbx::KdbxState& state, std::string_view command, std::string_view args) {
  return call_body(state, command, Body(parse(args)));
}

// The status reply while nothing is open: no path and a count of 0.
constexpr std::string_view kLockedStatus = R"(ok:{"open":false,"path":null,"count":0})";

TEST(CommandTable, HoldsTheFifteenCommandsInOrder) {
  // All 15 rows in table order; a reordered, added or dropped row fails here.
  const std::vector<std::string_view> expected = {"kdbx_create",
                                                  "kdbx_open",
                                                  "kdbx_lock",
                                                  "kdbx_status",
                                                  "kdbx_list",
                                                  "kdbx_reveal",
                                                  "kdbx_reveal_attachment",
                                                  "kdbx_add_entry",
                                                  "kdbx_update_entry",
                                                  "kdbx_delete_entry",
                                                  "read_file_base64",
                                                  "kdbx_expiring",
                                                  "tg_notify_expiring",
                                                  "kdbx_import_seed",
                                                  "load_registry"};
  std::vector<std::string_view> names;
  for (const Command& command : command_table()) names.push_back(command.name);
  EXPECT_EQ(names, expected);
}

TEST(CommandTable, DeclaresEachCommandsArgumentsInDecodingOrder) {
  // Dereferences `find_command`'s result unchecked, so every name it is given must be in the
  // table; null slots are skipped.
  auto keys = [](std::string_view name) {
    std::vector<std::string_view> list;
    for (const ArgKind* kind : find_command(name)->args)
      if (kind != nullptr) list.push_back(kind->key);
    return list;
  };
  using Keys = std::vector<std::string_view>;
  EXPECT_EQ(keys("kdbx_create"), (Keys{"path", "masterPassword"}));
  EXPECT_EQ(keys("kdbx_open"), (Keys{"path", "masterPassword"}));
  EXPECT_EQ(keys("kdbx_lock"), Keys{});
  EXPECT_EQ(keys("kdbx_status"), Keys{});
  EXPECT_EQ(keys("kdbx_reveal"), Keys{"entryUuid"});
  EXPECT_EQ(keys("kdbx_add_entry"), Keys{"input"});
  EXPECT_EQ(keys("kdbx_update_entry"), (Keys{"entryUuid", "input"}));
  EXPECT_EQ(keys("kdbx_reveal_attachment"), Keys{"entryUuid"});
  EXPECT_EQ(keys("kdbx_delete_entry"), Keys{"entryUuid"});
  EXPECT_EQ(keys("read_file_base64"), Keys{"path"});
  EXPECT_EQ(keys("kdbx_expiring"), Keys{"withinDays"});
  EXPECT_EQ(keys("tg_notify_expiring"), Keys{"withinDays"});
  EXPECT_EQ(keys("kdbx_list"), Keys{});
  EXPECT_EQ(keys("kdbx_import_seed"), Keys{});
  EXPECT_EQ(keys("load_registry"), Keys{});
}

TEST(Router, NamesOutsideTheTableAreNotHandled) {
  kdbx::KdbxState state;
  // Case changes, leading or trailing space, a newline, the empty name, a prefix and a
  // plugin-style name all miss, because the comparison is exact.
  for (std::string_view name : {"KDBX_STATUS", "kdbx_status ", " kdbx_status", "Kdbx_status", "", "kdbx",
                                "plugin:dialog|open", "kdbx_status\n"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(state, name, "{}"), "not handled");
  }
  // The name is echoed as received, so the empty name leaves two spaces between the words.
  EXPECT_EQ(not_found_text("KDBX_STATUS"), "Command KDBX_STATUS not found");
  EXPECT_EQ(not_found_text(""), "Command  not found");
}

// Argument errors of the vault commands, each refused before any vault code runs: the file system is
// not touched, and a vault that is open stays open.
TEST(Router, RefusesMissingAndMistypedArgumentsWithExactTexts) {
  TempDir dir;
  // A path inside an empty temporary directory, so that any file written by mistake shows up at
  // the end.
  const std::string file = (dir.path() / "v.kdbx").string();
  struct Case {
    std::string_view command;
    std::string args;
    std::string reply;
  };
  const std::string open_missing_path =
      "err:\"invalid args `path` for command `kdbx_open`: command kdbx_open missing required key path\"";
  // An array, a string or a null body finds no member, so each reports `path` as missing; `Path`
  // differs in case and does not match either.
  const Case cases[] = {
      {"kdbx_open", "{}", open_missing_path},
      {"kdbx_open", "[]", open_missing_path},
      {"kdbx_open", "\"path\"", open_missing_path},
      {"kdbx_open", "null", open_missing_path},
      {"kdbx_open", R"({"Path":"x","masterPassword":"p"})", open_missing_path},
      {"kdbx_open", R"({"path":5})",
       "err:\"invalid args `path` for command `kdbx_open`: invalid type: integer `5`, expected a string\""},
      {"kdbx_open", R"({"path":"x"})",
       "err:\"invalid args `masterPassword` for command `kdbx_open`: command kdbx_open missing required key "
       "masterPassword\""},
      {"kdbx_open", R"({"path":"x","masterPassword":null})",
       "err:\"invalid args `masterPassword` for command `kdbx_open`: invalid type: null, expected a "
       "string\""},
      {"kdbx_create", R"({"masterPassword":"p"})",
       "err:\"invalid args `path` for command `kdbx_create`: command kdbx_create missing required key "
       "path\""},
      {"kdbx_create", R"({"path":true,"masterPassword":"p"})",
       "err:\"invalid args `path` for command `kdbx_create`: invalid type: boolean `true`, expected a "
       "string\""},
      {"kdbx_create", R"({"path":-3,"masterPassword":"p"})",
       "err:\"invalid args `path` for command `kdbx_create`: invalid type: integer `-3`, expected a "
       "string\""},
      {"kdbx_create", R"({"path":1.5,"masterPassword":"p"})",
       "err:\"invalid args `path` for command `kdbx_create`: invalid type: floating point `1.5`, expected a "
       "string\""},
      {"kdbx_create", R"({"path":[],"masterPassword":"p"})",
       "err:\"invalid args `path` for command `kdbx_create`: invalid type: sequence, expected a string\""},
      {"kdbx_create", R"({"path":{},"masterPassword":"p"})",
       "err:\"invalid args `path` for command `kdbx_create`: invalid type: map, expected a string\""},
      {"kdbx_create", R"({"path":")" + file + R"(","masterPassword":false})",
       "err:\"invalid args `masterPassword` for command `kdbx_create`: invalid type: boolean `false`, "
       "expected "
       "a string\""},
      // The last of repeated members counts, in both directions.
      {"kdbx_create", R"({"path":")" + file + R"(","path":7,"masterPassword":"p"})",
       "err:\"invalid args `path` for command `kdbx_create`: invalid type: integer `7`, expected a string\""},
  };
  // A single state serves all cases; none of them may open a vault.
  kdbx::KdbxState state;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    EXPECT_EQ(call(state, c.command, c.args), c.reply);
  }
  // Even cases with a valid file path fail on `masterPassword`, so no file is created.
  EXPECT_TRUE(fs::is_empty(dir.path()));
  EXPECT_EQ(call(state, "kdbx_status", "{}"), kLockedStatus);
}

TEST(Router, RawBytesBodyIsRefusedForArgumentsAndIgnoredWithout) {
  kdbx::KdbxState state;
  // Any bytes body, whatever its content, is refused for commands that take arguments.
  const std::vector<std::uint8_t> bytes = {0, 1, 2};
  EXPECT_EQ(
      call_body(state, "kdbx_open", Body(bytes)),
      "err:\"invalid args `path` for command `kdbx_open`: command kdbx_open expected a value for key path "
      "but the IPC call used a bytes payload\"");
  // An empty bytes vector is still bytes, not an empty object.
  EXPECT_EQ(
      call_body(state, "kdbx_create", Body(std::vector<std::uint8_t>{})),
      "err:\"invalid args `path` for command `kdbx_create`: command kdbx_create expected a value for key "
      "path but the IPC call used a bytes payload\"");
  // Argument-less commands never look at the body, so bytes pass.
  EXPECT_EQ(call_body(state, "kdbx_status", Body(bytes)), kLockedStatus);
  EXPECT_EQ(call_body(state, "kdbx_lock", Body(bytes)), "ok:null");
}

TEST(Router, CommandsWithoutArgumentsIgnoreTheBody) {
  kdbx::KdbxState state;
  // Every JSON kind, including one that names other commands' keys, is ignored.
  for (std::string_view body :
       {"{}", R"({"state":1,"app":"x","path":"/"})", "[1,2]", "null", "\"text\"", "0"}) {
    SCOPED_TRACE(body);
    EXPECT_EQ(call(state, "kdbx_status", body), kLockedStatus);
    EXPECT_EQ(call(state, "kdbx_lock", body), "ok:null");
  }
}

TEST(Router, LockWithNothingOpenSucceedsAndStaysLocked) {
  kdbx::KdbxState state;
  // Locking with nothing open is not an error, and repeating it changes nothing.
  EXPECT_EQ(call(state, "kdbx_lock", "{}"), "ok:null");
  EXPECT_EQ(call(state, "kdbx_lock", "{}"), "ok:null");
  EXPECT_EQ(call(state, "kdbx_status", "{}"), kLockedStatus);
}

TEST(Router, OpenFailuresGiveTheSystemTextAndLeaveTheStateLocked) {
  TempDir dir;
  fs::create_directory(dir.path() / "folder");
  // An empty path and a missing parent directory give the same missing-file error. A 300-character
  // name exceeds the file-name limit and gives error 36.
  const struct {
    std::string path;
    std::string reply;
  } cases[] = {
      {(dir.path() / "missing.kdbx").string(),
       "err:\"faylni ochib bo'lmadi: No such file or directory (os error 2)\""},
      {"", "err:\"faylni ochib bo'lmadi: No such file or directory (os error 2)\""},
      {(dir.path() / "missing" / "v.kdbx").string(),
       "err:\"faylni ochib bo'lmadi: No such file or directory (os error 2)\""},
      {(dir.path() / std::string(300, 'n')).string(),
       "err:\"faylni ochib bo'lmadi: File name too long (os error 36)\""},
      // A directory opens for reading but does not read: the reader's failure.
      {(dir.path() / "folder").string(), "err:\"parol xato yoki fayl buzuq: Is a directory (os error 21)\""},
  };
  kdbx::KdbxState state;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(call(state, "kdbx_open", R"({"path":")" + c.path + R"(","masterPassword":"pw"})"), c.reply);
  }
  EXPECT_EQ(call(state, "kdbx_status", "{}"), kLockedStatus);
}

TEST(Router, CreateRefusesWhateverStandsUnderTheName) {
  TempDir dir;
  const fs::path file = dir.path() / "exists.kdbx";
  {
    // Fills the target name with a file that is not a vault; its content is checked afterwards.
    std::FILE* f = std::fopen(file.c_str(), "w");
    std::fputs("not a vault", f);
    std::fclose(f);
  }
  fs::create_directory(dir.path() / "folder");
  // A dangling link still takes up the name, even though its target does not exist.
  fs::create_symlink(dir.path() / "nowhere", dir.path() / "dangling");
  kdbx::KdbxState state;
  for (const fs::path& target :
       {file, dir.path() / "folder", dir.path() / "dangling", dir.path() / "folder" / ".."}) {
    SCOPED_TRACE(target);
    EXPECT_EQ(call(state, "kdbx_create", R"({"path":")" + target.string() + R"(","masterPassword":"pw"})"),
              "err:\"fayl allaqachon mavjud — boshqa nom tanlang\"");
  }
  // Create must leave what it refused untouched: the file's text, the empty folder and the link.
  std::FILE* f = std::fopen(file.c_str(), "r");
  char text[32] = {};
  ASSERT_NE(f, nullptr);
  std::fgets(text, sizeof text, f);
  std::fclose(f);
  EXPECT_STREQ(text, "not a vault");
  EXPECT_TRUE(fs::is_empty(dir.path() / "folder"));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "dangling"));
  EXPECT_EQ(call(state, "kdbx_status", "{}"), kLockedStatus);
}

// The expiry, notification, import and registry commands through the router, locked and open.
TEST(Router, ExpiryImportAndRegistryCommands) {
  // With both variables unset, notification reports itself as not configured.
  for (const char* name : {"VELKAR_TG_BOT_TOKEN", "VELKAR_TG_CHAT_ID"}) ::unsetenv(name);
  kdbx::KdbxState state;
  const std::string not_open = "err:\"kdbx ochilmagan (avval unlock qiling)\"";
  // While locked, the vault's expiry, notify and import commands all give the not-open rejection.
  EXPECT_EQ(call(state, "kdbx_expiring", R"({"withinDays":14})"), not_open);
  EXPECT_EQ(call(state, "tg_notify_expiring", R"({"withinDays":14})"), not_open);
  EXPECT_EQ(call(state, "kdbx_import_seed", "{}"), not_open);
  EXPECT_EQ(
      call(state, "kdbx_expiring", R"({"withinDays":14.0})"),
      "err:\"invalid args `withinDays` for command `kdbx_expiring`: invalid type: floating point `14.0`, "
      "expected i64\"");
  // The reason's quotes around `14` are escaped again in the JSON reply, so the rendered reply
  // shows them as backslash-quote.
  EXPECT_EQ(
      call(state, "tg_notify_expiring", R"({"withinDays":"14"})"),
      "err:\"invalid args `withinDays` for command `tg_notify_expiring`: invalid type: string \\\"14\\\", "
      "expected i64\"");
  // The registry command uses no vault state, so it succeeds while locked.
  const std::string registry = call(state, "load_registry", "{}");  // needs no vault
  EXPECT_TRUE(registry.starts_with(R"(ok:{"source":")")) << registry.substr(0, 60);
  EXPECT_NE(registry.find(R"("valuesStored":false,"entries":[{"id":")"), std::string::npos);

  TempDir dir;
  const std::string file = (dir.path() / "v.kdbx").string();
  // A successful create leaves the vault open, as the following calls show.
  ASSERT_EQ(call(state, "kdbx_create", R"({"path":")" + file + R"(","masterPassword":"pw"})"), "ok:null");
  EXPECT_EQ(call(state, "kdbx_expiring", R"({"withinDays":14})"), "ok:[]");
  // With nothing expiring, notification reports status `none` and a count of 0.
  EXPECT_EQ(call(state, "tg_notify_expiring", R"({"withinDays":14})"),
            R"(ok:{"status":"none","configured":false,"count":0,"message":""})");
  // The first import adds 75 records; the second adds none and skips all 75, so records already
  // present are not added twice.
  EXPECT_EQ(call(state, "kdbx_import_seed", "{}"), R"(ok:{"added":75,"skipped":0})");
  EXPECT_EQ(call(state, "kdbx_import_seed", "{}"), R"(ok:{"added":0,"skipped":75})");
  // The starter inventory holds one expiry date, in the future: only an unbounded window lists it.
  const std::string far = call(state, "kdbx_expiring", R"({"withinDays":9223372036854775807})");
  EXPECT_TRUE(far.starts_with(R"(ok:[{"name":")")) << far;
  // No `},{` appears, so the list holds exactly one item.
  EXPECT_EQ(far.find("},{"), std::string::npos) << far;
  // With one item due and no configuration, the reply is status `not_configured` with a count of
  // 1.
  const std::string notice = call(state, "tg_notify_expiring", R"({"withinDays":9223372036854775807})");
  EXPECT_TRUE(notice.starts_with(R"(ok:{"status":"not_configured","configured":false,"count":1,"message":")"))
      << notice;
}

}  // namespace
}  // namespace velkar::router
