// Makes the page's light/dark preference follow the desktop's.
//
// Reads "color-scheme" of the namespace "org.freedesktop.appearance" from the desktop settings portal
// (org.freedesktop.portal.Settings on the session bus) and sets GTK's gtk-application-prefer-dark-theme
// from it (1 = prefer dark; 0 and 2 = light), which the web view turns into prefers-color-scheme. It keeps
// following the portal's SettingChanged signal while it lives. Without a session bus or a portal it does
// nothing and says nothing.
#pragma once

#include <gio/gio.h>

#include "platform/shell/gtk/handles.h"

namespace velkar::shell::gtk {

class ColourSchemeFollower {
 public:
  ColourSchemeFollower();
  ~ColourSchemeFollower();
  ColourSchemeFollower(const ColourSchemeFollower&) = delete;
  ColourSchemeFollower& operator=(const ColourSchemeFollower&) = delete;

  // The portal's color-scheme value as the prefer-dark setting.
  static bool prefers_dark(guint32 colour_scheme) { return colour_scheme == 1; }

 private:
  struct Pending;
  static void on_bus(GObject* source, GAsyncResult* result, gpointer self);
  static void on_read(GObject* source, GAsyncResult* result, gpointer self);
  static void on_changed(GDBusConnection* bus, const gchar* sender, const gchar* path, const gchar* interface,
                         const gchar* signal, GVariant* parameters, gpointer self);
  void read(const char* method);
  static void apply(GVariant* value);

  ObjectPtr<GCancellable> cancellable_;
  ObjectPtr<GDBusConnection> bus_;
  guint subscription_ = 0;
  bool tried_old_read_ = false;
};

}  // namespace velkar::shell::gtk
