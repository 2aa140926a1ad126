"""One instance per session: later starts hand their link or their wish to be
shown to the running instance over the session bus and end; the command line
is checked before anything starts."""

import os
import unittest

from Xlib import X, XK, display

from desktop import Desktop, wait_until
from service_server import ServiceServer

CLIENT = os.environ["MIRVEL_E2E_CLIENT"]
IDENTIFIER = os.environ["MIRVEL_E2E_IDENTIFIER"]
PORT = int(os.environ["MIRVEL_E2E_PORT"])
LINK_PATH = "/meet/abc?x=1"


def start(desktop, *args):
    return desktop._start_logged([CLIENT, *args], "client")


def shown_windows(desktop):
    return [w for w in desktop.client_windows() if desktop.title(w) == "MIRVEL" and desktop.is_viewable(w)]


class StartupInfo:
    """Listens for startup notification messages (_NET_STARTUP_INFO) sent to the root window."""

    def __init__(self, desktop):
        self.x = display.Display(desktop.x.get_display_name())
        self.x.screen().root.change_attributes(event_mask=X.PropertyChangeMask)
        self.x.sync()
        self.text = b""

    def messages(self):
        while self.x.pending_events():
            event = self.x.next_event()
            if event.type == X.ClientMessage and self.x.get_atom_name(event.client_type).startswith("_NET_STARTUP_INFO"):
                self.text += bytes(event.data[1])
        return self.text.replace(b"\0", b"").decode(errors="replace")


class LaterStarts(unittest.TestCase):
    """Later starts meet one running instance, its window hidden to the tray."""

    @classmethod
    def setUpClass(cls):
        cls.server = ServiceServer(PORT).start()
        cls.desktop = Desktop()
        cls.client = cls.desktop.start_client(CLIENT)
        cls.window = cls.desktop.main_window()
        wait_until(lambda: cls.desktop.is_viewable(cls.window), what="the window to be mapped")
        cls.server.wait_for("done", timeout=60)

    @classmethod
    def tearDownClass(cls):
        cls.desktop.stop()
        cls.server.stop()

    def hide(self):
        self.desktop.send_delete(self.window)
        wait_until(lambda: not self.desktop.is_viewable(self.window), what="the window to be hidden")

    def assert_first_runs_alone(self):
        self.assertIsNone(self.client.poll(), "the first instance keeps running")
        self.assertLessEqual(len(shown_windows(self.desktop)), 1)

    def test_a_second_start_brings_the_hidden_window_to_the_front(self):
        self.hide()
        startup_info = StartupInfo(self.desktop)
        self.addCleanup(startup_info.x.close)
        # The second start's own startup id goes with it, for the shown window.
        self.desktop.env["DESKTOP_STARTUP_ID"] = "e2e-second-start_TIME0"
        try:
            second = start(self.desktop)
        finally:
            del self.desktop.env["DESKTOP_STARTUP_ID"]
        self.assertEqual(second.wait(60), 0)
        self.assertEqual(self.desktop.stderr_of(second), "")
        wait_until(lambda: self.desktop.is_viewable(self.window), what="the window to be shown")
        wait_until(lambda: self.desktop.active_window() == self.window.id, what="the window to become active")
        # The window ends the startup feedback of that start, by its id.
        wait_until(lambda: 'remove: ID="e2e-second-start_TIME0"' in startup_info.messages(),
                   what="the startup notification to be ended")
        self.assert_first_runs_alone()

    def test_b_a_link_opens_in_the_running_instance(self):
        self.hide()
        second = start(self.desktop, "mirvel://meet/abc?x=1")
        self.assertEqual(second.wait(60), 0)
        wait_until(lambda: LINK_PATH in self.server.gets, what="the service to be asked for " + LINK_PATH)
        wait_until(lambda: self.desktop.is_viewable(self.window), what="the window to be shown")
        self.assert_first_runs_alone()

    def test_c_refused_links_and_unknown_arguments_end_with_two_and_change_nothing(self):
        self.hide()
        gets = list(self.server.gets)
        cases = [
            (["https://example.org/meet/abc"], "MIRVEL: refused the link: "),
            (["mirvel://meet/abc", "mirvel://meet/def"], "usage: mirvel [--background]"),
            (["--frobnicate"], "MIRVEL: unknown argument "),
            (["--frobnicate"], "usage: mirvel [--background] [mirvel:LINK | <service address>]"),
        ]
        for args, said in cases:
            with self.subTest(args=args):
                later = start(self.desktop, *args)
                self.assertEqual(later.wait(60), 2)
                self.assertIn(said, self.desktop.stderr_of(later))
        self.assertEqual(self.server.gets, gets)
        self.assertFalse(self.desktop.is_viewable(self.window))
        self.assert_first_runs_alone()

    def test_d_a_background_start_leaves_the_window_hidden(self):
        self.hide()
        later = start(self.desktop, "--background")
        self.assertEqual(later.wait(60), 0)
        self.assertEqual(self.desktop.stderr_of(later), "")
        self.assertFalse(self.desktop.is_viewable(self.window))
        self.assert_first_runs_alone()


class FirstStarts(unittest.TestCase):
    """Each case on a desktop of its own, with no instance running yet."""

    def setUp(self):
        self.server = ServiceServer(PORT).start()
        self.addCleanup(self.server.stop)
        self.desktop = Desktop(with_tray_watcher=True)
        self.addCleanup(self.desktop.stop)

    def test_a_link_loads_instead_of_the_start_page(self):
        client = start(self.desktop, "mirvel://meet/abc?x=1")
        wait_until(lambda: self.desktop.is_viewable(self.desktop.main_window()), what="the window to be mapped")
        wait_until(lambda: LINK_PATH in self.server.gets, what="the service to be asked for " + LINK_PATH)
        self.assertNotIn("/", self.server.gets)
        self.assertIsNone(client.poll())

    def test_background_has_the_tray_and_the_page_but_no_window_on_screen(self):
        client = start(self.desktop, "--background")
        line = self.desktop.watcher.stdout.readline().split()
        self.assertEqual(len(line), 2, "the tray item did not register with the watcher")
        self.server.wait_for("done", timeout=60)
        self.assertEqual(shown_windows(self.desktop), [])
        self.assertIsNone(client.poll())

    def test_two_starts_at_the_same_moment_end_with_one_instance(self):
        clients = [start(self.desktop), start(self.desktop)]
        ended = wait_until(lambda: [c for c in clients if c.poll() is not None] or None, 60,
                           what="one of the two starts to end")
        self.assertEqual(len(ended), 1)
        self.assertEqual(ended[0].returncode, 0, self.desktop.stderr_of(ended[0]))
        self.assertEqual(self.desktop.stderr_of(ended[0]), "")
        running = next(c for c in clients if c is not ended[0])
        window = self.desktop.main_window()
        wait_until(lambda: self.desktop.is_viewable(window), what="the window to be mapped")
        self.assertEqual(len(shown_windows(self.desktop)), 1)
        self.assertIsNone(running.poll())


class UnreachableInstance(unittest.TestCase):
    """A program holds the application's name but answers nothing: the start says so and goes on, and then
    meets the shortcut another program holds."""

    def setUp(self):
        self.desktop = Desktop()
        self.addCleanup(self.desktop.stop)
        self.desktop._start_helper("name_holder.py", IDENTIFIER)

    def assert_ends_at_the_taken_shortcut(self, client):
        self.assertEqual(client.wait(60), 101)
        err = self.desktop.stderr_of(client)
        self.assertIn("MIRVEL: another instance runs but could not be reached: ", err)
        self.assertIn("Failed to setup app: error encountered during setup hook: HotKey already registered: ", err)

    def test_a_key_grab_of_another_x_client(self):
        x = self.desktop.x
        keycode = x.keysym_to_keycode(XK.string_to_keysym("r"))
        x.screen().root.grab_key(keycode, X.ControlMask | X.ShiftMask, True, X.GrabModeAsync, X.GrabModeAsync)
        x.sync()
        self.assert_ends_at_the_taken_shortcut(start(self.desktop))

    def test_a_wayland_session_where_the_name_decides(self):
        self.desktop.start_portal()
        self.assert_ends_at_the_taken_shortcut(start(self.desktop))
        self.assertNotIn("CreateSession", self.desktop.portal_control("Calls")[0])


if __name__ == "__main__":
    unittest.main()
