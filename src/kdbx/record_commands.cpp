#include "kdbx/record_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <algorithm>
#include <utility>
#include <variant>
#include <vector>

#include "kdbx/entry_fields.h"
#include "kdbx/field_text.h"
#include "kdbx/file_descriptor.h"
#include "kdbx/os_error.h"
#include "kdbx/save_database.h"
#include "platform/base64/base64.h"
#include "platform/json/writer.h"
#include "platform/kdbx_file/uuid.h"

namespace velkar::kdbx {

namespace {

using kdbx_file::Entry;

std::unexpected<std::string> fail(std::string_view text) {
  return std::unexpected(std::string(text));
}

// ---- reading a file whole ----

std::string too_large_text(std::uint64_t size) {
  return std::string(kCannotReadFile) + "fayl juda katta (" + std::to_string(size) + " bayt, eng ko'pi " +
         std::to_string(kMaxAttachmentFileBytes) + " bayt)";
}

// The file's bytes, in zeroing storage: a picked attachment is usually a secret (a keystore, a key file).
std::expected<secret::SecretBytes, std::string> read_whole_file(const std::string& path) {
  const auto system_failure = [](int errnum) {
    return std::unexpected(std::string(kCannotReadFile) + os_error_text(errnum));
  };
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return system_failure(errno);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return system_failure(errno);
  if (S_ISDIR(info.st_mode)) return system_failure(EISDIR);
  const bool sized = S_ISREG(info.st_mode);
  if (sized && static_cast<std::uint64_t>(info.st_size) > kMaxAttachmentFileBytes)
    return std::unexpected(too_large_text(static_cast<std::uint64_t>(info.st_size)));

  // One byte more than the file's size, so that a file that grows while it is read is noticed without a
  // second buffer; files of unknown size (pipes, devices) grow the buffer as they are read.
  secret::SecretBytes content;
  content.resize(sized ? static_cast<std::size_t>(info.st_size) + 1 : 64 * 1024);
  std::size_t used = 0;
  for (;;) {
    if (used == content.size()) {
      if (used > kMaxAttachmentFileBytes) return std::unexpected(too_large_text(used));
      content.resize(std::min<std::size_t>(used * 2, kMaxAttachmentFileBytes + 1));
    }
    const ssize_t n = ::read(file.get(), content.mutable_bytes().data() + used, content.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return system_failure(errno);
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  if (used > kMaxAttachmentFileBytes) return std::unexpected(too_large_text(used));
  content.resize(used);
  return content;
}

// ---- the attachment's name from a path ----

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

// The length of a leading drive ("C:") or network share ("\\server\share") that names no file.
std::size_t prefix_length(std::string_view path) {
  if (path.size() >= 2 && is_separator(path[0]) && is_separator(path[1])) {
    std::size_t i = 2;
    for (int part = 0; part < 2; ++part) {  // server, then share
      while (i < path.size() && !is_separator(path[i])) ++i;
      if (part == 0 && i < path.size()) ++i;
    }
    return i;
  }
  const auto letter = static_cast<unsigned char>(path.empty() ? 0 : path[0]);
  if (path.size() >= 2 && path[1] == ':' && ((letter | 0x20) >= 'a' && (letter | 0x20) <= 'z')) return 2;
  return 0;
}

// ---- the changing commands ----

std::expected<void, std::string> save(OpenVault& vault) {
  return save_database(vault.db, vault.path, vault.master_password);
}

}  // namespace

std::string attachment_name_from_path(std::string_view path) {
  std::string_view rest = path.substr(prefix_length(path));
  std::string_view last;
  while (!rest.empty()) {
    const auto end = std::find_if(rest.begin(), rest.end(), is_separator);
    const std::string_view component(rest.begin(), end);
    if (!component.empty() && component != ".") last = component;
    rest.remove_prefix(component.size() + (end == rest.end() ? 0 : 1));
  }
  if (last.empty() || last == ".." || !is_valid_utf8(last)) return std::string(kDefaultAttachmentName);
  return std::string(last);
}

std::expected<secret::SecretText, std::string> kdbx_reveal(const std::string& entry_uuid, KdbxState& state) {
  return with_open_vault(state, [&](OpenVault& vault) -> std::expected<secret::SecretText, std::string> {
    const Entry* entry = find_entry_by_uuid(vault.db.root().children(), entry_uuid);
    if (entry == nullptr) return fail(kRecordNotFound);
    const auto value = field_text(*entry, field_key::kPassword);
    if (!value) return fail(kNoValue);
    return secret::SecretText(*value);
  });
}

std::expected<NamedBase64, std::string> kdbx_reveal_attachment(const std::string& entry_uuid,
                                                               KdbxState& state) {
  return with_open_vault(state, [&](OpenVault& vault) -> std::expected<NamedBase64, std::string> {
    const Entry* entry = find_entry_by_uuid(vault.db.root().children(), entry_uuid);
    if (entry == nullptr) return fail(kRecordNotFound);
    const auto name = field_text(*entry, field_key::kAttachmentName);
    const auto text = field_text(*entry, field_key::kAttachment);
    if (!text) return fail(kNoAttachment);
    return NamedBase64{std::string(name.value_or(kDefaultAttachmentName)), secret::SecretBytes(*text)};
  });
}

std::expected<std::string, std::string> kdbx_add_entry(EntryInput input, KdbxState& state) {
  return with_open_vault(state, [&](OpenVault& vault) -> std::expected<std::string, std::string> {
    auto entry = build_new_entry(input);
    if (!entry) return std::unexpected(std::move(entry.error()));
    std::string uuid = kdbx_file::uuid_text(entry->uuid());
    vault.db.root().children().emplace_back(std::move(*entry));
    // A failed save keeps the new entry in memory: the next successful save writes it.
    if (auto saved = save(vault); !saved) return std::unexpected(std::move(saved.error()));
    return uuid;
  });
}

std::expected<void, std::string> kdbx_update_entry(const std::string& entry_uuid, EntryInput input,
                                                   KdbxState& state) {
  return with_open_vault(state, [&](OpenVault& vault) -> std::expected<void, std::string> {
    Entry* entry = find_entry_by_uuid(vault.db.root().children(), entry_uuid);
    if (entry == nullptr) return fail(kRecordNotFound);
    if (auto applied = apply_input_to_entry(*entry, input); !applied) return applied;
    return save(vault);
  });
}

std::expected<void, std::string> kdbx_delete_entry(const std::string& entry_uuid, KdbxState& state) {
  return with_open_vault(state, [&](OpenVault& vault) -> std::expected<void, std::string> {
    // Erasing destroys the entries at once; their protected values sit in zeroing storage and are wiped.
    const auto removed = std::erase_if(vault.db.root().children(), [&](const kdbx_file::Node& node) {
      const auto* entry = std::get_if<Entry>(&node);
      return entry != nullptr && kdbx_file::uuid_text(entry->uuid()) == entry_uuid;
    });
    if (removed == 0) return fail(kRecordNotFound);
    return save(vault);
  });
}

std::expected<NamedBase64, std::string> read_file_base64(const std::string& path) {
  auto content = read_whole_file(path);
  if (!content) return std::unexpected(std::move(content.error()));
  NamedBase64 reply{attachment_name_from_path(path), base64::encode_secret(content->bytes())};
  content->clear();  // the plain content is not needed past this point
  return reply;
}

std::string secret_text_response_body(const secret::SecretText& text) {
  std::string out;
  out.reserve(text.size() * 6 + 2);  // room for the worst escaping, so no unwiped buffer is left behind
  json::append_string(out, text.view());
  return out;
}

std::string named_base64_response_body(const NamedBase64& reply) {
  std::string out;
  // Base64 needs no escaping; a stored text that is not base64 may, and then the string grows.
  out.reserve(reply.name.size() * 6 + reply.base64.size() + 8);
  out += '[';
  json::append_string(out, reply.name);
  out += ',';
  json::append_string(out, reply.base64.view());
  out += ']';
  return out;
}

}  // namespace velkar::kdbx
