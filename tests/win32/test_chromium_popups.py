"""In-app pop-ups on the Chromium double under a page that asks for many:
one click asking for three windows opens one (the engine spends the click's
gesture on the first window.open, and no in-app window opens without one),
at most five are open at once, and each is titled with its host, whatever
the page calls itself (a right-to-left override in the title taken out)."""

import unittest

from wine_session import WineSession, wait_until

SERVICE = "https://app.mirvel.io"
CLICKS = 6

STEPS = [
    "wait-loaded %s/?after=csp" % SERVICE,
    "eval location.href = '/many.html'",
    "wait-loaded %s/many.html" % SERVICE,
    "wait-eval document.readyState === 'complete'",
]
for n in range(1, CLICKS + 1):
    STEPS += ["note click %d" % n, "click #many", "sleep 1"]
STEPS += ["wait-popup 5", "sleep 1", "done"]


class ChromiumPopupLimits(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = WineSession(loader="chromium")
        try:
            cls.app = cls.session.play(STEPS, timeout=180)
            cls.shown = wait_until(
                # Until each page's own title has come (the engine names a
                # page by its address before that).
                lambda: (lambda p: p if p and len(p["popups"]) >= 5 and all("spoof" not in w["title"] for w in p["popups"])
                         else None)(cls.session.probe("popups")),
                timeout=30, interval=0.3, what="the pop-ups' titles")
            cls.transcript = cls.session.transcript()
        except BaseException:
            cls.session.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()

    def asked(self, click):
        lines, inside = [], False
        for line in self.transcript:
            if line.startswith("note "):
                inside = line == "note click %d" % click
                continue
            if inside and line.startswith("new-window "):
                lines.append(line)
        return lines

    def test_one_click_one_window_and_five_at_most(self):
        for click in range(1, CLICKS + 1):
            with self.subTest(click=click):
                asked = self.asked(click)
                self.assertEqual(3, len(asked), asked)
                # Only the first of the handler's window.open calls carries
                # the click.
                self.assertEqual(["user=1", "user=0", "user=0"], [line.split(" ")[2] for line in asked])
                opened = [line for line in asked if "new-view=1" in line]
                self.assertEqual(1 if click <= 5 else 0, len(opened), asked)
        self.assertEqual(5, len(self.shown["popups"]))

    def test_titles_show_the_host_whatever_the_page_calls_itself(self):
        for window in self.shown["popups"]:
            self.assertEqual("MIRVEL \u2014 app.mirvel.io", window["title"])


if __name__ == "__main__":
    unittest.main()
