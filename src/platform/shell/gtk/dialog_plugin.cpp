/*
 * Implements the dialog plugin's commands: open and save share run_chooser, which drives a native
 * file chooser, while run_message shows a modal message dialog. Each handler first reads the
 * body's optional fields through the ipc argument helpers and returns the first error unchanged.
 * It then builds the dialog modal to the calling window and runs it in a nested loop. Finally it
 * turns the response into a JSON value. pattern_for turns each filter extension into a GTK glob
 * that matches letters in either case.
 */
#include "platform/shell/gtk/dialog_plugin.h"

#include <gtk/gtk.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/shell/gtk/handles.h"
#include "platform/shell/ipc/args.h"
#include "platform/shell/ipc/page_scripts.h"

namespace velkar::shell::gtk {
namespace {

// These labels are what the user sees on buttons and, when the page sends no title, in the dialog
// titles.
constexpr const char* kYes = "Ha";
constexpr const char* kNo = "Yo'q";
constexpr const char* kOk = "OK";
constexpr const char* kOpen = "Ochish";
constexpr const char* kSave = "Saqlash";
constexpr const char* kCancel = "Bekor qilish";
constexpr const char* kDefaultTitle = "Velkar";
constexpr const char* kOpenTitle = "Faylni ochish";
constexpr const char* kSaveTitle = "Faylni saqlash";

// The call's window handle is taken to be the GtkWindow that every dialog here is made modal to.
GtkWindow* parent_of(const ipc::PluginCall& call) {
  return static_cast<GtkWindow*>(call.window.handle);
}

// "kdbx" → "*.[kK][dD][bB][xX]": GTK 3 patterns compare case-sensitively, file names on disk do not care.
std::string pattern_for(std::string_view extension) {
  while (extension.starts_with('.')) extension.remove_prefix(1);
  // Leading dots are stripped first, so ".kdbx" and "kdbx" give the same pattern; an empty
  // extension or "*" becomes a pattern that matches every file.
  if (extension.empty() || extension == "*") return "*";
  std::string pattern = "*.";
  for (const char c : extension) {
    const char lower = g_ascii_tolower(c);
    const char upper = g_ascii_toupper(c);
    // Caseless characters are copied as they are, except glob metacharacters, which are wrapped in
    // a bracket class so they match literally. For example, "7z" becomes "*.7[zZ]" and "a?"
    // becomes "*.[aA][?]". Bytes above ASCII are left unchanged by g_ascii_tolower/toupper, so
    // UTF-8 extensions are copied byte for byte.
    if (lower == upper) {
      if (c == '*' || c == '?' || c == '[' || c == ']') pattern += '[';
      pattern += c;
      if (c == '*' || c == '?' || c == '[' || c == ']') pattern += ']';
    } else {
      pattern += '[';
      pattern += lower;
      pattern += upper;
      pattern += ']';
    }
  }
  return pattern;
}

std::expected<void, std::string> add_filters(GtkFileChooser* chooser, const json::Value& body,
                                             std::string_view command) {
  const json::Value* filters = body.find("filters");
  // An absent or null "filters" is not an error: no filter is added and the chooser lists every
  // file.
  if (filters == nullptr || filters->is_null()) return {};
  if (!filters->is_array())
    return std::unexpected(ipc::invalid_args("filters", command, "expected an array"));
  for (const json::Value& entry : filters->as_array()) {
    if (!entry.is_object())
      return std::unexpected(ipc::invalid_args("filters", command, "expected filter objects"));
    // A filter's name is optional; without one it gets an empty display name.
    auto name = ipc::optional_string(entry, "name", command);
    if (!name) return std::unexpected(name.error());
    const json::Value* extensions = entry.find("extensions");
    if (extensions == nullptr || !extensions->is_array()) {
      return std::unexpected(ipc::invalid_args("filters", command, "a filter needs an array of extensions"));
    }
    GtkFileFilter* filter = gtk_file_filter_new();  // floating: the chooser takes it
    gtk_file_filter_set_name(filter, name->value_or("").c_str());
    for (const json::Value& extension : extensions->as_array()) {
      if (!extension.is_string()) {
        // The filter has not been handed to the chooser yet, so it is sunk and released here.
        // Filters added in earlier iterations already belong to the chooser.
        g_object_ref_sink(filter);
        g_object_unref(filter);
        return std::unexpected(ipc::invalid_args("filters", command, "extensions are strings"));
      }
      gtk_file_filter_add_pattern(filter, pattern_for(extension.as_string()).c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);
  }
  return {};
}

// defaultPath: a folder opens the dialog there; a file path opens its folder and, when saving, proposes
// its name; a bare name ("velkar.kdbx") is only proposed.
void apply_default_path(GtkFileChooser* chooser, const std::string& default_path, bool saving) {
  namespace fs = std::filesystem;
  // Every filesystem query uses `ec`, so an unreadable or missing path simply counts as "not a
  // directory" or "does not exist" instead of throwing.
  const fs::path path(default_path);
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  // For "/home/u/vault.kdbx" the chooser opens in /home/u. A bare name such as "velkar.kdbx" has
  // no parent path, so the folder is left alone.
  if (path.has_parent_path() && fs::is_directory(path.parent_path(), ec)) {
    gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
  }
  // Saving proposes the file name even if no such file exists. Opening only preselects the path
  // when it exists; a relative path is checked against the process's current directory.
  if (saving && path.has_filename()) {
    gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
  } else if (!saving && fs::exists(path, ec)) {
    gtk_file_chooser_set_filename(chooser, path.c_str());
  }
}

json::Value chosen_paths(GtkFileChooser* chooser, bool multiple) {
  if (!multiple) {
    CharPtr name(gtk_file_chooser_get_filename(chooser));
    return name ? json::Value(std::string(name.get())) : json::Value(nullptr);
  }
  json::Array paths;
  GSList* names = gtk_file_chooser_get_filenames(chooser);
  for (GSList* item = names; item != nullptr; item = item->next) {
    paths.emplace_back(std::string(static_cast<const char*>(item->data)));
  }
  g_slist_free_full(names, g_free);
  return json::Value(std::move(paths));
}

ipc::PluginResult run_chooser(const ipc::PluginCall& call, bool saving) {
  // The command name is passed to every argument helper so that error messages say which command
  // failed.
  const std::string_view command = saving ? "save" : "open";
  auto title = ipc::optional_string(call.body, "title", command);
  if (!title) return std::unexpected(title.error());
  auto default_path = ipc::optional_string(call.body, "defaultPath", command);
  if (!default_path) return std::unexpected(default_path.error());
  auto multiple = ipc::optional_bool(call.body, "multiple", command, false);
  if (!multiple) return std::unexpected(multiple.error());
  auto directory = ipc::optional_bool(call.body, "directory", command, false);
  if (!directory) return std::unexpected(directory.error());

  // Saving takes precedence over `directory`, which only changes the open command into a folder
  // picker.
  const GtkFileChooserAction action = saving       ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : *directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                   : GTK_FILE_CHOOSER_ACTION_OPEN;
  // The dialog is adopted, so it is released on every return below, including the early return for
  // bad filters.
  auto dialog = adopt(gtk_file_chooser_native_new(title->value_or(saving ? kSaveTitle : kOpenTitle).c_str(),
                                                  parent_of(call), action, saving ? kSave : kOpen, kCancel));
  auto* chooser = GTK_FILE_CHOOSER(dialog.get());
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog.get()), TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  // `multiple` is ignored when saving; a save always yields a single path.
  const bool many = !saving && *multiple;
  gtk_file_chooser_set_select_multiple(chooser, many ? TRUE : FALSE);
  if (saving) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  // Filters are checked after the dialog is made but before it runs, so a malformed filter returns
  // its error without the user ever seeing a dialog.
  if (auto added = add_filters(chooser, call.body, command); !added) return std::unexpected(added.error());
  if (*default_path && !(*default_path)->empty()) apply_default_path(chooser, **default_path, saving);

  const gint response = gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog.get()));
  // Cancel, closing the dialog or any other response gives null.
  if (response != GTK_RESPONSE_ACCEPT) return json::Value(nullptr);
  // With `many` the result is an array of all selected paths; otherwise it is the single path, or
  // null if the chooser returns no file name.
  return chosen_paths(chooser, many);
}

ipc::PluginResult run_message(const ipc::PluginCall& call) {
  constexpr std::string_view command = "message";
  auto message = ipc::optional_string(call.body, "message", command);
  if (!message) return std::unexpected(message.error());
  auto title = ipc::optional_string(call.body, "title", command);
  if (!title) return std::unexpected(title.error());
  auto kind = ipc::optional_string(call.body, "kind", command);
  if (!kind) return std::unexpected(kind.error());
  auto buttons = ipc::optional_string(call.body, "buttons", command);
  if (!buttons) return std::unexpected(buttons.error());
  // Any "buttons" value other than exactly "YesNo", including a missing one, gives a single OK
  // button.
  const bool yes_no = buttons->value_or("Ok") == "YesNo";

  // "warning" and "error" override the icon even for a yes/no question; any other kind, or none,
  // keeps question or info.
  GtkMessageType type = yes_no ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO;
  if (*kind == "warning") type = GTK_MESSAGE_WARNING;
  if (*kind == "error") type = GTK_MESSAGE_ERROR;

  // The message is passed as an argument to "%s", so text from the page is never read as a format
  // string.
  GtkWidget* dialog = gtk_message_dialog_new(
      parent_of(call), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
      GTK_BUTTONS_NONE, "%s", message->value_or("").c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title->value_or(kDefaultTitle).c_str());
  if (yes_no) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), kNo, GTK_RESPONSE_NO);
    gtk_dialog_add_button(GTK_DIALOG(dialog), kYes, GTK_RESPONSE_YES);
    // A stray Enter must not answer "yes" to a delete.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_NO);
  } else {
    gtk_dialog_add_button(GTK_DIALOG(dialog), kOk, GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  }
  // gtk_dialog_run blocks in a nested loop until a response; the dialog is destroyed right after,
  // since the result is already held in `response`.
  const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  // Yes and OK give true; No, closing the window or any other response gives false.
  return json::Value(response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK);
}

}  // namespace

// The plugin's name, its page script and a command table binding open and save to run_chooser with
// the saving flag off and on.
ipc::Plugin dialog_plugin() {
  return ipc::Plugin{"dialog",
                     std::string(ipc::dialog_page_script()),
                     {
                         {"open", [](const ipc::PluginCall& call) { return run_chooser(call, false); }},
                         {"save", [](const ipc::PluginCall& call) { return run_chooser(call, true); }},
                         {"message", run_message},
                     }};
}

}  // namespace velkar::shell::gtk
