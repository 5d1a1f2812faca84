// Whole-process timing aid for the peer comparison (kdbx_vs_peers.sh): the same work as one
// keepassxc-cli call. The password comes on the first line of standard input.
//   velkar_kdbx_tool open FILE   read the file, print the number of entries under the root group
//   velkar_kdbx_tool add FILE    read, append one entry, write the file again
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/kdbx_file/kdbx_file.h"

using namespace velkar::kdbx_file;

namespace {

// Reserves the file's size first, as the vault's own reading does.
std::vector<std::uint8_t> slurp(const char* path) {
  std::vector<std::uint8_t> out;
  std::error_code ec;
  if (const auto size = std::filesystem::file_size(path, ec); !ec) out.reserve(size);
  if (FILE* f = std::fopen(path, "rb")) {
    std::uint8_t buf[1 << 16];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: velkar_kdbx_tool open|add FILE < password\n");
    return 2;
  }
  std::string line;
  std::getline(std::cin, line);
  const Key key = Key::from_password(line);
  velkar::secret::wipe(line);
  const std::string mode = argv[1];
  auto db = read(slurp(argv[2]), key);
  if (!db) {
    std::fprintf(stderr, "%s\n", db.error().c_str());
    return 1;
  }
  if (mode == "open") {
    std::size_t n = 0;
    for (const Node& child : db->root().children()) n += std::holds_alternative<Entry>(child);
    std::printf("%zu\n", n);
    return 0;
  }
  Entry e = new_entry();
  e.insert_field("Title", std::string("added"));
  e.insert_field("Password", velkar::secret::SecretBytes(std::string_view("added-secret")));
  db->root().children().emplace_back(std::move(e));
  auto out = write(*db, key);
  if (!out) {
    std::fprintf(stderr, "%s\n", out.error().c_str());
    return 1;
  }
  const std::string tmp = std::string(argv[2]) + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f || std::fwrite(out->data(), 1, out->size(), f) != out->size() || std::fclose(f) != 0) return 1;
  return std::rename(tmp.c_str(), argv[2]) == 0 ? 0 : 1;
}
