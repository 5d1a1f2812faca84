/*
 * Checks the download naming rules and DownloadSaver::claim_file against a temporary folder named
 * after the process.
 */
#include "platform/shell/gtk/download_name.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/shell/gtk/download_saver.h"

namespace velkar::shell::gtk {
namespace {

TEST(DownloadName, KeepsOnlyOneSafeFileName) {
  // "dir/" keeps only what follows the last slash, which is nothing, so the name becomes
  // "download".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"keystore.jks", "keystore.jks"},
      {"../../.bashrc", ".bashrc"},
      {"/etc/passwd", "passwd"},
      {"a\\b.txt", "b.txt"},
      {"..", "download"},
      {".", "download"},
      {"", "download"},
      {"dir/", "download"},
      {"a\nb\x7f.txt", "ab.txt"},
      {"kalit — 1.pem", "kalit — 1.pem"},
  };
  for (auto [suggested, safe] : cases) {
    SCOPED_TRACE(suggested);
    EXPECT_EQ(safe_download_name(suggested), safe);
  }
}

TEST(DownloadName, NumbersGoBeforeTheLastExtension) {
  EXPECT_EQ(numbered_name("vault.kdbx", 0), "vault.kdbx");
  EXPECT_EQ(numbered_name("vault.kdbx", 1), "vault (1).kdbx");
  // Only the last extension counts, so "backup.tar.gz" becomes "backup.tar (2).gz".
  EXPECT_EQ(numbered_name("backup.tar.gz", 2), "backup.tar (2).gz");
  EXPECT_EQ(numbered_name("README", 3), "README (3)");
  EXPECT_EQ(numbered_name(".env", 1), ".env (1)");
}

TEST(DownloadSaverClaim, NeverReusesAnExistingFileAndMakesItPrivate) {
  // The pid keeps concurrent runs apart, and remove_all clears whatever an earlier run left
  // behind.
  const auto folder = std::filesystem::temp_directory_path() / ("velkar-claim-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  // Two missing levels check that claim_file creates the whole folder chain.
  const auto nested = folder / "missing" / "Downloads";

  auto first = DownloadSaver::claim_file(nested, "key.pem");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, nested / "key.pem");
  { std::ofstream(*first) << "old"; }
  auto second = DownloadSaver::claim_file(nested, "key.pem");
  // "../key.pem" is reduced to "key.pem", so it lands in the same folder and takes the next free
  // number.
  auto third = DownloadSaver::claim_file(nested, "../key.pem");
  ASSERT_TRUE(second && third);
  EXPECT_EQ(*second, nested / "key (1).pem");
  EXPECT_EQ(*third, nested / "key (2).pem");

  // The first file still reads "old": claiming a taken name moves on to another name and never
  // opens or truncates the existing file.
  std::ifstream kept(*first);
  std::string content;
  kept >> content;
  EXPECT_EQ(content, "old");
  struct stat info {};
  ASSERT_EQ(::stat(second->c_str(), &info), 0);
  // The claimed file must be readable and writable by its owner only.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace velkar::shell::gtk
