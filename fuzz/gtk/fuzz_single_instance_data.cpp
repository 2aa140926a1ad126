// What a later start sends the running instance (Open's uris and
// platform_data), as the bus could deliver it: the link taken is at most
// 8 KiB, the startup id short printable ASCII, and nothing else comes out.
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/gtk/single_instance_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mirvel::platform::gtk;
  GBytes* bytes = g_bytes_new(data, size);
  GVariant* call = g_variant_ref_sink(g_variant_new_from_bytes(G_VARIANT_TYPE("(asa{sv})"), bytes, FALSE));
  g_bytes_unref(bytes);
  GVariant* uris = g_variant_get_child_value(call, 0);
  GVariant* platform_data = g_variant_get_child_value(call, 1);
  if (auto link = handed_link(uris)) {
    if (link->size() > kMaxHandedLinkBytes || g_variant_n_children(uris) != 1) std::abort();
  }
  if (auto id = handed_startup_id(platform_data)) {
    if (id->size() > kMaxStartupIdBytes) std::abort();
    for (char c : *id)
      if (c < '!' || c > '~') std::abort();
  }
  g_variant_unref(platform_data);
  g_variant_unref(uris);
  g_variant_unref(call);
  return 0;
}
