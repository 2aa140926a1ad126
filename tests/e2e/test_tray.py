"""The tray item on a private session bus with a StatusNotifierWatcher, and
the XEmbed icon while that watcher has no tray host."""

import os
import threading
import unittest

from gi.repository import Gio, GLib
from Xlib import error as xerror

from desktop import Desktop, wait_until

CLIENT = os.environ["MIRVEL_E2E_CLIENT"]


class Tray(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop(with_tray_watcher=True)
        self.addCleanup(self.desktop.stop)
        self.client = self.desktop.start_client(CLIENT)
        self.window = self.desktop.main_window()
        line = self.desktop.watcher.stdout.readline().split()
        self.assertEqual(len(line), 2, "the tray item did not register with the watcher")
        self.item_bus, self.item_path = line
        self.bus = Gio.DBusConnection.new_for_address_sync(
            self.desktop.env["DBUS_SESSION_BUS_ADDRESS"],
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)

    def call(self, path, iface, method, args, reply):
        return self.bus.call_sync(self.item_bus, path, iface, method, args, GLib.VariantType(reply) if reply else None,
                                  Gio.DBusCallFlags.NONE, 5000, None)

    def prop(self, name):
        return self.call(self.item_path, "org.freedesktop.DBus.Properties", "Get",
                         GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", name)), "(v)").unpack()[0]

    def menu_items(self):
        menu_path = self.prop("Menu")
        layout = self.call(menu_path, "com.canonical.dbusmenu", "GetLayout",
                           GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))").unpack()[1]
        return menu_path, [(child[0], child[1].get("label")) for child in layout[2]]

    def click(self, menu_path, item_id):
        self.call(menu_path, "com.canonical.dbusmenu", "Event",
                  GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("s", ""), 0)), None)

    def test_tooltip_icon_and_menu(self):
        tooltip = self.prop("ToolTip")
        self.assertEqual(tooltip[2], "MIRVEL")
        pixmaps = self.prop("IconPixmap")
        self.assertTrue(any(w == 32 and h == 32 and len(data) == 4096 for w, h, data in pixmaps))
        _, items = self.menu_items()
        self.assertEqual([label for _, label in items], ["Open MIRVEL", "Quit"])

    def test_open_shows_the_hidden_window_and_quit_ends_with_zero(self):
        d, win = self.desktop, self.window
        wait_until(lambda: d.is_viewable(win), what="the window to be mapped")
        d.send_delete(win)
        wait_until(lambda: not d.is_viewable(win), what="the window to be hidden")
        menu_path, items = self.menu_items()
        ids = {label: item_id for item_id, label in items}
        self.click(menu_path, ids["Open MIRVEL"])
        wait_until(lambda: d.is_viewable(win), what="Open MIRVEL to show the window")
        self.click(menu_path, ids["Quit"])
        self.assertEqual(self.client.wait(30), 0)


class TrayWithoutHost(unittest.TestCase):
    """A watcher whose panel has not started is no tray: the XEmbed icon
    stands in until a host registers."""

    def setUp(self):
        self.desktop = Desktop(with_tray_watcher=True, tray_host=False, with_xembed_tray=True)
        self.addCleanup(self.desktop.stop)
        self.client = self.desktop.start_client(CLIENT)
        self.window = self.desktop.main_window()
        self.bus = Gio.DBusConnection.new_for_address_sync(
            self.desktop.env["DBUS_SESSION_BUS_ADDRESS"],
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)

        # Every window that asks to be docked; an icon that is hidden and shown
        # again docks a new one.
        self.docked = []
        threading.Thread(target=self.read_docks, daemon=True).start()

    def read_docks(self):
        for line in self.desktop.xembed_tray.stdout:
            self.docked.append(int(line.split()[1]))

    def xembed_shown(self):
        """Whether a docked icon window asks its tray to show it."""
        x = self.desktop.x
        for icon in list(self.docked):
            try:
                info = x.create_resource_object("window", icon).get_full_property(x.intern_atom("_XEMBED_INFO"), 0)
            except xerror.BadWindow:
                continue  # destroyed
            if info and info.value[1] & 1:
                return True
        return False

    def test_xembed_icon_until_a_host_registers_then_the_item(self):
        wait_until(self.xembed_shown, what="the XEmbed icon to be shown")
        # The item is known to the watcher all the same.
        item_bus, item_path = self.desktop.watcher.stdout.readline().split()

        self.bus.call_sync("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                           "RegisterStatusNotifierHost", GLib.Variant("(s)", ("org.kde.StatusNotifierHost-e2e",)),
                           None, Gio.DBusCallFlags.NONE, 5000, None)
        wait_until(lambda: not self.xembed_shown(), what="the XEmbed icon to go")

        # The host's menu works: "Quit" ends the client.
        menu_path = self.bus.call_sync(item_bus, item_path, "org.freedesktop.DBus.Properties", "Get",
                                       GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", "Menu")),
                                       GLib.VariantType("(v)"), Gio.DBusCallFlags.NONE, 5000, None).unpack()[0]
        layout = self.bus.call_sync(item_bus, menu_path, "com.canonical.dbusmenu", "GetLayout",
                                    GLib.Variant("(iias)", (0, -1, [])), GLib.VariantType("(u(ia{sv}av))"),
                                    Gio.DBusCallFlags.NONE, 5000, None).unpack()[1]
        quit_id = next(child[0] for child in layout[2] if child[1].get("label") == "Quit")
        self.bus.call_sync(item_bus, menu_path, "com.canonical.dbusmenu", "Event",
                           GLib.Variant("(isvu)", (quit_id, "clicked", GLib.Variant("s", ""), 0)), None,
                           Gio.DBusCallFlags.NONE, 5000, None)
        self.assertEqual(self.client.wait(30), 0)


if __name__ == "__main__":
    unittest.main()
