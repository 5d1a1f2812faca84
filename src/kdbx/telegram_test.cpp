/*
 * Tests the Telegram notification: message text, the compact reply, settings from the environment
 * and from telegram.json, and the command against an in-memory vault and local HTTPS servers.
 * ScopedEnv lets each test set variables and restores them when it ends. The fixtures build on one
 * another: the config fixture clears the bot variables and points the config directory at a
 * temporary folder; the notify fixture adds an open vault and clears the API variables; the send
 * fixture aims everything at the local servers with their test root trusted.
 */
#include "kdbx/telegram.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "kdbx/calendar_date.h"
#include "kdbx/vault_state.h"
#include "local_https.h"
#include "platform/https/https.h"

namespace velkar::kdbx {
namespace {

namespace fs = std::filesystem;

// Sets or clears environment variables for one test and puts back what was there.
class ScopedEnv {
 public:
  // Only the first touch of a name saves its old value, so several sets in one scope still restore
  // what was there before the scope began.
  ScopedEnv& set(const char* name, std::optional<std::string> value) {
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
    return *this;
  }
  // Names that were unset at first touch are unset again; the others get their saved text back.
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  // nullopt marks a variable that was unset.
  std::map<std::string, std::optional<std::string>> saved_;
};

using velkar::testing::TempDir;

// Covers negative, zero and positive days and an empty name; the first expectation spells its
// non-ASCII characters as byte escapes and the second writes them literally.
TEST(TelegramMessage, ListsEveryItemWithDaysTextAndDate) {
  const ExpiringItem items[] = {{"Play upload key", "2026-01-01", -3},
                                {"Bot token", "2026-12-16T08:00:00Z", 0},
                                {"", "2026-12-30", 14}};
  EXPECT_EQ(build_expiry_message(items),
            "\xF0\x9F\x94\x91 Velkar: 3 sir muddati yaqin/o'tgan:\n"
            "\xE2\x80\xA2 Play upload key \xE2\x80\x94 3 kun O'TGAN (2026-01-01)\n"
            "\xE2\x80\xA2 Bot token \xE2\x80\x94 0 kun qoldi (2026-12-16T08:00:00Z)\n"
            "\xE2\x80\xA2  \xE2\x80\x94 14 kun qoldi (2026-12-30)");
  // INT64_MIN checks the unsigned magnitude: 2^63 = 9223372036854775808, which has no positive
  // int64 value.
  const ExpiringItem far[] = {{"x", "0001-01-01", INT64_MIN}};
  EXPECT_EQ(build_expiry_message(far),
            "🔑 Velkar: 1 sir muddati yaqin/o'tgan:\n• x — 9223372036854775808 kun O'TGAN (0001-01-01)");
}

// The line feed in the message comes out escaped as \n inside the JSON string.
TEST(TelegramMessage, ResultJsonIsCompactInMemberOrder) {
  EXPECT_EQ(notify_result_response_body({"not_configured", false, 2, "a\nb"}),
            R"({"status":"not_configured","configured":false,"count":2,"message":"a\nb"})");
}

class TelegramConfigTest : public ::testing::Test {
 protected:
  // Clears both bot variables so the host's environment cannot decide the settings; ScopedEnv puts
  // them back afterwards.
  void SetUp() override {
    env.set("VELKAR_TG_BOT_TOKEN", std::nullopt).set("VELKAR_TG_CHAT_ID", std::nullopt);
  }
  // Truncates and rewrites telegram.json in the temporary folder on each call.
  void write_settings(std::string_view content) {
    std::ofstream(dir.path() / "telegram.json", std::ios::binary) << content;
  }
  std::optional<TelegramConfig> load() { return load_telegram_config(app); }

  ScopedEnv env;
  TempDir dir{"velkar-tg"};
  // The directory callback captures `this`, so it returns this test's temporary folder.
  AppHandle app{[this] { return std::optional<fs::path>(dir.path()); }};
};

TEST_F(TelegramConfigTest, EnvironmentWinsOnlyWhenBothVariablesAreUsable) {
  write_settings(R"({"botToken":"file-token","chatId":"file-chat"})");
  env.set("VELKAR_TG_BOT_TOKEN", "env-token").set("VELKAR_TG_CHAT_ID", "env-chat");
  auto config = load();
  ASSERT_TRUE(config);
  EXPECT_EQ(config->bot_token.view(), "env-token");
  EXPECT_EQ(config->chat_id, "env-chat");

  // One variable missing, empty or not UTF-8: the environment is set aside and the file decides.
  const std::pair<const char*, std::optional<std::string>> partial[] = {
      {"VELKAR_TG_CHAT_ID", std::nullopt}, {"VELKAR_TG_CHAT_ID", ""}, {"VELKAR_TG_BOT_TOKEN", "\xFF"}};
  for (const auto& [name, value] : partial) {
    SCOPED_TRACE(name);
    ScopedEnv inner;
    inner.set(name, value);
    config = load();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->bot_token.view(), "file-token");
    EXPECT_EQ(config->chat_id, "file-chat");
  }
}

TEST_F(TelegramConfigTest, SettingsFileForms) {
  struct Case {
    const char* why;
    std::string content;
    std::optional<std::pair<std::string, std::string>> settings;
  };
  // Accepted: object, any order with extra members, a two-string array, and empty strings.
  // Rejected: wrong value types, a byte-order mark, trailing text, a duplicate member, a missing
  // member, arrays of the wrong length, bad UTF-8 and an empty file.
  const Case cases[] = {
      {"object", R"({"botToken":"t","chatId":"c"})", {{"t", "c"}}},
      {"any order, extra members, whitespace",
       " \r\n{\"chatId\":\"-100\",\"x\":[1],\"botToken\":\"t\"}\t\n",
       {{"t", "-100"}}},
      {"array of two", R"(["t","c"])", {{"t", "c"}}},
      {"empty texts are settings", R"({"botToken":"","chatId":""})", {{"", ""}}},
      {"chat id as a number", R"({"botToken":"t","chatId":42})", std::nullopt},
      {"chat id null", R"({"botToken":"t","chatId":null})", std::nullopt},
      {"byte-order mark", "\xEF\xBB\xBF{\"botToken\":\"t\",\"chatId\":\"c\"}", std::nullopt},
      {"trailing comma", R"({"botToken":"t","chatId":"c"},)", std::nullopt},
      {"text after the value", R"({"botToken":"t","chatId":"c"} x)", std::nullopt},
      {"member given twice", R"({"botToken":"t","chatId":"c","chatId":"d"})", std::nullopt},
      {"member missing", R"({"botToken":"t"})", std::nullopt},
      {"array of three", R"(["t","c","d"])", std::nullopt},
      {"array of one", R"(["t"])", std::nullopt},
      {"not UTF-8", "{\"botToken\":\"t\xFF\",\"chatId\":\"c\"}", std::nullopt},
      {"empty file", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    write_settings(c.content);
    const auto config = load();
    // Presence must match the table first; only then are the two values compared.
    ASSERT_EQ(config.has_value(), c.settings.has_value());
    if (!config) continue;
    EXPECT_EQ(config->bot_token.view(), c.settings->first);
    EXPECT_EQ(config->chat_id, c.settings->second);
  }
}

// No file; a callback that gives no directory; a default AppHandle with no callback at all; and a
// folder standing where the file should be.
TEST_F(TelegramConfigTest, NoFileOrNoDirectoryMeansNoSettings) {
  EXPECT_FALSE(load());
  AppHandle no_dir{[] { return std::optional<fs::path>(); }};
  EXPECT_FALSE(load_telegram_config(no_dir));
  EXPECT_FALSE(load_telegram_config(AppHandle{}));
  fs::create_directory(dir.path() / "telegram.json");  // a folder where the file should be
  EXPECT_FALSE(load());
}

// Nothing is cached: the second write is seen by the very next load.
TEST_F(TelegramConfigTest, AChangedFileTakesEffectAtTheNextCall) {
  write_settings(R"(["one","c"])");
  EXPECT_EQ(load()->bot_token.view(), "one");
  write_settings(R"(["two","c"])");
  EXPECT_EQ(load()->bot_token.view(), "two");
}

// A vault held in memory only: the notification never saves.
class TelegramNotifyTest : public TelegramConfigTest {
 protected:
  // The vault lives only in memory under a made-up path, and no API base or CA file is set.
  void SetUp() override {
    TelegramConfigTest::SetUp();
    env.set("VELKAR_TG_API_BASE", std::nullopt).set("VELKAR_TG_CA_FILE", std::nullopt);
    state.access().vault().emplace(
        OpenVault{kdbx_file::new_database(), "memory.kdbx", secret::SecretText("pw")});
  }
  // Writes a YYYY-MM-DD date that many days from the local today: -3 is three days ago, 0 is
  // today; 16 bytes hold the 10 characters and the terminator.
  void add_record(std::string title, std::int64_t days_from_today) {
    const std::int64_t day = local_today().days_since_epoch + days_from_today;
    const std::chrono::year_month_day ymd{std::chrono::sys_days{std::chrono::days{day}}};
    char date[16];
    std::snprintf(date, sizeof date, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
    kdbx_file::Entry entry = kdbx_file::new_entry();
    entry.insert_field("Title", std::move(title));
    entry.insert_field("velkar.expiresAt", std::string(date));
    state.access().vault()->db.root().children().emplace_back(std::move(entry));
  }
  // Fourteen days by default, so a record 30 days out is not due.
  std::expected<NotifyResult, std::string> notify(std::int64_t within = 14) {
    return tg_notify_expiring(within, app, state);
  }

  KdbxState state;
};

// Usable settings do not matter without a vault: the not-open error comes first.
TEST_F(TelegramNotifyTest, NeedsAnOpenVaultEvenWithSettings) {
  env.set("VELKAR_TG_BOT_TOKEN", "t").set("VELKAR_TG_CHAT_ID", "c");
  state.access().vault().reset();
  auto result = notify();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), kNotOpen);
}

// With nothing due, no request is made, so even an unreachable API base still answers "none".
TEST_F(TelegramNotifyTest, NothingDueAnswersNoneAndSendsNothing) {
  add_record("far away", 30);
  auto result = notify();
  ASSERT_TRUE(result);
  EXPECT_EQ(notify_result_response_body(*result),
            R"({"status":"none","configured":false,"count":0,"message":""})");
  // Settings that point nowhere: nothing is sent, so nothing can fail.
  env.set("VELKAR_TG_BOT_TOKEN", "t")
      .set("VELKAR_TG_CHAT_ID", "c")
      .set("VELKAR_TG_API_BASE", "https://127.0.0.1:1");
  result = notify();
  ASSERT_TRUE(result);
  EXPECT_EQ(notify_result_response_body(*result),
            R"({"status":"none","configured":true,"count":0,"message":""})");
}

// Without settings the message is returned unsent, and the day count for -3 reads as 3 overdue.
TEST_F(TelegramNotifyTest, DueRecordsWithoutSettingsAnswerTheMessageUnsent) {
  add_record("Play upload key", -3);
  add_record("Bot token", 0);
  auto result = notify();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, "not_configured");
  EXPECT_FALSE(result->configured);
  EXPECT_EQ(result->count, 2u);
  EXPECT_TRUE(result->message.starts_with(
      "🔑 Velkar: 2 sir muddati yaqin/o'tgan:\n• Play upload key — 3 kun O'TGAN ("))
      << result->message;
}

// The local servers stand in for the Bot API; the client trusts their test root beside the system's.
class TelegramSendTest : public TelegramNotifyTest {
 protected:
  // Split later into two parts, each checked absent from every error text.
  static constexpr std::string_view kToken = "123456:AAsecretTOKENvalue";
  // Sets the token, a chat id, the test root as extra CA and a 5 s limit, and adds one record due
  // tomorrow.
  void SetUp() override {
    TelegramNotifyTest::SetUp();
    ASSERT_TRUE(servers.ready());
    env.set("VELKAR_TG_BOT_TOKEN", std::string(kToken)).set("VELKAR_TG_CHAT_ID", "-100200");
    env.set("VELKAR_TG_CA_FILE", servers.test_root().string()).set("VELKAR_TG_TIMEOUT_MS", "5000");
    add_record("Bot token", 1);
  }
  // Points the API base at the named local listener.
  void use(std::string_view listener) { env.set("VELKAR_TG_API_BASE", servers.base_url(listener)); }

  testing::LocalHttpsServers servers;
};

// The server records exactly one request: its path carries the token, and its URL-encoded body
// holds chat_id before text.
TEST_F(TelegramSendTest, SendsOnePostWithChatIdThenText) {
  use("ok");
  auto result = notify();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->status, "sent");
  EXPECT_TRUE(result->configured);
  EXPECT_EQ(result->count, 1u);
  servers.stop();
  const auto requests = servers.requests_to("ok");
  ASSERT_EQ(requests.size(), 1u);
  const https::FormField fields[] = {{"chat_id", "-100200"}, {"text", result->message}};
  EXPECT_EQ(requests[0], "{\"listener\": \"ok\", \"path\": \"/bot" + std::string(kToken) +
                             "/sendMessage\", \"content_type\": \"application/x-www-form-urlencoded\", "
                             "\"expect\": null, \"body\": \"" +
                             https::encode_form(fields) + "\"}");
}

// An empty token from the file is not refused and gives the path "/bot/sendMessage".
TEST_F(TelegramSendTest, AnEmptyTokenFromTheFileIsStillSent) {
  env.set("VELKAR_TG_BOT_TOKEN", std::nullopt);
  write_settings(R"({"botToken":"","chatId":"c"})");
  use("ok");
  auto result = notify();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->status, "sent");
  servers.stop();
  const auto requests = servers.requests_to("ok");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_NE(requests[0].find("\"path\": \"/bot/sendMessage\""), std::string::npos) << requests[0];
}

// An HTTP 403, a closed port, a server whose certificate the client does not trust, and a server
// that never answers; each error must start with the send prefix and its cause.
TEST_F(TelegramSendTest, FailuresNameTheCauseAndNeverTheToken) {
  struct Case {
    std::string listener;  // empty: a closed port
    std::string_view start;
  };
  const Case cases[] = {
      {"status403", "Telegram yuborishda xato: HTTP status 403"},
      {"", "Telegram yuborishda xato: connection failed: "},
      {"other_ca", "Telegram yuborishda xato: certificate not trusted: "},
      {"silent", "Telegram yuborishda xato: timed out: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listener);
    // Only the silent server waits for the exchange limit; the others answer well within a loose one.
    env.set("VELKAR_TG_TIMEOUT_MS", c.listener == "silent" ? "700" : "10000");
    if (c.listener.empty()) {
      // No listener there, so the connection itself fails.
      env.set("VELKAR_TG_API_BASE", "https://127.0.0.1:" + std::to_string(testing::closed_port()));
    } else {
      use(c.listener);
    }
    auto result = notify();
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with(c.start)) << result.error();
    // Both halves of the token are checked so that neither a whole nor a partial leak slips
    // through.
    EXPECT_EQ(result.error().find("AAsecretTOKEN"), std::string::npos) << result.error();
    EXPECT_EQ(result.error().find("123456"), std::string::npos) << result.error();
  }
}

}  // namespace
}  // namespace velkar::kdbx
