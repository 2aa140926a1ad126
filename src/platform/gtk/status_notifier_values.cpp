/*
 * Turns the tray's image, title and id into the values the bus item needs. Pixels are checked and
 * reordered first, then wrapped in a GVariant; a failed check is passed on as an error before any
 * variant is built.
 */
#include "platform/gtk/status_notifier_values.h"

#include <cstddef>
#include <limits>

namespace mirvel::platform::gtk {

Result<std::vector<std::uint8_t>> rgba_to_argb32_big_endian(const Image& image) {
  constexpr std::uint32_t kMaxSide = std::numeric_limits<std::int32_t>::max();
  if (image.width() > kMaxSide || image.height() > kMaxSide) {
    return make_error("tray icon is too large: " + std::to_string(image.width()) + "x" +
                      std::to_string(image.height()));
  }
  const auto rgba = image.rgba();
  // Computed in 64 bits: with both sides at the int32 limit the product still fits. A 2x2 image
  // needs 16 bytes.
  const std::uint64_t expected = std::uint64_t{image.width()} * image.height() * 4;
  if (rgba.size() != expected) {
    return make_error("tray icon has " + std::to_string(rgba.size()) + " bytes of pixels, " +
                      std::to_string(expected) + " expected for " + std::to_string(image.width()) + "x" +
                      std::to_string(image.height()));
  }
  std::vector<std::uint8_t> argb(rgba.size());
  for (std::size_t at = 0; at < rgba.size(); at += 4) {
    // Alpha moves to the front: the pixel 10 20 30 255 becomes 255 10 20 30.
    argb[at] = rgba[at + 3];
    argb[at + 1] = rgba[at];
    argb[at + 2] = rgba[at + 1];
    argb[at + 3] = rgba[at + 2];
  }
  return argb;
}

Result<GVariantRef> icon_pixmap_value(const Image& image) {
  auto argb = rgba_to_argb32_big_endian(image);
  if (!argb) return argb.error();
  GVariantBuilder pixmaps;
  g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
  // A zero side passes the size check with zero bytes; the array then stays empty.
  if (!argb->empty()) {
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb->data(), argb->size(), 1);
    g_variant_builder_add(&pixmaps, "(ii@ay)", static_cast<gint32>(image.width()),
                          static_cast<gint32>(image.height()), bytes);
  }
  return adopt_variant(g_variant_builder_end(&pixmaps));
}

GVariantRef tool_tip_value(const std::string& title) {
  GVariantBuilder no_pixmaps;
  g_variant_builder_init(&no_pixmaps, G_VARIANT_TYPE("a(iiay)"));
  // g_variant_new ends the builder itself and takes over the floating string given for "@s".
  return adopt_variant(g_variant_new("(sa(iiay)@ss)", "", &no_pixmaps, new_text_value(title), ""));
}

std::string status_notifier_bus_name(const std::string& tray_id) {
  std::string name = "org.kde.StatusNotifierItem-";
  for (const char c : tray_id) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                         c == '_';
    // Works byte by byte: "a.b" gives "a_b", and a two-byte UTF-8 character gives two underscores.
    name += allowed ? c : '_';
  }
  return name;
}

}  // namespace mirvel::platform::gtk
