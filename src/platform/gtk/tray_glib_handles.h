// Owners for the GLib objects the tray and the notifier hold, so that every
// early return releases what was taken.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>

namespace mirvel::platform::gtk {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct GVariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct GFreeDeleter {
  void operator()(gpointer memory) const { g_free(memory); }
};

template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;
template <class T>
using GFreePtr = std::unique_ptr<T, GFreeDeleter>;

// Takes ownership of a value that may still be floating (fresh from a
// builder or g_variant_new), so the pointer always holds a full reference.
inline GVariantPtr adopt_variant(GVariant* value) { return GVariantPtr(g_variant_ref_sink(value)); }

// A bus string value from text that may not be valid UTF-8 (the bus would
// refuse the whole message): invalid sequences become U+FFFD, and the text
// ends at an embedded NUL.
inline GVariant* new_text_value(const std::string& text) {
  if (g_utf8_validate(text.c_str(), -1, nullptr)) return g_variant_new_string(text.c_str());
  GFreePtr<gchar> valid(g_utf8_make_valid(text.c_str(), -1));
  return g_variant_new_string(valid.get());
}

}  // namespace mirvel::platform::gtk
