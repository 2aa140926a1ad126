"""The main window, close-to-hide and the global shortcut, on a real X server."""

import os
import unittest

from Xlib import Xutil

from desktop import Desktop, wait_until

CLIENT = os.environ["MIRVEL_E2E_CLIENT"]


class WindowAndShortcut(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop()
        cls.client = cls.desktop.start_client(CLIENT)
        cls.window = cls.desktop.main_window()
        wait_until(lambda: cls.desktop.is_viewable(cls.window), what="the window to be mapped")

    @classmethod
    def tearDownClass(cls):
        cls.desktop.stop()

    def shortcut(self):
        self.desktop.xdotool("key", "--clearmodifiers", "ctrl+shift+r")

    def test_1_window_geometry_and_hints(self):
        d, win = self.desktop, self.window
        self.assertEqual(d.title(win), "MIRVEL")
        self.assertEqual(win.get_wm_class()[1], "mirvel")
        geometry = win.get_geometry()
        self.assertEqual((geometry.width, geometry.height), (1280, 800))
        hints = win.get_wm_normal_hints()
        self.assertTrue(hints.flags & Xutil.PMinSize)
        self.assertEqual((hints.min_width, hints.min_height), (900, 600))
        self.assertEqual(d.stderr_of(self.client), "")

    def test_2_close_hides_and_shortcut_brings_back(self):
        d, win = self.desktop, self.window
        d.send_delete(win)
        wait_until(lambda: not d.is_viewable(win), what="the window to be hidden")
        self.assertIsNone(self.client.poll(), "closing the window must not end the process")
        self.shortcut()
        wait_until(lambda: d.is_viewable(win), what="the shortcut to show the window")
        wait_until(lambda: d.active_window() == win.id, what="the window to become active")

    def test_3_minimized_then_shortcut_restores(self):
        d, win = self.desktop, self.window
        d.xdotool("windowminimize", str(win.id))
        wait_until(lambda: d.is_minimized(win) or not d.is_viewable(win), what="the window to be minimized")
        self.shortcut()
        wait_until(lambda: d.is_viewable(win) and not d.is_minimized(win), what="the window to be restored")
        wait_until(lambda: d.active_window() == win.id, what="the restored window to become active")

    def test_4_second_start_hands_over_to_the_first(self):
        d, win = self.desktop, self.window
        d.send_delete(win)
        wait_until(lambda: not d.is_viewable(win), what="the window to be hidden")
        second = d.start_client(CLIENT)
        self.assertEqual(second.wait(60), 0)
        self.assertEqual(d.stderr_of(second), "")
        wait_until(lambda: d.is_viewable(win), what="the second start to show the window")
        self.assertIsNone(self.client.poll(), "the first instance keeps running")

    def test_5_profile_folder_under_the_identifier(self):
        data = os.path.join(self.desktop.env["XDG_DATA_HOME"], os.environ["MIRVEL_E2E_IDENTIFIER"])
        wait_until(lambda: os.path.isdir(data), what="the profile folder " + data)


if __name__ == "__main__":
    unittest.main()
