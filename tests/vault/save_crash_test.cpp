// Crash safety of saves: a process that saves in a loop is killed at random moments; after every kill the
// vault file opens with its password and holds either the last content the process reported as saved or
// the one it was saving, never a broken file.
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kdbx/save_database.h"
#include "platform/kdbx_file/kdbx_file.h"
#include "platform/kdbx_file/key.h"
#include "temp_dir.h"

namespace velkar::kdbx {
namespace {

namespace fs = std::filesystem;
using velkar::testing::file_bytes;
constexpr std::string_view kPassword = "crash test password";

// The generation a vault holds: the title of its one entry, or -1 when the file does not open.
long generation_of(const fs::path& vault, std::string* why = nullptr) {
  auto db = kdbx_file::read(file_bytes(vault), kdbx_file::Key::from_password(kPassword));
  if (!db) {
    if (why) *why = db.error();
    return -1;
  }
  const auto& children = db->root().children();
  if (children.size() != 1) return -1;
  const auto* title = std::get<kdbx_file::Entry>(children.front()).field("Title");
  if (title == nullptr || !std::holds_alternative<std::string>(*title)) return -1;
  return std::stol(std::get<std::string>(*title));
}

// Saves generation after generation, each with some bulk so that a save takes a while, and reports each
// one on `report` once save_database has returned.
[[noreturn]] void save_forever(const fs::path& vault, int report) {
  auto db = kdbx_file::read(file_bytes(vault), kdbx_file::Key::from_password(kPassword));
  if (!db) ::_exit(2);
  auto& entry = std::get<kdbx_file::Entry>(db->root().children().front());
  long generation = std::stol(std::get<std::string>(*entry.field("Title")));
  const secret::SecretText password(kPassword);
  std::mt19937 noise(static_cast<unsigned>(::getpid()));
  for (int round = 0; round < 100000; ++round) {
    ++generation;
    entry.insert_field("Title", std::to_string(generation));
    std::vector<std::uint8_t> bulk(64 * 1024);
    for (auto& b : bulk) b = static_cast<std::uint8_t>(noise());
    entry.insert_field("Password", secret::SecretBytes(std::span<const std::uint8_t>(bulk)));
    if (!save_database(*db, vault.string(), password)) ::_exit(3);
    if (::write(report, &generation, sizeof generation) != sizeof generation) ::_exit(4);
  }
  ::_exit(0);
}

TEST(SaveCrashSafety, AKilledSaveLeavesTheOldOrTheNewVault) {
  std::string pattern = (fs::temp_directory_path() / "velkar-crash-XXXXXX").string();
  const fs::path dir = ::mkdtemp(pattern.data());
  const fs::path vault = dir / "vault.kdbx";

  kdbx_file::Settings cheap;
  cheap.kdf.iterations = 1;
  cheap.kdf.memory_bytes = 64 * 1024;
  cheap.kdf.lanes = 1;
  auto db = kdbx_file::new_database(cheap);
  auto entry = kdbx_file::new_entry();
  entry.insert_field("Title", std::string("0"));
  db.root().children().emplace_back(std::move(entry));
  ASSERT_TRUE(save_database(db, vault.string(), secret::SecretText(kPassword)).has_value());

  std::mt19937 random(20261216);
  long on_disk = 0;
  int kills_mid_run = 0;
  for (int kill = 0; kill < 15; ++kill) {
    SCOPED_TRACE("kill " + std::to_string(kill));
    int pipe_fds[2];
    ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe_fds[0]);
      save_forever(vault, pipe_fds[1]);
    }
    ::close(pipe_fds[1]);
    long reported = on_disk, value = 0;
    int reports = 0;
    // Every other round waits for a first save, so that kills land in the middle of a run of saves too
    // and not only while the process is starting.
    if (kill % 2 == 1 && ::read(pipe_fds[0], &value, sizeof value) == sizeof value) {
      reported = value;
      ++reports;
    }
    ::usleep(std::uniform_int_distribution<useconds_t>(0, 40000)(random));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the saving process ended by itself with status " << status;

    while (::read(pipe_fds[0], &value, sizeof value) == sizeof value) {
      reported = value;
      ++reports;
    }
    ::close(pipe_fds[0]);
    if (reports > 0) ++kills_mid_run;

    std::string why;
    const long found = generation_of(vault, &why);
    ASSERT_NE(found, -1) << "the vault does not open after the kill: " << why;
    // The rename may have happened just before the kill, and its report not yet been written.
    EXPECT_TRUE(found == reported || found == reported + 1) << "found " << found << ", reported " << reported;
    on_disk = found;
  }
  EXPECT_GT(kills_mid_run, 0) << "no kill landed while saves were running";
  for (const auto& item : fs::directory_iterator(dir)) {
    const std::string name = item.path().filename().string();
    EXPECT_TRUE(name == "vault.kdbx" || name.starts_with(".velkar-save-")) << name;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace velkar::kdbx
