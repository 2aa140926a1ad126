"""A frame of another site whose renderer really ends, on the Chromium double:
the engine keeps the service's document (its own renderer lives on), the
double raises ProcessFailed FRAME_RENDER_PROCESS_EXITED with the lost frame's
address (ICoreWebView2ProcessFailedEventArgs2), and the client leaves the
page, and the call in it, as it is."""

import unittest

from wine_session import WineSession

SERVICE = "https://app.mirvel.io"
OTHER = "https://other.mirvel.test"

STEPS = [
    "wait-loaded %s/?after=csp" % SERVICE,
    "eval location.href = '/frame.html'",
    "wait-loaded %s/frame.html" % SERVICE,
    "wait-eval window.ticks > 5",
    "note crash",
    "crash-frame %s/" % OTHER,
    "sleep 3",
    "note after",
    # Still the same document: its counter went on from where it was.
    "wait-eval window.ticks > 40",
    "done",
]


class ChromiumFrameCrash(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = WineSession(loader="chromium")
        try:
            cls.app = cls.session.play(STEPS, timeout=180)
            cls.transcript = cls.session.transcript()
        except BaseException:
            cls.session.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()

    def test_the_lost_frame_is_reported_and_the_page_stays(self):
        self.assertIn("done", self.transcript)
        crash = self.transcript.index("note crash")
        after = self.transcript[crash:]
        self.assertIn("process-failed frame %s/landing.html" % OTHER, after)
        self.assertFalse([line for line in after if line.startswith(("reload", "navigate ", "navigation-starting "))],
                         after)
        self.assertEqual(1, self.session.service.gets.count("/frame.html"))


if __name__ == "__main__":
    unittest.main()
