// A fresh folder under the system's temporary folder for one test, removed with everything in it when
// the test is done, and reading back what a test left in a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace velkar::testing {

class TempDir {
 public:
  // Throws std::runtime_error when no folder can be made.
  explicit TempDir(std::string_view prefix = "velkar-test");
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The bytes of a file; empty when it cannot be read.
[[nodiscard]] std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path);

}  // namespace velkar::testing
