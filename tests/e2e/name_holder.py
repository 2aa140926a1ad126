"""Holds a well-known name on the session bus and answers nothing under it: a
program in the name's place that cannot be reached. Prints READY once it
owns the name.  /usr/bin/python3 name_holder.py NAME"""

import sys

from gi.repository import Gio, GLib

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                      GLib.Variant("(su)", (sys.argv[1], 4)), GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, -1,
                      None)
if reply.unpack()[0] != 1:
    sys.exit("the name is taken")
print("READY", flush=True)
GLib.MainLoop().run()
