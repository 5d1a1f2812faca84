#include "platform/shell/gtk/colour_scheme.h"

#include <gtk/gtk.h>

#include <memory>

namespace velkar::shell::gtk {
namespace {

constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettings = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";

}  // namespace

// One pending asynchronous step. It holds its own reference to the cancellable, so it can tell that the
// follower is gone (the destructor cancels) without touching the follower.
struct ColourSchemeFollower::Pending {
  ObjectPtr<GCancellable> cancellable;
  ColourSchemeFollower* self;
  // The follower, or nullptr when it was destroyed meanwhile.
  ColourSchemeFollower* alive() const {
    return g_cancellable_is_cancelled(cancellable.get()) ? nullptr : self;
  }
};

ColourSchemeFollower::ColourSchemeFollower() : cancellable_(adopt(g_cancellable_new())) {
  g_bus_get(G_BUS_TYPE_SESSION, cancellable_.get(), on_bus, new Pending{retain(cancellable_.get()), this});
}

ColourSchemeFollower::~ColourSchemeFollower() {
  // Callbacks still queued see the cancellation first and never touch this object.
  g_cancellable_cancel(cancellable_.get());
  if (bus_ && subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
}

void ColourSchemeFollower::on_bus(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  ErrorSlot error;
  GDBusConnection* bus = g_bus_get_finish(result, error.out());
  if (bus == nullptr) return;  // no session bus: nothing to follow
  auto owned = adopt(bus);
  ColourSchemeFollower* self = pending->alive();
  if (self == nullptr) return;
  self->bus_ = std::move(owned);
  self->subscription_ =
      g_dbus_connection_signal_subscribe(self->bus_.get(), kPortal, kSettings, "SettingChanged", kPortalPath,
                                         kNamespace, G_DBUS_SIGNAL_FLAGS_NONE, on_changed, self, nullptr);
  self->read("ReadOne");
}

void ColourSchemeFollower::read(const char* method) {
  g_dbus_connection_call(bus_.get(), kPortal, kPortalPath, kSettings, method,
                         g_variant_new("(ss)", kNamespace, kKey), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, 5000, cancellable_.get(), on_read,
                         new Pending{retain(cancellable_.get()), this});
}

void ColourSchemeFollower::on_read(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  ErrorSlot error;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out());
  ColourSchemeFollower* self = pending->alive();
  if (self == nullptr) {
    if (reply != nullptr) g_variant_unref(reply);
    return;
  }
  if (reply == nullptr) {
    auto failure = error.take();
    // Portals before version 2 only know Read, which wraps the value in one more variant.
    if (!self->tried_old_read_ && g_error_matches(failure.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)) {
      self->tried_old_read_ = true;
      self->read("Read");
    }
    return;  // no portal, or no such setting
  }
  VariantPtr owned(reply);
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  VariantPtr inner(value);
  apply(inner.get());
}

void ColourSchemeFollower::on_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                      const gchar*, GVariant* parameters, gpointer) {
  const gchar* name_space = nullptr;
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
  VariantPtr owned(value);
  if (g_strcmp0(name_space, kNamespace) == 0 && g_strcmp0(key, kKey) == 0) apply(value);
}

void ColourSchemeFollower::apply(GVariant* value) {
  // The old Read answer nests the value one level deeper.
  if (value != nullptr && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(value);
    VariantPtr hold(inner);
    apply(inner);
    return;
  }
  if (value == nullptr || !g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) return;
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;
  g_object_set(settings, "gtk-application-prefer-dark-theme",
               prefers_dark(g_variant_get_uint32(value)) ? TRUE : FALSE, nullptr);
  // GTK restyles its widgets, and the web view passes the preference on to the page, only at a next
  // frame; an idle window may not draw one for a long time, so ask for one.
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next)
    gtk_widget_queue_draw(GTK_WIDGET(item->data));
  g_list_free(windows);
}

}  // namespace velkar::shell::gtk
