// The values a StatusNotifierItem publishes that follow from the tray's data
// alone. Kept apart from the bus object so they can be checked without a bus.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/gtk/tray_glib_handles.h"
#include "util/image.h"
#include "util/result.h"

namespace mirvel::platform::gtk {

// Straight-alpha RGBA rows turned into ARGB32 words stored most significant
// byte first (alpha, red, green, blue for every pixel), the layout the item
// protocol prescribes for pixmaps. Alpha stays straight. Refuses an image
// whose byte count is not width * height * 4 or whose sides do not fit an
// int32.
Result<std::vector<std::uint8_t>> rgba_to_argb32_big_endian(const Image& image);

// a(iiay) holding the image as its only pixmap (none for an empty image).
Result<GVariantRef> icon_pixmap_value(const Image& image);

// (sa(iiay)ss): no icon of its own, the given title, no description.
GVariantRef tool_tip_value(const std::string& title);

// The item's bus name for a tray id: "org.kde.StatusNotifierItem-" + id,
// with every character a bus name cannot hold replaced by "_".
std::string status_notifier_bus_name(const std::string& tray_id);

}  // namespace mirvel::platform::gtk
