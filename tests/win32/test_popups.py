"""Pop-ups under Wine with the stand-in runtime: a sign-in pop-up of the
service's page opens, on a user's gesture only, as an in-app window on the same environment, handed over
through the request's deferral, titled with its document's title and host,
sized as asked and centred on the main window, and closed for good by
window.close() or by the user; every other request goes to the default
browser (a recording xdg-open) only on a user's gesture, or nowhere. A
pop-up's permission requests follow the main window's rules."""

import os
import unittest

from wine_session import WineSession, wait_until

STEPS = [
    # The service's script opens a sign-in window on its own origin, on a click.
    "new-window {origin}/signin/start user",
    "wait-popup 1",
    "popup-navigation https://accounts.example/login",
    "popup-title Sign in",
    # The provider's page asks for permissions, and so does the service's.
    "popup-permission camera https://accounts.example/login",
    "popup-permission microphone https://accounts.example/login",
    "popup-permission clipboard-read {origin}/signin/start",
    "popup-permission notifications {origin}/signin/start",
    # The pop-up's own requests: a link the user follows, and a script's.
    "popup-new-window https://accounts.example/help user",
    "popup-new-window https://accounts.example/tracker",
    "popup-close",
    "wait-closed 1",
    # A sized window to another origin, on a click; the test reads it and
    # closes it as a user would.
    "new-window https://accounts.example/authorize?client=x user size=480x640",
    "wait-popup 2",
    "popup-title Consent",
    "wait-closed 2",
    # Everything else.
    "new-window https://elsewhere.example/page user",
    "new-window https://elsewhere.example/ad",
    # Without a gesture (a timer's) no in-app window, even to the service.
    "new-window {origin}/signin/start",
    "new-window about:blank size=480x640",
    "new-window {origin}/signin/start popup from=https://ads.example/frame",
    "new-window javascript:alert(1) user",
    "done",
]


class Popups(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = WineSession(loader="standin")
        cls.opened = staticmethod(cls.session.record_browser())
        steps_path = os.path.join(cls.session.tmp, "steps.txt")
        with open(steps_path, "w") as f:
            f.write("\n".join(STEPS) + "\n")
        cls.session.env["MIRVEL_STANDIN_STEPS"] = steps_path
        cls.app = cls.session.start_app()
        try:
            cls.watch()
        except BaseException:
            # No tearDownClass after a failed setUpClass: the client would
            # keep the prefix's hot key.
            cls.session.stop()
            raise
        page = [line.split(" ", 1)[1] for line in cls.transcript if line.startswith("navigate ")]
        cls.origin = page[0][:page[0].index("/", len("https://"))] if page else ""

    @classmethod
    def watch(cls):
        try:
            wait_until(lambda: "popup2 title Consent" in cls.session.transcript() or cls.app.poll() is not None,
                       timeout=120, what="the second pop-up")
            cls.shown = wait_until(lambda: (lambda p: p if p and p["popups"] and "Consent" in p["popups"][-1]["title"] else None)(
                cls.session.probe("popups")), timeout=30, interval=0.3, what="the pop-up's title")
            cls.session.probe("close-popup")
            wait_until(lambda: "done" in cls.session.transcript() or cls.app.poll() is not None, timeout=120,
                       what="the steps")
            cls.after = cls.session.probe("popups")
        finally:
            cls.running_after = cls.app.poll() is None
            cls.transcript = cls.session.transcript()
            cls.stderr = WineSession.stderr_of(cls.app)

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()

    def starting(self, prefix):
        return [line.replace(self.origin, "{origin}") for line in self.transcript if line.startswith(prefix)]

    def test_0_the_steps_ran_and_the_client_kept_running(self):
        self.assertIn("done", self.transcript, self.stderr)
        self.assertTrue(self.running_after, self.stderr)
        self.assertEqual(self.starting("unknown-step") + self.starting("no-popup"), [])

    def test_1_sign_in_pop_ups_get_a_view_of_the_same_environment(self):
        self.assertEqual(self.starting("new-window ")[:2], [
            "new-window {origin}/signin/start user handled=0 new-view=1 same-environment=1 fresh=1",
            "new-window https://accounts.example/authorize?client=x user size=480x640 "
            "handled=0 new-view=1 same-environment=1 fresh=1",
        ])
        # Each on a controller of its own under its own window, loading the
        # requested address, with no bridge scripts and no endpoint.
        for n, address in ((1, "{origin}/signin/start"), (2, "https://accounts.example/authorize?client=x")):
            self.assertEqual(self.starting("popup%d create-controller" % n),
                             ["popup%d create-controller parent=window" % n])
            self.assertIn("popup%d navigation-starting %s user=0 redirect=0 kind=new cancel=0" % (n, address),
                          self.starting("popup%d " % n))
        self.assertEqual(len(self.starting("add-script ")), len(set(self.starting("add-script "))))
        self.assertEqual(len(self.starting("add-filter http://ipc.localhost/* ")), 1,
                         "the endpoint only in the main window")
        # Each pop-up, like the main window, keeps the client's own host
        # names off the network.
        for name in ("*://ipc.localhost*", "*://mirvel.localhost*"):
            self.assertEqual(len(self.starting("add-filter %s " % name)), 3, name)

    def test_2_navigations_inside_a_pop_up_are_its_own(self):
        self.assertIn("popup1 navigation-starting https://accounts.example/login user=0 redirect=0 kind=new cancel=0",
                      self.starting("popup1 navigation-starting"))

    def test_3_a_pop_ups_own_requests_go_to_the_browser_on_a_click_only(self):
        self.assertEqual(self.starting("popup1 new-window "), [
            "popup1 new-window https://accounts.example/help user handled=1 new-view=0",
            "popup1 new-window https://accounts.example/tracker handled=1 new-view=0",
        ])

    def test_4_window_close_and_the_user_close_it_for_good(self):
        self.assertIn("popup1 window-close-requested", self.transcript)
        self.assertIn("popup1 close", self.transcript)
        self.assertIn("popup2 close", self.transcript)
        self.assertLess(self.transcript.index("popup1 window-close-requested"), self.transcript.index("popup1 close"))
        self.assertEqual(self.after["popups"], [], "destroyed, not hidden")

    def test_5_title_size_and_place(self):
        popup = self.shown["popups"][-1]
        self.assertEqual(popup["title"], "Consent \u2014 accounts.example")
        self.assertTrue(popup["visible"])
        self.assertTrue(popup["owned_by_main"])
        self.assertEqual(popup["client"], [480, 640], "as window.open asked, at 96 DPI")
        main, rect = self.shown["main"], popup["rect"]
        self.assertLessEqual(abs((main[0] + main[2]) - (rect[0] + rect[2])), 2, (main, rect))
        self.assertLessEqual(abs((main[1] + main[3]) - (rect[1] + rect[3])), 2, (main, rect))

    def test_6_everything_else_goes_to_the_browser_on_a_click_or_nowhere(self):
        self.assertEqual(self.starting("new-window ")[2:], [
            "new-window https://elsewhere.example/page user handled=1 new-view=0",
            "new-window https://elsewhere.example/ad handled=1 new-view=0",
            "new-window {origin}/signin/start handled=1 new-view=0",
            "new-window about:blank size=480x640 handled=1 new-view=0",
            "new-window {origin}/signin/start popup from=https://ads.example/frame handled=1 new-view=0",
            "new-window javascript:alert(1) user handled=1 new-view=0",
        ])
        wait_until(lambda: len(self.opened()) >= 2, timeout=30, what="the default browser")
        self.assertEqual(sorted(self.opened()), ["https://accounts.example/help", "https://elsewhere.example/page"])

    def test_7_a_pop_ups_permission_requests_follow_the_main_windows_rules(self):
        self.assertEqual(self.starting("popup1 permission"), [
            "popup1 permission camera https://accounts.example/login state=deny",
            "popup1 permission microphone https://accounts.example/login state=deny",
            "popup1 permission clipboard-read {origin}/signin/start state=default",  # the runtime's prompt
            "popup1 permission notifications {origin}/signin/start state=deny",
        ])
        self.assertEqual(self.starting("popup1 permission-saved"), [], "nothing kept in the profile")


if __name__ == "__main__":
    unittest.main()
