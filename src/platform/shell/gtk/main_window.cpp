/*
 * Builds and owns the GTK toplevel for the main window. It applies the title, default size, size
 * hints and position from the configuration, and sets an icon from raw RGBA bytes. It also tracks
 * the destroy signal: on_destroy marks the window destroyed and calls on_closed, and the
 * destructor disconnects and destroys the widget only if GTK has not already done so.
 */
#include "platform/shell/gtk/main_window.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <utility>

namespace velkar::shell::gtk {
namespace {

void set_icon(GtkWindow* window, const Icon& icon) {
  // The icon is skipped unless its byte count is exactly width × height × 4; a 16×16 icon needs
  // 1024 bytes.
  if (icon.width <= 0 || icon.height <= 0 ||
      icon.rgba.size() != static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4) {
    return;
  }
  // The icon's bytes are constant program data: the pixbuf may point at them without a copy.
  BytesPtr bytes(g_bytes_new_static(icon.rgba.data(), icon.rgba.size()));
  // The pixbuf is 8-bit RGB with alpha and a rowstride of width × 4, so rows have no padding.
  auto pixbuf = adopt(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                                icon.height, icon.width * 4));
  gtk_window_set_icon(window, pixbuf.get());
}

}  // namespace

MainWindow::MainWindow(const WindowConfig& config, const Icon& icon, std::function<void()> on_closed)
    : window_(retain(gtk_window_new(GTK_WINDOW_TOPLEVEL))), on_closed_(std::move(on_closed)) {
  GtkWindow* win = window();
  gtk_window_set_title(win, config.title.c_str());
  gtk_window_set_default_size(win, config.size.width, config.size.height);
  GdkGeometry hints{};
  // The minimum size is always set as a hint; the maximum is added to the mask only when it is
  // configured.
  auto mask = GDK_HINT_MIN_SIZE;
  hints.min_width = config.min_size.width;
  hints.min_height = config.min_size.height;
  if (config.max_size) {
    hints.max_width = config.max_size->width;
    hints.max_height = config.max_size->height;
    mask = static_cast<GdkWindowHints>(mask | GDK_HINT_MAX_SIZE);
  }
  gtk_window_set_geometry_hints(win, nullptr, &hints, mask);
  if (config.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  set_icon(win, icon);
  destroy_ = connect(window_.get(), "destroy", on_destroy, this);
}

MainWindow::~MainWindow() {
  destroy_.disconnect();
  // The flag set by on_destroy keeps an already destroyed window from being destroyed a second
  // time.
  if (!destroyed_) gtk_widget_destroy(window_.get());
}

void MainWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  self->destroyed_ = true;
  if (self->on_closed_) self->on_closed_();
}

}  // namespace velkar::shell::gtk
