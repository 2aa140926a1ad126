"""The client's own notifications, against python3-dbusmock's notification daemon on the private
session bus: the notice about an engine without WebRTC (the engine these tests run with has none),
and a click on it bringing the hidden main window forward. (The service's page is remote content,
which is refused the notify command, so the page's own notifications are not used here.)"""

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
        # In the background: the window stays hidden until a click.
        cls.client = d._start_logged([CLIENT, "--background"], "client")
        d.main_window()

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

    def emit(self, name, signature, args):
        self.call(SERVER, PATH, "org.freedesktop.DBus.Mock", "EmitSignal",
                  GLib.Variant("(sssav)", (SERVER, name, signature,
                                           [GLib.Variant(kind, value) for kind, value in zip(signature, args)])))

    def shown_windows(self):
        d = self.desktop
        return [w for w in d.client_windows() if d.title(w) == "MIRVEL" and d.is_viewable(w)]

    def notice(self):
        """The id and arguments of the notice: the template numbers notifications from 1 in call order."""
        for number, (_, arguments) in enumerate(self.notify_calls(), start=1):
            if arguments[0] == "MIRVEL":
                return number, arguments
        return None

    def test_1_an_engine_without_webrtc_is_told_once(self):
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

    def test_2_a_click_shows_the_hidden_window_with_the_servers_token(self):
        d = self.desktop
        ours, arguments = wait_until(self.notice, what="the notice")
        self.assertEqual(arguments[5], ["default", "Open MIRVEL"])
        self.assertEqual(self.shown_windows(), [], "a background start stays hidden")
        # Someone else's notification and another action change nothing.
        self.emit("ActionInvoked", "us", [ours + 40, "default"])
        self.emit("ActionInvoked", "us", [ours, "settings"])
        self.emit("ActivationToken", "us", [ours, "mirvel-e2e-click"])
        self.emit("ActionInvoked", "us", [ours, "default"])
        window = wait_until(self.shown_windows, what="the click to show the window")[0]
        wait_until(lambda: d.active_window() == window.id, what="the window to become active")
        startup_id = window.get_full_property(d.x.intern_atom("_NET_STARTUP_ID"),
                                                   d.x.intern_atom("UTF8_STRING"))
        self.assertIsNotNone(startup_id, "the token is handed to the window manager")
        self.assertEqual(startup_id.value.decode(), "mirvel-e2e-click")
        self.assertIsNone(self.client.poll())

if __name__ == "__main__":
    unittest.main()
