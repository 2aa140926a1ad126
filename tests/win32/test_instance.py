"""Start-up under Wine: one client per session. A later start hands its link
and its background flag to the running client and ends with 0; a shortcut
held by another program, and the real loader without a WebView2 runtime, end
with 101 and their messages, in a message box too when there is no standard
error."""

import os
import re
import unittest

from wine_session import WineSession, wait_until

IDENTIFIER = os.environ.get("MIRVEL_WIN_IDENTIFIER", "io.mirvel.app")
MAGIC = "4D525631"


def record(link=None, background=False):
    """The hand-over record as a later start builds it, in hex."""
    data = (link or "").encode("utf-8")
    flags = (1 if background else 0) | (2 if link is not None else 0)
    return (bytes([1, flags]) + len(data).to_bytes(4, "little") + data).hex()


class HandOver(unittest.TestCase):
    """One running client, hidden to the tray, receives every later start."""

    @classmethod
    def setUpClass(cls):
        cls.session = WineSession(loader="standin")
        try:
            cls.first = cls.session.start_app()
            cls.session.wait_window(lambda w: w["found"] and w["visible"], "the first instance's window")
        except BaseException:
            cls.session.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()

    def hide_first(self):
        self.session.probe("close")
        self.session.wait_window(lambda w: not w["visible"], "the window hidden to the tray")

    def navigations(self):
        return [line.split(" ", 1)[1] for line in self.session.transcript() if line.startswith("navigate ")]

    def test_a_second_start_shows_the_running_window_and_ends_with_0(self):
        self.hide_first()
        code, stderr = self.session.run_app()
        self.assertEqual((code, stderr), (0, ""))
        self.session.wait_window(lambda w: w["visible"] and w["foreground"], "the first instance's window in front")
        self.assertIsNone(self.first.poll(), "the first instance keeps running")

    def test_a_link_is_opened_by_the_running_instance(self):
        self.hide_first()
        before = len(self.navigations())
        code, stderr = self.session.run_app("mirvel://meet/abc?x=1")
        self.assertEqual((code, stderr), (0, ""))
        wait_until(lambda: len(self.navigations()) > before, what="the running instance navigating")
        self.assertRegex(self.navigations()[-1], r"^https://[^/]+/meet/abc\?x=1$")
        self.session.wait_window(lambda w: w["visible"], "the window shown for the link")

    def test_a_background_start_without_a_link_leaves_the_window_hidden(self):
        self.hide_first()
        code, _ = self.session.run_app("--background")
        self.assertEqual(code, 0)
        # Sent the same way, a record that shows the window proves the first was handled.
        self.assertEqual(self.session.probe("send-record", IDENTIFIER, MAGIC, record(background=True))["answer"], 1)
        self.assertFalse(self.session.main_window()["visible"])

    def test_a_refused_link_ends_with_2_and_leaves_the_running_instance_alone(self):
        self.hide_first()
        before = len(self.navigations())
        code, stderr = self.session.run_app("https://elsewhere.example/meet/abc")
        self.assertEqual(code, 2, stderr)
        self.assertNotEqual(stderr, "")
        self.assertFalse(self.session.main_window()["visible"])
        self.assertEqual(len(self.navigations()), before)

    def test_a_lone_surrogate_on_the_command_line_becomes_the_replacement_character(self):
        before = len(self.navigations())
        answer = self.session.probe("start-with-stderr", self.session.app_windows_path(), "mirvel://meet/a\\ud800b")
        self.assertEqual(answer, {"exit_code": 0, "dialogs": []})
        wait_until(lambda: len(self.navigations()) > before, what="the running instance navigating")
        self.assertRegex(self.navigations()[-1], r"/meet/a%EF%BF%BDb$")

    def test_the_receiver_refuses_every_record_that_is_not_exactly_ours(self):
        self.hide_first()
        before = len(self.navigations())
        cases = {
            "another magic": ("4D525632", record()),
            "empty": (MAGIC, ""),
            "header cut short": (MAGIC, record()[:8]),
            "another version": (MAGIC, "02" + record()[2:]),
            "an unknown flag": (MAGIC, "0104" + record()[4:]),
            "a length beyond the data": (MAGIC, record("mirvel://meet/abc")[:-2]),
            "data beyond the length": (MAGIC, record("mirvel://meet/abc") + "41"),
            "a link without its flag": (MAGIC, "0100" + record("mirvel://meet/abc")[4:]),
            "a link that is not UTF-8": (MAGIC, "010201000000ff"),
            "a NUL inside the link": (MAGIC, record("mirvel://meet/a\0b")),
            "a link over 8 KiB": (MAGIC, "long:8193"),
        }
        for name, (magic, data) in cases.items():
            with self.subTest(name):
                answer = self.session.probe("send-record", IDENTIFIER, magic, data)
                self.assertEqual((answer["found"], answer["sent"], answer["answer"]), (True, True, 0))
        self.assertFalse(self.session.main_window()["visible"])
        self.assertEqual(len(self.navigations()), before)
        self.assertIsNone(self.first.poll(), "the first instance keeps running")
        # The longest link that is taken still is, and is checked like any other.
        answer = self.session.probe("send-record", IDENTIFIER, MAGIC, "long:8192")
        self.assertEqual(answer["answer"], 1)
        answer = self.session.probe("send-record", IDENTIFIER, MAGIC, record("mirvel://meet/zz"))
        self.assertEqual(answer["answer"], 1)
        wait_until(lambda: self.navigations()[-1:] and self.navigations()[-1].endswith("/meet/zz"),
                   what="the valid record's navigation")


class ColdStart(unittest.TestCase):
    """What the command line does to a start that finds no client running."""

    def navigations(self, session):
        return [line.split(" ", 1)[1] for line in session.transcript() if line.startswith("navigate ")]

    def test_a_link_is_the_first_address_loaded(self):
        session = WineSession(loader="standin")
        try:
            session.start_app("mirvel://meet/abc?x=1")
            session.wait_window(lambda w: w["found"] and w["visible"], "the window")
            wait_until(lambda: self.navigations(session), what="the first navigation")
            self.assertRegex(self.navigations(session)[0], r"^https://[^/]+/meet/abc\?x=1$")
        finally:
            session.stop()

    def test_a_background_start_loads_the_page_and_shows_nothing_until_asked(self):
        session = WineSession(loader="standin")
        try:
            app = session.start_app("--background")
            wait_until(lambda: self.navigations(session), what="the page loading in the background")
            session.wait_window(lambda w: w["found"], "the main window made")
            self.assertFalse(session.main_window()["visible"])
            code, stderr = session.run_app()
            self.assertEqual((code, stderr), (0, ""))
            session.wait_window(lambda w: w["visible"], "the window shown by the next start")
            self.assertIsNone(app.poll())
        finally:
            session.stop()

    def test_an_unknown_argument_or_a_refused_link_ends_with_2_and_says_why(self):
        session = WineSession(loader="standin")
        try:
            code, stderr = session.run_app("--bakground")
            self.assertEqual(code, 2, stderr)
            self.assertRegex(stderr, r'^MIRVEL: unknown argument "--bakground"\nusage: mirvel ')
            self.assertFalse(session.main_window()["found"])
            # A link from a browser starts it without standard error: the refusal is shown.
            answer = session.probe("start-without-stderr", session.app_windows_path(), "https://elsewhere.example/x")
            self.assertEqual(answer, {"exit_code": 2,
                                      "dialogs": ["MIRVEL: refused the link: the link is not on the service's site"]})
        finally:
            session.stop()


class Startup(unittest.TestCase):
    def test_two_starts_at_the_same_moment_end_with_one_instance(self):
        session = WineSession(loader="standin")
        try:
            starts = [session.start_app(), session.start_app()]
            ended = wait_until(lambda: [p for p in starts if p.poll() is not None], timeout=90,
                               what="one of the two starts ending")
            self.assertEqual(len(ended), 1)
            self.assertEqual(ended[0].returncode, 0, session.stderr_of(ended[0]))
            session.wait_window(lambda w: w["found"] and w["visible"], "the one instance's window")
            running = [p for p in starts if p is not ended[0]][0]
            self.assertIsNone(running.poll(), "the other runs on")
            self.assertEqual(session.stderr_of(running), "")
        finally:
            session.stop()

    def test_a_lock_without_a_receiver_is_reported_and_start_up_goes_on(self):
        session = WineSession(loader="standin")
        try:
            session.probe_in_background("hold-lock", IDENTIFIER)
            app = session.start_app()
            session.wait_window(lambda w: w["found"] and w["visible"], "the window of the start that went on",
                                timeout=90)
            self.assertEqual(session.stderr_of(app), "MIRVEL: another instance runs but could not be reached: "
                                                     "its message window did not appear within 5 seconds\n")
            self.assertIsNone(app.poll())
        finally:
            session.stop()

    def test_a_shortcut_held_by_another_program_ends_with_101(self):
        session = WineSession(loader="standin")
        try:
            session.probe_in_background("hold-shortcut")
            code, stderr = session.run_app()
            self.assertEqual(code, 101, stderr)
            self.assertRegex(stderr, r"^Failed to setup app: error encountered during setup hook: "
                                     r"HotKey already registered: .+\n$")
            # Started from the desktop, with no standard error: the same text in a box.
            answer = session.probe("start-without-stderr", session.app_windows_path())
            self.assertEqual(answer["exit_code"], 101)
            self.assertEqual(answer["dialogs"], [stderr.rstrip("\n")])
        finally:
            session.stop()

    def test_no_runtime_with_the_real_loader(self):
        session = WineSession(loader="real")
        try:
            code, stderr = session.run_app()
            self.assertEqual(code, 101, stderr)
            self.assertTrue(stderr.startswith("Failed to setup app: "), stderr)
            self.assertIn("0x80070002", stderr)
            self.assertIn("Microsoft Edge WebView2 Runtime", stderr)
            self.assertIn("https://developer.microsoft.com/microsoft-edge/webview2/", stderr)
            self.assertEqual(len(re.findall("\n", stderr)), 1, "one line: " + stderr)
            answer = session.probe("start-without-stderr", session.app_windows_path())
            self.assertEqual(answer, {"exit_code": 101, "dialogs": [stderr.rstrip("\n")]})
        finally:
            session.stop()

    def test_missing_loader(self):
        session = WineSession(loader=None)
        try:
            code, stderr = session.run_app()
            self.assertEqual(code, 101, stderr)
            self.assertTrue(stderr.startswith("Failed to setup app: "), stderr)
            self.assertIn("WebView2Loader.dll", stderr)
            # With a standard error (here a file) nothing is shown.
            answer = session.probe("start-with-stderr", session.app_windows_path())
            self.assertEqual(answer, {"exit_code": 101, "dialogs": []})
            answer = session.probe("start-without-stderr", session.app_windows_path())
            self.assertEqual(answer["exit_code"], 101)
            self.assertEqual(len(answer["dialogs"]), 1)
            self.assertIn("WebView2Loader.dll", answer["dialogs"][0])
        finally:
            session.stop()


if __name__ == "__main__":
    unittest.main()
