"""The main window under Wine with the stand-in runtime: size, minimum size,
close hides it, the shortcut brings it back, the profile folder; and what the
web view is told: the keyboard focus, the window's moves, and whether the page
can be seen."""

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

    def web_view_told(self, prefixes):
        """The stand-in's record of the calls starting with prefixes, in order."""
        return [line for line in self.session.transcript() if line.startswith(prefixes)]

    def wait_told(self, line, after, what):
        """Waits until line is among the calls told after the first `after` ones."""
        return wait_until(lambda: line in self.web_view_told(("visible ", "move-focus "))[after:], what=what)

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

    def test_1b_the_page_gets_the_keyboard_focus_once_made(self):
        # A window in front before its web view exists had its activation
        # go by: the web view takes the focus as soon as it is made.
        wait_until(lambda: any(line.startswith("navigate ") for line in self.session.transcript()),
                   what="the first page")
        transcript = [line for line in self.session.transcript()
                      if line.startswith(("controller-made ", "move-focus ", "navigate "))]
        made = transcript.index([line for line in transcript if line.startswith("controller-made ")][0])
        if transcript[made] != "controller-made parent-in-front=1":
            # Wine hands the focus to its own tray window at times.
            self.skipTest("the window was not in front when its web view was made")
        self.assertEqual(transcript[made + 1], "move-focus programmatic", transcript)

    def test_1c_the_web_view_hears_when_the_window_moves(self):
        before = len(self.web_view_told(("parent-moved",)))
        self.session.probe("move", "40", "30")
        wait_until(lambda: len(self.web_view_told(("parent-moved",))) > before, what="the web view to hear the move")
        self.session.probe("move", "120", "90")
        wait_until(lambda: len(self.web_view_told(("parent-moved",))) > before + 1, what="the second move")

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
            stopped = [line for line in self.session.transcript() if line in ("close", "reload")]
            self.assertEqual(stopped, [], "the page keeps running, neither closed nor reloaded")
            # Hidden, the page is throttled, never suspended.
            told = len(self.web_view_told(("visible ", "move-focus ")))
            self.wait_told("visible 0", told - 1, "the web view to hear it is hidden")
            told = len(self.web_view_told(("visible ", "move-focus ")))
            self.session.probe("shortcut")
            shown = self.session.wait_window(lambda w: w["visible"], "the shortcut to show the window")
            self.assertFalse(shown["iconic"])
            wait_until(lambda: self.session.main_window()["foreground"], what="the window in front")
            self.wait_told("visible 1", told, "the web view to hear it is shown")
            self.wait_told("move-focus programmatic", told, "the page to get the focus back")

    def test_4_shortcut_restores_a_minimized_window(self):
        told = len(self.web_view_told(("visible ", "move-focus ")))
        self.session.probe("minimize")
        self.session.wait_window(lambda w: w["iconic"], "the window to minimize")
        self.wait_told("visible 0", told, "the web view to hear it is minimized")
        told = len(self.web_view_told(("visible ", "move-focus ")))
        self.session.probe("shortcut")
        restored = self.session.wait_window(lambda w: not w["iconic"] and w["visible"], "the window to restore")
        self.assertEqual(restored["client"][0] >= 900, True)
        self.wait_told("visible 1", told, "the web view to hear it is restored")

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
