"""The client's own host names never reach the network, on the Chromium
double: the engine sends every "*.localhost" name to loopback, where any
program may listen (here a second server on a loopback port). The service's
page navigating to http://mirvel.localhost:PORT/ is cancelled, and its
fetches of that name and of ipc.localhost other than the endpoint are
answered by the client with 403; the listening program hears nothing, and
the endpoint still answers."""

import json
import unittest

from wine_session import WineSession, wait_until

SERVICE = "https://app.mirvel.io"


class ChromiumLocalHost(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = WineSession(loader="chromium")
        try:
            import sys
            sys.path.insert(0, "../e2e")
            from service_server import ServiceServer
            cls.listener = ServiceServer(port=0).start()
            port = cls.listener.port
            fetches = ["http://mirvel.localhost:%d/y" % port, "https://mirvel.localhost/y",
                       "http://ipc.localhost:%d/plugin%%3Aapp%%7Cname" % port, "https://ipc.localhost/x"]
            probe = ("Promise.all(%s.map((u) => fetch(u).then((r) => r.status, (e) => 'error')))"
                     ".then((s) => { window.fetched = s; })" % json.dumps(fetches))
            steps = [
                "wait-loaded %s/?after=csp" % SERVICE,
                "note fetch",
                "eval " + probe,
                "wait-eval Array.isArray(window.fetched)",
                "eval fetch('/report', {method: 'POST', body: JSON.stringify({name: 'fetched', value: window.fetched})})",
                "note navigate",
                "eval location.href = 'http://mirvel.localhost:%d/page'" % port,
                "sleep 2",
                "done",
            ]
            cls.fetches = fetches
            cls.app = cls.session.play(steps, timeout=180)
            cls.transcript = cls.session.transcript()
        except BaseException:
            cls.session.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()
        cls.listener.stop()

    def test_nothing_reaches_the_program_on_the_loopback_port(self):
        self.assertIn("done", self.transcript)
        self.assertEqual([], self.listener.gets)

    def test_fetches_of_the_own_names_are_refused_by_the_client(self):
        # The refusal carries no CORS headers: to the page, a failed fetch.
        self.assertEqual(["error"] * len(self.fetches), self.session.service.wait_for("fetched"))
        for address in self.fetches:
            with self.subTest(address=address):
                requests = [line.split(" ")[1] for line in self.transcript
                            if line.startswith("request ") and " GET %s " % address in line + " "]
                self.assertTrue(requests, address)
                self.assertIn("response %s status=403 reason=Forbidden" % requests[0], self.transcript)

    def test_a_navigation_to_the_local_host_name_is_cancelled(self):
        starting = [line for line in self.transcript if line.startswith("navigation-starting http://mirvel.localhost")]
        self.assertEqual(1, len(starting), starting)
        self.assertTrue(starting[0].endswith("cancel=1"), starting)
        self.assertIn("refused a page's request for mirvel.localhost", WineSession.stderr_of(self.app))


if __name__ == "__main__":
    unittest.main()
