/*
 * Tests replace_file on the real file system inside a fresh temporary folder. Success cases check
 * the content, the mode, and that no temporary file is left behind. Failure cases check the
 * reported stage and OS text, and that the old content and the folder listing are unchanged.
 * Faults come from path shapes, the immutable flag, and a small tmpfs mounted in a private mount
 * namespace; cases needing privileges the system refuses are skipped.
 */
#include "kdbx/replace_file.h"
#include "temp_dir.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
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

namespace velkar::kdbx {
namespace {

namespace fs = std::filesystem;

using velkar::testing::TempDir;

std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

// Returns a marker text when the file cannot be opened, so a missing file fails the comparison
// instead of stopping the test; the loop ends at end of file or on a read error.
std::string read_all(const fs::path& p) {
  std::string text;
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "<cannot open>";
  char chunk[4096];
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

void write_text(const fs::path& p, std::string_view text) {
  std::ofstream(p, std::ios::binary) << text;
}

// Sorted so comparisons do not depend on directory order; names starting with a dot are included,
// so a leftover temporary file would show up here.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(folder)) names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Masks off the file-type bits, keeping the permission, setuid, setgid and sticky bits that
// replace_file copies.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

// Sets or clears the immutable flag; false where the file system does not support it.
bool set_immutable(const fs::path& p, bool on) {
  // Opened read-only so the same call also works on a folder; the flags are read first so only the
  // immutable bit changes.
  int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return ok;
}

// Mounts a small tmpfs in a mount namespace of this test process alone (CTest runs each case in its own
// process). Returns the empty text, or the reason why mounting is not allowed here.
std::string mount_small_tmpfs(const fs::path& at, const char* options) {
  // The new namespace must be made recursively private before mounting; otherwise the tmpfs mount
  // could propagate back to the shared mount tree.
  if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("make private: ") + std::strerror(errno);
  if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options) != 0)
    return std::string("mount: ") + std::strerror(errno);
  return {};
}

// Each test gets a new empty folder; `vault` is only a path inside it and is not created.
class ReplaceFileTest : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path vault = dir.path() / "vault.kdbx";
};

TEST_F(ReplaceFileTest, WritesANewFileWithOwnerOnlyMode) {
  ::umask(022);
  ASSERT_TRUE(replace_file(vault.string(), bytes_of("new content")).has_value());
  EXPECT_EQ(read_all(vault), "new content");
  EXPECT_EQ(mode_of(vault), 0600u);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"vault.kdbx"});
}

TEST_F(ReplaceFileTest, ReplacesAnExistingFileKeepingItsMode) {
  // The old content is longer than the new, so a clean "new" shows the file was replaced, not
  // overwritten in place with a tail left over.
  write_text(vault, "old content that is longer than the new one");
  ASSERT_EQ(::chmod(vault.c_str(), 0640), 0);
  ASSERT_TRUE(replace_file(vault.string(), bytes_of("new")).has_value());
  EXPECT_EQ(read_all(vault), "new");
  EXPECT_EQ(mode_of(vault), 0640u);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"vault.kdbx"});
}

TEST_F(ReplaceFileTest, WritesEmptyContent) {
  write_text(vault, "old");
  // An empty span writes nothing, yet the result is still a new, empty file in place of the old
  // one.
  ASSERT_TRUE(replace_file(vault.string(), {}).has_value());
  EXPECT_EQ(read_all(vault), "");
}

TEST_F(ReplaceFileTest, RelativePathIsTakenFromTheWorkingDirectory) {
  const fs::path before = fs::current_path();
  fs::current_path(dir.path());
  auto result = replace_file("plain.kdbx", bytes_of("x"));
  // The working directory is restored before any assertion, so a failure does not leave the
  // process in the temporary folder.
  fs::current_path(before);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(read_all(dir.path() / "plain.kdbx"), "x");
}

// Faults that leave the old state as it was; tests run as root, so permission bits cannot be used.
TEST_F(ReplaceFileTest, FailuresLeaveEverythingAsItWas) {
  write_text(dir.path() / "a-file", "i am a file");
  fs::create_directory(dir.path() / "full-dir");
  write_text(dir.path() / "full-dir" / "inside", "keep me");
  const std::string long_name(300, 'n');

  struct Case {
    const char* label;
    fs::path target;
    fs::path folder_to_check;  // must hold the same names afterwards
    ReplaceStage stage;
    const char* text;
  };
  // A missing folder or a file as parent fails at create, since the temporary file cannot be made
  // there. A 300-character name fails only at replace: the temporary name fits, but the rename
  // target exceeds the name length limit. A directory at the target also fails at replace.
  const Case cases[] = {
      {"missing folder", dir.path() / "no-such-folder" / "v.kdbx", dir.path(), ReplaceStage::create,
       "No such file or directory (os error 2)"},
      {"parent is a file", dir.path() / "a-file" / "v.kdbx", dir.path(), ReplaceStage::create,
       "Not a directory (os error 20)"},
      {"name too long", dir.path() / long_name, dir.path(), ReplaceStage::replace,
       "File name too long (os error 36)"},
      {"a directory stands there", dir.path() / "full-dir", dir.path(), ReplaceStage::replace,
       "Is a directory (os error 21)"},
  };
  const auto before = names_in(dir.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto result = replace_file(c.target.string(), bytes_of("new content"));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().stage, c.stage);
    EXPECT_EQ(result.error().system_text, c.text);
    EXPECT_EQ(names_in(c.folder_to_check), before);
  }
  EXPECT_EQ(read_all(dir.path() / "a-file"), "i am a file");
  EXPECT_EQ(read_all(dir.path() / "full-dir" / "inside"), "keep me");
}

TEST_F(ReplaceFileTest, ImmutableOldFileStaysByteForByte) {
  write_text(vault, "old vault bytes");
  if (!set_immutable(vault, true)) GTEST_SKIP() << "the file system does not take the immutable flag";
  auto result = replace_file(vault.string(), bytes_of("new"));
  // The flag is cleared before asserting, so an early failure still leaves a file the folder
  // cleanup can remove.
  set_immutable(vault, false);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().stage, ReplaceStage::replace);
  EXPECT_EQ(result.error().system_text, "Operation not permitted (os error 1)");
  EXPECT_EQ(read_all(vault), "old vault bytes");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"vault.kdbx"});
}

TEST_F(ReplaceFileTest, ImmutableFolderRefusesTheNewFile) {
  write_text(vault, "old vault bytes");
  // Making the folder immutable blocks creating the temporary file, so nothing is written and the
  // stage is create.
  if (!set_immutable(dir.path(), true)) GTEST_SKIP() << "the file system does not take the immutable flag";
  auto result = replace_file(vault.string(), bytes_of("new"));
  set_immutable(dir.path(), false);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().stage, ReplaceStage::create);
  EXPECT_EQ(result.error().system_text, "Operation not permitted (os error 1)");
  EXPECT_EQ(read_all(vault), "old vault bytes");
}

TEST_F(ReplaceFileTest, FullFilesystemKeepsTheOldFileAndRemovesTheNewOne) {
  const fs::path mnt = dir.path() / "small";
  fs::create_directory(mnt);
  if (auto why = mount_small_tmpfs(mnt, "size=64k"); !why.empty()) GTEST_SKIP() << why;
  const fs::path small_vault = mnt / "vault.kdbx";
  // 20 KiB of old content plus 100 KiB of new cannot fit in 64 KiB, so the write itself fails, and
  // the partly written temporary file must be removed.
  const std::string old_content(20 * 1024, 'o');
  write_text(small_vault, old_content);

  auto result = replace_file(small_vault.string(), std::vector<std::uint8_t>(100 * 1024, 'n'));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().stage, ReplaceStage::write);
  EXPECT_EQ(result.error().system_text, "No space left on device (os error 28)");
  EXPECT_EQ(read_all(small_vault), old_content);
  EXPECT_EQ(names_in(mnt), std::vector<std::string>{"vault.kdbx"});
  ::umount2(mnt.c_str(), MNT_DETACH);
}

TEST_F(ReplaceFileTest, ReadOnlyFilesystemRefusesTheNewFile) {
  const fs::path mnt = dir.path() / "ro";
  fs::create_directory(mnt);
  if (auto why = mount_small_tmpfs(mnt, "size=64k"); !why.empty()) GTEST_SKIP() << why;
  write_text(mnt / "vault.kdbx", "old");
  // The tmpfs is remounted read-only only after the old file is written, so the create of the
  // temporary file is what fails.
  ASSERT_EQ(::mount(nullptr, mnt.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
      << std::strerror(errno);
  auto result = replace_file((mnt / "vault.kdbx").string(), bytes_of("new"));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().stage, ReplaceStage::create);
  EXPECT_EQ(result.error().system_text, "Read-only file system (os error 30)");
  EXPECT_EQ(read_all(mnt / "vault.kdbx"), "old");
  ::umount2(mnt.c_str(), MNT_DETACH);
}

}  // namespace
}  // namespace velkar::kdbx
