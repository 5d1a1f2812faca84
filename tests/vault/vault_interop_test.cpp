// Vaults made by velkar-invoke opened by real KeePass peers, and a peer's vault opened by velkar-invoke.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

using velkar::testing::TempDir;

// Single quotes for the shell.
std::string quoted(const std::string& text) {
  // Each single quote closes the quoted run, adds an escaped quote and reopens it, so it's becomes
  // 'it'\''s'.
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct Outcome {
  // Stays -1 when popen fails or the command did not exit normally.
  int status = -1;
  std::string output;
};

// Runs `command` in the shell with `input` on its standard input; collects standard output and error.
Outcome run(const std::string& command, const std::string& input, const fs::path& scratch) {
  // The input goes through a file and a redirect because popen opened for reading gives no way to
  // write to the command's standard input.
  const fs::path in = scratch / "stdin.txt";
  std::ofstream(in, std::ios::binary) << input;
  Outcome result;
  // 2>&1 puts error messages into output too, so assertion messages show them.
  std::FILE* pipe = ::popen((command + " < " + quoted(in.string()) + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) result.output.append(chunk, n);
  const int status = ::pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool have(const char* tool) {
  // The shell's command -v exits with 0 only when the tool is found on PATH.
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string invoke(const std::string& lines, const fs::path& scratch) {
  // VELKAR_INVOKE_PATH is set by the build; each line of input is one JSON command and the output
  // holds one JSON reply per line.
  return run(quoted(VELKAR_INVOKE_PATH), lines, scratch).output;
}

// Each test gets its own folder, and the vault name holds a space so that every shell command must
// quote it.
class VaultInterop : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path vault = dir.path() / "Velkar vault.kdbx";
  // Must equal the masterPassword in create_with_driver's JSON, where the quotation mark is
  // escaped.
  const std::string password = "pär0l \"x\" 1";  // not ASCII, with a quotation mark

  void create_with_driver() {
    const std::string reply = invoke(R"({"cmd":"kdbx_create","args":{"path":")" + vault.string() +
                                         R"(","masterPassword":"pär0l \"x\" 1"}})"
                                         "\n",
                                     dir.path());
    // Exactly one reply line, and a null result means the vault was made.
    ASSERT_EQ(reply, "{\"ok\":null}\n");
  }
};

TEST_F(VaultInterop, KeepassxcOpensANewVaultWithTheNewVaultSettings) {
  if (!have("keepassxc-cli")) GTEST_SKIP() << "keepassxc-cli is not installed";
  create_with_driver();

  // db-info reads the password from standard input.
  Outcome info = run("keepassxc-cli db-info -q " + quoted(vault.string()), password + "\n", dir.path());
  ASSERT_EQ(info.status, 0) << info.output;
  for (const char* line : {"Cipher: AES 256-bit\n", "KDF: Argon2d (50 rounds, 1024 KB)\n",
                           "Number of groups: 1\n", "Number of entries: 0\n"})
    EXPECT_NE(info.output.find(line), std::string::npos) << line << " not in:\n" << info.output;

  // A wrong password must make the tool fail with a nonzero status.
  Outcome wrong = run("keepassxc-cli ls -q " + quoted(vault.string()), "not the password\n", dir.path());
  EXPECT_NE(wrong.status, 0) << wrong.output;
}

TEST_F(VaultInterop, PykeepassSeesTheHeaderSettingsAndOneEmptyRootGroup) {
  if (std::system("/usr/bin/python3 -c 'import pykeepass' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "pykeepass is not installed";
  create_with_driver();
  const fs::path script = dir.path() / "header_check.py";
  // The script prints the header fields, KDF parameters, inner stream cipher and root group
  // counts, one labeled line each.
  std::ofstream(script) << R"(import sys, uuid
from pykeepass import PyKeePass
kp = PyKeePass(sys.argv[1], password=sys.stdin.readline().rstrip('\n'))
h = kp.kdbx.header.value.dynamic_header
kdf = h.kdf_parameters.data.dict
inner = kp.kdbx.body.payload.inner_header
print('version', kp.version)
print('cipher', h.cipher_id.data)
print('gzip', h.compression_flags.data.compression)
print('kdf', uuid.UUID(bytes=kdf['$UUID'].value), kdf['I'].value, kdf['M'].value, kdf['P'].value, kdf['V'].value)
print('inner', inner.protected_stream_id.data)
print('public custom data', 'public_custom_data' in h)
print('root', kp.root_group.name, len(kp.root_group.subgroups), len(kp.root_group.entries))
)";
  Outcome inspect = run("/usr/bin/python3 " + quoted(script.string()) + " " + quoted(vault.string()),
                        password + "\n", dir.path());
  ASSERT_EQ(inspect.status, 0) << inspect.output;
  // The KDF line must agree with the keepassxc test: 50 iterations and 1048576 bytes, which is
  // 1024 KB.
  EXPECT_EQ(inspect.output,
            "version (4, 0)\n"
            "cipher aes256\n"
            "gzip True\n"
            "kdf ef636ddf-8c29-444b-91f7-a9a403e30a0c 50 1048576 4 19\n"
            "inner chacha20\n"
            "public custom data False\n"
            "root Root 0 0\n");
}

// The root holds two groups and three entries, and more entries inside the groups: three records. The
// vault is made by keepassxc from a KeePass XML document, in one call.
TEST_F(VaultInterop, DriverCountsTheRootEntriesOfAKeepassxcVault) {
  if (!have("keepassxc-cli")) GTEST_SKIP() << "keepassxc-cli is not installed";
  const fs::path xml = dir.path() / "fixture.xml";
  // The root holds entries first, second and third directly, while G1 and G2 hold one entry each.
  std::ofstream(xml) << R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<KeePassFile><Meta><Generator>velkar test</Generator></Meta><Root><Group><UUID>AAAAAAAAAAAAAAAAAAAAAQ==</UUID>
<Name>Root</Name>
<Group><UUID>AAAAAAAAAAAAAAAAAAAAAg==</UUID><Name>G1</Name><Entry><UUID>AAAAAAAAAAAAAAAAAAAAAw==</UUID>
<String><Key>Title</Key><Value>inside</Value></String></Entry></Group>
<Entry><UUID>AAAAAAAAAAAAAAAAAAAABA==</UUID><String><Key>Title</Key><Value>first</Value></String></Entry>
<Group><UUID>AAAAAAAAAAAAAAAAAAAABQ==</UUID><Name>G2</Name><Entry><UUID>AAAAAAAAAAAAAAAAAAAABg==</UUID>
<String><Key>Title</Key><Value>inside too</Value></String></Entry></Group>
<Entry><UUID>AAAAAAAAAAAAAAAAAAAABw==</UUID><String><Key>Title</Key><Value>second</Value></String></Entry>
<Entry><UUID>AAAAAAAAAAAAAAAAAAAACA==</UUID><String><Key>Title</Key><Value>third</Value></String></Entry>
</Group></Root></KeePassFile>
)";
  Outcome made =
      run("keepassxc-cli import -q -p -t 100 " + quoted(xml.string()) + " " + quoted(vault.string()),
          "pw\npw\n", dir.path());
  ASSERT_EQ(made.status, 0) << made.output;

  const std::string open =
      R"({"cmd":"kdbx_open","args":{"path":")" + vault.string() + R"(","masterPassword":"pw"}})";
  // The open reply of 3 counts only root entries, leaving out the two inside G1 and G2, and the
  // status reply repeats the path and that count.
  EXPECT_EQ(invoke(open + "\n{\"cmd\":\"kdbx_status\"}\n", dir.path()),
            "{\"ok\":3}\n{\"ok\":{\"open\":true,\"path\":\"" + vault.string() + "\",\"count\":3}}\n");
}

}  // namespace
