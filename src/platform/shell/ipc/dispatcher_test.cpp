/*
 * Tests the dispatcher's routing order, first against a fake permission grant and then against the
 * real generated grant of the window "main". The fixture registers a Counter as managed state, two
 * opener plugins of which the second replaces the first, a dialog plugin that always fails, and a
 * handler that answers only kdbx_status. The fake grant records every query it sees, so a test can
 * prove that a check happened or that it never did. Calls go through parse_message and
 * answer_text, so each expectation is the exact text the page would get back.
 */
#include "platform/shell/ipc/dispatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/json/writer.h"
#include "platform/shell/context/app_context.h"
#include "platform/shell/ipc/page_scripts.h"

namespace velkar::shell::ipc {
namespace {

// Managed state that the handler increments, showing that the same object persists from call to
// call.
struct Counter {
  int calls = 0;
};

// A grant that allows exactly the keys listed, to the window "main", from a local page, with the opener's
// URL scope of the four schemes; every refusal names the key, as the real authority does.
struct FakeGrant {
  // The keys this fake grants; any other key is refused with "refused KEY".
  std::vector<std::string> allowed;
  struct Seen {
    std::string key;
    std::optional<std::string> url;
  };
  // Every query in arrival order, recorded before any decision, so a refused query is still seen.
  std::vector<Seen> seen;
  std::optional<std::string> operator()(const PermissionQuery& q) {
    seen.push_back({std::string(q.key), q.url ? std::optional<std::string>(*q.url) : std::nullopt});
    // Window and origin are checked before the key, so the label "other" is refused even for a
    // granted key.
    if (q.window_label != "main" || !q.local_origin) return "refused " + std::string(q.key);
    for (const auto& key : allowed) {
      if (key == q.key) {
        if (q.url && !(q.url->starts_with("https://") || q.url->starts_with("mailto:"))) {
          return "scope refused " + std::string(*q.url);
        }
        return std::nullopt;
      }
    }
    return "refused " + std::string(q.key);
  }
};

class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() {
    Builder builder;
    builder.manage<Counter>();
    // Registered first and then replaced by the next opener of the same name, so its script must
    // not appear in page_scripts.
    builder.plugin(Plugin{"opener", "// old opener", {}});
    builder.plugin(
        Plugin{"opener",
               "// opener",
               {{"open_url",
                 [this](const PluginCall& call) -> PluginResult {
                   // Relies on the body holding a string url; the tests call open_url only with
                   // one, and only after the grant passes.
                   opened.push_back(call.body.find("url")->as_string());
                   return json::Value(nullptr);
                 }},
                {"open_path", [](const PluginCall&) -> PluginResult { return json::Value(true); }}}});
    // Always fails with "no", to show that a plugin's error text reaches the page unchanged.
    builder.plugin(Plugin{"dialog", "// dialog", {{"message", [](const PluginCall&) -> PluginResult {
                                                     return std::unexpected("no");
                                                   }}}});
    builder.invoke_handler([](const Invocation& call) -> std::optional<Reply> {
      // Any other name gets nullopt, which the dispatcher turns into not found.
      if (call.command != "kdbx_status") return std::nullopt;
      auto* counter = call.state.find<Counter>();
      // Tells a missing state registration apart from a real answer.
      if (counter == nullptr) return Reply{false, R"("no state")"};
      ++counter->calls;
      return Reply{true, R"({"calls":)" + std::to_string(counter->calls) + "," + R"("id":")" +
                             std::string(call.identifier) + R"("})"};
    });
    // Shared, so the lambda handed to the Dispatcher and the tests both see the same recorded
    // queries.
    grant = std::make_shared<FakeGrant>();
    grant->allowed = {"plugin:opener|open_url", "plugin:dialog|message", "plugin:window|minimize"};
    // Dispatcher has no default constructor; the optional lets the fixture build it after the
    // builder is filled.
    dispatcher.emplace(
        std::move(builder), [g = grant](const PermissionQuery& q) { return (*g)(q); }, "com.dastrel.velkar");
  }

  // The default caller is the window "main", with a local origin and no native window.
  std::string call(std::string_view text, Caller caller = {"main", true, {}}) {
    auto message = parse_message(text);
    // Every test text must parse; when one does not, the parser's error is printed with the
    // failure.
    EXPECT_TRUE(message) << message.error();
    return answer_text(message->id, dispatcher->dispatch(*message, caller));
  }

  std::vector<std::string> opened;
  std::shared_ptr<FakeGrant> grant;
  std::optional<Dispatcher> dispatcher;
};

TEST_F(DispatcherTest, ApplicationCommandsReachTheHandlerWithStateAndNoPermissionCheck) {
  EXPECT_EQ(call(R"({"id":1,"name":"kdbx_status","body":{}})"),
            R"({"id":1,"ok":{"calls":1,"id":"com.dastrel.velkar"}})");
  // The second call shows the counter at 2: the state object lives inside the dispatcher across
  // calls.
  EXPECT_EQ(call(R"({"id":2,"name":"kdbx_status","body":{}})"),
            R"({"id":2,"ok":{"calls":2,"id":"com.dastrel.velkar"}})");
  // Application commands never consult the grant.
  EXPECT_TRUE(grant->seen.empty());
}

TEST_F(DispatcherTest, UnknownNamesAreNotFound) {
  EXPECT_EQ(call(R"({"id":1,"name":"kdbx_nope"})"), R"({"id":1,"err":"Command kdbx_nope not found"})");
  // No "|" after the prefix, so the key does not parse and the answer is not found without a
  // permission query.
  EXPECT_EQ(call(R"({"id":2,"name":"plugin:nonsense"})"),
            R"({"id":2,"err":"Command plugin:nonsense not found"})");
  // Granted but implemented by no plugin.
  EXPECT_EQ(call(R"({"id":3,"name":"plugin:window|minimize"})"),
            R"({"id":3,"err":"Command plugin:window|minimize not found"})");
}

TEST_F(DispatcherTest, PluginCallsAreCheckedBeforeTheyRun) {
  EXPECT_EQ(call(R"({"id":1,"name":"plugin:opener|open_url","body":{"url":"https://x.uz/"}})"),
            R"({"id":1,"ok":null})");
  EXPECT_EQ(opened, std::vector<std::string>{"https://x.uz/"});
  // One query per plugin call, and it carries the opener's url.
  ASSERT_EQ(grant->seen.size(), 1u);
  EXPECT_EQ(grant->seen[0].key, "plugin:opener|open_url");
  EXPECT_EQ(grant->seen[0].url, "https://x.uz/");

  // Implemented but not granted: refused, never run.
  EXPECT_EQ(call(R"({"id":2,"name":"plugin:opener|open_path","body":{"path":"/"}})"),
            R"({"id":2,"err":"refused plugin:opener|open_path"})");
  // Outside the opener's scope.
  EXPECT_EQ(call(R"({"id":3,"name":"plugin:opener|open_url","body":{"url":"file:///etc/passwd"}})"),
            R"({"id":3,"err":"scope refused file:///etc/passwd"})");
  // Still one: neither the refused open_path nor the out-of-scope url ran a command.
  EXPECT_EQ(opened.size(), 1u);
  // Another window label.
  EXPECT_EQ(
      call(R"({"id":4,"name":"plugin:opener|open_url","body":{"url":"https://x.uz/"}})", {"other", true, {}}),
      R"({"id":4,"err":"refused plugin:opener|open_url"})");
}

TEST_F(DispatcherTest, APluginErrorRejectsWithItsText) {
  EXPECT_EQ(call(R"({"id":1,"name":"plugin:dialog|message","body":{"message":"?"}})"),
            R"({"id":1,"err":"no"})");
}

TEST_F(DispatcherTest, NothingRunsForAForeignPage) {
  EXPECT_EQ(call(R"({"id":1,"name":"kdbx_status"})", {"main", false, {}}),
            R"({"id":1,"err":"Command kdbx_status not allowed: the page is not the application's own"})");
  EXPECT_EQ(
      call(R"({"id":2,"name":"plugin:opener|open_url","body":{"url":"https://x.uz/"}})", {"main", false, {}}),
      R"({"id":2,"err":"Command plugin:opener|open_url not allowed: the page is not the application's own"})");
  EXPECT_TRUE(opened.empty());
  // A foreign page is refused before routing, so the grant never receives a query.
  EXPECT_TRUE(grant->seen.empty());
}

TEST_F(DispatcherTest, PageScriptsComeCoreFirstThenTheLaterOfTwoSameNamedPlugins) {
  auto scripts = dispatcher->page_scripts();
  // Three scripts: the core script plus one per distinct plugin name; the replaced opener's script
  // is gone.
  ASSERT_EQ(scripts.size(), 3u);
  EXPECT_EQ(scripts[0], core_page_script());
  EXPECT_EQ(scripts[1], "// opener");
  EXPECT_EQ(scripts[2], "// dialog");
}

// The real grant of the window "main", through the same check the shell uses.
TEST(DispatcherWithTheWindowGrant, AllowsTheDialogsAndLinksAndRefusesOpenPath) {
  // Builds the application context from the embedded assets, so these cases check the real grant
  // rather than a fake.
  auto context = build_generated_context(embedded_assets());
  ASSERT_TRUE(context) << context.error();
  int ran = 0;
  // A stub command that only counts its runs, so the permission decision alone decides each
  // answer.
  auto runs = [&ran](const PluginCall&) -> PluginResult {
    ++ran;
    return json::Value(nullptr);
  };
  Builder builder;
  builder.plugin(Plugin{"dialog", "", {{"open", runs}, {"save", runs}, {"message", runs}}});
  builder.plugin(
      Plugin{"opener", "", {{"open_url", runs}, {"reveal_item_in_dir", runs}, {"open_path", runs}}});
  Dispatcher dispatcher(std::move(builder), check_with(context->permissions), "com.dastrel.velkar");

  const struct {
    std::string_view text;
    std::string_view answer;
  } cases[] = {
      {R"({"id":1,"name":"plugin:dialog|open","body":{}})", R"({"id":1,"ok":null})"},
      {R"({"id":2,"name":"plugin:dialog|save","body":{}})", R"({"id":2,"ok":null})"},
      {R"({"id":3,"name":"plugin:dialog|message","body":{"message":"?"}})", R"({"id":3,"ok":null})"},
      {R"({"id":4,"name":"plugin:opener|open_url","body":{"url":"https://example.com/"}})",
       R"({"id":4,"ok":null})"},
      {R"({"id":5,"name":"plugin:opener|open_url","body":{"url":"mailto:a@b.uz"}})", R"({"id":5,"ok":null})"},
      {R"({"id":6,"name":"plugin:opener|reveal_item_in_dir","body":{"path":"/tmp"}})",
       R"({"id":6,"ok":null})"},
      {R"({"id":7,"name":"plugin:opener|open_path","body":{"path":"/tmp"}})",
       R"({"id":7,"err":"plugin:opener|open_path not allowed on window \"main\""})"},
      {R"({"id":8,"name":"plugin:opener|open_url","body":{"url":"file:///etc/passwd"}})",
       R"({"id":8,"err":"plugin:opener|open_url not allowed for URL \"file:///etc/passwd\""})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto message = parse_message(c.text);
    ASSERT_TRUE(message);
    EXPECT_EQ(answer_text(message->id, dispatcher.dispatch(*message, {"main", true, {}})), c.answer);
  }
  // Six of the eight cases are allowed; the refused open_path and the file URL never ran their
  // command.
  EXPECT_EQ(ran, 6);

  auto other = parse_message(R"({"id":9,"name":"plugin:dialog|open","body":{}})");
  ASSERT_TRUE(other);
  // The same allowed key from the window "settings" is refused by its label, and ran stays at 6.
  EXPECT_EQ(answer_text(other->id, dispatcher.dispatch(*other, {"settings", true, {}})),
            R"({"id":9,"err":"plugin:dialog|open not allowed on window \"settings\""})");
  EXPECT_EQ(ran, 6);
}

TEST(PageScripts, AreTheFilesOfTheTree) {
  // Each script contains what the page relies on: the core script its global object, each plugin
  // script its call names.
  EXPECT_NE(core_page_script().find("window.__VELKAR__"), std::string_view::npos);
  EXPECT_NE(dialog_page_script().find("plugin:dialog|message"), std::string_view::npos);
  EXPECT_NE(opener_page_script().find("plugin:opener|open_url"), std::string_view::npos);
}

}  // namespace
}  // namespace velkar::shell::ipc
