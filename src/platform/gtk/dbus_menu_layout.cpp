/*
 * Turns the flat list of tray entries into the GVariant maps and trees that the menu protocol
 * carries. The layout is built by recursion from the requested node, and each node takes its
 * properties from the same function that answers direct property queries, so the two views agree.
 * No state is kept between calls.
 */
#include "platform/gtk/dbus_menu_layout.h"

#include <algorithm>

namespace mirvel::platform::gtk {
namespace {

bool wanted(const std::vector<std::string>& names, const char* name) {
  return names.empty() || std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::optional<std::size_t> dbus_menu_entry_index(const std::vector<TrayMenuItemSpec>& entries, std::int32_t id) {
  // Id 0 has to be refused here: it would pass the size test and wrap to a huge index below. With
  // three entries, ids 1 to 3 give indexes 0 to 2, and 4 is refused.
  if (id <= kDbusMenuRootId || static_cast<std::size_t>(id) > entries.size()) return std::nullopt;
  return static_cast<std::size_t>(id) - 1;
}

std::string dbus_menu_label(const std::string& text) {
  std::string label;
  label.reserve(text.size());
  for (const char c : text) {
    // The extra underscore goes in before the character itself, so "a_b" becomes "a__b".
    if (c == '_') label += '_';
    label += c;
  }
  return label;
}

GVariantRef dbus_menu_properties(const std::vector<TrayMenuItemSpec>& entries, std::int32_t id,
                                 const std::vector<std::string>& names) {
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  if (id == kDbusMenuRootId) {
    if (wanted(names, "children-display")) {
      g_variant_builder_add(&properties, "{sv}", "children-display", g_variant_new_string("submenu"));
    }
  } else if (const auto index = dbus_menu_entry_index(entries, id)) {
    const TrayMenuItemSpec& entry = entries[*index];
    if (wanted(names, "label")) {
      g_variant_builder_add(&properties, "{sv}", "label", new_text_value(dbus_menu_label(entry.text)));
    }
    if (wanted(names, "enabled")) {
      g_variant_builder_add(&properties, "{sv}", "enabled", g_variant_new_boolean(entry.enabled));
    }
  } else {
    // g_variant_builder_end() is not reached on this path, so the builder's memory has to be
    // released here.
    g_variant_builder_clear(&properties);
    return nullptr;
  }
  return adopt_variant(g_variant_builder_end(&properties));
}

GVariantRef dbus_menu_layout(const std::vector<TrayMenuItemSpec>& entries, std::int32_t parent_id,
                             std::int32_t depth, const std::vector<std::string>& names) {
  GVariantRef properties = dbus_menu_properties(entries, parent_id, names);
  if (!properties) return nullptr;
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  // Only the root has children; entries are leaves.
  if (parent_id == kDbusMenuRootId && depth != 0) {
    for (std::size_t index = 0; index < entries.size(); ++index) {
      // A child id is at least 1, so the recursion ends after one level even when a depth of -1
      // becomes -2.
      GVariantRef child = dbus_menu_layout(entries, static_cast<std::int32_t>(index + 1), depth - 1, names);
      g_variant_builder_add(&children, "v", child.get());
    }
  }
  // "av" consumes the children builder, which therefore needs no end or clear call.
  return adopt_variant(g_variant_new("(i@a{sv}av)", parent_id, properties.get(), &children));
}

std::vector<std::string> dbus_menu_names(GVariant* string_array) {
  std::vector<std::string> names;
  GVariantIter iter;
  g_variant_iter_init(&iter, string_array);
  // "&s" only lends a pointer into the array, so each name is copied into the vector.
  const gchar* name = nullptr;
  while (g_variant_iter_next(&iter, "&s", &name)) names.emplace_back(name);
  return names;
}

}  // namespace mirvel::platform::gtk
