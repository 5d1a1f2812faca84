/*
 * Adapts each built command to the router: one function per command and a constant table that
 * binds each name to its argument list and adapter. An adapter takes the decoded `Args`, moves out
 * what the vault operation consumes, and calls the operation with the shared `KdbxState`. It
 * returns the operation's error text untouched, or the success value as compact JSON: literal
 * `null`, a bare number, a JSON string, or a response-body writer's output. `find_command` scans
 * the table for an exact name.
 */
#include "lib/router/commands.h"

#include <array>
#include <utility>

#include "kdbx/entry_view.h"
#include "kdbx/expiry.h"
#include "kdbx/record_commands.h"
#include "kdbx/seed_import.h"
#include "kdbx/telegram.h"
#include "kdbx/vault_commands.h"
#include "platform/json/writer.h"

namespace velkar::router {
namespace {

// The reply text for operations that succeed without a value; the page receives JSON `null`.
constexpr std::string_view kNull = "null";

using Outcome = std::expected<std::string, std::string>;

Outcome run_create(Args& args, Context context) {
  // The path and password are moved because the operation takes them by value; `Args` is not used
  // again after the adapter returns.
  auto done = kdbx::kdbx_create(std::move(args.path), std::move(args.master_password), context.state);
  if (!done) return std::unexpected(std::move(done.error()));
  return std::string(kNull);
}

Outcome run_open(Args& args, Context context) {
  auto count = kdbx::kdbx_open(std::move(args.path), std::move(args.master_password), context.state);
  if (!count) return std::unexpected(std::move(count.error()));
  // The open operation's count becomes a bare JSON number, for example `3` for a vault with three
  // records.
  return std::to_string(*count);
}

Outcome run_lock(Args&, Context context) {
  auto done = kdbx::kdbx_lock(context.state);
  if (!done) return std::unexpected(std::move(done.error()));
  return std::string(kNull);
}

Outcome run_status(Args&, Context context) {
  auto status = kdbx::kdbx_status(context.state);
  if (!status) return std::unexpected(std::move(status.error()));
  return kdbx::status_response_body(*status);
}

Outcome run_list(Args&, Context context) {
  auto views = kdbx::kdbx_list(context.state);  // the lock is released before the JSON is written
  if (!views) return std::unexpected(std::move(views.error()));
  return kdbx::entry_list_response_body(*views);
}

Outcome run_reveal(Args& args, Context context) {
  // The uuid is passed as it stands rather than moved; the operation only needs to look it up.
  auto value = kdbx::kdbx_reveal(args.entry_uuid, context.state);
  if (!value) return std::unexpected(std::move(value.error()));
  return kdbx::secret_text_response_body(*value);
}

Outcome run_reveal_attachment(Args& args, Context context) {
  auto attachment = kdbx::kdbx_reveal_attachment(args.entry_uuid, context.state);
  if (!attachment) return std::unexpected(std::move(attachment.error()));
  return kdbx::named_base64_response_body(*attachment);
}

Outcome run_add_entry(Args& args, Context context) {
  // Dereferencing `args.input` is sound only because this row lists `kInput`, so decoding
  // succeeded only after setting it.
  auto uuid = kdbx::kdbx_add_entry(std::move(*args.input), context.state);
  if (!uuid) return std::unexpected(std::move(uuid.error()));
  std::string out;
  // The new uuid is written as a quoted, escaped JSON string rather than as raw text.
  json::append_string(out, *uuid);
  return out;
}

Outcome run_update_entry(Args& args, Context context) {
  auto done = kdbx::kdbx_update_entry(args.entry_uuid, std::move(*args.input), context.state);
  if (!done) return std::unexpected(std::move(done.error()));
  return std::string(kNull);
}

Outcome run_delete_entry(Args& args, Context context) {
  auto done = kdbx::kdbx_delete_entry(args.entry_uuid, context.state);
  if (!done) return std::unexpected(std::move(done.error()));
  return std::string(kNull);
}

Outcome run_read_file_base64(Args& args, Context) {
  // Uses no `KdbxState`, so this command works while the vault is locked.
  auto file = kdbx::read_file_base64(args.path);
  if (!file) return std::unexpected(std::move(file.error()));
  return kdbx::named_base64_response_body(*file);
}

Outcome run_expiring(Args& args, Context context) {
  auto items = kdbx::kdbx_expiring(args.within_days, context.state);
  if (!items) return std::unexpected(std::move(items.error()));
  return kdbx::expiring_response_body(*items);
}

Outcome run_notify_expiring(Args& args, Context context) {
  // The only adapter that passes on the application handle from `Context`.
  auto result = kdbx::tg_notify_expiring(args.within_days, context.app, context.state);
  if (!result) return std::unexpected(std::move(result.error()));
  return kdbx::notify_result_response_body(*result);
}

Outcome run_import_seed(Args&, Context context) {
  auto result = kdbx::kdbx_import_seed(context.state);
  if (!result) return std::unexpected(std::move(result.error()));
  return kdbx::import_result_response_body(*result);
}

Outcome run_load_registry(Args&, Context) {
  auto registry = kdbx::load_registry();
  if (!registry) return std::unexpected(std::move(registry.error()));
  return kdbx::registry_response_body(*registry);
}

// In the order of the system's command table. Adapters come with their operations; until then the row's
// command is not handled.
constexpr std::array kCommands{
    Command{"kdbx_create", {&kPath, &kMasterPassword}, &run_create},
    Command{"kdbx_open", {&kPath, &kMasterPassword}, &run_open},
    Command{"kdbx_lock", {}, &run_lock},
    Command{"kdbx_status", {}, &run_status},
    Command{"kdbx_list", {}, &run_list},
    Command{"kdbx_reveal", {&kEntryUuid}, &run_reveal},
    Command{"kdbx_reveal_attachment", {&kEntryUuid}, &run_reveal_attachment},
    Command{"kdbx_add_entry", {&kInput}, &run_add_entry},
    Command{"kdbx_update_entry", {&kEntryUuid, &kInput}, &run_update_entry},
    Command{"kdbx_delete_entry", {&kEntryUuid}, &run_delete_entry},
    Command{"read_file_base64", {&kPath}, &run_read_file_base64},
    Command{"kdbx_expiring", {&kWithinDays}, &run_expiring},
    Command{"tg_notify_expiring", {&kWithinDays}, &run_notify_expiring},  // then the application handle
    Command{"kdbx_import_seed", {}, &run_import_seed},
    Command{"load_registry", {}, &run_load_registry},
};

}  // namespace

// A view over the static table, in row order; the table outlives every caller.
std::span<const Command> command_table() {
  return kCommands;
}

// A linear scan with byte-for-byte comparison and no case or space folding, returning the first
// match. A row with a null `run` is still returned; `invoke_handler` is the one that treats it as
// not handled.
const Command* find_command(std::string_view name) {
  for (const Command& command : kCommands)
    if (command.name == name) return &command;
  return nullptr;
}

}  // namespace velkar::router
