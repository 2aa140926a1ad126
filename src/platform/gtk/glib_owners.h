// Owners for the GLib resources the backend holds, so every early return and
// every destructor gives back what was taken.
#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace mirvel::platform::gtk {

struct GObjectReleaser {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct GMemoryReleaser {
  void operator()(gpointer memory) const { g_free(memory); }
};
struct GBytesReleaser {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
struct GErrorReleaser {
  void operator()(GError* error) const { g_error_free(error); }
};
struct GVariantReleaser {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};

// A full reference to a GObject; floating references are sunk on adoption.
template <class T>
using GRef = std::unique_ptr<T, GObjectReleaser>;

template <class T>
GRef<T> adopt_ref(T* object) {
  return GRef<T>(object);
}
template <class T>
GRef<T> sink_ref(T* object) {
  return GRef<T>(static_cast<T*>(g_object_ref_sink(object)));
}
template <class T>
GRef<T> share_ref(T* object) {
  return GRef<T>(static_cast<T*>(g_object_ref(object)));
}

using GText = std::unique_ptr<gchar, GMemoryReleaser>;
using GBytesRef = std::unique_ptr<GBytes, GBytesReleaser>;
using GErrorOwner = std::unique_ptr<GError, GErrorReleaser>;
using GVariantRef = std::unique_ptr<GVariant, GVariantReleaser>;

// Takes ownership of a value that may still be floating (fresh from a
// builder or g_variant_new), so the pointer always holds a full reference.
inline GVariantRef adopt_variant(GVariant* value) { return GVariantRef(g_variant_ref_sink(value)); }

// A signal connection that is cut when its owner goes away, so no handler
// ever runs against a destroyed C++ object.
class SignalConnection {
 public:
  SignalConnection() = default;
  SignalConnection(gpointer instance, gulong id) : instance_(instance), id_(id) {
    g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
  }
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;
  SignalConnection(SignalConnection&& other) noexcept { take(other); }
  SignalConnection& operator=(SignalConnection&& other) noexcept {
    if (this != &other) {
      disconnect();
      take(other);
    }
    return *this;
  }
  ~SignalConnection() { disconnect(); }

  void disconnect() {
    if (instance_ == nullptr) return;
    g_object_remove_weak_pointer(G_OBJECT(instance_), &instance_);
    if (id_ != 0 && g_signal_handler_is_connected(instance_, id_)) g_signal_handler_disconnect(instance_, id_);
    instance_ = nullptr;
    id_ = 0;
  }

 private:
  void take(SignalConnection& other) {
    instance_ = other.instance_;
    id_ = other.id_;
    if (instance_ != nullptr) {
      g_object_remove_weak_pointer(G_OBJECT(instance_), &other.instance_);
      g_object_add_weak_pointer(G_OBJECT(instance_), &instance_);
    }
    other.instance_ = nullptr;
    other.id_ = 0;
  }

  gpointer instance_ = nullptr;
  gulong id_ = 0;
};

template <class Handler>
SignalConnection connect_signal(gpointer instance, const char* name, Handler handler, gpointer data) {
  return SignalConnection(instance, g_signal_connect(instance, name, G_CALLBACK(handler), data));
}

}  // namespace mirvel::platform::gtk
