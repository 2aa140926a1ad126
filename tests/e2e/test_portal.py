"""The global shortcut in a Wayland session: bound through the desktop
portal (a stand-in on the private bus), the window brought back by its
activation, and a second start handed over to the first."""

import os
import unittest

from gi.repository import GLib

from desktop import Desktop, wait_until

CLIENT = os.environ["MIRVEL_E2E_CLIENT"]
IDENTIFIER = os.environ["MIRVEL_E2E_IDENTIFIER"]
SHORTCUT_ID = "shortcut-2080024"


class ShortcutThroughThePortal(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop()
        cls.desktop.start_portal()
        cls.client = cls.desktop.start_client(CLIENT)
        cls.window = cls.desktop.main_window()
        wait_until(lambda: cls.desktop.is_viewable(cls.window), what="the window to be mapped")

    @classmethod
    def tearDownClass(cls):
        cls.desktop.stop()

    def calls(self):
        return self.desktop.portal_control("Calls")[0]

    def emit(self, member):
        self.desktop.portal_control("Emit", GLib.Variant("(sss)", (member, "", SHORTCUT_ID)))

    def test_1_the_portal_binds_control_shift_r_for_the_application(self):
        binds = wait_until(lambda: [c for c in self.calls() if c.startswith("BindShortcuts ")], what="the binding")
        self.assertEqual(self.calls()[0], "Register " + IDENTIFIER)
        self.assertTrue(binds[0].endswith(" %s|Show MIRVEL|CTRL+SHIFT+r" % SHORTCUT_ID), binds)
        self.assertEqual(self.desktop.stderr_of(self.client), "")

    def test_2_activation_brings_the_hidden_window_back(self):
        d, win = self.desktop, self.window
        wait_until(lambda: any(c.startswith("BindShortcuts ") for c in self.calls()), what="the binding")
        d.send_delete(win)
        wait_until(lambda: not d.is_viewable(win), what="the window to be hidden")
        self.emit("Activated")
        self.emit("Deactivated")
        wait_until(lambda: d.is_viewable(win), what="the activation to show the window")
        wait_until(lambda: d.active_window() == win.id, what="the window to become active")

    def test_3_second_start_hands_over_while_the_first_holds_the_shortcut(self):
        second = self.desktop.start_client(CLIENT)
        self.assertEqual(second.wait(60), 0)
        self.assertEqual(self.desktop.stderr_of(second), "")
        self.assertIsNone(self.client.poll(), "the first instance keeps running")
        # The second start never got as far as asking for a session.
        self.assertEqual(sum(c == "CreateSession" for c in self.calls()), 1)
        # The second instance never got as far as asking for a session.
        self.assertEqual(sum(c == "CreateSession" for c in self.calls()), 1)


if __name__ == "__main__":
    unittest.main()
