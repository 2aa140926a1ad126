/*
 * Builds a hidden GTK status icon from the tray settings and routes its clicks to the popup menu,
 * whose choices go to the relay. The pixels are checked and copied first, so a malformed image
 * fails before a native icon exists. The signal handlers get a raw pointer to the wrapper, so the
 * destructor disconnects them before it gives up its reference.
 */
#include "platform/gtk/tray_status_icon.h"

#include <string>

#include "platform/gtk/tray_glib_handles.h"

// GtkStatusIcon is deprecated in GTK 3, yet it is the only XEmbed tray
// client GTK offers, and the fallback exists for hosts that speak nothing else.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace mirvel::platform::gtk {
namespace {

void on_left_click(GtkStatusIcon*, gpointer self) {
  auto* icon = static_cast<TrayStatusIcon*>(self);
  if (icon->opens_menu_on_left_click()) icon->menu().popup();
}

void on_right_click(GtkStatusIcon*, guint, guint, gpointer self) { static_cast<TrayStatusIcon*>(self)->menu().popup(); }

}  // namespace

Result<GdkPixbuf*> pixbuf_from_image(const Image& image) {
  const auto rgba = image.rgba();
  // Widened before multiplying: 65536x65536 gives 17179869184 bytes, where 32-bit arithmetic would
  // wrap to 0.
  const std::uint64_t expected = std::uint64_t{image.width()} * image.height() * 4;
  // The row stride is passed as an int of width * 4, so a side may be at most 536870911. A 32x32
  // image must bring exactly 4096 bytes.
  if (image.width() == 0 || image.height() == 0 || image.width() > G_MAXINT / 4 || image.height() > G_MAXINT / 4 ||
      rgba.size() != expected) {
    return make_error("tray icon has " + std::to_string(rgba.size()) + " bytes of pixels for " +
                      std::to_string(image.width()) + "x" + std::to_string(image.height()));
  }
  GBytes* bytes = g_bytes_new(rgba.data(), rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width()),
                                static_cast<int>(image.height()), static_cast<int>(image.width() * 4));
  // The pixbuf holds its own reference to the copied bytes. The caller owns the returned pixbuf.
  g_bytes_unref(bytes);
  return pixbuf;
}

TrayStatusIcon::TrayStatusIcon(GtkStatusIcon* icon, const TraySpec& settings, TraySelectionRelay& relay)
    : icon_(icon), menu_(settings.menu, relay), menu_on_left_click_(settings.menu_on_left_click) {}

Result<std::unique_ptr<TrayStatusIcon>> TrayStatusIcon::create(const TraySpec& settings, TraySelectionRelay& relay) {
  auto pixbuf = pixbuf_from_image(settings.icon);
  if (!pixbuf) return pixbuf.error();
  GRef<GdkPixbuf> owned_pixbuf(pixbuf.value());
  GtkStatusIcon* native = gtk_status_icon_new();
  // GTK creates status icons visible, so this one is hidden before it gets its pixels.
  gtk_status_icon_set_visible(native, FALSE);
  gtk_status_icon_set_from_pixbuf(native, owned_pixbuf.get());
  gtk_status_icon_set_tooltip_text(native, settings.tooltip.c_str());
  gtk_status_icon_set_title(native, settings.tooltip.c_str());
  std::unique_ptr<TrayStatusIcon> icon(new TrayStatusIcon(native, settings, relay));
  // Connected only once the wrapper exists, since its address is the handlers' data.
  g_signal_connect(native, "activate", G_CALLBACK(on_left_click), icon.get());
  g_signal_connect(native, "popup-menu", G_CALLBACK(on_right_click), icon.get());
  return icon;
}

TrayStatusIcon::~TrayStatusIcon() {
  gtk_status_icon_set_visible(icon_, FALSE);
  g_signal_handlers_disconnect_by_data(icon_, this);
  g_object_unref(icon_);
}

void TrayStatusIcon::set_visible(bool visible) { gtk_status_icon_set_visible(icon_, visible); }

}  // namespace mirvel::platform::gtk

G_GNUC_END_IGNORE_DEPRECATIONS
