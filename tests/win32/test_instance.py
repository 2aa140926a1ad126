"""Start-up under Wine: a second instance, and the real loader without a
WebView2 runtime, end with 101 and their messages."""

import re
import unittest

from wine_session import WineSession


class Startup(unittest.TestCase):
    def test_second_instance_ends_with_101_because_the_shortcut_is_held(self):
        session = WineSession(loader="standin")
        try:
            first = session.start_app()
            session.wait_window(lambda w: w["found"] and w["visible"], "the first instance's window")
            code, stderr = session.run_app()
            self.assertEqual(code, 101, stderr)
            self.assertRegex(stderr, r"^Failed to setup app: error encountered during setup hook: "
                                     r"HotKey already registered: .+\n$")
            self.assertIsNone(first.poll(), "the first instance keeps running")
        finally:
            session.stop()

    def test_no_runtime_with_the_real_loader(self):
        session = WineSession(loader="real")
        try:
            code, stderr = session.run_app()
            self.assertEqual(code, 101, stderr)
            self.assertTrue(stderr.startswith("Failed to setup app: "), stderr)
            self.assertIn("0x80070002", stderr)
            self.assertEqual(len(re.findall("\n", stderr)), 1, "one line: " + stderr)
        finally:
            session.stop()

    def test_missing_loader(self):
        session = WineSession(loader=None)
        try:
            code, stderr = session.run_app()
            self.assertEqual(code, 101, stderr)
            self.assertTrue(stderr.startswith("Failed to setup app: "), stderr)
            self.assertIn("WebView2Loader.dll", stderr)
        finally:
            session.stop()


if __name__ == "__main__":
    unittest.main()
