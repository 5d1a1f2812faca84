/*
 * Receives the page's posted commands through a script message handler that can reply, queues each
 * one with its reply and with whether the view showed our own page when it arrived, and answers
 * them one at a time through the dispatcher. The constructor registers the handler and connects
 * the signal. The destructor disconnects first, then unregisters, then fails every call still
 * queued. on_message only enqueues, and starts a drain when none is running. answer turns the
 * posted text into a message, dispatches it, and wipes each copy of the text, body and answer once
 * it is no longer needed.
 */
#include "platform/shell/gtk/ipc_channel.h"

#include <utility>

#include "platform/secret/secret.h"
#include "platform/shell/gtk/origin.h"
#include "platform/shell/ipc/message.h"

namespace velkar::shell::gtk {

IpcChannel::IpcChannel(WebKitUserContentManager* content, WebKitWebView* view, ipc::Dispatcher& dispatcher,
                       std::string window_label, std::optional<std::string> dev_origin, GtkWindow* parent)
    : content_(content),
      view_(view),
      dispatcher_(dispatcher),
      window_label_(std::move(window_label)),
      dev_origin_(std::move(dev_origin)),
      parent_(parent) {
  // The handler must be registered before the detailed signal "::velkar" can deliver anything.
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, kChannelName, nullptr);
  message_ = connect(content_, "script-message-with-reply-received::velkar", on_message, this);
}

IpcChannel::~IpcChannel() {
  // Disconnecting before unregistering keeps on_message from running on a channel that is being
  // torn down.
  message_.disconnect();
  webkit_user_content_manager_unregister_script_message_handler(content_, kChannelName);
  // Calls still waiting are given an error reply, so no reply is dropped without an answer.
  for (Pending& pending : queue_) {
    webkit_script_message_reply_return_error_message(pending.reply.get(), "the window is closing");
  }
}

gboolean IpcChannel::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                gpointer data) {
  auto* self = static_cast<IpcChannel*>(data);
  // The origin check is made at arrival, from the view's current address; a null address counts as
  // not our page.
  const char* uri = webkit_web_view_get_uri(self->view_);
  // The value and the reply each get an owned reference, since the call may be answered after this
  // handler has returned.
  Pending pending{
      retain(value),
      std::unique_ptr<WebKitScriptMessageReply, ReplyUnref>(webkit_script_message_reply_ref(reply)),
      is_own_page(uri == nullptr ? "" : uri, self->dev_origin_)};
  self->queue_.push_back(std::move(pending));
  // A call that arrives inside another call's nested event loop only queues up; the outer drain answers it.
  if (!self->busy_) self->drain();
  // Returning TRUE tells WebKit that the reply has been taken and will be answered.
  return TRUE;
}

void IpcChannel::drain() {
  // busy_ stays set for the whole loop, so calls that arrive during answer's nested event loops
  // are appended and picked up by this same loop, in arrival order.
  busy_ = true;
  while (!queue_.empty()) {
    Pending pending = std::move(queue_.front());
    queue_.pop_front();
    answer(pending);
  }
  busy_ = false;
}

void IpcChannel::answer(Pending& pending) {
  if (!jsc_value_is_string(pending.value.get())) {
    webkit_script_message_reply_return_error_message(pending.reply.get(),
                                                     "malformed IPC message: not a text");
    return;
  }
  // jsc_value_to_string gives a newly allocated copy; it is scrubbed right after being copied into
  // posted, and posted is wiped right after parsing.
  CharPtr text(jsc_value_to_string(pending.value.get()));
  std::string posted(text.get());
  secret::scrub(text.get(), posted.size());
  auto message = ipc::parse_message(posted);
  secret::wipe(posted);
  if (!message) {
    webkit_script_message_reply_return_error_message(pending.reply.get(), message.error().c_str());
    return;
  }
  // The caller carries the origin flag recorded at arrival, not the view's address at answer time.
  const ipc::Caller caller{window_label_, pending.local_origin, ipc::NativeWindow{parent_}};
  ipc::Reply reply = dispatcher_.dispatch(*message, caller);
  ipc::wipe_strings(message->body);
  std::string answer = ipc::answer_text(message->id, reply);
  secret::wipe(reply.json);
  // The answer is turned back into a value in the message's own JavaScript context; a null result
  // means the text did not parse as JSON.
  auto result = adopt(jsc_value_new_from_json(jsc_value_get_context(pending.value.get()), answer.c_str()));
  secret::wipe(answer);
  if (!result) {
    webkit_script_message_reply_return_error_message(pending.reply.get(), "the answer is not valid JSON");
    return;
  }
  webkit_script_message_reply_return_value(pending.reply.get(), result.get());
}

}  // namespace velkar::shell::gtk
