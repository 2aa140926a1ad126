"""The client's own notifications, against python3-dbusmock's notification daemon on the private
session bus. (The service's page is remote content, which is refused the notify command, so a click
on a page's notification is covered by the notifier's unit tests instead.)"""

import os
import subprocess
import unittest

from gi.repository import Gio, GLib

from desktop import Desktop, wait_until
from service_server import ServiceServer

CLIENT = os.environ["MIRVEL_E2E_CLIENT"]
PORT = int(os.environ.get("MIRVEL_E2E_PORT", "47613"))
SERVER = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"


class ClientNotifications(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = ServiceServer(PORT).start()
        cls.desktop = Desktop()
        d = cls.desktop
        d._spawn(["/usr/bin/python3", "-m", "dbusmock", "--template", "notification_daemon"],
                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        cls.bus = Gio.DBusConnection.new_for_address_sync(
            d.env["DBUS_SESSION_BUS_ADDRESS"],
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        wait_until(lambda: cls.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "NameHasOwner", GLib.Variant("(s)", (SERVER,)))[0], what="the notification server")
        cls.client = d.start_client(CLIENT)
        cls.window = d.main_window()

    @classmethod
    def tearDownClass(cls):
        cls.bus.close_sync(None)
        cls.desktop.stop()
        cls.server.stop()

    @classmethod
    def call(cls, destination, path, interface, method, parameters=None):
        reply = cls.bus.call_sync(destination, path, interface, method, parameters, None,
                                  Gio.DBusCallFlags.NO_AUTO_START, -1, None)
        return reply.unpack() if reply is not None else ()

    def notify_calls(self):
        return self.call(SERVER, PATH, "org.freedesktop.DBus.Mock", "GetMethodCalls", GLib.Variant("(s)", ("Notify",)))[0]

    def test_an_engine_without_webrtc_is_told_once(self):
        # The engine these tests run with is built without WebRTC.
        notices = wait_until(lambda: [a for _, a in self.notify_calls() if a[0] == "MIRVEL"],
                             what="the notice about WebRTC")
        self.assertEqual(len(notices), 1)
        self.assertEqual(notices[0][3], "Calls need a WebKitGTK built with WebRTC")
        said = [line for line in self.desktop.stderr_of(self.client).splitlines()
                if line.startswith("MIRVEL: calls need a WebKitGTK built with WebRTC; this one (")]
        self.assertEqual(len(said), 1, said)
        note = os.path.join(self.desktop.env["XDG_DATA_HOME"], os.environ["MIRVEL_E2E_IDENTIFIER"],
                            "webrtc-notice-shown")
        wait_until(lambda: os.path.exists(note), what="the note of the version it was shown for")

if __name__ == "__main__":
    unittest.main()
