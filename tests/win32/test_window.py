"""The main window under Wine with the stand-in runtime: size, minimum size,
close hides it, the shortcut brings it back, the profile folder."""

import os
import unittest

from Xlib import X

from wine_session import WineSession, wait_until

IDENTIFIER = os.environ.get("MIRVEL_WIN_IDENTIFIER", "io.mirvel.app")


class MainWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = WineSession(loader="standin")
        cls.before = cls.session.snapshot()
        cls.app = cls.session.start_app()
        cls.window = cls.session.wait_window(lambda w: w["found"] and w["visible"], "the main window")

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()

    def test_1_first_shown_at_its_logical_size_without_class_icons(self):
        self.assertEqual(self.window["client"], [1280, 800])
        self.assertFalse(self.window["iconic"])
        self.assertFalse(self.window["class_icon"], "the window class carries no icon")
        # What the desktop shows: Wine hands the window's icon to the X window.
        mapped = self.session.find_x_window("MIRVEL")
        self.assertEqual(len(mapped), 1, "one X window titled MIRVEL")
        self.assertEqual(mapped[0].get_attributes().map_state, X.IsViewable)
        icon = mapped[0].get_full_property(self.session.x.intern_atom("_NET_WM_ICON"), X.AnyPropertyType)
        self.assertIsNotNone(icon, "the window has the default window icon")
        self.assertEqual(list(icon.value[:2]), [32, 32])

    def test_2_minimum_size_is_held(self):
        self.session.probe("resize", "300", "200")
        shrunk = self.session.wait_window(lambda w: w["client"] != [1280, 800], "the resize")
        self.assertEqual(shrunk["client"], [900, 600])
        self.session.probe("resize", "1600", "1000")
        grown = self.session.wait_window(lambda w: w["client"][0] > 900, "the resize")
        self.assertGreater(grown["client"][1], 600, "no upper bound")

    def test_3_close_hides_and_the_shortcut_shows_again(self):
        for round_number in range(2):
            self.session.probe("close")
            hidden = self.session.wait_window(lambda w: not w["visible"], "the window to hide")
            self.assertTrue(hidden["found"], "closing keeps the window")
            self.assertIsNone(self.app.poll(), "closing does not end the process")
            hidden_page = [line for line in self.session.transcript() if line in ("close", "visible 0", "reload")]
            self.assertEqual(hidden_page, [], "the page keeps running, neither closed, hidden nor reloaded")
            self.session.probe("shortcut")
            shown = self.session.wait_window(lambda w: w["visible"], "the shortcut to show the window")
            self.assertFalse(shown["iconic"])
            wait_until(lambda: self.session.main_window()["foreground"], what="the window in front")

    def test_4_shortcut_restores_a_minimized_window(self):
        self.session.probe("minimize")
        self.session.wait_window(lambda w: w["iconic"], "the window to minimize")
        self.session.probe("shortcut")
        restored = self.session.wait_window(lambda w: not w["iconic"] and w["visible"], "the window to restore")
        self.assertEqual(restored["client"][0] >= 900, True)

    def test_5_profile_folder_under_the_identifier_and_nothing_else_written(self):
        folder = os.path.join(self.session.local_app_data(), IDENTIFIER)
        self.assertTrue(os.path.isdir(folder), folder)
        environment = [line for line in self.session.transcript() if line.startswith("create-environment ")]
        self.assertEqual(len(environment), 1)
        # The transcript escapes backslashes.
        self.assertTrue(environment[0].endswith(r"user-data=C:\\users\\%s\\AppData\\Local\\%s"
                                                % (self.session.user(), IDENTIFIER)), environment[0])
        created = self.session.snapshot() - self.before
        profile = os.path.relpath(folder, self.session.users_dir())
        strays = sorted(p for p in created if p != profile and not p.startswith(profile + os.sep))
        self.assertEqual(strays, [])


if __name__ == "__main__":
    unittest.main()
