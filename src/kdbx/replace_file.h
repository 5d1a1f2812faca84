// Replacing a file's whole content so that a reader, or a crash, sees the old content or the new, never a
// mix.
//
// The content goes into a new file with a unique name in the same folder (created exclusively, mode 0600, or
// the old file's mode when one is replaced), is written in full and flushed to the device, and then renamed
// over `path` in one step; the folder is flushed after the rename so that the rename itself survives a power
// loss. On any failure the new file is removed and whatever stood at `path` is untouched.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace velkar::kdbx {

enum class ReplaceStage {
  create,   // the new file could not be created
  write,    // writing or flushing the new file failed
  replace,  // the new file could not be renamed over `path`
};

struct ReplaceError {
  ReplaceStage stage;
  std::string system_text;  // "<the OS message> (os error N)"
};

// `path` is used exactly as given (relative to the working directory when it is relative).
[[nodiscard]] std::expected<void, ReplaceError> replace_file(const std::string& path,
                                                             std::span<const std::uint8_t> content);

}  // namespace velkar::kdbx
