#!/usr/bin/python3
"""A stand-in for the desktop's ScreenCast portal on the session bus, for tests.

It speaks org.freedesktop.portal.ScreenCast as the desktop's portal does:
each call answers with a request object, and the outcome follows as a
Response signal sent to the caller alone. Every call is written to the log
file, one line each: the method name, then its arguments as JSON.

--start-code N   the Response code of Start (0 success, 1 the user cancelled
                 the picker, 2 another failure); default 1.
--pipewire-node ID --pipewire-socket PATH
                 the stream Start hands out is PipeWire node ID, and
                 OpenPipeWireRemote answers with a socket connected to the
                 PipeWire daemon listening at PATH, as the desktop's portal
                 does. Without them no PipeWire runs: Start names node 42 and
                 OpenPipeWireRemote fails.
"""
import argparse
import json
import socket
import sys

from gi.repository import Gio, GLib

BUS_NAME = "org.freedesktop.portal.Desktop"
OBJECT_PATH = "/org/freedesktop/portal/desktop"
INTERFACE = """<node><interface name="org.freedesktop.portal.ScreenCast">
 <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
 <method name="SelectSources"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
  <arg type="o" direction="out"/></method>
 <method name="Start"><arg type="o" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
  <arg type="o" direction="out"/></method>
 <method name="OpenPipeWireRemote"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
  <arg type="h" direction="out"/></method>
 <property name="AvailableSourceTypes" type="u" access="read"/>
 <property name="AvailableCursorModes" type="u" access="read"/>
 <property name="version" type="u" access="read"/>
</interface></node>"""
RESPONSE_DELAY_MS = 250
PROPERTIES = {"AvailableSourceTypes": 3, "AvailableCursorModes": 7, "version": 4}


def handle_path(kind, sender, token):
    return "%s/%s/%s/%s" % (OBJECT_PATH, kind, sender[1:].replace(".", "_"), token)


class Portal:
    def __init__(self, connection, log, options):
        self.connection = connection
        self.log = log
        self.start_code = options.start_code
        self.node = options.pipewire_node
        self.socket_path = options.pipewire_socket

    def record(self, method, arguments):
        self.log.write(method + " " + json.dumps(arguments) + "\n")
        self.log.flush()

    def respond(self, sender, request, code, results):
        # The engine listens on the request object only once the call has
        # returned; a desktop's portal answers after the user acted, so the
        # stand-in waits a little too.
        def send():
            self.connection.emit_signal(sender, request, "org.freedesktop.portal.Request", "Response",
                                        GLib.Variant("(ua{sv})", (code, results)))
            return GLib.SOURCE_REMOVE

        GLib.timeout_add(RESPONSE_DELAY_MS, send)

    def call(self, _connection, sender, _path, _interface, method, parameters, invocation):
        arguments = parameters.unpack()
        self.record(method, arguments)
        if method == "OpenPipeWireRemote":
            self.open_pipewire_remote(invocation)
            return
        options = arguments[-1]
        request = handle_path("request", sender, options.get("handle_token", "t"))
        invocation.return_value(GLib.Variant("(o)", (request,)))
        if method == "CreateSession":
            session = handle_path("session", sender, options.get("session_handle_token", "s"))
            self.respond(sender, request, 0, {"session_handle": GLib.Variant("s", session)})
        elif method == "SelectSources":
            self.respond(sender, request, 0, {})
        else:
            results = {}
            if self.start_code == 0:
                stream = {"source_type": GLib.Variant("u", 1), "size": GLib.Variant("(ii)", (640, 480))}
                results["streams"] = GLib.Variant("a(ua{sv})", [(self.node, stream)])
            self.respond(sender, request, self.start_code, results)

    def open_pipewire_remote(self, invocation):
        if self.socket_path is None:
            invocation.return_dbus_error("org.freedesktop.portal.Error.Failed", "no PipeWire in this test")
            return
        remote = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            remote.connect(self.socket_path)
        except OSError as error:
            remote.close()
            invocation.return_dbus_error("org.freedesktop.portal.Error.Failed", "no PipeWire: %s" % error)
            return
        fds = Gio.UnixFDList.new()
        index = fds.append(remote.fileno())  # a duplicate goes to the caller
        remote.close()
        invocation.return_value_with_unix_fd_list(GLib.Variant("(h)", (index,)), fds)

    def property(self, _connection, _sender, _path, _interface, name):
        return GLib.Variant("u", PROPERTIES[name])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--start-code", type=int, default=1)
    parser.add_argument("--pipewire-node", type=int, default=42)
    parser.add_argument("--pipewire-socket")
    options = parser.parse_args()
    connection = Gio.bus_get_sync(Gio.BusType.SESSION)
    with open(options.log, "a", encoding="utf-8") as log:
        portal = Portal(connection, log, options)
        node = Gio.DBusNodeInfo.new_for_xml(INTERFACE)
        connection.register_object(OBJECT_PATH, node.interfaces[0], portal.call, portal.property, None)
        reply = connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     "RequestName", GLib.Variant("(su)", (BUS_NAME, 4)), None, 0, -1, None)
        if reply.unpack()[0] != 1:
            sys.exit("the portal's name is taken")
        GLib.MainLoop().run()


if __name__ == "__main__":
    main()
