"""The client's own page while the service cannot be reached, under Wine: the
real MIRVEL.exe on the stand-in runtime, whose loads of the service fail with
the WebErrorStatus a test asks for. A network failure shows the offline page
(NavigateToString) and the address that failed is loaded again by itself after
the back-off, or at once by "Try again" (a plain link the page follows); a
load that works replaces the page. A refused certificate shows the page saying
the connection is not secure and nothing is retried; any other failure stays
as the engine leaves it. The back-off waits real seconds, so this test takes
its time. Wine's Network List Manager accepts the subscription to connectivity
changes but reports no change in these runs, so here the back-off alone
brings the page back."""

import os
import re
import unittest

from wine_session import WineSession, wait_until

# ERROR_HTTP_INVALID_SERVER_RESPONSE: what a real engine's empty response
# (a connection closed without an answer) comes out as.
NETWORK = ["HOST_NAME_NOT_RESOLVED", "CANNOT_CONNECT", "CONNECTION_ABORTED", "CONNECTION_RESET", "DISCONNECTED",
           "TIMEOUT", "SERVER_UNREACHABLE", "ERROR_HTTP_INVALID_SERVER_RESPONSE"]
CERTIFICATE = ["CERTIFICATE_COMMON_NAME_IS_INCORRECT", "CERTIFICATE_EXPIRED", "CLIENT_CERTIFICATE_CONTAINS_ERRORS",
               "CERTIFICATE_REVOKED", "CERTIFICATE_IS_INVALID"]
OTHER = ["UNKNOWN", "OPERATION_CANCELED", "VALID_AUTHENTICATION_CREDENTIALS_REQUIRED",
         "VALID_PROXY_AUTHENTICATION_REQUIRED", "REDIRECT_FAILED",
         "UNEXPECTED_ERROR"]
# Longer than the first automatic retry's 2 s: a retry would have come.
NO_RETRY_WAIT = "sleep 3"


def played(session, steps, timeout=240):
    app = session.play(steps, timeout=timeout)
    return app, app.poll() is None, session.transcript(), WineSession.stderr_of(app)


def page_html(session, index):
    with open("%s.string%d.html" % (session.transcript_path, index), encoding="utf-8") as f:
        return f.read()


def events(transcript):
    """The main window's navigation calls and events, without their ids."""
    kept = ("navigate ", "navigate-to-string", "navigation-starting", "navigation-completed", "reload",
            "process-failed", "note ")
    out = []
    for line in transcript:
        if not line.startswith(kept):
            continue
        line = re.sub(r"^navigation-completed \d+ ", "completed ", line)
        line = re.sub(r"^navigate-to-string \d+ bytes=\d+", "navigate-to-string", line)
        line = re.sub(r"data:text/html;charset=utf-8;base64,\S+", "data:", line)
        out.append(line)
    return out


class StartedOffline(unittest.TestCase):
    """The service's name does not resolve at start: the offline page, then
    "Try again" (which fails too), then the back-off's retry that works."""

    @classmethod
    def setUpClass(cls):
        cls.session = WineSession(loader="standin")
        cls.opened = staticmethod(cls.session.record_browser())
        cls.app, cls.running_after, cls.transcript, cls.stderr = played(cls.session, [
            "start-loads-fail HOST_NAME_NOT_RESOLVED 2",
            "wait-string 1",
            "navigation {page} user",  # what the page's "Try again" link does
            "wait-string 2",
            "wait-loaded {page}",
            "done",
        ])
        cls.page = next(line.split(" ", 1)[1] for line in cls.transcript if line.startswith("navigate "))
        cls.events = [line.replace(cls.page, "{page}") for line in events(cls.transcript)]

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()

    def test_0_the_steps_ran_and_the_client_kept_running(self):
        self.assertIn("done", self.transcript, self.stderr)
        self.assertTrue(self.running_after, self.stderr)
        self.assertEqual([line for line in self.transcript if line.startswith(("unknown-", "no-popup"))], [])

    def test_1_the_failed_start_shows_the_offline_page_and_a_retry_replaces_it(self):
        self.assertEqual(self.events, [
            "navigate {page}",
            "navigation-starting {page} user=1 redirect=0 kind=new cancel=0",
            "completed success=0 status=HOST_NAME_NOT_RESOLVED",
            "navigate-to-string",
            "navigation-starting data: user=1 redirect=0 kind=new cancel=0",
            "completed success=1",
            # "Try again": the guard lets the page's link through.
            "navigation-starting {page} user=1 redirect=0 kind=new cancel=0",
            "completed success=0 status=HOST_NAME_NOT_RESOLVED",
            "navigate-to-string",
            "navigation-starting data: user=1 redirect=0 kind=new cancel=0",
            "completed success=1",
            # The back-off's retry of the address asked for.
            "navigate {page}",
            "navigation-starting {page} user=1 redirect=0 kind=new cancel=0",
            "completed success=1",
        ])

    def test_2_the_page_is_the_clients_own(self):
        html = page_html(self.session, 1)
        self.assertIn("<h1>MIRVEL</h1>", html)
        self.assertIn("MIRVEL cannot reach the service.", html)
        self.assertIn("could not be found", html)
        self.assertIn('<a class="button" href="%s">Try again</a>' % self.page, html)
        self.assertIn("data:image/png;base64,", html)
        self.assertIn("prefers-color-scheme: dark", html)
        self.assertNotIn("<script", html.lower())

    def test_3_nothing_went_to_the_browser(self):
        self.assertEqual(self.opened(), [])


class RetriesStayInTheBackground(unittest.TestCase):
    """A retry, and the load that brings the service back, leave a minimized
    window minimized."""

    @classmethod
    def setUpClass(cls):
        cls.session = WineSession(loader="standin")
        steps_path = os.path.join(cls.session.tmp, "steps.txt")
        with open(steps_path, "w") as f:
            f.write("\n".join(["start-loads-fail TIMEOUT 3", "wait-string 1", "wait-loaded {page}", "done"]) + "\n")
        cls.session.env["MIRVEL_STANDIN_STEPS"] = steps_path
        cls.app = cls.session.start_app()

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()

    def test_minimized_while_offline_and_left_so(self):
        session = self.session
        wait_until(lambda: "navigate-to-string 1" in " ".join(session.transcript()), timeout=60,
                   what="the offline page")
        session.wait_window(lambda w: w["found"] and w["visible"], "the window")
        session.probe("minimize")
        session.wait_window(lambda w: w["iconic"], "the window to minimize")
        wait_until(lambda: "done" in session.transcript() or self.app.poll() is not None, timeout=120,
                   what="the service's page")
        transcript = session.transcript()
        self.assertIn("done", transcript, WineSession.stderr_of(self.app))
        after = transcript[transcript.index("visible 0"):]
        self.assertTrue([line for line in after if line.startswith("navigate https://")], after)
        self.assertNotIn("visible 1", after)
        window = session.main_window()
        self.assertTrue(window["iconic"] and not window["foreground"], window)


class CertificateAndCrashRule(unittest.TestCase):
    """A refused certificate at start: the not-secure page, no retry by
    itself; and the offline page's own load earns no second crash reload."""

    @classmethod
    def setUpClass(cls):
        cls.session = WineSession(loader="standin")
        cls.app, cls.running_after, cls.transcript, cls.stderr = played(cls.session, [
            "start-loads-fail CERTIFICATE_EXPIRED 2",
            "wait-string 1",
            NO_RETRY_WAIT,
            "note crash",
            "crash-render",  # reloaded: the service's address, which fails again
            "wait-string 2",
            "note again",
            "crash-render",  # not again: only the offline page loaded since
            NO_RETRY_WAIT,
            "done",
        ])
        cls.page = next(line.split(" ", 1)[1] for line in cls.transcript if line.startswith("navigate "))
        cls.events = [line.replace(cls.page, "{page}") for line in events(cls.transcript)]

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()

    def test_0_the_steps_ran_and_the_client_kept_running(self):
        self.assertIn("done", self.transcript, self.stderr)
        self.assertTrue(self.running_after, self.stderr)

    def test_1_the_page_says_not_secure_and_nothing_is_retried(self):
        self.assertEqual(self.events[:self.events.index("note crash")], [
            "navigate {page}",
            "navigation-starting {page} user=1 redirect=0 kind=new cancel=0",
            "completed success=0 status=CERTIFICATE_EXPIRED",
            "navigate-to-string",
            "navigation-starting data: user=1 redirect=0 kind=new cancel=0",
            "completed success=1",
        ])
        html = page_html(self.session, 1)
        self.assertIn("the connection to the service is not secure", html)
        self.assertNotIn("tries again by itself", html)

    def test_2_the_offline_page_earns_no_reload_after_a_crash(self):
        self.assertEqual(self.events[self.events.index("note crash"):], [
            "note crash",
            "process-failed render",
            "navigate {page}",  # the document was about:blank: the service's address
            "navigation-starting {page} user=1 redirect=0 kind=new cancel=0",
            "completed success=0 status=CERTIFICATE_EXPIRED",
            "navigate-to-string",
            "navigation-starting data: user=1 redirect=0 kind=new cancel=0",
            "completed success=1",
            "note again",
            "process-failed render",
        ])


class EveryStatus(unittest.TestCase):
    """Each WebErrorStatus once, for a load of the service from its page."""

    @classmethod
    def setUpClass(cls):
        steps = []
        for status in NETWORK:
            steps += ["note " + status, "loads-fail %s 1" % status, "navigation {origin}/%s" % status,
                      "wait-loaded {origin}/%s" % status]
        for n, status in enumerate(CERTIFICATE, start=1):
            steps += ["note " + status, "loads-fail %s 1" % status, "navigation {origin}/%s" % status,
                      "wait-string %d" % (len(NETWORK) + n), NO_RETRY_WAIT]
        for status in OTHER:
            steps += ["note " + status, "loads-fail %s 1" % status, "navigation {origin}/%s" % status, NO_RETRY_WAIT]
        # Another site's page that cannot be reached is the engine's to show.
        steps += ["note elsewhere", "loads-fail HOST_NAME_NOT_RESOLVED 1",
                  "navigation https://idp.example/authorize", NO_RETRY_WAIT, "note end", "done"]
        cls.session = WineSession(loader="standin")
        cls.app, cls.running_after, cls.transcript, cls.stderr = played(cls.session, steps, timeout=300)
        page = next(line.split(" ", 1)[1] for line in cls.transcript if line.startswith("navigate "))
        origin = page[:page.index("/", len("https://"))]
        cls.parts = {}
        name = None
        for line in events(cls.transcript):
            if line.startswith("note "):
                name = line[5:]
                cls.parts[name] = []
            elif name is not None:
                cls.parts[name].append(line.replace(origin, "{origin}"))

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()

    def test_0_the_steps_ran_and_the_client_kept_running(self):
        self.assertIn("done", self.transcript, self.stderr)
        self.assertTrue(self.running_after, self.stderr)
        self.assertEqual([line for line in self.transcript if line.startswith("unknown-")], [])

    def test_1_each_status(self):
        for status in NETWORK + CERTIFICATE + OTHER:
            with self.subTest(status=status):
                seen = self.parts[status]
                asked = "navigation-starting {origin}/%s user=0 redirect=0 kind=new cancel=0" % status
                self.assertEqual(seen[:2], [asked, "completed success=0 status=" + status])
                shown = [line for line in seen if line == "navigate-to-string"]
                retried = [line for line in seen if line.startswith("navigate ")]
                if status in NETWORK:
                    self.assertEqual(seen[2:], [
                        "navigate-to-string",
                        "navigation-starting data: user=1 redirect=0 kind=new cancel=0",
                        "completed success=1",
                        "navigate {origin}/" + status,
                        "navigation-starting {origin}/%s user=1 redirect=0 kind=new cancel=0" % status,
                        "completed success=1",
                    ])
                elif status in CERTIFICATE:
                    self.assertEqual((len(shown), retried), (1, []))
                else:
                    self.assertEqual((shown, retried), ([], []))

    def test_2_another_sites_failure_is_left_to_the_engine(self):
        self.assertEqual(self.parts["elsewhere"], [
            "navigation-starting https://idp.example/authorize user=0 redirect=0 kind=new cancel=0",
            "completed success=0 status=HOST_NAME_NOT_RESOLVED",
        ])

    def test_3_the_not_secure_page_has_no_way_past_the_certificate(self):
        html = page_html(self.session, len(NETWORK) + 1)
        self.assertIn("not secure", html)
        # At most the plain link to the address itself, checked again.
        links = re.findall(r'href="([^"]*)"', html)
        self.assertTrue(all(link.endswith("/" + CERTIFICATE[0]) for link in links), links)


if __name__ == "__main__":
    unittest.main()
