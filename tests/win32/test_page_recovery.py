"""A hung or half-crashed page recovers, under Wine with the stand-in runtime:
half a minute of unresponsive reports reloads the page, a crashed subframe
reloads it (when the runtime does not say which frames were lost, or the
service's own document was among them), both under the crash rule (once,
and again only after a good load), and a web view that cannot be built again
after its browser died is tried again until it can, also when the browser
dies again before a good load. The stand-in sends its reports at the
engine's pace, so this test takes its time."""

import unittest

from wine_session import WineSession, wait_until

# The engine reports a hung page every few seconds; these come every 8 s.
HANG = ["unresponsive", "sleep 8"] * 4 + ["unresponsive"]

STEPS = [
    *HANG,                  # 32 s of reports: reloaded after the last
    "next-load-fails",
    "crash-frame",          # reloaded (the hang's reload loaded well)
    "crash-frame",          # not again: the last load failed
    "navigation {origin}/again",  # the page loads well again
    # The browser dies and the first two rebuilds fail.
    "rebuilds-fail 2",
    "crash-browser",
    "done",
]

RECOVERY = ("process-failed", "reload", "navigation-completed", "create-environment", "environment-result",
            "create-controller")


class PageRecovery(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = WineSession(loader="standin")
        cls.app = cls.session.play(STEPS, timeout=240)
        cls.running_after = cls.app.poll() is None
        cls.transcript = cls.session.transcript()
        cls.stderr = WineSession.stderr_of(cls.app)
        first = next(i for i, line in enumerate(cls.transcript) if line.startswith("process-failed"))
        cls.events = [line.split(" user-data=")[0] for line in cls.transcript[first:] if line.startswith(RECOVERY)]

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()

    def test_0_the_steps_ran_and_the_client_kept_running(self):
        self.assertIn("done", self.transcript, self.stderr)
        self.assertTrue(self.running_after, self.stderr)
        self.assertEqual([line for line in self.transcript if line.startswith("unknown-step")], [])

    def test_1_a_hang_of_half_a_minute_reloads_once(self):
        self.assertEqual(self.events[:7], ["process-failed unresponsive"] * 5 + [
            "reload", "navigation-completed 2 success=1"])

    def test_2_a_lost_frame_reloads_under_the_crash_rule(self):
        self.assertEqual(self.events[7:11], [
            "process-failed frame", "reload", "navigation-completed 3 success=0",
            "process-failed frame",
        ])
        self.assertEqual(self.events[11], "navigation-completed 4 success=1")

    def test_3_a_failed_rebuild_is_tried_again(self):
        self.assertEqual(self.events[12:], [
            "process-failed browser",
            "create-environment browser-folder=(none)", "environment-result 0x80004005",
            "create-environment browser-folder=(none)", "environment-result 0x80004005",
            "create-environment browser-folder=(none)", "create-controller parent=window",
            "navigation-completed 1 success=1",
        ])


LOSSES = [
    # Only other sites' frames: the call goes on undisturbed.
    "crash-frame https://ads.example/banner https://video.example/embed",
    "crash-frame about:blank",
    # The service's own document in a lost frame: reloaded.
    "crash-frame {origin}/call/frame",
    # The browser dies twice with no good load in between.
    "next-load-fails",
    "crash-browser",
    "crash-browser",
    "done",
]


class FrameLossAndBrowserExits(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = WineSession(loader="standin")
        try:
            app = cls.session.start_playing(LOSSES)
            try:
                wait_until(lambda: "done" in cls.session.transcript() or app.poll() is not None, timeout=90,
                           what="the steps")
            except Exception:
                pass  # what was recorded says what went wrong
            cls.stderr = WineSession.stderr_of(app) if app.poll() is not None else ""
            cls.transcript = cls.session.transcript()
        except BaseException:
            cls.session.stop()
            raise
        first = next(i for i, line in enumerate(cls.transcript) if line.startswith("process-failed"))
        cls.events = [line.split(" user-data=")[0] for line in cls.transcript[first:] if line.startswith(RECOVERY)]
        page = [line.split(" ", 1)[1] for line in cls.transcript if line.startswith("navigate ")][0]
        cls.origin = page[:page.index("/", len("https://"))]

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()

    def test_0_the_steps_ran(self):
        self.assertIn("done", self.transcript, self.stderr)
        self.assertEqual([line for line in self.transcript if line.startswith("unknown-step")], [])

    def test_1_only_a_lost_frame_of_the_service_reloads(self):
        self.assertEqual([line.replace(self.origin, "{origin}") for line in self.events[:5]], [
            "process-failed frame https://ads.example/banner https://video.example/embed",
            "process-failed frame about:blank",
            "process-failed frame {origin}/call/frame", "reload", "navigation-completed 2 success=1",
        ])

    def test_2_every_browser_exit_builds_the_web_view_again(self):
        self.assertEqual(self.events[5:], [
            # After a good load: at once.
            "process-failed browser", "create-environment browser-folder=(none)", "create-controller parent=window",
            "navigation-completed 1 success=0",
            # No good load since: again, after the back-off.
            "process-failed browser", "create-environment browser-folder=(none)", "create-controller parent=window",
            "navigation-completed 1 success=1",
        ])


if __name__ == "__main__":
    unittest.main()
