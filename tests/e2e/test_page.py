"""What the service's page sees of the bridge, against a loopback stand-in service."""

import os
import re
import signal
import subprocess
import time
import unittest

from desktop import Desktop, wait_until
from service_server import ServiceServer

CLIENT = os.environ["MIRVEL_E2E_CLIENT"]
PORT = int(os.environ.get("MIRVEL_E2E_PORT", "47613"))


def web_processes(client_pid):
    """Pids of the web content processes started under the client."""
    out = subprocess.run(["ps", "-e", "-o", "pid=,ppid=,comm="], capture_output=True, text=True).stdout
    children, names = {}, {}
    for line in out.splitlines():
        pid, ppid, comm = line.split(None, 2)
        children.setdefault(int(ppid), []).append(int(pid))
        names[int(pid)] = comm.strip()
    found, todo = [], [client_pid]
    while todo:
        pid = todo.pop()
        for child in children.get(pid, []):
            todo.append(child)
            if names[child].startswith("WebKitWebProces"):
                found.append(child)
    return found


class Page(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = ServiceServer(PORT).start()
        cls.desktop = Desktop()
        cls.client = cls.desktop.start_client(CLIENT)
        cls.desktop.main_window()
        cls.server.wait_for("done", timeout=60)

    @classmethod
    def tearDownClass(cls):
        cls.desktop.stop()
        cls.server.stop()

    def test_bridge_as_the_remote_page_sees_it(self):
        s = self.server
        self.assertEqual(s.wait_for("isDesktopShell"), True)
        self.assertEqual(s.wait_for("hasInvoke"), True)
        self.assertEqual(s.wait_for("listenAnswer"),
                         {"state": "rejected", "value": "Command plugin:event|listen not allowed by ACL"})
        self.assertEqual(s.wait_for("bareAnswer"), {"state": "rejected", "value": "Command version not allowed by ACL"})
        self.assertEqual(s.wait_for("permissionLater"), "denied")
        self.assertEqual(s.wait_for("getStatus"), {"status": 405, "body": "only POST and OPTIONS are allowed"})

    def test_wrong_invoke_key_gets_no_answer_and_one_line(self):
        self.assertEqual(self.server.wait_for("wrongKeyAnswer"), "pending")
        lines = [l for l in self.desktop.stderr_of(self.client).splitlines() if "invoke key" in l]
        self.assertEqual(len(lines), 1, lines)
        self.assertNotIn("WRONGKEYwrongkey0000", lines[0])
        # Neither key: no 20-character Z85 token in the line.
        self.assertIsNone(re.search(r"[0-9A-Za-z.\-:+=^!/*?&<>()\[\]{}@%$#]{20}", lines[0]))

    def test_keys_reach_the_page_after_the_shortcut(self):
        d, s = self.desktop, self.server
        win = d.main_window()
        d.xdotool("type", "a")
        s.wait_for("keydown", count=1)
        d.send_delete(win)
        wait_until(lambda: not d.is_viewable(win), what="the window to be hidden")
        d.xdotool("key", "--clearmodifiers", "ctrl+shift+r")
        wait_until(lambda: d.is_viewable(win) and d.active_window() == win.id, what="the shortcut to show the window")
        # Typed at once, with no click in between.
        d.xdotool("type", "q")
        self.assertEqual(s.wait_for("keydown", count=2), "q")

    def test_x_links_and_popups(self):
        d, s = self.desktop, self.server
        win = d.main_window()
        wait_until(lambda: d.is_viewable(win), what="the window to be mapped")
        loads = len(s.values("loaded"))
        # Four equal places across the top of the 1280-pixel page.
        away, signin, sso, late = (160, 50), (480, 50), (800, 50), (1120, 50)

        # A clicked link to another origin goes to the default browser, and the page stays.
        d.click(win, *away)
        landing = "http://localhost:%d/landing.html" % PORT
        wait_until(lambda: d.opened_in_browser() == [landing], what="the link in the default browser")

        # A script sends the window through another origin and back: it stays in the window.
        d.click(win, *sso)
        self.assertTrue(s.wait_for("loaded", count=loads + 1)["href"].endswith("/?from=sso"))
        s.wait_for("done", count=len(s.values("done")) + 1, timeout=60)

        # The service's sign-in pop-up opens in a second window that reaches its opener.
        d.click(win, *signin)
        self.assertEqual(s.wait_for("popupOpened"), True)
        self.assertEqual(s.wait_for("popupSaw"), {"opener": True, "bridge": "undefined"})
        self.assertEqual(s.wait_for("openerHeard"), "signed in")
        title = "Sign in \u2014 127.0.0.1"
        popup = wait_until(lambda: next(iter(w for w in d.client_windows() if d.title(w) == title), None),
                           what="the pop-up window")
        wait_until(lambda: d.is_viewable(popup), what="the pop-up to be shown")
        # Asked by its opener, the pop-up's page closes it: the window is gone, not hidden.
        d.click(win, *signin)
        wait_until(lambda: all(d.title(w) != title for w in d.client_windows()), what="the pop-up to close")

        # A pop-up without the user's gesture to another origin opens nothing.
        d.click(win, *late)
        s.wait_for("lateSettled", timeout=30)
        self.assertEqual([w for w in d.client_windows() if "localhost" in d.title(w)], [])
        self.assertEqual(d.opened_in_browser(), [landing])
        self.assertNotIn("/landing.html", s.gets)
        self.assertNotIn("/landing.html?late", s.gets)
        self.assertIsNone(self.client.poll())

    def test_zz_killed_web_process_brings_the_page_back(self):
        loads = len(self.server.values("loaded"))
        dones = len(self.server.values("done"))
        victims = wait_until(lambda: web_processes(self.client.pid), what="a web process")
        for pid in victims:
            os.kill(pid, signal.SIGKILL)
        self.server.wait_for("loaded", count=loads + 1, timeout=60)
        self.server.wait_for("done", count=dones + 1, timeout=60)
        self.assertIsNone(self.client.poll())
        # The window and the shortcut still work after the reload.
        win = self.desktop.main_window()
        self.desktop.send_delete(win)
        wait_until(lambda: not self.desktop.is_viewable(win), what="the window to be hidden")
        self.desktop.xdotool("key", "--clearmodifiers", "ctrl+shift+r")
        wait_until(lambda: self.desktop.is_viewable(win), what="the shortcut after the reload")
        time.sleep(0.2)


if __name__ == "__main__":
    unittest.main()
