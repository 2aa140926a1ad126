"""The client's offline and not-secure pages, and its page recovery, on the
Chromium double: the real MIRVEL.exe under Wine, its main window a tab of a
real Chromium whose loads of https://app.mirvel.io/ fail for real reasons. A
refused connection at start shows the offline page, and the back-off's retry
loads the service once it listens again; a renderer that really crashed is
reloaded once and the service's page loads again; a meeting link while the
service shows a certificate Chromium refuses gives the not-secure page and no
retry. A name that does not resolve shows the offline page; "Try again" (a
real click), the back-off and a crash of the offline page each load the
service again, a second crash does not. The NavigateToString HTML is read
from beside the transcript."""

import re
import unittest

from wine_session import WineSession, wait_until

SERVICE = "https://app.mirvel.io/"
HOME = SERVICE + "?after=csp"  # where the start page settles (probe.js)
# Its two reports there ("loaded", "ready") have been answered.
REPORTED = ("wait-eval performance.getEntriesByType('resource')"
            ".filter(function (e) { return e.name.endsWith('/report'); }).length >= 2")
LINK = "mirvel://meet/abc"
LINK_PAGE = SERVICE + "meet/abc"
# Longer than the first automatic retry's 2 s: a retry would have come.
NO_RETRY_WAIT = "sleep 3"


def events(transcript):
    """The main window's navigation calls and events, without their ids."""
    kept = ("navigate ", "navigate-to-string", "navigation-starting", "navigation-completed", "load-failed", "reload",
            "crash-render", "process-failed", "note ")
    out = []
    for line in transcript:
        if not line.startswith(kept):
            continue
        line = re.sub(r"^navigation-completed \d+ ", "completed ", line)
        line = re.sub(r"^load-failed \d+ ", "load-failed ", line)
        line = re.sub(r"^navigate-to-string \d+ bytes=\d+", "navigate-to-string", line)
        line = re.sub(r"data:text/html;charset=utf-8;base64,\S+", "data:", line)
        out.append(line)
    return out


def parts(lines):
    """{note: the lines after "note NAME" up to the next note}; "" before the first."""
    found, name = {"": []}, ""
    for line in lines:
        if line.startswith("note "):
            name = line[5:]
            found[name] = []
        else:
            found[name].append(line)
    return found


def shown(address, error, status):
    """A failed load of address in the main window and the client's page in its place."""
    return [
        "navigation-starting %s user=1 redirect=0 kind=new cancel=0" % address,
        "load-failed " + error,
        "completed success=0 status=" + status,
        "navigate-to-string",
        "navigation-starting data: user=1 redirect=0 kind=new cancel=0",
        "completed success=1",
    ]


def wait_line(session, app, start, what, timeout=120):
    """Waits until a transcript line starts with `start`; fails if the client ended first."""
    wait_until(lambda: any(line.startswith(start) for line in session.transcript()) or app.poll() is not None,
               timeout=timeout, what=what)
    if app.poll() is not None:
        raise AssertionError("MIRVEL.exe ended with %s before %s; its standard error:\n%s"
                             % (app.returncode, what, WineSession.stderr_of(app)))


class PlayedSession:
    """One Wine session per test class, its transcript read once it has played."""

    session = app = None

    @classmethod
    def tearDownClass(cls):
        if cls.session is not None:
            cls.session.stop()

    @classmethod
    def finish(cls):
        cls.running_after = cls.app.poll() is None
        cls.transcript = cls.session.transcript()
        cls.stderr = WineSession.stderr_of(cls.app)
        cls.parts = parts(events(cls.transcript))

    def page_html(self, index):
        with open("%s.string%d.html" % (self.session.transcript_path, index), encoding="utf-8") as f:
            return f.read()

    def test_0_the_steps_ran_and_the_client_kept_running(self):
        self.assertIn("done", self.transcript, self.stderr)
        self.assertTrue(self.running_after, self.stderr)
        self.assertEqual([line for line in self.transcript if line.startswith(("unknown-step", "no-element"))], [])


class RefusedRecoveredCrashedAndRefusedCertificate(PlayedSession, unittest.TestCase):
    """Nothing listens at the service's port when the client starts; it
    listens again once the offline page is up. Then the page's renderer
    crashes; then the service answers with a certificate Chromium refuses
    and a meeting link arrives."""

    @classmethod
    def setUpClass(cls):
        cls.session = WineSession(loader="chromium")
        try:
            service = cls.session.service
            service.stop()
            cls.app = cls.session.start_playing([
                "wait-loaded " + HOME,
                REPORTED,
                "note crash",
                "crash-render",
                "wait-loaded " + HOME,
                "note certificate",
                "wait-string 2",
                NO_RETRY_WAIT,
                "done",
            ])
            wait_line(cls.session, cls.app, "navigate-to-string 1", "the offline page")
            service.start()
            wait_line(cls.session, cls.app, "note certificate", "the page after its crash")
            # The reloaded page's own script ran and reported before the
            # service goes away again.
            wait_until(lambda: [v for v in service.values("ready") if v == HOME][1:], timeout=60,
                       what="the reloaded page's report")
            service.stop()
            service.certificate = cls.session.services.untrusted_certificate
            service.start()
            cls.link_code, cls.link_stderr = cls.session.run_app(LINK)
            wait_line(cls.session, cls.app, "done", "the steps")
            cls.finish()
        except BaseException:
            cls.session.stop()
            raise

    def test_1_a_refused_connection_shows_the_offline_page_and_the_retry_loads_the_service(self):
        refused = ["navigate " + SERVICE, *shown(SERVICE, "net::ERR_CONNECTION_REFUSED", "CANNOT_CONNECT")]
        seen = self.parts[""]
        self.assertEqual(seen[:len(refused)], refused)
        # The back-off's retries (the first 2 s later, normally after the
        # service listens again) until one loads the service.
        after = seen[len(refused):]
        while after[:len(refused)] == refused:
            after = after[len(refused):]
        self.assertEqual(after[:3], [
            "navigate " + SERVICE,
            "navigation-starting %s user=1 redirect=0 kind=new cancel=0" % SERVICE,
            "completed success=1",
        ], seen)
        html = self.page_html(1)
        self.assertIn("MIRVEL cannot reach the service.", html)
        self.assertIn("The service refused the connection.", html)
        self.assertIn("MIRVEL tries again by itself.", html)
        self.assertIn('<a class="button" href="%s">Try again</a>' % SERVICE, html)
        self.assertEqual(self.session.service.values("loaded")[0], {"href": SERVICE, "mode": "full"})

    def test_2_a_crashed_renderer_is_reloaded_once_and_the_page_loads_again(self):
        self.assertEqual(self.parts["crash"], [
            "crash-render",
            "process-failed render",
            "reload",
            "navigation-starting %s user=1 redirect=0 kind=reload cancel=0" % HOME,
            "completed success=1",
        ])
        self.assertEqual(self.session.service.gets.count("/?after=csp"), 2, self.session.service.gets)
        visits = [value["href"] for value in self.session.service.values("loaded") if value["mode"] == "visit"]
        self.assertEqual(visits, [HOME, HOME])

    def test_3_a_refused_certificate_shows_the_not_secure_page_and_nothing_is_retried(self):
        self.assertEqual(self.link_code, 0, self.link_stderr)
        self.assertEqual(self.parts["certificate"], [
            "navigate " + LINK_PAGE,
            *shown(LINK_PAGE, "net::ERR_CERT_AUTHORITY_INVALID", "CERTIFICATE_IS_INVALID"),
        ])
        html = self.page_html(2)
        self.assertIn("MIRVEL did not connect: the connection to the service is not secure.", html)
        self.assertIn("The service&#39;s certificate could not be verified", html)
        self.assertNotIn("tries again by itself", html)
        self.assertIn('<a class="button" href="%s">Try again</a>' % LINK_PAGE, html)


class NameNotResolved(PlayedSession, unittest.TestCase):
    """The service's name resolves nowhere for the whole session: the offline
    page, "Try again" clicked on it, the back-off's own retry, and the crash
    rule on the offline page, each load failing the same way."""

    @classmethod
    def setUpClass(cls):
        cls.session = WineSession(loader="chromium", unresolved=("app.mirvel.io",))
        try:
            cls.app = cls.session.play([
                "note try-again",
                "click a.button",
                "wait-string 2",
                "note by-itself",
                "wait-string 3",
                "note crash",
                "crash-render",
                # Its load of the service failed too: the next retry is 16 s away.
                "wait-string 4",
                "note again",
                "crash-render",
                # Longer than the few seconds between the engine's reports of a
                # hung page: a renderer that ended is not one.
                "sleep 6",
                "done",
            ])
            cls.finish()
        except BaseException:
            cls.session.stop()
            raise

    def test_1_each_load_fails_by_name_and_shows_the_offline_page(self):
        failed = shown(SERVICE, "net::ERR_NAME_NOT_RESOLVED", "HOST_NAME_NOT_RESOLVED")
        self.assertEqual(self.parts[""], ["navigate " + SERVICE, *failed])
        # The page's link, followed by a real click: the user's, and let through.
        self.assertEqual(self.parts["try-again"], failed)
        # The back-off's retry of the address that failed.
        self.assertEqual(self.parts["by-itself"], ["navigate " + SERVICE, *failed])
        self.assertEqual(self.session.service.gets, [])

    def test_2_a_crash_of_the_offline_page_loads_the_service_once_and_not_again(self):
        failed = shown(SERVICE, "net::ERR_NAME_NOT_RESOLVED", "HOST_NAME_NOT_RESOLVED")
        # Its document reads about:blank: the service's address, not a reload.
        self.assertEqual(self.parts["crash"], ["crash-render", "process-failed render", "navigate " + SERVICE, *failed])
        # Only the offline page loaded since, which earns no second reload.
        self.assertEqual(self.parts["again"], ["crash-render", "process-failed render"])

    def test_3_the_page_says_the_address_could_not_be_found(self):
        html = self.page_html(1)
        self.assertIn("MIRVEL cannot reach the service.", html)
        self.assertIn("The service&#39;s address could not be found", html)
        self.assertIn("MIRVEL tries again by itself.", html)
        self.assertNotIn("<script", html.lower())


if __name__ == "__main__":
    unittest.main()
