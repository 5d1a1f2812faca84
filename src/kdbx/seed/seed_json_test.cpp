#include "kdbx/seed/seed_json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

namespace velkar::kdbx {
namespace {

std::string read_source_file() {
  std::ifstream in(VELKAR_SEED_JSON_PATH, std::ios::binary | std::ios::ate);
  EXPECT_TRUE(in) << "cannot open " << VELKAR_SEED_JSON_PATH;
  std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  EXPECT_TRUE(in) << "cannot read " << VELKAR_SEED_JSON_PATH;
  return bytes;
}

// The program must carry exactly the file's bytes: a lost CRLF or a dropped non-ASCII byte would change what
// the import and load_registry read.
TEST(SeedJson, EmbedsTheFileByteForByte) {
  const std::string file = read_source_file();
  ASSERT_FALSE(file.empty());
  const std::string_view embedded = seed_json();
  EXPECT_EQ(embedded.size(), file.size());
  EXPECT_TRUE(embedded == file) << "the embedded text differs from the file";
}

TEST(SeedJson, IsOneObjectEndingInCrlfWithoutTerminator) {
  const std::string_view embedded = seed_json();
  ASSERT_GE(embedded.size(), 4u);
  EXPECT_EQ(embedded.substr(0, 3), "{\r\n");
  EXPECT_EQ(embedded.substr(embedded.size() - 3), "}\r\n");
  EXPECT_EQ(embedded.find('\0'), std::string_view::npos);
}

}  // namespace
}  // namespace velkar::kdbx
