// Page requests are the one input of the asset table that comes from outside the program's build: any path
// must resolve to an entry that exists (or to nothing), never crash, and serve exactly that entry's bytes.
// The built-in literals' parsers get the same input.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/shell/context/app_context.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velkar::shell;
  static const AssetTable table(embedded_assets());
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const auto served = resolve_asset(table, input);
  if (!served) std::abort();  // the page's index.html exists, so every request reaches at least it
  if (served->key.empty() || served->key.front() != '/') std::abort();
  const auto again = table.lookup(served->key);
  if (!again || *again != served->bytes) std::abort();
  if (served->is_html != served->key.ends_with(".html")) std::abort();

  const std::string decoded = percent_decode(input);
  if (decoded.size() > input.size()) std::abort();

  (void)parse_semver(input);
  if (const auto url = parse_absolute_url(input); url && url->host.empty()) std::abort();
  return 0;
}
