// The Telegram notification: the expiry list of the open vault as one plain-text message to a chat.
//
// The bot settings are read anew at every call: the environment variables VELKAR_TG_BOT_TOKEN and
// VELKAR_TG_CHAT_ID when both are set, valid UTF-8 and not empty; otherwise "telegram.json" in the
// per-user application-configuration directory. They are never written. The bot token is a secret: it
// goes into the request path and nowhere else, never into a reply or an error text.
//
// Where the message goes: the Bot API at VELKAR_TG_API_BASE (default https://api.telegram.org), whose
// server certificate is verified against the system's roots plus, when VELKAR_TG_CA_FILE names one, the
// roots in that PEM file (tests point both at a local server). VELKAR_TG_TIMEOUT_MS bounds the whole
// exchange (default 60 s); a connection attempt gives up after 30 s.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "kdbx/app_handle.h"
#include "kdbx/expiry.h"
#include "platform/secret/secret.h"

namespace velkar::kdbx {

class KdbxState;

struct TelegramConfig {
  secret::SecretText bot_token;
  std::string chat_id;
};

// The settings, or nothing when there are none usable; every problem on the way means nothing, silently.
[[nodiscard]] std::optional<TelegramConfig> load_telegram_config(const AppHandle& app);

// The head line and one line per item, joined by line feeds.
[[nodiscard]] std::string build_expiry_message(std::span<const ExpiringItem> items);

struct NotifyResult {
  std::string status;  // "sent", "none" or "not_configured"
  bool configured = false;
  std::uint64_t count = 0;
  std::string message;
};

[[nodiscard]] std::string notify_result_response_body(const NotifyResult& result);

// The command. Fails with the not-open error, or with "Telegram yuborishda xato: {}" when sending fails.
[[nodiscard]] std::expected<NotifyResult, std::string> tg_notify_expiring(std::int64_t within_days,
                                                                          const AppHandle& app,
                                                                          KdbxState& state);

}  // namespace velkar::kdbx
