// The command channel between our page and the dispatcher, on WebKitGTK's script messages with replies.
//
// The page script (ipc/js/core.js) posts a JSON text on window.webkit.messageHandlers.velkar; each message
// is answered with the {"id","ok"|"err"} object through the message's reply. Calls are handled on the main
// thread strictly one at a time in arrival order: a call that arrives while another runs (the other may
// sit in a modal dialog's nested event loop) waits in a queue. A message is accepted as our own page's
// only while the view shows a page of our origin; anything else is refused by the dispatcher.
//
// The posted text and the parsed body (a master password, say) and the answer (a revealed value) are
// wiped once the call is answered.
#pragma once

#include <webkit2/webkit2.h>

#include <deque>
#include <optional>
#include <string>

#include "platform/shell/gtk/handles.h"
#include "platform/shell/ipc/dispatcher.h"

namespace velkar::shell::gtk {

inline constexpr const char* kChannelName = "velkar";

class IpcChannel {
 public:
  IpcChannel(WebKitUserContentManager* content, WebKitWebView* view, ipc::Dispatcher& dispatcher,
             std::string window_label, std::optional<std::string> dev_origin, GtkWindow* parent);
  ~IpcChannel();
  IpcChannel(const IpcChannel&) = delete;
  IpcChannel& operator=(const IpcChannel&) = delete;

 private:
  struct ReplyUnref {
    void operator()(WebKitScriptMessageReply* reply) const { webkit_script_message_reply_unref(reply); }
  };
  struct Pending {
    ObjectPtr<JSCValue> value;  // keeps the message's JavaScript context alive for the answer
    std::unique_ptr<WebKitScriptMessageReply, ReplyUnref> reply;
    bool local_origin = false;
  };

  static gboolean on_message(WebKitUserContentManager* content, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
  void drain();
  void answer(Pending& pending);

  WebKitUserContentManager* content_;  // not owned; outlives the channel
  WebKitWebView* view_;                // not owned
  ipc::Dispatcher& dispatcher_;
  std::string window_label_;
  std::optional<std::string> dev_origin_;
  GtkWindow* parent_;
  std::deque<Pending> queue_;
  bool busy_ = false;
  SignalConnection message_;
};

}  // namespace velkar::shell::gtk
