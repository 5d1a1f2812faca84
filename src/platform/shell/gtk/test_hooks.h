// Hooks for the end-to-end tests of the real program, compiled in only when the build has
// VELKAR_TEST_HOOKS on; otherwise `install` does nothing and the variables below mean nothing.
//
//   VELKAR_TEST_SCRIPT=FILE   FILE's script is added to our page (top frame, at document end), after
//                             the shell's own scripts, so it calls window.__VELKAR__ like the page does.
//   VELKAR_TEST_REPORT=FILE   every text the page posts on window.webkit.messageHandlers.velkarTest is
//                             appended to FILE as one line: the tests' way to see what the page saw.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>

namespace velkar::shell::gtk {

class TestHooks {
 public:
  virtual ~TestHooks() = default;
  // Whether this build honours the variables at all.
  static bool compiled_in();
  // Reads the variables and installs what they ask for; nothing (nullptr) when they are unset.
  static std::unique_ptr<TestHooks> install(WebKitUserContentManager* content);
};

}  // namespace velkar::shell::gtk
