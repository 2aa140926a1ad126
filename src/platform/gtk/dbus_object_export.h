// Publishing a C++ object on the session bus under one interface. The object
// answers method calls with handle_call(method, parameters, invocation) and
// property reads with property(name), which returns nullptr for an unknown
// property.
#pragma once

#include <gio/gio.h>

#include <string>

#include "platform/gtk/glib_owners.h"
#include "util/result.h"

namespace mirvel::platform::gtk {

template <class Object>
struct DbusObjectExport {
  static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                             GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    static_cast<Object*>(self)->handle_call(method, parameters, invocation);
  }

  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                   GError** error, gpointer self) {
    GVariant* value = static_cast<const Object*>(self)->property(name);
    if (value == nullptr) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No property %s", name);
    return value;
  }

  static constexpr GDBusInterfaceVTable vtable = {on_method_call, on_get_property, nullptr, {}};

  // Parsed once per object type; the text is a constant of the program, so a
  // parse failure is a programming error.
  static GDBusInterfaceInfo* interface_info(const char* introspection_xml) {
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection_xml, nullptr);
    return node->interfaces[0];
  }
};

// Returns the registration id; `what` names the object in the error message.
template <class Object>
Result<guint> export_dbus_object(GDBusConnection* connection, const char* path, const char* introspection_xml,
                                 Object* object, const char* what) {
  using Export = DbusObjectExport<Object>;
  GError* raw_error = nullptr;
  guint id = g_dbus_connection_register_object(connection, path, Export::interface_info(introspection_xml),
                                               &Export::vtable, object, nullptr, &raw_error);
  if (id == 0) {
    GErrorOwner error(raw_error);
    return make_error(std::string("Unable to publish ") + what + ": " + error->message);
  }
  return id;
}

}  // namespace mirvel::platform::gtk
