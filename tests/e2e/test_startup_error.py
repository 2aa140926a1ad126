"""A start-up failure nobody would read on standard error (it goes to the journal, or nowhere) is
shown in a dialog, and so is a refused link; otherwise standard error is all there is. The failure is the client's shortcut,
Control+Shift+R, grabbed by another X client first."""

import json
import os
import subprocess
import unittest

from Xlib import X, XK, Xatom, display

from desktop import Desktop, wait_until

CLIENT = os.environ["MIRVEL_E2E_CLIENT"]
FAILURE = "HotKey already registered: "


class StartupErrorDialog(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desktop = Desktop()
        d = cls.desktop
        cls.holder = display.Display(d.env["DISPLAY"])
        keycode = cls.holder.keysym_to_keycode(XK.string_to_keysym("r"))
        cls.holder.screen().root.grab_key(keycode, X.ControlMask | X.ShiftMask, False, X.GrabModeAsync,
                                          X.GrabModeAsync)
        cls.holder.sync()

    @classmethod
    def tearDownClass(cls):
        cls.holder.close()
        cls.desktop.stop()

    def start(self, name, journal_stream=False, close_stderr=False, arguments=()):
        """The client, its standard error in a file (JOURNAL_STREAM naming that file when asked) or closed."""
        d = self.desktop
        env = dict(d.env)
        # The dialog's text is read over the accessibility bus.
        env.pop("NO_AT_BRIDGE", None)
        err_path = os.path.join(d.tmp, name + ".stderr")
        with open(err_path, "w") as err:
            if journal_stream:
                status = os.fstat(err.fileno())
                env["JOURNAL_STREAM"] = "%d:%d" % (status.st_dev, status.st_ino)
            proc = subprocess.Popen([CLIENT, *arguments], env=env, start_new_session=True, stdout=subprocess.DEVNULL,
                                    stderr=err, preexec_fn=(lambda: os.close(2)) if close_stderr else None)
        d.procs.append(proc)
        proc.stderr_path = err_path
        return proc

    def dialogs(self):
        """Mapped dialog windows titled "MIRVEL"."""
        d = self.desktop
        kind = d.x.intern_atom("_NET_WM_WINDOW_TYPE")
        dialog = d.x.intern_atom("_NET_WM_WINDOW_TYPE_DIALOG")

        def is_dialog(win):
            types = win.get_full_property(kind, Xatom.ATOM)
            return (types is not None and dialog in types.value and d.title(win) == "MIRVEL"
                    and d.is_viewable(win))

        return d.find_windows(is_dialog)

    def dialog_texts(self):
        env = dict(self.desktop.env)
        env.pop("NO_AT_BRIDGE", None)
        here = os.path.dirname(os.path.abspath(__file__))
        out = subprocess.run(["/usr/bin/python3", os.path.join(here, "a11y_texts.py"), "mirvel"], env=env,
                             capture_output=True, text=True, timeout=60).stdout
        return json.loads(out or "[]")

    def close_dialog_and_expect(self, proc, failure=FAILURE, beginning="Failed to setup app: ", code=101):
        dialog = wait_until(self.dialogs, timeout=60, what="the start-up error dialog")[0]
        self.assertIsNone(proc.poll(), "the process waits for the dialog")
        texts = wait_until(lambda: [t for t in self.dialog_texts() if failure in t], timeout=60,
                           what="the dialog's text")
        self.assertTrue(texts[0].startswith(beginning), texts)
        self.desktop.send_delete(dialog)
        self.assertEqual(proc.wait(60), code)

    def test_1_journal_gets_a_dialog(self):
        proc = self.start("journal", journal_stream=True)
        self.close_dialog_and_expect(proc)
        self.assertIn(FAILURE, self.desktop.stderr_of(proc))

    def test_2_plain_stderr_gets_none(self):
        proc = self.start("plain")
        # Nothing waits for a person: the process ends by itself.
        self.assertEqual(proc.wait(60), 101)
        self.assertIn(FAILURE, self.desktop.stderr_of(proc))
        self.assertEqual(self.dialogs(), [])

    def test_3_closed_stderr_gets_a_dialog(self):
        proc = self.start("closed", close_stderr=True)
        self.close_dialog_and_expect(proc)
        self.assertEqual(self.desktop.stderr_of(proc), "", "the text went nowhere, not into another file")

    def test_4_a_refused_link_from_a_browser_is_shown_too(self):
        # What a browser's click on a bad link starts: no terminal, and nothing else starts.
        proc = self.start("link", journal_stream=True, arguments=["https://elsewhere.example/meet"])
        self.close_dialog_and_expect(proc, "MIRVEL: refused the link: ", "MIRVEL: refused the link: ", 2)


if __name__ == "__main__":
    unittest.main()
