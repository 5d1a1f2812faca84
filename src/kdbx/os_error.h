// The system's text for a failed file operation, as the vault's error messages carry it.
#pragma once

#include <string>

namespace velkar::kdbx {

// "<the OS message> (os error N)", e.g. "No such file or directory (os error 2)".
[[nodiscard]] std::string os_error_text(int errnum);

}  // namespace velkar::kdbx
