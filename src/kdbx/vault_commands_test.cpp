/*
 * Tests the vault commands against real files in a temporary directory: create, open, lock and
 * status, the status body, and the save_database paths they lean on. The VaultTest fixture gives
 * each test a fresh TempDir, a KdbxState and two unwritten paths. Helpers write vaults with a
 * cheap key derivation so opening stays fast, and they turn results into strings so a whole
 * outcome compares in one expectation. Failure tests check the error text and also that the open
 * vault and the directory listing did not change. PasswordWipeTest hooks the release of secret
 * storage to follow the master password, and the last test holds the state lock while open and
 * create run.
 */
#include "kdbx/vault_commands.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kdbx/save_database.h"
#include "platform/kdbx_file/kdbx_file.h"
#include "platform/kdbx_file/key.h"
#include "temp_dir.h"

namespace velkar::kdbx {
namespace {

namespace fs = std::filesystem;
using secret::SecretText;

using velkar::testing::file_bytes;
using velkar::testing::TempDir;

// Sorted, so listings compare regardless of directory order; tests use it to prove that no
// temporary or partial file stays next to the vault.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A database with the cheap key derivation of the tests, and `entries` records under the root.
kdbx_file::Database cheap_database(int entries = 0) {
  // One iteration, 64 KiB and one lane make each open take little time; kdbx_create does not use
  // this, and its file carries the default settings checked in
  // CreateOpensTheNewVaultWithTheNewVaultSettings.
  kdbx_file::Settings settings;
  settings.kdf.iterations = 1;
  settings.kdf.memory_bytes = 64 * 1024;
  settings.kdf.lanes = 1;
  auto db = kdbx_file::new_database(settings);
  // Entries go straight under the root, so a vault written with N entries opens with count N.
  for (int i = 0; i < entries; ++i) {
    auto entry = kdbx_file::new_entry();
    entry.insert_field("Title", std::string("record ") + std::to_string(i));
    db.root().children().emplace_back(std::move(entry));
  }
  return db;
}

// An ASSERT failure here marks the test failed but returns only from this helper, so the caller
// goes on.
void write_cheap_vault(const fs::path& path, std::string_view password, int entries = 0) {
  auto saved = save_database(cheap_database(entries), path.string(), SecretText(password));
  ASSERT_TRUE(saved.has_value()) << saved.error();
}

// "count N" or "error: TEXT".
std::string open_result(std::expected<std::uint64_t, std::string> result) {
  // Folds both outcomes into one string, so a test can compare a success and a failure the same
  // way.
  return result ? "count " + std::to_string(*result) : "error: " + result.error();
}

std::string status_of(KdbxState& state) {
  auto status = kdbx_status(state);
  return status ? status_response_body(*status) : "error: " + status.error();
}

// The path is pasted in without JSON escaping, so this matches only paths with no quote, backslash
// or control character, as the temporary paths here are.
std::string open_status(const fs::path& path, std::uint64_t count) {
  std::string text;
  text = R"({"open":true,"path":")" + path.string() + R"(","count":)" + std::to_string(count) + "}";
  return text;
}

// The body of a default VaultStatus: with no vault open, path is written as null and count as 0.
constexpr std::string_view kLocked = R"({"open":false,"path":null,"count":0})";

// What the KDBX reader says of `file` with `password`, as kdbx_open must pass it on.
std::string reader_reason(const fs::path& file, std::string_view password) {
  // The expected error is built from the reader's own wording, so these tests check that kdbx_open
  // passes the reason on after its prefix without fixing that wording here.
  auto db = kdbx_file::read(file_bytes(file), kdbx_file::Key::from_password(password));
  return db ? std::string("<read succeeded>") : db.error();
}

// Each test gets its own directory and state; a and b exist only once a test writes them.
class VaultTest : public ::testing::Test {
 protected:
  TempDir dir;
  KdbxState state;
  fs::path a = dir.path() / "a.kdbx";
  fs::path b = dir.path() / "b.kdbx";
};

TEST_F(VaultTest, StatusAndLockWithNothingOpen) {
  EXPECT_EQ(status_of(state), kLocked);
  EXPECT_TRUE(kdbx_lock(state).has_value());
  EXPECT_EQ(status_of(state), kLocked);
}

TEST_F(VaultTest, StatusBodyWritesEveryMemberInOrder) {
  EXPECT_EQ(status_response_body(VaultStatus{}), kLocked);
  // Backslashes and quotes in the path must come out escaped, and the largest std::uint64_t value
  // must be written with all its digits.
  EXPECT_EQ(status_response_body(VaultStatus{true, "C:\\Users\\me\\\"x\".kdbx", 18446744073709551615u}),
            R"({"open":true,"path":"C:\\Users\\me\\\"x\".kdbx","count":18446744073709551615})");
}

TEST_F(VaultTest, CreateOpensTheNewVaultWithTheNewVaultSettings) {
  ASSERT_TRUE(kdbx_create(a.string(), SecretText("pw"), state).has_value());
  EXPECT_EQ(status_of(state), open_status(a, 0));

  struct stat st {};
  ASSERT_EQ(::stat(a.c_str(), &st), 0);
  // The created vault is readable and writable by its owner alone, and the listing shows that no
  // temporary file is left.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.kdbx"});

  auto db = kdbx_file::read(file_bytes(a), kdbx_file::Key::from_password("pw"));
  ASSERT_TRUE(db.has_value()) << db.error();
  // Comparing with a default Settings, then with the values one by one, pins the new-vault
  // settings: argon2d, 50 iterations, 1 MiB, 4 lanes.
  EXPECT_EQ(db->settings(), kdbx_file::Settings{});
  EXPECT_EQ(db->settings().kdf.kind, kdbx_file::KdfKind::argon2d);
  EXPECT_EQ(db->settings().kdf.iterations, 50u);
  EXPECT_EQ(db->settings().kdf.memory_bytes, 1048576u);
  EXPECT_EQ(db->settings().kdf.lanes, 4u);
  EXPECT_EQ(db->root().name(), "Root");
  EXPECT_TRUE(db->root().children().empty());
}

TEST_F(VaultTest, OpenCountsOnlyTheRootsEntries) {
  write_cheap_vault(a, "pw", 3);
  auto count = kdbx_open(a.string(), SecretText("pw"), state);
  ASSERT_TRUE(count.has_value()) << count.error();
  EXPECT_EQ(*count, 3u);
  EXPECT_EQ(status_of(state), open_status(a, 3));
}

// Vault a, with 2 entries, is opened first; each failing case afterwards must leave that vault and
// its count in place.
TEST_F(VaultTest, OpenFailuresLeaveTheOpenVaultAsItWas) {
  write_cheap_vault(a, "pw", 2);
  write_cheap_vault(b, "other", 1);
  {
    std::FILE* f = std::fopen((dir.path() / "junk").c_str(), "w");
    std::fputs("not a vault", f);
    std::fclose(f);
  }
  fs::create_directory(dir.path() / "folder");
  ASSERT_TRUE(kdbx_open(a.string(), SecretText("pw"), state).has_value());

  const struct {
    fs::path path;
    std::string password;
    std::string error;
  } cases[] = {
      {b, "pw", "parol xato yoki fayl buzuq: " + reader_reason(b, "pw")},
      {b, "", "parol xato yoki fayl buzuq: " + reader_reason(b, "")},
      {dir.path() / "junk", "pw", "parol xato yoki fayl buzuq: " + reader_reason(dir.path() / "junk", "pw")},
      {dir.path() / "missing.kdbx", "pw", "faylni ochib bo'lmadi: No such file or directory (os error 2)"},
      {dir.path() / "junk" / "v.kdbx", "pw", "faylni ochib bo'lmadi: Not a directory (os error 20)"},
      {dir.path() / "folder", "pw", "parol xato yoki fayl buzuq: Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto count = kdbx_open(c.path.string(), SecretText(c.password), state);
    ASSERT_FALSE(count.has_value());
    EXPECT_EQ(count.error(), c.error);
    EXPECT_EQ(status_of(state), open_status(a, 2));
  }
}

// The vault open before create is released without a save, so a's bytes stay the same.
TEST_F(VaultTest, CreateWhileOpenReplacesTheVaultAndWritesNothingElse) {
  write_cheap_vault(a, "pw", 2);
  ASSERT_TRUE(kdbx_open(a.string(), SecretText("pw"), state).has_value());
  const auto a_bytes = file_bytes(a);
  ASSERT_TRUE(kdbx_create(b.string(), SecretText("new"), state).has_value());
  EXPECT_EQ(status_of(state), open_status(b, 0));
  EXPECT_EQ(file_bytes(a), a_bytes);
  EXPECT_TRUE(kdbx_lock(state).has_value());
  EXPECT_EQ(status_of(state), kLocked);
  EXPECT_EQ(open_result(kdbx_open(b.string(), SecretText("new"), state)), "count 0");
}

// The first two cases are refused by the existence check before anything is written; the last
// three fail inside save_database, with 300 characters going past the usual 255-byte limit on one
// name.
TEST_F(VaultTest, CreateFailuresLeaveTheOpenVaultOpenAndNoFileBehind) {
  write_cheap_vault(a, "pw", 1);
  ASSERT_TRUE(kdbx_open(a.string(), SecretText("pw"), state).has_value());
  fs::create_directory(dir.path() / "folder");
  const auto before = names_in(dir.path());
  const struct {
    fs::path path;
    std::string error;
  } cases[] = {
      {a, "fayl allaqachon mavjud — boshqa nom tanlang"},
      {dir.path() / "folder", "fayl allaqachon mavjud — boshqa nom tanlang"},
      {dir.path() / "missing" / "v.kdbx", "faylni yaratib bo'lmadi: No such file or directory (os error 2)"},
      {a / "v.kdbx", "faylni yaratib bo'lmadi: Not a directory (os error 20)"},
      {dir.path() / std::string(300, 'n'), "faylni yaratib bo'lmadi: File name too long (os error 36)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto created = kdbx_create(c.path.string(), SecretText("pw2"), state);
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error(), c.error);
    EXPECT_EQ(status_of(state), open_status(a, 1));
    // An unchanged listing shows that the failed saves left no temporary file behind.
    EXPECT_EQ(names_in(dir.path()), before);
  }
}

// An empty password opens its vault, and a single space is a different password that fails.
TEST_F(VaultTest, EmptyPasswordIsAPassword) {
  ASSERT_TRUE(kdbx_create(a.string(), SecretText(""), state).has_value());
  ASSERT_TRUE(kdbx_lock(state).has_value());
  EXPECT_EQ(open_result(kdbx_open(a.string(), SecretText(""), state)), "count 0");
  auto wrong = kdbx_open(a.string(), SecretText(" "), state);
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error(), "parol xato yoki fayl buzuq: " + reader_reason(a, " "));
}

// The working directory is restored before any ASSERT, so a failure cannot leave later tests in
// the temporary directory.
TEST_F(VaultTest, StatusGivesThePathExactlyAsGiven) {
  fs::create_directory(dir.path() / "Sub Dir");
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  const std::string given = "./Sub Dir//My Vault.KDBX";
  auto created = kdbx_create(given, SecretText("pw"), state);
  auto status = kdbx_status(state);
  fs::current_path(before);
  ASSERT_TRUE(created.has_value()) << created.error();
  ASSERT_TRUE(status.has_value());
  // The status path is the string as handed in, with its ./ and doubled slash, not a normalized
  // path.
  EXPECT_EQ(status->path, given);
  EXPECT_TRUE(fs::exists(dir.path() / "Sub Dir" / "My Vault.KDBX"));
}

// With no vault open, with_open_vault answers its error without calling the callback.
TEST_F(VaultTest, OperationsNeedingAVaultFailWhileLocked) {
  bool ran = false;
  auto result = with_open_vault(state, [&](OpenVault&) -> std::expected<int, std::string> {
    ran = true;
    return 1;
  });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "kdbx ochilmagan (avval unlock qiling)");
  EXPECT_FALSE(ran);
}

// A failed save keeps the previous file byte for byte and the change in memory.
TEST_F(VaultTest, FailedSaveKeepsTheOldFileAndTheChangeInMemory) {
  const fs::path mnt = dir.path() / "small";
  fs::create_directory(mnt);
  // A private mount namespace keeps the 256 KiB tmpfs away from the rest of the system; without
  // the needed privilege the test is skipped.
  if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=256k") != 0)
    GTEST_SKIP() << "mounting a small file system is not allowed here: " << std::strerror(errno);
  const fs::path vault = mnt / "v.kdbx";
  write_cheap_vault(vault, "pw", 1);
  const auto old_bytes = file_bytes(vault);
  ASSERT_TRUE(kdbx_open(vault.string(), SecretText("pw"), state).has_value());

  auto saved = with_open_vault(state, [](OpenVault& v) -> std::expected<void, std::string> {
    auto entry = kdbx_file::new_entry();
    // Random protected bytes do not compress: far more than the file system holds.
    std::vector<std::uint8_t> noise(400 * 1024);
    // Bytes from a fixed formula vary from one to the next and come out the same on every run.
    for (std::size_t i = 0; i < noise.size(); ++i)
      noise[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    entry.insert_field("Password", secret::SecretBytes(std::span<const std::uint8_t>(noise)));
    v.db.root().children().emplace_back(std::move(entry));
    return save_database(v.db, v.path, v.master_password);
  });
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), "saqlashda xato: No space left on device (os error 28)");
  // The old file is unchanged byte for byte and no temporary file is left, while the status count
  // of 2 shows the added entry kept in memory.
  EXPECT_EQ(file_bytes(vault), old_bytes);
  EXPECT_EQ(names_in(mnt), std::vector<std::string>{"v.kdbx"});
  EXPECT_EQ(status_of(state), open_status(vault, 2));
  ::umount2(mnt.c_str(), MNT_DETACH);
}

// With the immutable flag set the save cannot replace the file; setting the flag needs privilege
// and support from the file system, so the test skips otherwise.
TEST_F(VaultTest, SaveOverAnImmutableFileFailsAtTheReplace) {
  write_cheap_vault(a, "pw", 1);
  const auto old_bytes = file_bytes(a);
  auto set_immutable = [&](bool on) {
    int fd = ::open(a.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    bool ok = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    if (fd >= 0) ::close(fd);
    return ok;
  };
  if (!set_immutable(true)) GTEST_SKIP() << "the file system does not take the immutable flag";
  auto saved = save_database(cheap_database(5), a.string(), SecretText("pw"));
  // The flag is cleared before the ASSERTs, so a failure cannot leave a file that the temporary
  // directory cannot delete.
  set_immutable(false);
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(), "faylni yaratib bo'lmadi: Operation not permitted (os error 1)");
  EXPECT_EQ(file_bytes(a), old_bytes);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.kdbx"});
}

// A save over an existing file keeps that file's mode, 0640 here, instead of the 0600 a new file
// gets.
TEST_F(VaultTest, SaveKeepsTheModeOfTheFileItReplaces) {
  write_cheap_vault(a, "pw");
  ASSERT_EQ(::chmod(a.c_str(), 0640), 0);
  ASSERT_TRUE(save_database(cheap_database(1), a.string(), SecretText("pw")).has_value());
  struct stat st {};
  ASSERT_EQ(::stat(a.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// A database read from another format opens and counts, but no change can be saved: the file stays as it was
// and the change stays in memory until the vault is released.
TEST_F(VaultTest, AVaultOfAnOlderFormatOpensButIsNotSaved) {
  const fs::path old = dir.path() / "old.kdbx";
  // Writes a version-2 file with two entries and a subgroup under Root; the test skips when the
  // Perl module is not there.
  const std::string make =
      "perl -MFile::KeePass -e '$k = File::KeePass->new; $g = $k->add_group({title => \"Root\"});"
      " $k->add_entry({title => \"one\", group => $g}); $k->add_group({title => \"sub\", group => $g});"
      " $k->add_entry({title => \"two\", group => $g});"
      " $k->save_db($ARGV[0], \"pw\", {version => 2, rounds => 1000}) or die' '" +
      old.string() + "' 2>/dev/null";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "File::KeePass (libfile-keepass-perl) is not available";
  const auto old_bytes = file_bytes(old);

  // The count is 2, not 3: the subgroup is not counted, only the entries under the root.
  EXPECT_EQ(open_result(kdbx_open(old.string(), SecretText("pw"), state)), "count 2");
  auto saved = with_open_vault(state, [](OpenVault& v) -> std::expected<std::string, std::string> {
    v.db.root().children().emplace_back(kdbx_file::new_entry());
    // The writer must refuse this database on its own, and save_database must report that refusal
    // after its prefix.
    auto refused = kdbx_file::write(v.db, kdbx_file::Key::from_password(v.master_password.view()));
    if (refused) return std::unexpected(std::string("the writer took a database of another format"));
    auto result = save_database(v.db, v.path, v.master_password);
    if (result) return std::unexpected(std::string("the save succeeded"));
    EXPECT_EQ(result.error(), "saqlashda xato: " + refused.error());
    return result.error();
  });
  ASSERT_TRUE(saved.has_value()) << saved.error();
  EXPECT_TRUE(saved->starts_with("saqlashda xato: ")) << *saved;
  EXPECT_EQ(file_bytes(old), old_bytes);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"old.kdbx"});
  // Count 3 is the entry added in memory; after a lock and a reopen the unchanged file counts 2
  // again.
  EXPECT_EQ(status_of(state), open_status(old, 3));
  ASSERT_TRUE(kdbx_lock(state).has_value());
  EXPECT_EQ(open_result(kdbx_open(old.string(), SecretText("pw"), state)), "count 2");
}

// Every released buffer of zeroing storage, to see that a master password went out through it.
std::mutex released_mutex;
// Filled by the release hook from any thread, so every access goes through released_mutex.
std::vector<const void*> released;
void remember_release(const void* data, std::size_t) {
  std::lock_guard lock(released_mutex);
  released.push_back(data);
}

class PasswordWipeTest : public VaultTest {
 protected:
  void SetUp() override { secret::set_release_hook(&remember_release); }
  void TearDown() override { secret::set_release_hook(nullptr); }
  // Addresses are reused: only releases after the buffer was allocated count.
  static void forget_releases() {
    std::lock_guard lock(released_mutex);
    released.clear();
  }
  static bool was_released(const void* data) {
    std::lock_guard lock(released_mutex);
    return std::find(released.begin(), released.end(), data) != released.end();
  }
};

TEST_F(PasswordWipeTest, EveryPathReleasesThePasswordThroughZeroingStorage) {
  write_cheap_vault(a, "first password");
  fs::create_directory(dir.path() / "folder");
  // The storage address is taken before the move; after the command returns, that buffer must have
  // gone out through the zeroing release, whatever the result.
  auto check = [&](auto command, std::string_view label) {
    SCOPED_TRACE(label);
    SecretText password("a password to see");
    const void* storage = password.view().data();
    forget_releases();
    (void)command(std::move(password));
    EXPECT_TRUE(was_released(storage));
  };
  check([&](SecretText p) { return kdbx_create(a.string(), std::move(p), state); }, "create: exists");
  check([&](SecretText p) { return kdbx_create((dir.path() / "no" / "v").string(), std::move(p), state); },
        "create: save fails");
  check([&](SecretText p) { return kdbx_open((dir.path() / "missing").string(), std::move(p), state); },
        "open: missing");
  check([&](SecretText p) { return kdbx_open((dir.path() / "folder").string(), std::move(p), state); },
        "open: read fails");
  // Fails because a was written with "first password", not with the password passed here.
  check([&](SecretText p) { return kdbx_open(a.string(), std::move(p), state); }, "open: wrong password");

  // The kept copy goes out when its vault is released: by a lock, and by opening another vault.
  SecretText kept("first password");
  const void* kept_storage = kept.view().data();
  forget_releases();
  ASSERT_TRUE(kdbx_open(a.string(), std::move(kept), state).has_value());
  // On success the password is kept as the open vault's master password, so it is not released
  // yet.
  EXPECT_FALSE(was_released(kept_storage));
  ASSERT_TRUE(kdbx_lock(state).has_value());
  EXPECT_TRUE(was_released(kept_storage));

  SecretText second("first password");
  const void* second_storage = second.view().data();
  forget_releases();
  ASSERT_TRUE(kdbx_open(a.string(), std::move(second), state).has_value());
  ASSERT_TRUE(kdbx_create(b.string(), SecretText("new"), state).has_value());
  // Creating b swaps in the new vault and releases the previous one, and its kept password goes
  // with it.
  EXPECT_TRUE(was_released(second_storage));
}

// The lock rules: open and create do their work without the vault lock and take it only for the swap;
// status waits for it.
TEST_F(VaultTest, OpenAndCreateDoTheirWorkWithoutTheLock) {
  write_cheap_vault(a, "pw", 1);
  // The state's access stays held until the unlock below, so any command that needs the lock
  // blocks.
  auto held = state.access();
  auto failed_open = std::async(std::launch::async, [&] {
    return kdbx_open((dir.path() / "missing").string(), SecretText("pw"), state);
  });
  auto failed_create =
      std::async(std::launch::async, [&] { return kdbx_create(a.string(), SecretText("pw"), state); });
  // Both failures end while the lock is held, which shows that the file check and the read happen
  // without it.
  ASSERT_EQ(failed_open.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  ASSERT_EQ(failed_create.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_FALSE(failed_open.get().has_value());
  EXPECT_FALSE(failed_create.get().has_value());

  auto status = std::async(std::launch::async, [&] { return status_of(state); });
  // Status is still waiting after 50 ms, which shows that it needs the held lock.
  EXPECT_EQ(status.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  held.unlock();
  // Both commands failed, so once the lock is released status answers that no vault is open.
  EXPECT_EQ(status.get(), kLocked);
}

}  // namespace
}  // namespace velkar::kdbx
