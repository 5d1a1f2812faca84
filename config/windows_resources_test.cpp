// Reads the resource file that the mingw-w64 windres compiled from velkar.rc and checks what Windows will
// see in the program file: the version block, the icon group and the manifest, and nothing else.

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// These are the numeric resource types as Windows defines them; the tests expect only these four
// types.
constexpr std::uint16_t kRtIcon = 3;
constexpr std::uint16_t kRtGroupIcon = 14;
constexpr std::uint16_t kRtVersion = 16;
constexpr std::uint16_t kRtManifest = 24;

// Opens at the end so tellg gives the size, then reads the whole file; a file that cannot be
// opened gives an empty result, which SetUp reports as a failure.
Bytes read_all(const char* path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  Bytes bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// Little-endian: the bytes 0x34, 0x12 give 0x1234. Bytes::at throws std::out_of_range on a short
// buffer instead of reading past it.
std::uint16_t u16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b.at(at) | b.at(at + 1) << 8);
}
std::uint32_t u32(const Bytes& b, std::size_t at) {
  return static_cast<std::uint32_t>(u16(b, at)) | static_cast<std::uint32_t>(u16(b, at + 2)) << 16;
}
// Rounds up to a multiple of four: 5 gives 8, and 8 stays 8.
std::size_t align4(std::size_t n) {
  return (n + 3) & ~std::size_t{3};
}

// A UTF-16LE, zero-terminated text of ASCII characters at `at`; `at` moves past the terminator.
std::string utf16z(const Bytes& b, std::size_t& at) {
  std::string text;
  for (std::uint16_t c = u16(b, at); c != 0; c = u16(b, at)) {
    // Code units of 0x80 or more become '?', so text outside ASCII compares unequal instead of
    // being decoded.
    text += static_cast<char>(c < 0x80 ? c : '?');
    at += 2;
  }
  at += 2;
  return text;
}

struct Resource {
  std::uint16_t type;
  std::uint16_t id;
  std::uint16_t language;
  Bytes data;
};

// The .res format: a list of entries, each a header (sizes, type, name, flags, language) and its data,
// both padded to four bytes. Only numeric types and names occur in our script.
std::vector<Resource> parse_res(const Bytes& file) {
  std::vector<Resource> out;
  std::size_t at = 0;
  // Each entry starts with two 32-bit sizes (data, then header), so a tail shorter than eight
  // bytes ends the walk.
  while (at + 8 <= file.size()) {
    const std::uint32_t data_size = u32(file, at);
    const std::uint32_t header_size = u32(file, at + 4);
    std::size_t p = at + 8;
    // A type or name given as text would start with characters instead of 0xFFFF. The check flags
    // it, but reading goes on at the numeric positions.
    EXPECT_EQ(u16(file, p), 0xFFFF) << "named resource type";
    const std::uint16_t type = u16(file, p + 2);
    EXPECT_EQ(u16(file, p + 4), 0xFFFF) << "named resource";
    const std::uint16_t id = u16(file, p + 6);
    // After type and name the header is aligned to four bytes. Then come the data version (4
    // bytes), the memory flags (2) and the language (2), which puts the language at +6.
    p = align4(p + 8);
    const std::uint16_t language = u16(file, p + 6);
    const std::size_t data_at = at + header_size;
    // Drops entries that have no data and type 0, such as the empty entry that opens a .res file.
    if (data_size > 0 || type != 0) {
      out.push_back({type, id, language,
                     Bytes(file.begin() + static_cast<std::ptrdiff_t>(data_at),
                           file.begin() + static_cast<std::ptrdiff_t>(data_at + data_size))});
    }
    at = align4(data_at + data_size);
  }
  return out;
}

// One node of a VERSIONINFO tree: length, value length, type (1 = text), key, value, children.
struct VersionNode {
  std::string key;
  Bytes value;
  std::string text;  // the value, when it is text
  std::vector<VersionNode> children;
};

// The length word at the start covers the node and all its children. The value length counts
// UTF-16 units for text and bytes otherwise.
VersionNode parse_version_node(const Bytes& b, std::size_t at) {
  VersionNode node;
  const std::size_t end = at + u16(b, at);
  const std::uint16_t value_length = u16(b, at + 2);
  const bool is_text = u16(b, at + 4) == 1;
  std::size_t p = at + 6;
  node.key = utf16z(b, p);
  p = align4(p);
  // A text value of length 6 gives 12 bytes.
  const std::size_t value_bytes = is_text ? value_length * 2u : value_length;
  node.value.assign(b.begin() + static_cast<std::ptrdiff_t>(p),
                    b.begin() + static_cast<std::ptrdiff_t>(p + value_bytes));
  if (is_text && value_length > 0) {
    // Reads the text through a copy of the position, so p stays at the value's start for the
    // alignment below.
    std::size_t q = p;
    node.text = utf16z(b, q);
  }
  p = align4(p + value_bytes);
  // Children fill the rest of the node; each child's own length word, aligned to four bytes, leads
  // to the next one.
  while (p < end) {
    node.children.push_back(parse_version_node(b, p));
    p = align4(p + u16(b, p));
  }
  return node;
}

const VersionNode* child(const VersionNode& node, const std::string& key) {
  for (const VersionNode& c : node.children) {
    if (c.key == key) return &c;
  }
  return nullptr;
}

class WindowsResources : public ::testing::Test {
 protected:
  // The path macro comes from the build. A failed ASSERT in SetUp stops the test before any body
  // runs.
  void SetUp() override {
    const Bytes file = read_all(VELKAR_RES_FILE);
    ASSERT_FALSE(file.empty()) << "no compiled resource file at " << VELKAR_RES_FILE;
    resources = parse_res(file);
  }
  const Resource* find(std::uint16_t type, std::uint16_t id) const {
    for (const Resource& r : resources) {
      if (r.type == type && r.id == id) return &r;
    }
    return nullptr;
  }
  std::vector<Resource> resources;
};

// Compares the counts per type exactly, so an extra type, or a seventh icon, fails; language 0 is
// the neutral language.
TEST_F(WindowsResources, HoldsOnlyIconsVersionAndManifest) {
  std::map<std::uint16_t, int> count_by_type;
  for (const Resource& r : resources) {
    ++count_by_type[r.type];
    EXPECT_EQ(r.language, 0) << "type " << r.type << " id " << r.id;
  }
  const std::map<std::uint16_t, int> expected = {
      {kRtIcon, 6}, {kRtGroupIcon, 1}, {kRtVersion, 1}, {kRtManifest, 1}};
  EXPECT_EQ(count_by_type, expected);
}

// Layout of the group: reserved 0, type, image count, then one 14-byte entry per image (width,
// height, colour count, reserved, planes, bit count at +6, byte size at +8, icon id at +12). Six
// entries give 6 + 6*14 = 90 bytes.
TEST_F(WindowsResources, IconGroupHasSixPngImagesInOrder) {
  const Resource* group = find(kRtGroupIcon, 32512);
  ASSERT_NE(group, nullptr);
  const Bytes& g = group->data;
  ASSERT_GE(g.size(), 6u);
  EXPECT_EQ(u16(g, 0), 0);
  EXPECT_EQ(u16(g, 2), 1);  // icons, not cursors
  ASSERT_EQ(u16(g, 4), 6);
  ASSERT_EQ(g.size(), 6u + 6u * 14u);
  const int sides[] = {32, 16, 24, 48, 64, 256};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(sides[i]);
    const std::size_t e = 6 + static_cast<std::size_t>(i) * 14;
    EXPECT_EQ(g[e], sides[i] % 256);  // 0 stands for 256
    EXPECT_EQ(g[e + 1], sides[i] % 256);
    EXPECT_EQ(u16(g, e + 6), 32);  // bits per pixel
    // The id at +12 names the icon resource, and that resource's size must equal the byte count
    // the entry gives at +8.
    const Resource* image = find(kRtIcon, u16(g, e + 12));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->data.size(), u32(g, e + 8));
    const Bytes& png = image->data;
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8), 0);
    // IHDR width and height, big-endian.
    const auto be32 = [&](std::size_t at) {
      return static_cast<int>(png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3]);
    };
    // The 8-byte signature, then the 4-byte chunk length and the 4-byte type "IHDR", put the width
    // at 16 and the height at 20.
    EXPECT_EQ(be32(16), sides[i]);
    EXPECT_EQ(be32(20), sides[i]);
  }
}

TEST_F(WindowsResources, VersionBlock) {
  const Resource* version = find(kRtVersion, 1);
  ASSERT_NE(version, nullptr);
  const VersionNode root = parse_version_node(version->data, 0);
  EXPECT_EQ(root.key, "VS_VERSION_INFO");
  // The fixed part is thirteen 32-bit words. Each version is split into a high and a low word, so
  // 0x00000001 in the high word reads as 0.1.
  ASSERT_EQ(root.value.size(), 52u);
  const Bytes& f = root.value;  // VS_FIXEDFILEINFO
  EXPECT_EQ(u32(f, 0), 0xFEEF04BDu);
  EXPECT_EQ(u32(f, 8), 0x00000001u);  // file version 0.1 . 0.0
  EXPECT_EQ(u32(f, 12), 0x00000000u);
  EXPECT_EQ(u32(f, 16), 0x00000001u);  // product version 0.1 . 0.0
  EXPECT_EQ(u32(f, 20), 0x00000000u);
  EXPECT_EQ(u32(f, 32), 0x00040004u);  // VOS_NT_WINDOWS32
  EXPECT_EQ(u32(f, 36), 0x00000001u);  // VFT_APP

  const VersionNode* strings = child(root, "StringFileInfo");
  ASSERT_NE(strings, nullptr);
  ASSERT_EQ(strings->children.size(), 1u);
  const VersionNode& table = strings->children.front();
  EXPECT_EQ(table.key, "000004b0");  // language neutral, code page 1200
  std::map<std::string, std::string> values;
  // A map makes the check ignore the order of the strings; a repeated key would keep only its last
  // text.
  for (const VersionNode& s : table.children) values[s.key] = s.text;
  const std::map<std::string, std::string> expected = {{"CompanyName", "dastrel"},
                                                       {"FileDescription", "Velkar"},
                                                       {"FileVersion", "0.1.0"},
                                                       {"ProductName", "Velkar"},
                                                       {"ProductVersion", "0.1.0"}};
  EXPECT_EQ(values, expected);

  const VersionNode* var = child(root, "VarFileInfo");
  ASSERT_NE(var, nullptr);
  const VersionNode* translation = child(*var, "Translation");
  ASSERT_NE(translation, nullptr);
  // The value is one language/code-page pair: language 0 and code page 1200, which matches the
  // table key "000004b0" (0x04b0 = 1200).
  ASSERT_EQ(translation->value.size(), 4u);
  EXPECT_EQ(u16(translation->value, 0), 0x0000);
  EXPECT_EQ(u16(translation->value, 2), 1200);
}

TEST_F(WindowsResources, ManifestAsksForCommonControls6AndNothingElse) {
  const Resource* manifest = find(kRtManifest, 1);
  ASSERT_NE(manifest, nullptr);
  const std::string text(manifest->data.begin(), manifest->data.end());
  const Bytes source = read_all(VELKAR_MANIFEST_FILE);
  // The resource must equal the source manifest byte for byte, so the compiler may neither change
  // it nor wrap it.
  EXPECT_EQ(text, std::string(source.begin(), source.end()));
  EXPECT_NE(text.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), std::string::npos);
  // One dependency and no other declarations (no trust info, no DPI or compatibility settings).
  EXPECT_EQ(text.find("<dependency>"), text.rfind("<dependency>"));
  for (const char* other : {"trustInfo", "compatibility", "application ", "windowsSettings"}) {
    EXPECT_EQ(text.find(other), std::string::npos) << other;
  }
}

}  // namespace
