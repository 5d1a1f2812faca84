/*
 * Unit tests for the record commands on an in-memory vault whose every save fails, plus tests of
 * the attachment name rule and of reading files as base64. The fixture builds a database, gives it
 * another format and puts it into the state as the open vault without writing any file. `add`
 * appends root entries with chosen fields directly, so tests can build records the commands would
 * not make. After each command, the tests read the in-memory list through `kdbx_list` and check
 * that the vault file was never created. The free tests need no vault and use their own temporary
 * directory.
 */
#include "kdbx/record_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kdbx/entry_view.h"
#include "platform/json/reader.h"
#include "platform/kdbx_file/detail/access.h"  // tests only: entries sharing a UUID, as files can hold
#include "platform/kdbx_file/uuid.h"
#include "temp_dir.h"

namespace velkar::kdbx {
namespace {

namespace fs = std::filesystem;
using kdbx_file::Entry;
using kdbx_file::FieldValue;

using velkar::testing::TempDir;

// Writes `content` in binary mode and returns the path as text. The temporary stream is flushed
// and closed at the end of the full expression, before the caller reads the file.
std::string write_file(const fs::path& path, std::string_view content) {
  std::ofstream(path, std::ios::binary) << content;
  return path.string();
}

// Builds an EntryInput the way a request body would. The test texts are meant to be valid JSON,
// and a conversion error is reported as a test failure.
EntryInput input_from(std::string_view json_text) {
  auto input = entry_input_from_value(*json::read_request_body(json_text));
  EXPECT_TRUE(input) << input.error();
  return std::move(*input);
}

// A plain-text field value held as an ordinary string. An empty one still counts as a stored
// Password for reveal.
FieldValue plain(std::string_view text) {
  return FieldValue(std::string(text));
}
// A protected field value in zeroing storage, the kind whose release the deletion test watches.
FieldValue protect(std::string_view bytes) {
  return FieldValue(secret::SecretBytes(bytes));
}

// The exact error every vault command gives when no vault is open. The header does not export it,
// so the tests spell it out.
constexpr std::string_view kNotOpen = "kdbx ochilmagan (avval unlock qiling)";

// An open vault whose saves always fail in the writer (a database of another format is never written), so
// that these tests see every command's state after a failed save without touching any file.
class RecordCommandsTest : public ::testing::Test {
 protected:
  // The path is only recorded in the open vault. Because saves fail in the writer, tests can check
  // with fs::exists that the file never appears.
  void SetUp() override {
    kdbx_file::Database db = kdbx_file::new_database();
    db.settings().version.format = kdbx_file::Format::kdb;
    path_ = (dir_.path() / "vault.kdbx").string();
    state_.access().vault().emplace(OpenVault{std::move(db), path_, secret::SecretText("pw")});
  }

  // The root group's direct children, the only nodes the commands search. Tests append entries or
  // groups here to shape the vault.
  std::vector<kdbx_file::Node>& children() { return state_.access().vault()->db.root().children(); }

  // Appends an entry with these fields at the root and gives its UUID text.
  std::string add(std::vector<std::pair<std::string, FieldValue>> fields) {
    // Fields go straight into a new entry without passing through EntryInput. This allows raw
    // bytes, bad UTF-8 and missing titles. The UUID text is read before the entry is moved into
    // the root.
    Entry entry = kdbx_file::new_entry();
    for (auto& [key, value] : fields) entry.insert_field(key, std::move(value));
    std::string uuid = kdbx_file::uuid_text(entry.uuid());
    children().emplace_back(std::move(entry));
    return uuid;
  }

  // Display names of all listed records in list order; an entry without a Title lists as the empty
  // name.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    auto views = kdbx_list(state_);
    for (const EntryView& view : *views) out.push_back(view.name);
    return out;
  }

  // Only the save's error prefix is checked, because the writer's own message follows it.
  static void expect_save_error(const std::string& error) {
    EXPECT_TRUE(error.starts_with("saqlashda xato: ")) << error;
  }

  // Members are destroyed in reverse order, so the vault state goes before the temporary directory
  // is removed.
  TempDir dir_;
  std::string path_;
  KdbxState state_;
};

// Gives one comparable text: the error, or "(success)", so an unexpected success shows in the
// failure message instead of matching an error.
template <class T>
std::string error_of(const std::expected<T, std::string>& result) {
  return result ? "(success)" : result.error();
}

// A never-opened state. Each command must answer "not open" before it looks at its arguments. So
// the malformed attachment "!" and the unknown UUID "nope" give that error, not a base64 or lookup
// error.
TEST_F(RecordCommandsTest, EveryCommandAnswersNotOpenFirst) {
  KdbxState locked;
  EXPECT_EQ(error_of(kdbx_reveal("nope", locked)), kNotOpen);
  EXPECT_EQ(error_of(kdbx_reveal_attachment("nope", locked)), kNotOpen);
  EXPECT_EQ(error_of(kdbx_add_entry(input_from(R"({"name":"n","type":"t","attachmentName":"a",)"
                                               R"("attachmentBase64":"!"})"),
                                    locked)),
            kNotOpen);
  EXPECT_EQ(error_of(kdbx_update_entry("nope", input_from(R"({"name":"n","type":"t"})"), locked)), kNotOpen);
  EXPECT_EQ(error_of(kdbx_delete_entry("nope", locked)), kNotOpen);
}

// The lookup compares UUID text byte for byte. Uppercase, braces, no dashes, a leading space and
// the empty text all miss. Afterwards the one untitled record is still there and the file was
// never written.
TEST_F(RecordCommandsTest, OtherSpellingsOfAUuidFindNothing) {
  const std::string uuid = add({});
  std::string upper = uuid;
  // Casting to unsigned char first keeps std::toupper defined for every byte value.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string bare = uuid;
  std::erase(bare, '-');
  for (const std::string& other : {upper, "{" + uuid + "}", bare, " " + uuid, std::string()}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(error_of(kdbx_reveal(other, state_)), "yozuv topilmadi");
    EXPECT_EQ(error_of(kdbx_reveal_attachment(other, state_)), "yozuv topilmadi");
    EXPECT_EQ(error_of(kdbx_update_entry(other, input_from(R"({"name":"x","type":"t"})"), state_)),
              "yozuv topilmadi");
    EXPECT_EQ(error_of(kdbx_delete_entry(other, state_)), "yozuv topilmadi");
  }
  EXPECT_EQ(names(), std::vector<std::string>{""});
  EXPECT_FALSE(fs::exists(path_));
}

// Reveal answers a protected value with quotes and a plain empty value. A missing Password, a
// raw-bytes value and protected bytes that are not valid UTF-8 all answer "no value".
TEST_F(RecordCommandsTest, RevealAnswersTheStoredValue) {
  std::vector<std::pair<std::string, FieldValue>> with_value, empty_value, raw_value, bad_utf8;
  with_value.emplace_back("Password", protect("s3cret \"quoted\""));
  empty_value.emplace_back("Password", plain(""));
  raw_value.emplace_back("Password", FieldValue(kdbx_file::RawBytes{{'p', 'w'}}));
  bad_utf8.emplace_back("Password", protect("\xFF"));
  const std::string a = add(std::move(with_value)), b = add(std::move(empty_value)), c = add({}),
                    d = add(std::move(raw_value)), e = add(std::move(bad_utf8));

  auto value = kdbx_reveal(a, state_);
  ASSERT_TRUE(value);
  EXPECT_EQ(value->view(), "s3cret \"quoted\"");
  // The reply body is a JSON string, so the inner quotes come back escaped.
  EXPECT_EQ(secret_text_response_body(*value), R"("s3cret \"quoted\"")");
  auto empty = kdbx_reveal(b, state_);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->view(), "");
  // Records list in insertion order, so index 1 is the empty-valued record. Its value reveals as
  // "" although its view reports hasValue false.
  EXPECT_FALSE((*kdbx_list(state_))[1].hasValue);  // while the view says there is none
  EXPECT_EQ(error_of(kdbx_reveal(c, state_)), "bu yozuvda qiymat yo'q");
  EXPECT_EQ(error_of(kdbx_reveal(d, state_)), "bu yozuvda qiymat yo'q");
  EXPECT_EQ(error_of(kdbx_reveal(e, state_)), "bu yozuvda qiymat yo'q");
}

// Name and text are answered as stored. A missing name falls back to attachment.bin, but an empty
// name stays empty. The base64 text is never checked, and a name without the attachment field is
// not enough.
TEST_F(RecordCommandsTest, RevealAttachmentAnswersNameAndTextAsStored) {
  struct Case {
    std::string_view name;
    std::optional<std::string_view> attachment_name;
    std::optional<std::string_view> attachment;
    std::string_view expected;
  };
  const Case cases[] = {
      {"both", "key.p12", "aGk=", R"(["key.p12","aGk="])"},
      {"no name", std::nullopt, "aGk=", R"(["attachment.bin","aGk="])"},
      {"an empty name", "", "aGk=", R"(["","aGk="])"},
      {"not base64: answered unchanged", "n", "%% not base64", R"(["n","%% not base64"])"},
      {"an empty text", "n", "", R"(["n",""])"},
      {"a name without an attachment", "n", std::nullopt, "error: bu yozuvda biriktirma yo'q"},
      {"nothing", std::nullopt, std::nullopt, "error: bu yozuvda biriktirma yo'q"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<std::string, FieldValue>> fields;
    if (c.attachment_name) fields.emplace_back("velkar.attachmentName", plain(*c.attachment_name));
    if (c.attachment) fields.emplace_back("velkar.attachment", protect(*c.attachment));
    // Each case adds a new record to the same vault; earlier records stay but are not reached,
    // since lookup goes by the new UUID.
    auto reply = kdbx_reveal_attachment(add(std::move(fields)), state_);
    EXPECT_EQ(reply ? named_base64_response_body(*reply) : "error: " + reply.error(), c.expected);
  }
}

// Two root entries share a UUID, as files can hold. Reveal and update use the first in child
// order, one delete removes both, and the unrelated third entry stays.
TEST_F(RecordCommandsTest, TwinsUseTheFirstForRevealAndUpdateAndBothGoOnDelete) {
  std::vector<std::pair<std::string, FieldValue>> first, second;
  first.emplace_back("Password", protect("one"));
  second.emplace_back("Password", protect("two"));
  const std::string uuid = add(std::move(first));
  add(std::move(second));
  // Through the test-only access, the second entry is given the first entry's UUID; the third
  // entry added next keeps its own.
  kdbx_file::detail::Access::uuid(std::get<Entry>(children().back())) = std::get<Entry>(children()[0]).uuid();
  add({});

  EXPECT_EQ(kdbx_reveal(uuid, state_)->view(), "one");
  expect_save_error(
      error_of(kdbx_update_entry(uuid, input_from(R"({"name":"changed","type":"t"})"), state_)));
  // The update changed memory before its save failed, and only the first twin was renamed.
  EXPECT_EQ(names(), (std::vector<std::string>{"changed", "", ""}));
  expect_save_error(error_of(kdbx_delete_entry(uuid, state_)));
  EXPECT_EQ(names(), (std::vector<std::string>{""}));  // both gone from memory after one (failed) save
  EXPECT_FALSE(fs::exists(path_));
}

// Deleting releases the entry's protected blocks. The hook copies each released block's bytes, to
// show they are all zero by then.
TEST_F(RecordCommandsTest, DeletedEntriesWipeTheirProtectedValues) {
  std::vector<std::pair<std::string, FieldValue>> fields;
  fields.emplace_back("Password", protect("value-to-forget"));
  fields.emplace_back("velkar.attachment", protect("YXR0YWNobWVudC10by1mb3JnZXQ="));
  const std::string uuid = add(std::move(fields));

  // Static because the hook is a captureless lambda, which can reach only objects with static
  // storage.
  static std::vector<std::string>* released = nullptr;
  std::vector<std::string> seen;
  released = &seen;
  secret::set_release_hook([](const void* data, std::size_t size) {
    released->emplace_back(static_cast<const char*>(data), size);
  });
  const auto deleted = kdbx_delete_entry(uuid, state_);
  // The hook is cleared before any assertion, so later releases are not written into `seen` after
  // it goes out of scope.
  secret::set_release_hook(nullptr);
  expect_save_error(error_of(deleted));
  EXPECT_TRUE(names().empty());
  // The value is 15 bytes and the attachment text 28. At least two wiped blocks of 15 bytes or
  // more show that both were released; smaller blocks may come from other releases.
  std::size_t big_enough = 0;
  for (const std::string& block : seen) {
    EXPECT_EQ(block.find_first_not_of('\0'), std::string::npos) << "a released block was not wiped";
    if (block.size() >= std::string_view("value-to-forget").size()) ++big_enough;
  }
  EXPECT_GE(big_enough, 2u);  // the value and the attachment text
}

// The add and the update both fail to save but stay in memory. The record has the new name and
// still reveals "v", since an input without a value keeps the stored one.
TEST_F(RecordCommandsTest, AFailedSaveKeepsTheChangeInMemory) {
  auto added = kdbx_add_entry(input_from(R"({"name":"new","type":"t","value":"v"})"), state_);
  expect_save_error(error_of(added));
  ASSERT_EQ(names(), std::vector<std::string>{"new"});
  // The failed add answered with an error instead of the UUID, so the UUID is taken from the list.
  const std::string uuid = (*kdbx_list(state_))[0].uuid;
  expect_save_error(
      error_of(kdbx_update_entry(uuid, input_from(R"({"name":"renamed","type":"t"})"), state_)));
  EXPECT_EQ(names(), std::vector<std::string>{"renamed"});
  EXPECT_EQ(kdbx_reveal(uuid, state_)->view(), "v");
  EXPECT_FALSE(fs::exists(path_));
}

// A newline after four base64 characters is refused before anything changes. Add creates no
// record, update keeps the title "kept", and neither answers with a save error.
TEST_F(RecordCommandsTest, AMalformedAttachmentChangesNothing) {
  std::vector<std::pair<std::string, FieldValue>> fields;
  fields.emplace_back("Title", plain("kept"));
  const std::string uuid = add(std::move(fields));
  const auto bad = R"({"name":"n","type":"t","attachmentName":"f","attachmentBase64":"Zm9v\n"})";
  EXPECT_EQ(error_of(kdbx_add_entry(input_from(bad), state_)),
            "attachment base64 xato: Invalid symbol 10, offset 4.");
  EXPECT_EQ(error_of(kdbx_update_entry(uuid, input_from(bad), state_)),
            "attachment base64 xato: Invalid symbol 10, offset 4.");
  EXPECT_EQ(names(), std::vector<std::string>{"kept"});
  // Counts records in the database itself, not only the listed names, to show that the refused add
  // left nothing behind.
  EXPECT_EQ(record_count(state_.access().vault()->db), 1u);
  EXPECT_FALSE(fs::exists(path_));
}

// Only root-level entries are searched. An entry one group down is not found by its own UUID, for
// reveal or delete.
TEST_F(RecordCommandsTest, EntriesInsideGroupsAreNeverFound) {
  kdbx_file::Group group;
  Entry inside = kdbx_file::new_entry();
  inside.insert_field("Password", protect("hidden"));
  const std::string uuid = kdbx_file::uuid_text(inside.uuid());
  group.children().emplace_back(std::move(inside));
  children().emplace_back(std::move(group));
  EXPECT_EQ(error_of(kdbx_reveal(uuid, state_)), "yozuv topilmadi");
  EXPECT_EQ(error_of(kdbx_delete_entry(uuid, state_)), "yozuv topilmadi");
}

// The last component wins with either separator; trailing separators and "." are passed over. A
// final "..", a bare root, a drive or a share falls back, and so does invalid UTF-8, while a valid
// non-ASCII name passes. A ".." in the middle, as in a/../b, does not stop "b".
TEST(AttachmentNameFromPath, BothSeparatorsAndTheFallback) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/home/me/key.p12", "key.p12"},
      {R"(C:\Users\me\key.p12)", "key.p12"},
      {R"(a\b/c)", "c"},
      {"dir/", "dir"},
      {R"(dir\\)", "dir"},
      {"dir/.", "dir"},
      {"dir/./", "dir"},
      {"a/../b", "b"},
      {".hidden", ".hidden"},
      {"...", "..."},
      {"plain", "plain"},
      {"C:key", "key"},
      {"a/..", "attachment.bin"},
      {"..", "attachment.bin"},
      {".", "attachment.bin"},
      {"", "attachment.bin"},
      {"/", "attachment.bin"},
      {"C:", "attachment.bin"},
      {R"(C:\)", "attachment.bin"},
      {R"(\\server\share)", "attachment.bin"},
      {R"(\\server\share\)", "attachment.bin"},
      {R"(\\server\share\f.txt)", "f.txt"},
      {"//server/share", "attachment.bin"},
      {"dir/name\xFF", "attachment.bin"},
      {"dir/Oʻzbek.txt", "Oʻzbek.txt"},
  };
  for (const auto& [path, name] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(attachment_name_from_path(path), name);
  }
}

// Each content is written to the same f.bin and read back. The empty file gives the empty text,
// and the three-byte case with a NUL and a high byte shows the whole file is read in binary.
TEST(ReadFileBase64, ReadsWholeFiles) {
  TempDir dir;
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""}, {"a", "YQ=="}, {"abc", "YWJj"}, {std::string_view("\0\xFF\x10", 3), "AP8Q"}};
  for (const auto& [content, base64] : cases) {
    SCOPED_TRACE(base64);
    auto reply = read_file_base64(write_file(dir.path() / "f.bin", content));
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->name, "f.bin");
    EXPECT_EQ(reply->base64.view(), base64);
  }
  auto reply = read_file_base64(write_file(dir.path() / "f.bin", "abc"));
  // The reply body is a JSON array: the name first, then the base64 text.
  EXPECT_EQ(named_base64_response_body(*reply), R"(["f.bin","YWJj"])");
}

// Each failure carries the system message and error number after the prefix: a missing file, the
// directory with and without a trailing slash, and the empty path.
TEST(ReadFileBase64, FailuresCarryTheSystemText) {
  TempDir dir;
  const std::pair<std::string, std::string_view> cases[] = {
      {(dir.path() / "missing").string(), "faylni o'qib bo'lmadi: No such file or directory (os error 2)"},
      {dir.path().string(), "faylni o'qib bo'lmadi: Is a directory (os error 21)"},
      {dir.path().string() + "/", "faylni o'qib bo'lmadi: Is a directory (os error 21)"},
      {"", "faylni o'qib bo'lmadi: No such file or directory (os error 2)"},
  };
  for (const auto& [path, error] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(error_of(read_file_base64(path)), error);
  }
}

// The bound is 100 × 1024 × 1024 = 104857600 bytes. A file one byte over it, 104857601, is
// refused, and the message gives both sizes.
TEST(ReadFileBase64, RefusesFilesAboveTheBound) {
  TempDir dir;
  const fs::path big = dir.path() / "big.bin";
  write_file(big, "");
  fs::resize_file(big, kMaxAttachmentFileBytes + 1);  // sparse: no disk space is used
  EXPECT_EQ(error_of(read_file_base64(big.string())),
            "faylni o'qib bo'lmadi: fayl juda katta (104857601 bayt, eng ko'pi 104857600 bayt)");
}

}  // namespace
}  // namespace velkar::kdbx
