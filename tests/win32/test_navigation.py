"""The main window keeps the service's page under Wine: the real MIRVEL.exe on
the stand-in runtime, which raises NavigationStarting for the page's own
navigations and AcceleratorKeyPressed for keys, and records what the client
made of them. IsUserInitiated alone never sends the window's page away: a
real engine also sets it for the page's own script navigation in a click
handler (test_chromium_navigation.py shows clicked links going to the
browser through the link script instead); sign-in through an identity
provider stays in the window; history steps and the history and reload keys
do nothing."""

import unittest

from wine_session import WineSession, wait_until

ELSEWHERE = "https://elsewhere.example/article?id=7"
SECOND = "https://elsewhere.example/second"

# (step, whether the client cancels it); in this order, each from the page the
# one before left.
NAVIGATIONS = [
    ("navigation %s user" % ELSEWHERE, 0),                                # off the service, as the user's
    ("navigation {origin}/meeting/42 user", 0),                           # a link on the service
    ("navigation https://idp.example/authorize?client=x", 0),             # the page's script starts sign-in
    ("navigation https://idp.example/password user", 0),                  # the provider's own form
    ("navigation https://idp.example/consent redirect", 0),               # its redirect
    ("navigation {origin}/signed-in?code=1 redirect user", 0),            # and back to the service
    ("navigation %s user" % SECOND, 0),                                   # and again
    ("navigation {origin}/meeting/41 back-or-forward user", 1),           # the mouse's back button
    ("navigation {origin}/meeting/42 back-or-forward", 1),                # a step through history anyway
    ("navigation {origin}/signed-in?code=1 reload", 0),                   # the page's location.reload()
]

# (key, whether the client keeps it from the browser)
KEYS = [
    ("F5", 1), ("shift+F5", 1), ("ctrl+F5", 1), ("ctrl+R", 1), ("ctrl+shift+R", 1), ("BrowserRefresh", 1),
    ("alt+Left", 1), ("alt+Right", 1), ("BrowserBack", 1), ("BrowserForward", 1),
    ("ctrl+F", 0), ("F3", 0), ("F12", 0), ("ctrl+P", 0), ("Left", 0), ("Right", 0), ("alt+F", 0),
]


class Navigation(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = WineSession(loader="standin")
        cls.opened = staticmethod(cls.session.record_browser())
        steps = [step for step, _ in NAVIGATIONS] + ["key " + key for key, _ in KEYS] + ["done"]
        cls.app = cls.session.play(steps)
        cls.running_after = cls.app.poll() is None
        cls.transcript = cls.session.transcript()
        cls.stderr = WineSession.stderr_of(cls.app)
        page = [line.split(" ", 1)[1] for line in cls.transcript if line.startswith("navigate ")]
        cls.origin = page[0][:page[0].index("/", len("https://"))] if page else ""

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()

    def starting(self, prefix):
        return [line for line in self.transcript if line.startswith(prefix)]

    def test_0_the_steps_ran_and_the_client_kept_running(self):
        self.assertIn("done", self.transcript, self.stderr)
        self.assertTrue(self.running_after, self.stderr)
        self.assertEqual(self.starting("unknown-step"), [])
        self.assertIn("subscribe navigation_starting", self.transcript)
        self.assertIn("subscribe accelerator_key", self.transcript)

    def test_1_links_off_the_service_are_cancelled_and_the_rest_stays(self):
        seen = self.starting("navigation-starting ")
        # The first is the client's own navigation to the service.
        self.assertRegex(seen[0], r"^navigation-starting https://\S+ user=1 redirect=0 kind=new cancel=0$")
        verdicts = []
        for line in seen[1:]:
            address = line.split(" ")[1]
            verdicts.append((address.replace(self.origin, "{origin}"), int(line.rsplit("cancel=", 1)[1])))
        expected = [(step.split(" ")[1], cancel) for step, cancel in NAVIGATIONS]
        self.assertEqual(verdicts, expected)

    def test_2_a_cancelled_navigation_leaves_the_document_as_it_was(self):
        for i, line in enumerate(self.transcript):
            if line.startswith("navigation-starting ") and line.endswith("cancel=1"):
                self.assertTrue(self.transcript[i + 1].endswith(" success=0 cancelled"), self.transcript[i + 1])
        loads = len(self.starting("content-loading "))
        self.assertEqual(loads, 1 + sum(1 for _, cancel in NAVIGATIONS if not cancel))
        self.assertEqual(self.starting("reload"), [], "the client reloaded nothing")

    def test_3_no_navigation_reaches_the_browser(self):
        self.assertEqual(self.opened(), [])

    def test_4_history_and_reload_keys_do_nothing_and_the_rest_go_on(self):
        handled = {}
        for line in self.starting("key "):
            key, _, value = line[len("key "):].rpartition(" handled=")
            handled[key] = int(value)
        self.assertEqual(handled, dict(KEYS))


if __name__ == "__main__":
    unittest.main()
