// The window "main" made from the configuration's window entry: title, default size, minimum size (and a
// maximum only when configured), centred, with the context's default icon.
//
// GTK owns the toplevel; this object holds a reference for as long as it lives and destroys the window
// when it goes. Closing the window (the window manager's delete request) destroys it and fires `on_closed`.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "platform/shell/context/app_context.h"
#include "platform/shell/gtk/handles.h"

namespace velkar::shell::gtk {

class MainWindow {
 public:
  MainWindow(const WindowConfig& config, const Icon& icon, std::function<void()> on_closed);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  GtkWindow* window() const { return GTK_WINDOW(window_.get()); }
  void add(GtkWidget* child) { gtk_container_add(GTK_CONTAINER(window_.get()), child); }
  void show() { gtk_widget_show_all(window_.get()); }

 private:
  static void on_destroy(GtkWidget* widget, gpointer self);

  ObjectPtr<GtkWidget> window_;
  std::function<void()> on_closed_;
  SignalConnection destroy_;
  bool destroyed_ = false;
};

}  // namespace velkar::shell::gtk
