/*
 * Sends the open vault's expiry list as one text message through the Bot API. tg_notify_expiring
 * holds the state's lock only while it collects the expiring items, then drops it before it loads
 * the settings, builds the message and posts it. Settings come from the environment when both
 * variables are usable, otherwise from telegram.json, and the API base, CA file and timeout are
 * all read from the environment anew at each call. The bot token travels in secret containers and
 * is scrubbed from any failure text.
 */
#include "kdbx/telegram.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "kdbx/field_text.h"
#include "kdbx/vault_state.h"
#include "platform/https/https.h"
#include "platform/json/record.h"
#include "platform/json/writer.h"

namespace velkar::kdbx {
namespace {

// Each name goes to getenv on every call; nothing is cached between calls.
constexpr std::string_view kTokenVariable = "VELKAR_TG_BOT_TOKEN";
constexpr std::string_view kChatVariable = "VELKAR_TG_CHAT_ID";
constexpr std::string_view kApiBaseVariable = "VELKAR_TG_API_BASE";
constexpr std::string_view kCaFileVariable = "VELKAR_TG_CA_FILE";
constexpr std::string_view kTimeoutVariable = "VELKAR_TG_TIMEOUT_MS";
constexpr std::string_view kDefaultApiBase = "https://api.telegram.org";
constexpr std::string_view kSettingsFile = "telegram.json";
constexpr std::string_view kSendFailed = "Telegram yuborishda xato: ";
// A settings file is a few hundred bytes; anything far larger is not one.
constexpr std::uintmax_t kMaxSettingsBytes = 1 << 20;

// The form of "telegram.json": an object with both members, or an array of the two strings.
struct TelegramSettingsForm {
  std::string bot_token;
  std::string chat_id;
};
// Both members are required, so a missing one, or a number or null where a string belongs, rejects
// the whole file.
inline constexpr json::Field kTelegramSettingsFields[] = {
    json::required<&TelegramSettingsForm::bot_token>("botToken"),
    json::required<&TelegramSettingsForm::chat_id>("chatId"),
};
inline constexpr json::Record<TelegramSettingsForm> kTelegramSettings{"TelegramConfig",
                                                                      kTelegramSettingsFields};

// A temporary std::string supplies the null terminator that a string_view may lack; the view
// returned points into the environment and stays valid only until that variable changes.
std::optional<std::string_view> environment(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string_view(value);
}

// Empty or non-UTF-8 values count as unset, so the file is used instead; the token is copied into
// secret text.
std::optional<TelegramConfig> config_from_environment() {
  const auto token = environment(kTokenVariable);
  const auto chat = environment(kChatVariable);
  if (!token || !chat || token->empty() || chat->empty()) return std::nullopt;
  if (!is_valid_utf8(*token) || !is_valid_utf8(*chat)) return std::nullopt;
  return TelegramConfig{secret::SecretText(*token), std::string(*chat)};
}

// Every failure is a silent nullopt: no directory callback, no directory returned, a file that
// cannot be opened, one over 1 MiB, bad UTF-8 or a form the parser refuses.
std::optional<TelegramConfig> config_from_file(const AppHandle& app) {
  if (!app.config_dir) return std::nullopt;
  const auto dir = app.config_dir();
  if (!dir) return std::nullopt;
  std::ifstream file(*dir / kSettingsFile, std::ios::binary);
  if (!file) return std::nullopt;
  file.seekg(0, std::ios::end);
  const std::streamoff size = file.tellg();
  // tellg gives -1 on failure, which the size < 0 test catches; the cap is 1 << 20 = 1048576
  // bytes.
  if (size < 0 || static_cast<std::uintmax_t>(size) > kMaxSettingsBytes) return std::nullopt;
  file.seekg(0);
  // The raw file holds the token, so it is read into secret bytes instead of a plain string.
  secret::SecretBytes content;
  content.resize(static_cast<std::size_t>(size));
  if (!file.read(reinterpret_cast<char*>(content.mutable_bytes().data()), size)) return std::nullopt;
  if (!is_valid_utf8(content.view())) return std::nullopt;
  auto form = json::read_record(content.view(), kTelegramSettings);
  if (!form) return std::nullopt;
  // Unlike the environment, empty strings from the file are accepted as settings.
  TelegramConfig config{secret::SecretText::take(form->bot_token), std::move(form->chat_id)};
  return config;
}

// A non-negative count gives "N kun qoldi"; a negative one gives its magnitude with "kun O'TGAN",
// so -3 gives 3.
std::string days_text(std::int64_t days_left) {
  if (days_left >= 0) return std::to_string(days_left) + " kun qoldi";
  // The magnitude as unsigned, so the most negative number has one too.
  const std::uint64_t overdue = std::uint64_t{0} - static_cast<std::uint64_t>(days_left);
  return std::to_string(overdue) + " kun O'TGAN";
}

// from_chars takes leading digits, so "700" gives 700 ms; an unset, unparsable, zero or negative
// value falls back to the PostOptions default.
std::chrono::milliseconds exchange_timeout() {
  const auto text = environment(kTimeoutVariable);
  long long ms = 0;
  if (text && std::from_chars(text->data(), text->data() + text->size(), ms).ec == std::errc{} && ms > 0)
    return std::chrono::milliseconds(ms);
  return https::PostOptions{}.exchange_timeout;
}

// One POST of the message; the failure text names the status or the transport failure, never the token.
std::expected<void, std::string> send_message(const TelegramConfig& config, std::string_view message) {
  const std::string_view base = environment(kApiBaseVariable).value_or(kDefaultApiBase);
  // The URL holds the token, so it is built in secret bytes.
  secret::SecretBytes url;
  for (std::string_view part :
       {base, std::string_view("/bot"), config.bot_token.view(), std::string_view("/sendMessage")})
    url.append({reinterpret_cast<const std::uint8_t*>(part.data()), part.size()});

  https::PostOptions options;
  options.exchange_timeout = exchange_timeout();
  // An empty CA variable counts as unset.
  if (const auto ca = environment(kCaFileVariable); ca && !ca->empty()) options.extra_ca_file = *ca;

  // chat_id comes before text in the form body.
  const https::FormField fields[] = {{"chat_id", config.chat_id}, {"text", message}};
  auto status = https::post_form(url.view(), fields, options);
  if (status) return {};
  std::string description = std::move(status.error());
  // The layer below never names the URL; the token is scrubbed once more all the same.
  if (!config.bot_token.empty()) {
    for (auto at = description.find(config.bot_token.view()); at != std::string::npos;
         at = description.find(config.bot_token.view()))
      description.replace(at, config.bot_token.size(), "[redacted]");
  }
  return std::unexpected(std::string(kSendFailed) + description);
}

}  // namespace

// The file is read only when the environment gives no usable pair.
std::optional<TelegramConfig> load_telegram_config(const AppHandle& app) {
  if (auto config = config_from_environment()) return config;
  return config_from_file(app);
}

// Item lines are joined to the head line by line feeds, with none after the last; an empty name
// leaves two spaces between the bullet and the dash.
std::string build_expiry_message(std::span<const ExpiringItem> items) {
  std::string message = "🔑 Velkar: " + std::to_string(items.size()) + " sir muddati yaqin/o'tgan:";
  for (const ExpiringItem& item : items) {
    message += "\n• ";
    message += item.name;
    message += " — ";
    message += days_text(item.days_left);
    message += " (";
    message += item.expires_at;
    message += ")";
  }
  return message;
}

// Members are written in this fixed order, which the reply's readers see.
std::string notify_result_response_body(const NotifyResult& result) {
  std::string out;
  json::Writer(out)
      .begin_object()
      .member("status", result.status)
      .member("configured", result.configured)
      .member("count", result.count)
      .member("message", result.message)
      .end_object();
  return out;
}

std::expected<NotifyResult, std::string> tg_notify_expiring(std::int64_t within_days, const AppHandle& app,
                                                            KdbxState& state) {
  std::vector<ExpiringItem> items;
  {
    // The access holds the lock until the end of this block.
    auto access = state.access();
    if (!access.vault()) return std::unexpected(std::string(kNotOpen));
    items = collect_expiring(access.vault()->db.root(), within_days);
  }  // the message is built and sent without the lock

  // Nothing due means nothing is sent, so settings that point nowhere cannot fail here; configured
  // still reports whether usable settings exist.
  if (items.empty()) return NotifyResult{"none", load_telegram_config(app).has_value(), 0, ""};

  // Prefilled as unsent, so without settings the caller still gets the count and the message text.
  NotifyResult result{"not_configured", false, items.size(), build_expiry_message(items)};
  const auto config = load_telegram_config(app);
  if (!config) return result;
  // A failed send returns only the error; the built message is not returned.
  if (auto sent = send_message(*config, result.message); !sent)
    return std::unexpected(std::move(sent.error()));
  result.status = "sent";
  result.configured = true;
  return result;
}

}  // namespace velkar::kdbx
