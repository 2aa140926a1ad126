/*
 * Publishes a tray icon on the session bus as an object the desktop's tray host reads and calls.
 * create checks the values, builds the item and registers it; from then on property answers reads
 * from what was stored at construction, and handle_call passes clicks with their position to the
 * handlers. The registration lasts as long as the item does, so whoever holds the item decides how
 * long the icon is offered.
 */
#include "platform/gtk/status_notifier_item.h"

#include <cstring>
#include <utility>

#include "platform/gtk/dbus_object_export.h"
#include "platform/gtk/status_notifier_values.h"

namespace mirvel::platform::gtk {
namespace {

// The names and types here are a contract with property and handle_call, which compare the names
// as plain text and build or unpack values of these types. A property or method added here needs
// its branch there too.
constexpr const char* kIntrospection = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu">
      <arg type="i" name="x" direction="in"/>
      <arg type="i" name="y" direction="in"/>
    </method>
    <method name="Activate">
      <arg type="i" name="x" direction="in"/>
      <arg type="i" name="y" direction="in"/>
    </method>
    <method name="SecondaryActivate">
      <arg type="i" name="x" direction="in"/>
      <arg type="i" name="y" direction="in"/>
    </method>
    <method name="Scroll">
      <arg type="i" name="delta" direction="in"/>
      <arg type="s" name="orientation" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus">
      <arg type="s" name="status"/>
    </signal>
  </interface>
</node>)xml";


// An empty array has no element to take its type from, so the element type is given explicitly to
// make an "a(iiay)".
GVariant* no_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

}  // namespace

// The icon arrives already converted because that step can fail and a constructor has no result to
// report it with; create does it first. The tooltip is built once here and shared by later reads.
StatusNotifierItem::StatusNotifierItem(GDBusConnection* connection, const StatusNotifierItemValues& values,
                                       GVariantRef icon_pixmap, Handlers handlers)
    : connection_(connection),
      id_(values.id),
      title_(values.title),
      item_is_menu_(values.item_is_menu),
      menu_path_(values.menu_path),
      icon_pixmap_(std::move(icon_pixmap)),
      tool_tip_(tool_tip_value(values.tool_tip_title)),
      handlers_(std::move(handlers)) {}

// Checks come before the export, so an item with a bad menu path or icon does not appear on the
// bus even briefly.
Result<std::unique_ptr<StatusNotifierItem>> StatusNotifierItem::create(GDBusConnection* connection,
                                                                      const StatusNotifierItemValues& values,
                                                                      Handlers handlers) {
  // g_variant_new_object_path, used for the Menu property, requires a valid path, so a bad one has
  // to be stopped here.
  if (!g_variant_is_object_path(values.menu_path.c_str())) {
    return make_error("Unable to publish the tray icon: bad menu path " + values.menu_path);
  }
  auto icon_pixmap = icon_pixmap_value(values.icon);
  if (!icon_pixmap) return icon_pixmap.error();
  std::unique_ptr<StatusNotifierItem> item(
      new StatusNotifierItem(connection, values, std::move(icon_pixmap.value()), std::move(handlers)));
  // The registration is given the object's address. Moving the unique_ptr to the caller later does
  // not move the object, so that address stays valid.
  auto id = export_dbus_object(connection, kStatusNotifierItemPath, kIntrospection, item.get(), "the tray icon");
  if (!id) return id.error();
  // Set after a successful export, so 0 means "not registered" to the destructor.
  item->registration_ = *id;
  return item;
}

// Ends the registration before the memory goes, so that no later read or call lands on a dead
// item. The connection is a plain pointer here and must still be alive.
StatusNotifierItem::~StatusNotifierItem() {
  if (registration_ != 0) g_dbus_connection_unregister_object(connection_, registration_);
}

// Gives the caller a value it can consume: either newly made, or an extra reference to a stored
// one. A name that matches nothing gives null.
GVariant* StatusNotifierItem::property(const gchar* name) const {
  static const char* const kEmptyTexts[] = {"IconThemePath", "IconName", "OverlayIconName", "AttentionIconName",
                                            "AttentionMovieName"};
  if (std::strcmp(name, "Category") == 0) return g_variant_new_string("ApplicationStatus");
  if (std::strcmp(name, "Status") == 0) return g_variant_new_string("Active");
  if (std::strcmp(name, "Id") == 0) return new_text_value(id_);
  if (std::strcmp(name, "Title") == 0) return new_text_value(title_);
  // 0 tells the host that the item offers no window of its own.
  if (std::strcmp(name, "WindowId") == 0) return g_variant_new_int32(0);
  // The extra reference keeps the stored icon alive when the caller releases its own; handing out
  // the bare pointer would let the first read free it. The tooltip below follows the same rule.
  if (std::strcmp(name, "IconPixmap") == 0) return g_variant_ref(icon_pixmap_.get());
  if (std::strcmp(name, "OverlayIconPixmap") == 0 || std::strcmp(name, "AttentionIconPixmap") == 0) {
    return no_pixmaps();
  }
  if (std::strcmp(name, "ToolTip") == 0) return g_variant_ref(tool_tip_.get());
  if (std::strcmp(name, "ItemIsMenu") == 0) return g_variant_new_boolean(item_is_menu_);
  if (std::strcmp(name, "Menu") == 0) return g_variant_new_object_path(menu_path_.c_str());
  // These are declared in the interface but have no content here, so they get an empty text
  // instead of the null meant for unknown names.
  for (const char* empty : kEmptyTexts) {
    if (std::strcmp(name, empty) == 0) return g_variant_new_string("");
  }
  return nullptr;
}

// Picks a handler by method name, replies, then runs it. An unknown method gets an error and goes
// no further.
void StatusNotifierItem::handle_call(const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
  // Stays null for SecondaryActivate and Scroll, which are accepted and answered but do nothing.
  const PointerHandler* handler = nullptr;
  if (std::strcmp(method, "Activate") == 0) {
    // With ItemIsMenu the host shows the exported menu itself; one that
    // still activates gets the same menu from the item.
    handler = &handlers_.activate;
  } else if (std::strcmp(method, "ContextMenu") == 0) {
    handler = &handlers_.context_menu;
  } else if (std::strcmp(method, "SecondaryActivate") != 0 && std::strcmp(method, "Scroll") != 0) {
    return g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                                 "No method %s", method);
  }
  gint32 x = 0;
  gint32 y = 0;
  // Read under this condition because Scroll carries "(is)", a number and a text, which "(ii)"
  // does not match. Activate and ContextMenu both carry two integers.
  if (handler != nullptr) g_variant_get(parameters, "(ii)", &x, &y);
  // Replying first keeps the host from waiting while a handler runs, for instance one that opens a
  // menu. The reply also gives up the invocation, so nothing after this line may use it, and a
  // handler cannot turn the call into an error.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // Two tests are needed: one for a method without a handler, one for a handler that was left
  // unset.
  if (handler != nullptr && *handler) (*handler)(x, y);
}

}  // namespace mirvel::platform::gtk
