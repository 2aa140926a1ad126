"""Files land only on the user's word: the service's page's own timer and a frame of another origin in it save
nothing, and one real click saves one file, whatever its handler starts besides."""

import os
import unittest

from desktop import Desktop, wait_until
from service_server import ServiceServer

CLIENT = os.environ["MIRVEL_E2E_CLIENT"]
PORT = int(os.environ.get("MIRVEL_E2E_PORT", "47613"))


def attachment(name):
    return {"Content-Disposition": 'attachment; filename="%s"' % name}


class Downloads(unittest.TestCase):
    def setUp(self):
        self.server = ServiceServer(PORT, headers={"/files/notes.txt": attachment("notes.txt"),
                                                   "/files/setup.sh": attachment("setup.sh")}).start()
        self.addCleanup(self.server.stop)
        self.desktop = Desktop()
        self.addCleanup(self.desktop.stop)
        self.folder = os.path.join(self.desktop.env["HOME"], "Downloads")

    def saved(self):
        """Every entry of the download folder, hidden temporary files included."""
        try:
            return sorted(os.listdir(self.folder))
        except FileNotFoundError:
            return []

    def test_only_the_users_click_saves_and_one_click_saves_one_file(self):
        d, s = self.desktop, self.server
        client = d._start_logged([CLIENT, "http://127.0.0.1:%d/downloads.html" % PORT], "client")
        win = d.main_window()
        wait_until(lambda: d.is_viewable(win), what="the window to be mapped")
        # Asked for, and answered, before the user does anything.
        for path in ["/files/notes.txt?timer-%d" % i for i in range(30)] + ["/files/launcher.desktop",
                                                                             "/files/setup.sh"]:
            s.wait_for_get(path)

        d.click(win, 150, 50)
        wait_until(lambda: "notes.txt" in self.saved(), what="the clicked file to be saved")
        for path in ("/files/notes.txt?again-1", "/files/notes.txt?again-2"):
            s.wait_for_get(path)
        # A second click saves its own file; by then every earlier download is settled.
        d.click(win, 450, 50)
        wait_until(lambda: "second.txt" in self.saved(), what="the second click's file to be saved")
        self.assertEqual(self.saved(), ["notes.txt", "second.txt"])
        with open(os.path.join(self.folder, "notes.txt")) as f:
            self.assertEqual(f.read(), "Notes of the meeting.\n")
        self.assertIsNone(client.poll())


if __name__ == "__main__":
    unittest.main()
