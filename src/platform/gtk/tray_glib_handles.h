// Bus helpers shared by the tray and the notifier.
#pragma once

#include <gio/gio.h>

#include <string>

#include "platform/gtk/glib_owners.h"

namespace mirvel::platform::gtk {

// A bus string value from text that may not be valid UTF-8 (the bus would
// refuse the whole message): invalid sequences become U+FFFD, and the text
// ends at an embedded NUL.
inline GVariant* new_text_value(const std::string& text) {
  if (g_utf8_validate(text.c_str(), -1, nullptr)) return g_variant_new_string(text.c_str());
  GText valid(g_utf8_make_valid(text.c_str(), -1));
  return g_variant_new_string(valid.get());
}

}  // namespace mirvel::platform::gtk
