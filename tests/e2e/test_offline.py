"""Started while the service cannot be reached, the client shows its own offline page and brings the
service's page in by itself once the service answers, without bringing the window forward."""

import os
import unittest

from Xlib import X

from desktop import Desktop, wait_until
from service_server import ServiceServer

CLIENT = os.environ["MIRVEL_E2E_CLIENT"]
PORT = int(os.environ.get("MIRVEL_E2E_PORT", "47613"))

# The offline page's "Try again" button in the light look (the test desktop's GTK theme is light);
# the engine's own error page has no colour at all.
TRY_AGAIN_BLUE = (0x2F, 0x6F, 0xDE)


def blue_pixels(desktop, win):
    """How many pixels of the window's content are the button's blue."""
    geometry = win.get_geometry()
    image = win.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap, 0xFFFFFFFF)
    data = image.data
    want = bytes((TRY_AGAIN_BLUE[2], TRY_AGAIN_BLUE[1], TRY_AGAIN_BLUE[0]))  # 24-bit visuals store BGRx
    return sum(1 for i in range(0, len(data) - 3, 4) if data[i:i + 3] == want)


class OfflineAtStart(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop()
        self.server = None

    def tearDown(self):
        self.desktop.stop()
        if self.server:
            self.server.stop()

    def test_offline_page_then_the_service_by_itself(self):
        d = self.desktop
        client = d.start_client(CLIENT)  # nothing listens on the service's port
        win = d.main_window()
        wait_until(lambda: d.is_viewable(win), what="the window to be mapped")
        wait_until(lambda: blue_pixels(d, win) > 200, what="the offline page's Try again button")
        self.assertNotIn("Could not connect", d.stderr_of(client))

        # Hidden to the tray: the retry that brings the service back does not show it again.
        d.send_delete(win)
        wait_until(lambda: not d.is_viewable(win), what="the window to be hidden")

        self.server = ServiceServer(PORT).start()
        # The page loads and reports; the 2 s, 4 s, ... back-off gets there without any user action.
        self.server.wait_for("done", timeout=90)
        self.assertIn("/", self.server.gets)
        self.assertFalse(d.is_viewable(win))
        self.assertIsNone(client.poll())


if __name__ == "__main__":
    unittest.main()
