"""The browser's end on the Chromium double: Chromium killed under the
service's page raises ProcessFailed BROWSER_PROCESS_EXITED (the double's
DevTools connection ends with it); the client builds its web view again, on
the back-off while no browser answers, and the service's page comes back
once Chromium runs again on the same profile and port."""

import unittest

from wine_session import WineSession, wait_until


class ChromiumBrowserExit(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = WineSession(loader="chromium")
        try:
            service = cls.session.service
            cls.app = cls.session.start_app()
            wait_until(lambda: "navigation-completed 1 success=1" in cls.session.transcript(), timeout=120,
                       what="the service's page")
            cls.session.chromium.crash()
            wait_until(lambda: "process-failed browser" in cls.session.transcript(), timeout=60,
                       what="the browser's end reported")
            # A rebuild while no browser answers fails, and is tried again.
            wait_until(lambda: [line for line in cls.session.transcript()
                                if line.startswith("environment-returned no-browser")], timeout=60,
                       what="a rebuild without a browser")
            cls.session.chromium.start_again()
            wait_until(lambda: service.gets.count("/") >= 2 or cls.app.poll() is not None, timeout=120,
                       what="the service's page loaded again")
            wait_until(lambda: sum(1 for line in cls.session.transcript()
                                   if line.startswith("navigation-completed 1 success=1")) >= 2, timeout=60,
                       what="the new web view's first load")
            cls.transcript = cls.session.transcript()
        except BaseException:
            cls.session.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()

    def test_the_web_view_is_built_again_and_the_page_comes_back(self):
        self.assertIsNone(self.app.poll(), WineSession.stderr_of(self.app))
        environments = [line for line in self.transcript if line.startswith("create-environment ")]
        self.assertGreaterEqual(len(environments), 3, "the first, a failed rebuild, and the one that worked")
        failed = self.transcript.index("process-failed browser")
        after = self.transcript[failed:]
        self.assertIn("navigate https://app.mirvel.io/", after)
        self.assertEqual(2, self.session.service.gets.count("/"))


if __name__ == "__main__":
    unittest.main()
