/*
 * Answers a tray host's calls about the menu from a list of entries fixed at construction.
 * create() registers the object on the bus, after which GIO reaches handle_call() and property()
 * through the export vtable. Queries are turned into values by the layout functions, while events
 * are checked, answered and only then passed to handle_event(), which may run the click handler.
 * The registration id ties the bus path to the object's lifetime: the destructor withdraws it.
 */
#include "platform/gtk/dbus_menu_server.h"

#include <cstring>
#include <utility>

#include "platform/gtk/dbus_menu_layout.h"
#include "platform/gtk/dbus_object_export.h"
#include "platform/gtk/tray_glib_handles.h"

namespace mirvel::platform::gtk {
namespace {

constexpr guint32 kLayoutRevision = 1;
constexpr guint32 kProtocolVersion = 3;

// GIO checks the argument types of a call against this text before the vtable is reached, which is
// why handle_call() unpacks without checking types. A signature changed here needs the same change
// in the matching format string there.
constexpr const char* kIntrospection = R"xml(
<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
  </interface>
</node>)xml";

// Replying uses up the invocation, so callers return straight after this and must not answer
// again.
void return_unknown_id(GDBusMethodInvocation* invocation, gint32 id) {
  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "Unknown menu item id %d",
                                        id);
}


}  // namespace

// The connection is stored as a bare pointer and no reference is taken here, so it has to outlive
// this object, whose destructor still uses it.
DbusMenuServer::DbusMenuServer(GDBusConnection* connection, std::vector<TrayMenuItemSpec> entries,
                               ClickHandler on_click)
    : connection_(connection), entries_(std::move(entries)), on_click_(std::move(on_click)) {}

Result<std::unique_ptr<DbusMenuServer>> DbusMenuServer::create(GDBusConnection* connection,
                                                               const std::string& object_path,
                                                               std::vector<TrayMenuItemSpec> entries,
                                                               ClickHandler on_click) {
  // The object needs its final heap address before it is exported, because GIO keeps that address
  // as the user data of each call.
  std::unique_ptr<DbusMenuServer> server(new DbusMenuServer(connection, std::move(entries), std::move(on_click)));
  auto id = export_dbus_object(connection, object_path.c_str(), kIntrospection, server.get(), "the tray menu");
  // On failure the server is destroyed with registration_ still 0, so its destructor has nothing
  // to unregister.
  if (!id) return id.error();
  server->registration_ = *id;
  return server;
}

DbusMenuServer::~DbusMenuServer() {
  // The vtable works on a bare pointer to this object, so the path has to be withdrawn before the
  // members are destroyed.
  if (registration_ != 0) g_dbus_connection_unregister_object(connection_, registration_);
}

// The values are returned floating and GIO takes them over. A null result makes on_get_property()
// set the error that the caller sees.
GVariant* DbusMenuServer::property(const gchar* name) const {
  if (std::strcmp(name, "Version") == 0) return g_variant_new_uint32(kProtocolVersion);
  if (std::strcmp(name, "TextDirection") == 0) return g_variant_new_string("ltr");
  if (std::strcmp(name, "Status") == 0) return g_variant_new_string("normal");
  // With a length of 0 the null pointer is not read and the result is an empty "as"; a length of
  // -1 would require a terminated array.
  if (std::strcmp(name, "IconThemePath") == 0) return g_variant_new_strv(nullptr, 0);
  return nullptr;
}

// The host has already been answered when this runs, so a click on a disabled entry is dropped
// without an error.
void DbusMenuServer::handle_event(gint32 id, const gchar* event_id) {
  const auto index = dbus_menu_entry_index(entries_, id);
  if (!index) return;  // the root: opening and closing need nothing from us
  const TrayMenuItemSpec& entry = entries_[*index];
  // Hosts also report "hovered", "opened" and "closed"; only a click selects.
  if (std::strcmp(event_id, "clicked") == 0 && entry.enabled && on_click_) on_click_(entry.id);
}

// Each path through the branches replies exactly once. A path without a reply would leave the host
// waiting for its timeout, and a second reply would use an invocation already given up.
void DbusMenuServer::handle_call(const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation) {
  if (std::strcmp(method, "GetLayout") == 0) {
    gint32 parent_id = 0;
    gint32 depth = 0;
    GVariant* raw_names = nullptr;
    // "@as" hands out a new reference, so the raw pointer goes into an owner at once and is
    // released on both the error and the normal return.
    g_variant_get(parameters, "(ii@as)", &parent_id, &depth, &raw_names);
    GVariantRef names(raw_names);
    GVariantRef layout = dbus_menu_layout(entries_, parent_id, depth, dbus_menu_names(names.get()));
    if (!layout) return return_unknown_id(invocation, parent_id);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@(ia{sv}av))", kLayoutRevision, layout.get()));
  } else if (std::strcmp(method, "GetGroupProperties") == 0) {
    GVariant* raw_ids = nullptr;
    GVariant* raw_names = nullptr;
    g_variant_get(parameters, "(@ai@as)", &raw_ids, &raw_names);
    GVariantRef ids(raw_ids);
    GVariantRef names_value(raw_names);
    const auto names = dbus_menu_names(names_value.get());
    std::vector<gint32> wanted_ids;
    gsize count = 0;
    // The ids are read in place as packed 32-bit integers. An empty array gives null with a count
    // of 0, which leaves wanted_ids empty for the test below.
    const auto* id_array = static_cast<const gint32*>(g_variant_get_fixed_array(ids.get(), &count, sizeof(gint32)));
    wanted_ids.assign(id_array, id_array + count);
    // No ids asked for means every node.
    if (wanted_ids.empty()) {
      // Ids run one ahead of indexes, so the bound is inclusive: three entries give 0, 1, 2 and 3.
      for (gint32 id = kDbusMenuRootId; id <= static_cast<gint32>(entries_.size()); ++id) wanted_ids.push_back(id);
    }
    GVariantBuilder result;
    g_variant_builder_init(&result, G_VARIANT_TYPE("a(ia{sv})"));
    for (const gint32 id : wanted_ids) {
      GVariantRef properties = dbus_menu_properties(entries_, id, names);
      // Unknown ids are left out instead of failing the call. With three entries, a request for 1
      // and 9 returns a single pair, for 1.
      if (properties) g_variant_builder_add(&result, "(i@a{sv})", id, properties.get());
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &result));
  } else if (std::strcmp(method, "GetProperty") == 0) {
    gint32 id = 0;
    const gchar* name = nullptr;
    g_variant_get(parameters, "(i&s)", &id, &name);
    // The one-name filter keeps two failures apart: an unknown id gives null here, while a known
    // id without that property gives an empty map, and the lookup below then finds nothing.
    GVariantRef properties = dbus_menu_properties(entries_, id, {name});
    if (!properties) return return_unknown_id(invocation, id);
    GVariantRef value(g_variant_lookup_value(properties.get(), name, nullptr));
    if (!value) {
      return g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                   "Menu item %d has no property %s", id, name);
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value.get()));
  } else if (std::strcmp(method, "Event") == 0) {
    gint32 id = 0;
    const gchar* event_id = nullptr;
    // The null pointers make g_variant_get() skip the event's data and timestamp, which are not
    // used.
    g_variant_get(parameters, "(i&svu)", &id, &event_id, nullptr, nullptr);
    // The root is tested separately because dbus_menu_entry_index() gives nullopt for it just as
    // for an unknown id.
    if (id != kDbusMenuRootId && !dbus_menu_entry_index(entries_, id)) return return_unknown_id(invocation, id);
    // Answer before the click runs: the application may take the tray down in reaction.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    handle_event(id, event_id);
  } else if (std::strcmp(method, "EventGroup") == 0) {
    GVariantIter* events = nullptr;
    g_variant_get(parameters, "(a(isvu))", &events);
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    // Events are gathered first because the kind of reply depends on the whole list. The event
    // names are copied, since "&s" only lends a pointer into the call's data.
    std::vector<std::pair<gint32, std::string>> accepted;
    gsize total = 0;
    gint32 id = 0;
    const gchar* event_id = nullptr;
    while (g_variant_iter_next(events, "(i&svu)", &id, &event_id, nullptr, nullptr)) {
      ++total;
      if (id == kDbusMenuRootId || dbus_menu_entry_index(entries_, id)) {
        accepted.emplace_back(id, event_id);
      } else {
        g_variant_builder_add(&errors, "i", id);
      }
    }
    g_variant_iter_free(events);
    // Only a group made up entirely of unknown ids fails. With three entries, 1 and 9 together
    // return 9 as an error and still handle 1, 9 alone is refused, and an empty group gets an
    // empty list.
    if (total > 0 && accepted.empty()) {
      g_variant_builder_clear(&errors);
      return g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                   "None of the menu item ids is known");
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
    for (const auto& [accepted_id, accepted_event] : accepted) handle_event(accepted_id, accepted_event.c_str());
  } else if (std::strcmp(method, "AboutToShow") == 0) {
    gint32 id = 0;
    g_variant_get(parameters, "(i)", &id);
    if (id != kDbusMenuRootId && !dbus_menu_entry_index(entries_, id)) return return_unknown_id(invocation, id);
    // The entries do not change after construction, so there is never an update to fetch before
    // showing.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else if (std::strcmp(method, "AboutToShowGroup") == 0) {
    GVariantIter* ids = nullptr;
    g_variant_get(parameters, "(ai)", &ids);
    // This list stays empty on purpose, for the same reason that AboutToShow answers FALSE.
    GVariantBuilder no_updates;
    GVariantBuilder errors;
    g_variant_builder_init(&no_updates, G_VARIANT_TYPE("ai"));
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    gsize total = 0;
    gsize unknown = 0;
    gint32 id = 0;
    while (g_variant_iter_next(ids, "i", &id)) {
      ++total;
      if (id != kDbusMenuRootId && !dbus_menu_entry_index(entries_, id)) {
        ++unknown;
        g_variant_builder_add(&errors, "i", id);
      }
    }
    g_variant_iter_free(ids);
    // The rule is that of EventGroup: 0 and 9 together return 9 as an error, while 8 and 9 with
    // three entries fail the whole call.
    if (total > 0 && unknown == total) {
      // Neither builder is consumed by a reply on this path, so both are cleared by hand.
      g_variant_builder_clear(&no_updates);
      g_variant_builder_clear(&errors);
      return g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                   "None of the menu item ids is known");
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(aiai)", &no_updates, &errors));
  } else {
    // GIO itself refuses methods that kIntrospection does not declare, so this answers for one
    // declared there without a branch here.
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "No method %s",
                                          method);
  }
}

}  // namespace mirvel::platform::gtk
