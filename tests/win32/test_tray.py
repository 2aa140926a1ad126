"""The tray icon under Wine: without an XEmbed tray Wine docks it into its
"Wine System Tray" window. Left and right clicks open the two-entry menu at
the pointer; "Quit" ends the process with 0 and takes the icon away."""

import subprocess
import time
import unittest

from Xlib import X

from wine_session import WineSession, wait_until


class TrayIcon(unittest.TestCase):
    def setUp(self):
        self.session = WineSession(loader="standin")
        self.app = self.session.start_app()
        self.session.wait_window(lambda w: w["found"] and w["visible"], "the main window")
        self.tray = wait_until(lambda: self.viewable(self.session.find_x_window("Wine System Tray")), timeout=60,
                               what="the tray icon")

    def tearDown(self):
        self.session.stop()

    def viewable(self, windows):
        return next((w for w in windows if w.get_attributes().map_state == X.IsViewable), None)

    def origin(self, window):
        at = window.translate_coords(self.session.x.screen().root, 0, 0)
        return -at.x, -at.y

    def app_popups(self):
        """Mapped top-level windows of MIRVEL.exe other than the main window: the open menu."""
        found = []
        for child in self.session.x.screen().root.query_tree().children:
            try:
                wm_class = child.get_wm_class() or ()
                attributes = child.get_attributes()
                geometry = child.get_geometry()
            except Exception:
                continue
            if "mirvel.exe" in wm_class and attributes.map_state == X.IsViewable and geometry.height > 20 \
                    and child.get_wm_name() != "MIRVEL":
                found.append(child)
        return found

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.session.env, check=True)

    def open_menu(self, button):
        x, y = self.origin(self.tray)
        self.xdotool("mousemove", str(x + 10), str(y + 10), "click", button)
        return wait_until(self.app_popups, what="the tray menu")[0]

    def test_left_and_right_click_open_the_menu_and_quit_ends_with_0(self):
        for button in ("1", "3"):
            menu = self.open_menu(button)
            geometry = menu.get_geometry()
            self.assertLess(geometry.height, 60, "two entries, nothing else")
            # A click elsewhere closes it, as on Windows.
            main_x, main_y = self.origin(self.session.find_x_window("MIRVEL")[0])
            self.xdotool("mousemove", str(main_x + 300), str(main_y + 300), "click", "1")
            wait_until(lambda: not self.app_popups(), what="the menu to close")
        menu = self.open_menu("3")
        x, y = self.origin(menu)
        geometry = menu.get_geometry()
        # The second entry, "Quit", is the lower half of the menu.
        self.xdotool("mousemove", str(x + geometry.width // 2), str(y + geometry.height * 3 // 4), "click", "1")
        self.assertEqual(self.app.wait(60), 0, self.session.stderr_of(self.app))
        wait_until(lambda: not self.viewable(self.session.find_x_window("Wine System Tray")), timeout=30,
                   what="the tray icon to go")


if __name__ == "__main__":
    unittest.main()
