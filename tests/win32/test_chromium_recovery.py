"""A page that hangs while the window is hidden, on the Chromium double: the
service's page on a real Chromium runs a script that never returns once the
window has been closed to the tray. The engine reports no hang for a page
that cannot be seen; the client's own probe (a trivial ExecuteScript every
10 s, unanswered while the renderer is busy) finds it and, after half a
minute without an answer, builds the web view again, whose new page loads
and runs. Takes about a minute of real time."""

import unittest

from wine_session import WineSession, wait_until

SERVICE = "https://app.mirvel.io"
PAGE = SERVICE + "/?after=csp"  # where the start page settles

STEPS = [
    "wait-loaded " + PAGE,
    "wait-eval document.readyState === 'complete'",
    "note hiding",
    "wait-hidden",
    "eval while (true) {}",
    "note hung",
    # Played on the web view the client builds again.
    "wait-main-view 2",
    "wait-loaded " + PAGE,
    "wait-eval document.readyState === 'complete'",
    "done",
]


class HiddenHang(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = WineSession(loader="chromium")
        try:
            cls.app = cls.session.start_playing(STEPS)
            wait_until(lambda: "note hiding" in cls.session.transcript() or cls.app.poll() is not None,
                       timeout=180, what="the service's page")
            cls.session.probe("close")  # to the tray: the window is hidden
            try:
                wait_until(lambda: "done" in cls.session.transcript() or cls.app.poll() is not None, timeout=150,
                           what="a new web view after the hang")
            except Exception:
                pass  # the transcript says what happened instead
            cls.running_after = cls.app.poll() is None
            cls.transcript = cls.session.transcript()
            cls.stderr = "" if cls.running_after else WineSession.stderr_of(cls.app)
        except BaseException:
            cls.session.stop()
            raise
        cls.hung = cls.transcript[cls.transcript.index("note hung"):] if "note hung" in cls.transcript else []

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()

    def test_0_the_page_hung_hidden_and_the_client_kept_running(self):
        self.assertTrue(self.running_after, self.stderr)
        self.assertIn("visible 0", self.transcript[:self.transcript.index("note hung")])
        self.assertEqual([line for line in self.transcript if line.startswith("unknown-step")], [])

    def test_1_the_engine_reports_no_hang_of_a_hidden_page(self):
        self.assertEqual([line for line in self.hung if "process-failed" in line], [])

    def test_2_the_clients_probe_finds_it_and_a_new_web_view_runs_the_page(self):
        self.assertIn("execute-script 0", self.hung, "probed while hung")
        rebuilt = [line.split(" user-data=")[0] for line in self.hung
                   if line.startswith(("close", "create-environment", "create-controller", "navigate "))]
        self.assertEqual(rebuilt, ["close", "create-environment browser-folder=(none)",
                                   "create-controller parent=window", "navigate %s/" % SERVICE])
        self.assertIn("done", self.hung, "the new page loaded and answered")


if __name__ == "__main__":
    unittest.main()
