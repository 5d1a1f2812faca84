/*
 * Provides optional test hooks, chosen at build time by VELKAR_TEST_HOOKS. Without that flag,
 * compiled_in answers false and install gives nothing. With it, install reads VELKAR_TEST_SCRIPT
 * and VELKAR_TEST_REPORT, and when either is set it makes hooks for them. The script file is
 * injected into the top frame at document end. Each message posted on the velkarTest handler is
 * appended as one line of the report file, and the handler is unregistered when the hooks go.
 */
#include "platform/shell/gtk/test_hooks.h"

#ifdef VELKAR_TEST_HOOKS
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/shell/gtk/handles.h"
#endif

namespace velkar::shell::gtk {

#ifndef VELKAR_TEST_HOOKS

bool TestHooks::compiled_in() {
  return false;
}
std::unique_ptr<TestHooks> TestHooks::install(WebKitUserContentManager*) {
  return nullptr;
}

#else

namespace {

constexpr const char* kReportChannel = "velkarTest";

class InstalledHooks final : public TestHooks {
 public:
  InstalledHooks(WebKitUserContentManager* content, const char* script_file, const char* report_file)
      : content_(content) {
    if (script_file != nullptr) {
      gchar* text = nullptr;
      // An unreadable script file only logs a warning; the report side is still installed.
      if (g_file_get_contents(script_file, &text, nullptr, nullptr)) {
        CharPtr owned(text);
        WebKitUserScript* script =
            webkit_user_script_new(owned.get(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
        webkit_user_content_manager_add_script(content_, script);
        webkit_user_script_unref(script);
      } else {
        g_warning("VELKAR_TEST_SCRIPT %s cannot be read", script_file);
      }
    }
    if (report_file != nullptr) {
      // The report file is opened for appending. The handler is registered even if the file fails
      // to open, and on_report then writes nothing.
      report_.reset(std::fopen(report_file, "a"));
      webkit_user_content_manager_register_script_message_handler(content_, kReportChannel);
      message_ = connect(content_, "script-message-received::velkarTest", on_report, this);
    }
  }
  ~InstalledHooks() override {
    // Only hooks that registered the handler unregister it.
    if (report_) {
      message_.disconnect();
      webkit_user_content_manager_unregister_script_message_handler(content_, kReportChannel);
    }
  }

 private:
  struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  // The plain (reply-less) message signal of the 4.1 API carries a WebKitJavascriptResult.
  static void on_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* self = static_cast<InstalledHooks*>(data);
    if (!self->report_) return;
    CharPtr text(jsc_value_to_string(webkit_javascript_result_get_js_value(result)));
    // A value that cannot be turned into text is written as an empty line. Each line is flushed at
    // once, so the report can be read while the program runs.
    std::fprintf(self->report_.get(), "%s\n", text ? text.get() : "");
    std::fflush(self->report_.get());
  }

  WebKitUserContentManager* content_;
  std::unique_ptr<std::FILE, FileClose> report_;
  SignalConnection message_;
};

}  // namespace

bool TestHooks::compiled_in() {
  return true;
}

std::unique_ptr<TestHooks> TestHooks::install(WebKitUserContentManager* content) {
  const char* script = std::getenv("VELKAR_TEST_SCRIPT");
  const char* report = std::getenv("VELKAR_TEST_REPORT");
  // With neither variable set no hooks are made, just as in a build without them.
  if (script == nullptr && report == nullptr) return nullptr;
  return std::make_unique<InstalledHooks>(content, script, report);
}

#endif

}  // namespace velkar::shell::gtk
