// Owners for the C handles of GLib, GTK and WebKit: each handle gets one of these the moment it is made.
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <utility>

namespace velkar::shell::gtk {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
// A reference to a GObject, released when the owner goes.
template <class T>
using ObjectPtr = std::unique_ptr<T, GObjectUnref>;

// Adopts a reference that was handed to us ("transfer full").
template <class T>
ObjectPtr<T> adopt(T* object) {
  return ObjectPtr<T>(object);
}
// Takes a reference of our own to an object we were only lent.
template <class T>
ObjectPtr<T> retain(T* object) {
  return ObjectPtr<T>(object == nullptr ? nullptr : static_cast<T*>(g_object_ref(object)));
}

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
using CharPtr = std::unique_ptr<gchar, GFree>;

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GVariantUnref {
  void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using VariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

struct GBytesUnref {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using BytesPtr = std::unique_ptr<GBytes, GBytesUnref>;

// A GError out-parameter that ends up owned: `call(..., error.out())`.
class ErrorSlot {
 public:
  GError** out() { return &raw_; }
  ErrorPtr take() { return ErrorPtr(std::exchange(raw_, nullptr)); }
  explicit operator bool() const { return raw_ != nullptr; }
  const char* message() const { return raw_ == nullptr ? "" : raw_->message; }
  ~ErrorSlot() {
    if (raw_ != nullptr) g_error_free(raw_);
  }

 private:
  GError* raw_ = nullptr;
};

// A signal connection that is undone when its owner goes, so no handler outlives the object it points to.
class SignalConnection {
 public:
  SignalConnection() = default;
  SignalConnection(gpointer instance, gulong id) : instance_(instance), id_(id) {}
  SignalConnection(SignalConnection&& other) noexcept
      : instance_(std::exchange(other.instance_, nullptr)), id_(std::exchange(other.id_, 0)) {}
  SignalConnection& operator=(SignalConnection&& other) noexcept {
    if (this != &other) {
      disconnect();
      instance_ = std::exchange(other.instance_, nullptr);
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  ~SignalConnection() { disconnect(); }
  void disconnect() {
    if (instance_ != nullptr && id_ != 0 && g_signal_handler_is_connected(instance_, id_)) {
      g_signal_handler_disconnect(instance_, id_);
    }
    instance_ = nullptr;
    id_ = 0;
  }

 private:
  gpointer instance_ = nullptr;
  gulong id_ = 0;
};

// g_signal_connect with the connection owned.
template <class Handler>
SignalConnection connect(gpointer instance, const char* signal, Handler handler, gpointer data) {
  return SignalConnection(instance, g_signal_connect(instance, signal, G_CALLBACK(handler), data));
}

}  // namespace velkar::shell::gtk
