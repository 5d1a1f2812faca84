// Records against a real peer: keepassxc-cli reads what we add, and we list what it adds.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "kdbx/entry_view.h"
#include "kdbx/record_commands.h"
#include "kdbx/save_database.h"
#include "platform/base64/base64.h"
#include "platform/json/reader.h"
#include "platform/kdbx_file/kdbx_file.h"
#include "temp_dir.h"

namespace velkar::kdbx {
namespace {

namespace fs = std::filesystem;

// One vault password: it saves the file, opens it, and is fed to keepassxc-cli on standard input.
constexpr std::string_view kPassword = "correct horse";

using velkar::testing::TempDir;

// Reads a whole file in binary. It is used both to open the vault and to compare file bytes before
// and after a command.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return std::move(out).str();
}

// Runs keepassxc-cli with `input` on its standard input; gives its standard output, or a failure text.
std::string keepassxc(const TempDir& dir, const std::string& arguments, std::string_view input) {
  // Input and output go through files in the test directory, because std::system gives only the
  // exit status. Each call overwrites both files.
  const fs::path in = dir.path() / "stdin.txt", out = dir.path() / "stdout.txt";
  std::ofstream(in, std::ios::binary) << input;
  // Paths are wrapped in single quotes for the shell. Standard error is dropped, so only standard
  // output is compared.
  const std::string command =
      "keepassxc-cli " + arguments + " < '" + in.string() + "' > '" + out.string() + "' 2>/dev/null";
  const int status = std::system(command.c_str());
  // A nonzero status becomes a text that no expected output matches. The calling assertion then
  // fails and shows the arguments.
  if (status != 0) return "keepassxc-cli failed (" + std::to_string(status) + "): " + arguments;
  return read_all(out);
}

// As in the unit tests: an EntryInput built from JSON text the way a request body would be.
EntryInput input_from(std::string_view json_text) {
  auto input = entry_input_from_value(*json::read_request_body(json_text));
  EXPECT_TRUE(input) << input.error();
  return std::move(*input);
}

class RecordInteropTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tests are skipped, not failed, when the shell cannot find keepassxc-cli.
    if (std::system("command -v keepassxc-cli >/dev/null 2>&1") != 0)
      GTEST_SKIP() << "keepassxc-cli is missing";
    path_ = (dir_.path() / "vault.kdbx").string();
    kdbx_file::Database db = kdbx_file::new_database();
    db.settings().kdf.iterations = 2;  // cheap key derivation: these tests are about records, not the KDF
    // The empty vault is written by the real save path, so each test starts from a file keepassxc
    // can open.
    ASSERT_TRUE(save_database(db, path_, secret::SecretText(kPassword)));
    open();
  }

  // (Re)opens the file into the state, as a fresh open would.
  void open() {
    // Reads the vault back from the file's bytes with the password key and replaces whatever vault
    // the state held. Later checks then see only what was saved.
    const std::string bytes = read_all(path_);
    auto db = kdbx_file::read({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()},
                              kdbx_file::Key::from_password(kPassword));
    ASSERT_TRUE(db) << db.error();
    state_.access().vault().emplace(OpenVault{std::move(*db), path_, secret::SecretText(kPassword)});
  }

  // keepassxc-cli asks for the database password first, so every input starts with this line.
  std::string db_password_line() const { return std::string(kPassword) + "\n"; }

  TempDir dir_;
  std::string path_;
  KdbxState state_;
};

TEST_F(RecordInteropTest, AnEntryThatKeepassxcAddsListsWithTheDefaults) {
  // The second input line answers the entry password asked for by -p. With -q a successful add
  // prints nothing, so the expected output is the empty text.
  ASSERT_EQ(keepassxc(dir_, "add -q -p -u me --url https://example.org '" + path_ + "' GitHub",
                      db_password_line() + "hunter2\n"),
            "");
  ASSERT_EQ(keepassxc(dir_, "add -q '" + path_ + "' Bare", db_password_line()), "");
  // Reopens from the file, so the state holds the two entries keepassxc wrote.
  open();
  auto views = kdbx_list(state_);
  ASSERT_TRUE(views) << views.error();
  ASSERT_EQ(views->size(), 2u);
  // keepassxc writes the standard fields always, Notes and Password empty when not given: so `notes` is
  // the empty text, and the password-less entry has an (empty) value.
  std::string body = entry_list_response_body(*views);
  // UUIDs differ on every run, so each view's UUID text is replaced by U before the whole body is
  // compared.
  for (const EntryView& view : *views) body.replace(body.find(view.uuid), view.uuid.size(), "U");
  EXPECT_EQ(
      body,
      R"([{"uuid":"U","id":"","name":"GitHub","type":"other","provider":"-","projects":[],"service":"",)"
      R"("status":"unknown","createdAt":null,"expiresAt":null,"locations":[],"fingerprint":null,"kdbxRef":null,)"
      R"("rotation":[],"backedUp":null,"notes":"","hasValue":true,"hasAttachment":false,"attachmentName":null},)"
      R"({"uuid":"U","id":"","name":"Bare","type":"other","provider":"-","projects":[],"service":"",)"
      R"("status":"unknown","createdAt":null,"expiresAt":null,"locations":[],"fingerprint":null,"kdbxRef":null,)"
      R"("rotation":[],"backedUp":null,"notes":"","hasValue":false,"hasAttachment":false,"attachmentName":null}])");
  // GitHub is first because entries list in the order keepassxc added them.
  auto value = kdbx_reveal((*views)[0].uuid, state_);
  ASSERT_TRUE(value) << value.error();
  EXPECT_EQ(value->view(), "hunter2");
  // Bare reveals the empty text although its view shows hasValue false.
  auto empty = kdbx_reveal((*views)[1].uuid, state_);
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(empty->view(), "");
}

// A record added through the command is saved so keepassxc can show it. Its value appears as
// Password, its notes as Notes, and each metadata member as a velkar.* attribute.
TEST_F(RecordInteropTest, ARecordWeAddShowsInKeepassxc) {
  auto uuid = kdbx_add_entry(input_from(R"({"name":"Play signing key","type":"keystore","provider":"Google",)"
                                        R"("projects":["app"],"status":"active","expiresAt":"2027-03-01",)"
                                        R"("locations":[{"where":"CI","note":"secret var"}],"backedUp":true,)"
                                        R"("notes":"rotate yearly","value":"s3cret—pass"})"),
                             state_);
  ASSERT_TRUE(uuid) << uuid.error();
  // -s shows protected attributes in clear and --all lists every attribute, so both the value and
  // the velkar fields appear.
  const std::string shown =
      keepassxc(dir_, "show -q -s --all '" + path_ + "' 'Play signing key'", db_password_line());
  // No id was given, so the record id is the name in lowercase with hyphens, then a hyphen and the
  // first eight characters of the UUID text.
  for (const std::string& line : std::vector<std::string>{
           "Title: Play signing key", "Password: s3cret—pass", "Notes: rotate yearly",
           "velkar.type: keystore", "velkar.provider: Google", "velkar.projects: [\"app\"]",
           "velkar.status: active", "velkar.expiresAt: 2027-03-01",
           "velkar.locations: [{\"where\":\"CI\",\"note\":\"secret var\"}]", "velkar.backedUp: true",
           "velkar.id: play-signing-key-" + uuid->substr(0, 8), "velkar.rotation: []"}) {
    // Each expected line must end in a newline, so a longer value with the same start does not
    // match.
    EXPECT_NE(shown.find(line + "\n"), std::string::npos) << line << "\nin:\n" << shown;
  }
  // keepassxc writes UUIDs in braces; the digits are ours.
  EXPECT_NE(shown.find("Uuid: {" + *uuid + "}"), std::string::npos) << shown;

  // An update and a delete are saved too, and the peer sees them.
  ASSERT_TRUE(
      kdbx_update_entry(*uuid, input_from(R"({"name":"Renamed","type":"keystore","value":""})"), state_));
  // After the update, the empty value is saved as an empty Password. expiresAt, absent from the
  // input, is dropped, and the record id made at add is kept.
  const std::string after = keepassxc(dir_, "show -q -s --all '" + path_ + "' Renamed", db_password_line());
  EXPECT_NE(after.find("Password: \n"), std::string::npos) << after;
  EXPECT_EQ(after.find("velkar.expiresAt"), std::string::npos) << after;
  EXPECT_NE(after.find("velkar.id: play-signing-key-"), std::string::npos) << after;
  ASSERT_TRUE(kdbx_delete_entry(*uuid, state_));
  // keepassxc prints [empty] for a database with no entries, so the delete reached the file.
  EXPECT_EQ(keepassxc(dir_, "ls -q '" + path_ + "'", db_password_line()), "[empty]\n");
}

// Two adds of the same input get different UUIDs but the same record id, and both are saved. An
// unchanged update still writes new bytes, and refused commands leave the file byte for byte.
TEST_F(RecordInteropTest, EveryChangeRewritesTheFileAndARefusalLeavesIt) {
  const auto same = R"({"id":"dup","name":"Same","type":"t"})";
  auto first = kdbx_add_entry(input_from(same), state_);
  auto second = kdbx_add_entry(input_from(same), state_);
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  // Reopened from the file to show that both duplicates were saved, not only kept in memory.
  open();
  auto views = kdbx_list(state_);
  ASSERT_EQ(views->size(), 2u);
  EXPECT_EQ((*views)[0].id, "dup");
  EXPECT_EQ((*views)[1].id, "dup");

  // An update that changes nothing still saves (fresh seeds: new bytes); refusals touch nothing.
  const std::string before = read_all(path_);
  // The first record is updated with its own add input, so nothing in it changes.
  ASSERT_TRUE(kdbx_update_entry(*first, input_from(same), state_));
  const std::string after_update = read_all(path_);
  EXPECT_NE(after_update, before);
  // A well-formed UUID text that names no record; the delete is refused without a save.
  EXPECT_EQ(kdbx_delete_entry("00000000-0000-4000-8000-000000000000", state_).error(), "yozuv topilmadi");
  // Two base64 characters without padding are refused by the decoder before the record changes.
  // The file stays as the last update left it.
  EXPECT_EQ(kdbx_update_entry(*first,
                              input_from(R"({"name":"x","type":"t","attachmentName":"a",)"
                                         R"("attachmentBase64":"YQ"})"),
                              state_)
                .error(),
            "attachment base64 xato: Invalid padding");
  EXPECT_EQ(read_all(path_), after_update);
}

// 3 × 1024 × 1024 + 7 = 3145735 bytes leaves a remainder of 1 when divided by 3, so the base64
// text ends in padding. The file goes through read_file_base64, the add command, a fresh read of
// the vault and reveal.
TEST_F(RecordInteropTest, AnAttachmentOfAFewMegabytesRoundTripsByteForByte) {
  std::vector<std::uint8_t> content(3 * 1024 * 1024 + 7);
  // A fixed seed makes the content the same on every run.
  std::mt19937 random(20261216);
  for (auto& byte : content) byte = static_cast<std::uint8_t>(random());
  const fs::path file = dir_.path() / "release.keystore";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));

  auto picked = read_file_base64(file.string());
  ASSERT_TRUE(picked) << picked.error();
  EXPECT_EQ(picked->name, "release.keystore");
  EntryInput input = input_from(R"({"name":"Keystore","type":"keystore"})");
  // The picked name and base64 text are set on the input directly rather than through JSON text.
  input.attachmentName = picked->name;
  input.attachmentBase64.emplace(picked->base64.view());
  auto uuid = kdbx_add_entry(std::move(input), state_);
  ASSERT_TRUE(uuid) << uuid.error();

  open();  // from the file, not from memory
  auto revealed = kdbx_reveal_attachment(*uuid, state_);
  ASSERT_TRUE(revealed) << revealed.error();
  EXPECT_EQ(revealed->name, "release.keystore");
  auto decoded = base64::decode(revealed->base64.view());
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_TRUE(*decoded == content);

  // -a prints only the velkar.attachment attribute. keepassxc gives back the stored base64 text
  // plus a newline.
  const std::string shown =
      keepassxc(dir_, "show -q -s -a velkar.attachment '" + path_ + "' Keystore", db_password_line());
  EXPECT_EQ(shown, std::string(picked->base64.view()) + "\n");
}

}  // namespace
}  // namespace velkar::kdbx
