/*
 * Saves page downloads into the user's download folder without overwriting anything. When a
 * download starts, four handlers are connected to it. decide-destination claims a fresh file with
 * claim_file and points the download at it, storing the path on the download object under
 * kClaimedPath. created-destination and finished reset that file to owner-only mode, and failed
 * deletes it. The stored path is the only state these handlers share.
 */
#include "platform/shell/gtk/download_saver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/shell/gtk/compat.h"
#include "platform/shell/gtk/download_name.h"

namespace velkar::shell::gtk {
namespace {

// The file we claimed for a download, kept on the download object itself.
constexpr const char* kClaimedPath = "velkar-claimed-path";

// This gives null when nothing was claimed, or after a failure has cleared the path.
const char* claimed_path(WebKitDownload* download) {
  return static_cast<const char*>(g_object_get_data(G_OBJECT(download), kClaimedPath));
}

void make_private(const char* path) {
  // A failed chmod is ignored; the download still goes ahead.
  if (path != nullptr) ::chmod(path, S_IRUSR | S_IWUSR);
}

}  // namespace

DownloadSaver::DownloadSaver(WebKitWebContext* context)
    : started_(connect(context, "download-started", on_started, this)) {}

std::filesystem::path DownloadSaver::download_folder() {
  // When no download directory is configured, or it is empty, files go to the home directory.
  if (const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
      folder != nullptr && *folder != 0) {
    return folder;
  }
  return g_get_home_dir();
}

std::expected<std::filesystem::path, std::string> DownloadSaver::claim_file(
    const std::filesystem::path& folder, std::string_view name) {
  std::error_code ec;
  // create_directories succeeds without error when the folder already exists.
  std::filesystem::create_directories(folder, ec);
  if (ec)
    return std::unexpected("cannot create the download folder " + folder.string() + ": " + ec.message());
  const std::string safe = safe_download_name(name);
  // This tries "key.pem", then "key (1).pem", and so on up to "key (9999).pem". O_EXCL makes each
  // attempt fail with EEXIST on a taken name, and any other error ends the search at once.
  for (unsigned n = 0; n < 10000; ++n) {
    const auto path = folder / numbered_name(safe, n);
    // This creates an empty file with mode 0600 (less any umask bits); only its name is kept, so
    // the descriptor is closed right away.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST)
      return std::unexpected("cannot create " + path.string() + ": " + std::strerror(errno));
  }
  return std::unexpected("no free file name for " + safe + " in " + folder.string());
}

void DownloadSaver::on_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  // These connections live as long as the download object itself, which drops them when it goes.
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), self);
  g_signal_connect(download, "created-destination", G_CALLBACK(on_created_destination), self);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), self);
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), self);
}

gboolean DownloadSaver::on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  auto path = claim_file(download_folder(), suggested == nullptr ? "" : suggested);
  if (!path) {
    // If no file can be claimed, the download is cancelled, and TRUE tells WebKit the destination
    // was handled.
    g_warning("download not saved: %s", path.error().c_str());
    webkit_download_cancel(download);
    return TRUE;
  }
  // The download object owns the copied path and frees it with g_free when the data is replaced or
  // the object goes.
  g_object_set_data_full(G_OBJECT(download), kClaimedPath, g_strdup(path->c_str()), g_free);
  // The file exists because we claimed it; it is ours to fill.
  webkit_download_set_allow_overwrite(download, TRUE);
  // The 4.1 API wants a file URI, which compat builds from the claimed path.
  webkit_download_set_destination(download, compat::download_destination(path->string()).c_str());
  return TRUE;
}

void DownloadSaver::on_created_destination(WebKitDownload* download, gchar*, gpointer) {
  make_private(claimed_path(download));
}

void DownloadSaver::on_failed(WebKitDownload* download, GError* error, gpointer) {
  if (const char* path = claimed_path(download); path != nullptr) {
    g_warning("download of %s failed: %s", path, error == nullptr ? "" : error->message);
    ::unlink(path);
    // Clearing the data frees the path and leaves nothing for a later finished handler to chmod.
    g_object_set_data(G_OBJECT(download), kClaimedPath, nullptr);
  }
}

void DownloadSaver::on_finished(WebKitDownload* download, gpointer) {
  // The web view may have replaced our claimed file with its own, made with the process's umask.
  make_private(claimed_path(download));
}

}  // namespace velkar::shell::gtk
