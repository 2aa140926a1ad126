"""The page rules of the Windows client seen from real documents: MIRVEL.exe
under Wine on the Chromium double (tests/win32/chromium_runtime), with real
clicks (the double's "click" step dispatches the mouse's press and release,
a user gesture for the page) on the stand-in service's page
(tests/win32/chromium_service/): a link to another origin reaches the default
browser and the page stays; the page's round trip through another origin (a
302 back) stays in the window; the sign-in pop-up opened by a click reaches
its opener and closes by window.close(); a link that turns into a download leaves the page
as it is; a window.open without a gesture opens nothing."""

import unittest

from wine_session import WineSession, wait_until

SERVICE = "https://app.mirvel.io"
OTHER = "https://other.mirvel.test"

STEPS = [
    # The start page probes the bridge, visits csp.html and comes back.
    "wait-loaded %s/?after=csp" % SERVICE,
    "wait-eval document.readyState === 'complete'",
    "note away",
    "click #away",
    "sleep 2",
    "note sso",
    "click #sso",
    "wait-loaded %s/?from=redirect" % SERVICE,
    "wait-eval document.readyState === 'complete'",
    "note signin",
    "click #signin",
    "wait-popup 1",
    "sleep 1",
    # The second click asks the pop-up to close itself.
    "click #signin",
    "wait-closed 1",
    # Without any gesture: a click's user activation lasts 5 s in the engine,
    # so a window opened sooner than that after a click is still the user's.
    # A link on the service's origin to a file: the navigation becomes a
    # download, which is no outage.
    "note download",
    "click #file",
    "sleep 3",
    "sleep 6",
    "note late",
    "eval window.open('%s/landing.html?late')" % OTHER,
    "sleep 2",
    "done",
]


class ChromiumPageRules(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = WineSession(loader="chromium")
        try:
            cls.opened = staticmethod(cls.session.record_browser())
            cls.app = cls.session.play(STEPS, timeout=180)
            cls.transcript = cls.session.transcript()
        except BaseException:
            cls.session.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()

    def part(self, name):
        """The transcript between "note NAME" and the next note."""
        lines, inside = [], False
        for line in self.transcript:
            if line.startswith("note "):
                inside = line == "note " + name
                continue
            if inside:
                lines.append(line)
        return lines

    def test_the_steps_played_with_the_client_running(self):
        self.assertIn("done", self.transcript)
        self.assertIsNone(self.app.poll(), WineSession.stderr_of(self.app))

    def test_a_clicked_link_to_another_origin_reaches_the_browser_and_the_page_stays(self):
        wait_until(lambda: "%s/landing.html" % OTHER in self.opened(), timeout=30, what="the browser")
        away = self.part("away")
        # The link script hands the click to window.open, with its gesture;
        # the main frame never starts to leave.
        asked = [line for line in away if line.startswith("new-window ")]
        self.assertEqual(1, len(asked), away)
        self.assertTrue(asked[0].startswith("new-window %s/landing.html user=1 " % OTHER), asked)
        self.assertIn("new-view=0", asked[0])
        self.assertFalse([line for line in away if line.startswith(("navigation-starting", "content-loading"))], away)
        self.assertNotIn("/landing.html", self.session.services.other.gets, "never loaded in the window")

    def test_a_round_trip_through_another_origin_stays_in_the_window(self):
        starting = [line.split(" ")[1:] for line in self.part("sso") if line.startswith("navigation-starting")]
        self.assertEqual(2, len(starting), self.part("sso"))
        # The script's navigation inside the click handler carries the
        # click's gesture, and stays in the window all the same.
        self.assertTrue(starting[0][0].startswith(OTHER + "/redirect?to="), starting)
        self.assertIn("cancel=0", starting[0])
        self.assertEqual([SERVICE + "/?from=redirect", "redirect=1", "cancel=0"],
                         [starting[1][0], starting[1][2], starting[1][4]])
        self.assertNotIn(OTHER + "/redirect", "\n".join(self.opened()))
        reports = [value["href"] for value in self.session.service.values("loaded")]
        self.assertIn(SERVICE + "/?from=redirect", reports)

    def test_the_sign_in_pop_up_reaches_its_opener_and_closes_itself(self):
        seen = self.session.service.values("popupSaw")
        self.assertEqual(1, len(seen), seen)
        self.assertTrue(seen[0]["opener"])
        self.assertEqual("undefined", seen[0]["bridge"], "no bridge in a pop-up")
        self.assertIn("signed in", self.session.service.values("openerHeard"))
        signin = self.part("signin")
        self.assertTrue(any(line.startswith("new-window %s/popup.html user=1 size=480x400" % SERVICE)
                            and "new-view=1" in line for line in signin), signin)
        self.assertIn("popup1 window-close-requested", signin)
        self.assertIn("popup1 close", signin)
        self.assertFalse([line for line in signin if line.startswith("popup1 add-script")], "no page scripts")

    def test_a_navigation_that_becomes_a_download_leaves_the_page(self):
        download = self.part("download")
        self.assertIn("download-starting %s/files/notes.txt cancel=0" % SERVICE, download)
        self.assertTrue([line for line in download if line.startswith("navigation-completed ")
                         and "status=CONNECTION_ABORTED" in line], download)
        # No offline page, so no retry downloading the file again.
        self.assertFalse([line for line in download if line.startswith(("navigate-to-string", "navigate "))], download)
        self.assertEqual(1, self.session.service.gets.count("/files/notes.txt"))

    def test_a_pop_up_without_a_gesture_opens_nothing(self):
        late = self.part("late")
        asked = [line for line in late if line.startswith("new-window ")]
        self.assertEqual(1, len(asked), late)
        self.assertIn(" user=0 ", asked[0])
        self.assertIn("new-view=0", asked[0])
        self.assertFalse([line for line in late if line.startswith("popup2 ")], late)
        self.assertNotIn("%s/landing.html?late" % OTHER, self.opened())


if __name__ == "__main__":
    unittest.main()
