#include "kdbx/save_database.h"

#include "kdbx/replace_file.h"
#include "platform/kdbx_file/kdbx_file.h"
#include "platform/kdbx_file/key.h"

namespace velkar::kdbx {

std::expected<void, std::string> save_database(const kdbx_file::Database& db, const std::string& path,
                                               const secret::SecretText& password) {
  std::expected<std::vector<std::uint8_t>, std::string> content;
  {
    // The key, with its copy of the password, lives only as long as the writer needs it.
    const auto key = kdbx_file::Key::from_password(password.view());
    content = kdbx_file::write(db, key);
  }
  if (!content) return std::unexpected(std::string(kSaveFailed) + content.error());

  auto replaced = replace_file(path, *content);
  if (!replaced) {
    const auto& failure = replaced.error();
    const std::string_view prefix = failure.stage == ReplaceStage::write ? kSaveFailed : kCannotCreateFile;
    return std::unexpected(std::string(prefix) + failure.system_text);
  }
  return {};
}

}  // namespace velkar::kdbx
