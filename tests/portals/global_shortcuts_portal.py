"""A stand-in desktop portal for the tests' private session bus: the
org.freedesktop.portal.GlobalShortcuts interface (and the host registry)
as published, answering requests through Request::Response on the object
path that the handle_token rule gives. It records every call, and a test
drives it through io.mirvel.test.PortalStandIn on the same object:
Calls() -> as, Emit(member, session, shortcut_id) sends Activated or
Deactivated ("" for the latest session), CloseSession() closes the latest
session from the desktop's side.

Options: --create-response N, --bind-response N (answer codes; 0 grants),
--close-after-bind (the desktop ends the session once bound),
--no-registry (a portal older than the registry), --no-shortcuts (a portal
without global shortcuts), --respond-first (the Response signal leaves
before the method's reply, as a client that listens late would miss it),
--silent METHOD (that method's request is taken but never answered, as by a
desktop whose dialog never comes back)."""

import argparse
import sys

from gi.repository import Gio, GLib

PORTAL_PATH = "/org/freedesktop/portal/desktop"
CONTROL = "io.mirvel.test.PortalStandIn"

SHORTCUTS_XML = """
<interface name="org.freedesktop.portal.GlobalShortcuts">
  <method name="CreateSession">
    <arg type="a{sv}" name="options" direction="in"/><arg type="o" name="handle" direction="out"/>
  </method>
  <method name="BindShortcuts">
    <arg type="o" name="session_handle" direction="in"/><arg type="a(sa{sv})" name="shortcuts" direction="in"/>
    <arg type="s" name="parent_window" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
    <arg type="o" name="request_handle" direction="out"/>
  </method>
  <method name="ListShortcuts">
    <arg type="o" name="session_handle" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
    <arg type="o" name="request_handle" direction="out"/>
  </method>
  <signal name="Activated">
    <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/><arg type="t" name="timestamp"/>
    <arg type="a{sv}" name="options"/>
  </signal>
  <signal name="Deactivated">
    <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/><arg type="t" name="timestamp"/>
    <arg type="a{sv}" name="options"/>
  </signal>
  <signal name="ShortcutsChanged">
    <arg type="o" name="session_handle"/><arg type="a(sa{sv})" name="shortcuts"/>
  </signal>
  <property name="version" type="u" access="read"/>
</interface>"""

REGISTRY_XML = """
<interface name="org.freedesktop.host.portal.Registry">
  <method name="Register">
    <arg type="s" name="app_id" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
  </method>
  <property name="version" type="u" access="read"/>
</interface>"""

CONTROL_XML = """
<interface name="io.mirvel.test.PortalStandIn">
  <method name="Calls"><arg type="as" direction="out"/></method>
  <method name="Emit">
    <arg type="s" name="member" direction="in"/><arg type="s" name="session" direction="in"/>
    <arg type="s" name="shortcut_id" direction="in"/>
  </method>
  <method name="CloseSession"/>
</interface>"""

SESSION_XML = """
<node><interface name="org.freedesktop.portal.Session">
  <method name="Close"/>
  <signal name="Closed"><arg type="a{sv}" name="details"/></signal>
</interface></node>"""


def node(*interfaces):
    return Gio.DBusNodeInfo.new_for_xml("<node>%s</node>" % "".join(interfaces))


def sender_element(sender):
    return sender[1:].replace(".", "_")


class StandIn:
    def __init__(self, bus, options):
        self.bus = bus
        self.options = options
        self.calls = []
        self.sessions = []  # (path, registration id), latest last
        self.callers = set()  # senders that have made a portal call
        self.session_info = Gio.DBusNodeInfo.new_for_xml(SESSION_XML).interfaces[0]
        interfaces = [] if options.no_shortcuts else [SHORTCUTS_XML]
        if not options.no_registry:
            interfaces.append(REGISTRY_XML)
        for info in node(*interfaces, CONTROL_XML).interfaces:
            bus.register_object(PORTAL_PATH, info, self.on_call, self.on_get, None)

    # -- the portal ---------------------------------------------------------
    def on_get(self, conn, sender, path, iface, prop):
        if iface != CONTROL:
            self.calls.append("version " + iface)
        return GLib.Variant("u", 1)

    def respond(self, invocation, sender, handle, code, results, method):
        if method in self.options.silent:
            invocation.return_value(GLib.Variant("(o)", (handle,)))
            return

        def send():
            self.bus.emit_signal(sender, handle, "org.freedesktop.portal.Request", "Response",
                                 GLib.Variant("(ua{sv})", (code, results)))
        if self.options.respond_first:
            send()
            self.bus.flush_sync(None)
            invocation.return_value(GLib.Variant("(o)", (handle,)))
        else:
            invocation.return_value(GLib.Variant("(o)", (handle,)))
            GLib.idle_add(lambda: bool(send()))

    def on_call(self, conn, sender, path, iface, method, params, invocation):
        args = params.unpack()
        if iface == CONTROL:
            return self.on_control(method, args, invocation)
        if iface == "org.freedesktop.host.portal.Registry":
            self.calls.append("Register " + args[0])
            if sender in self.callers:
                invocation.return_dbus_error("org.freedesktop.portal.Error.Failed", "too late to register")
            else:
                invocation.return_value(None)
            return
        self.callers.add(sender)
        element = sender_element(sender)
        if method == "CreateSession":
            options = args[0]
            handle = "%s/request/%s/%s" % (PORTAL_PATH, element, options["handle_token"])
            session = "%s/session/%s/%s" % (PORTAL_PATH, element, options["session_handle_token"])
            self.calls.append("CreateSession")
            code = self.options.create_response
            if code == 0:
                self.open_session(session)
            self.respond(invocation, sender, handle, code, {"session_handle": GLib.Variant("s", session)}, method)
            return
        if method == "BindShortcuts":
            session, shortcuts, parent, options = args
            handle = "%s/request/%s/%s" % (PORTAL_PATH, element, options["handle_token"])
            described = ["%s|%s|%s" % (sid, props.get("description", ""), props.get("preferred_trigger", ""))
                         for sid, props in shortcuts]
            self.calls.append(" ".join(["BindShortcuts", session] + described))
            code = self.options.bind_response
            bound = [(sid, {"description": GLib.Variant("s", props.get("description", "")),
                            "trigger_description": GLib.Variant("s", "chosen by the user")})
                     for sid, props in shortcuts]
            self.respond(invocation, sender, handle, code,
                         {"shortcuts": GLib.Variant("a(sa{sv})", bound)} if code == 0 else {}, method)
            if code == 0 and self.options.close_after_bind:
                GLib.timeout_add(50, lambda: bool(self.close_session(session)))
            return
        invocation.return_dbus_error("org.freedesktop.DBus.Error.UnknownMethod", method)

    # -- sessions -----------------------------------------------------------
    def open_session(self, path):
        def on_session_call(conn, sender, path_, iface, method, params, invocation):
            self.calls.append("SessionClose " + path_)
            invocation.return_value(None)
            self.forget_session(path_)
        registration = self.bus.register_object(path, self.session_info, on_session_call, None, None)
        self.sessions.append((path, registration))

    def forget_session(self, path):
        for entry in list(self.sessions):
            if entry[0] == path:
                self.bus.unregister_object(entry[1])
                self.sessions.remove(entry)

    def close_session(self, path):
        self.calls.append("SessionClosed " + path)
        self.bus.emit_signal(None, path, "org.freedesktop.portal.Session", "Closed", GLib.Variant("(a{sv})", ({},)))
        self.forget_session(path)

    # -- the test's controls ---------------------------------------------------
    def on_control(self, method, args, invocation):
        if method == "Calls":
            invocation.return_value(GLib.Variant("(as)", (self.calls,)))
            return
        latest = self.sessions[-1][0] if self.sessions else PORTAL_PATH + "/session/none/none"
        if method == "Emit":
            member, session, shortcut_id = args
            self.bus.emit_signal(None, PORTAL_PATH, "org.freedesktop.portal.GlobalShortcuts", member,
                                 GLib.Variant("(osta{sv})", (session or latest, shortcut_id, 0, {})))
        elif method == "CloseSession" and self.sessions:
            self.close_session(latest)
        self.bus.flush_sync(None)
        invocation.return_value(None)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--create-response", type=int, default=0)
    parser.add_argument("--bind-response", type=int, default=0)
    parser.add_argument("--close-after-bind", action="store_true")
    parser.add_argument("--no-registry", action="store_true")
    parser.add_argument("--no-shortcuts", action="store_true")
    parser.add_argument("--respond-first", action="store_true")
    parser.add_argument("--silent", action="append", default=[], choices=["CreateSession", "BindShortcuts"])
    options = parser.parse_args()
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    StandIn(bus, options)
    loop = GLib.MainLoop()

    def acquired(*_):
        print("READY", flush=True)

    Gio.bus_own_name_on_connection(bus, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.DO_NOT_QUEUE,
                                   acquired, lambda *_: loop.quit())
    loop.run()


if __name__ == "__main__":
    sys.exit(main())
