// Saves the page's downloads (an attachment of a secret, made in the page as a blob: address) in the
// user's download folder under the download's own name.
//
// - The folder is the desktop's download folder, else $HOME; a missing folder is created, because the web
//   view silently drops a download whose folder does not exist.
// - An existing file is never overwritten: the name gets " (1)", " (2)" … before its extension. The name is
//   claimed by creating the file (O_EXCL) when the destination is decided, so two downloads of one name
//   cannot pick the same file.
// - The saved file is readable by the user only (0600): it holds a secret.
// - A failed download leaves no file behind.
#pragma once

#include <webkit2/webkit2.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/shell/gtk/handles.h"

namespace velkar::shell::gtk {

class DownloadSaver {
 public:
  explicit DownloadSaver(WebKitWebContext* context);
  DownloadSaver(const DownloadSaver&) = delete;
  DownloadSaver& operator=(const DownloadSaver&) = delete;

  // The desktop's download folder, else the home folder.
  [[nodiscard]] static std::filesystem::path download_folder();

  // Creates the first free candidate of `name` in `folder` (mode 0600) and gives its path.
  [[nodiscard]] static std::expected<std::filesystem::path, std::string> claim_file(
      const std::filesystem::path& folder, std::string_view name);

 private:
  static void on_started(WebKitWebContext* context, WebKitDownload* download, gpointer self);
  static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer self);
  static void on_created_destination(WebKitDownload* download, gchar* destination, gpointer self);
  static void on_failed(WebKitDownload* download, GError* error, gpointer self);
  static void on_finished(WebKitDownload* download, gpointer self);

  SignalConnection started_;
};

}  // namespace velkar::shell::gtk
