"""The client's own host name reaches nothing on the network. WebKitGTK sends every "*.localhost" name to
loopback, where any program may listen: a second stand-in server on another loopback port plays such a
program. The service's page (tests/e2e/service/local_host.html) fetches from the name there, directly and
through the service's redirect, and at last sends the window there through a redirect: the fetches fail in
the page, the redirect loads nothing, the client says it refused it, and the page that would have been
served there (local_content.html, which asks for the commands only the client's own content is admitted
to) never runs. The service's own page is refused those commands."""

import os
import unittest

from desktop import Desktop, wait_until
from service_server import ServiceServer

CLIENT = os.environ["MIRVEL_E2E_CLIENT"]
PORT = int(os.environ.get("MIRVEL_E2E_PORT", "47613"))
REFUSED = ("MIRVEL: refused a page's request for mirvel.localhost: that name is the client's own and never "
           "goes to the network")


class LocalHostName(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.service = ServiceServer(PORT).start()
        cls.other = ServiceServer(0).start()
        cls.desktop = Desktop()
        link = "http://127.0.0.1:%d/local_host.html?other=%d" % (PORT, cls.other.port)
        cls.client = cls.desktop._start_logged([CLIENT, link], "client")
        cls.desktop.main_window()

    @classmethod
    def tearDownClass(cls):
        cls.desktop.stop()
        cls.service.stop()
        cls.other.stop()

    def reached(self):
        """What reached the other server: connections, requests, reports."""
        return self.other.accepted(), self.other.gets, self.other.reports

    def test_the_services_page_is_refused_the_commands(self):
        for name, command in (("serviceAppName", "plugin:app|name"), ("serviceNotify", "plugin:notification|notify")):
            self.assertEqual(self.service.wait_for(name, timeout=60),
                             {"state": "rejected", "value": "Command %s not allowed by ACL" % command})

    def test_its_fetches_fail_and_reach_nothing(self):
        self.assertEqual(self.service.wait_for("subresources", timeout=60), {"fetch": "refused", "redirected": "refused"})
        self.assertEqual(self.reached(), (0, [], []))

    def test_a_redirect_there_loads_nothing_and_admits_nothing(self):
        wait_until(lambda: REFUSED in self.desktop.stderr_of(self.client) or self.other.accepted(), timeout=60,
                   what="the redirect to be refused or followed")
        if self.other.accepted():
            # Followed: let the page there say what it was admitted to before this fails.
            try:
                self.other.wait_for("plugin:notification|notify", timeout=20)
            except TimeoutError:
                pass
        self.assertEqual(self.reached(), (0, [], []))
        self.assertEqual(self.desktop.stderr_of(self.client).count(REFUSED), 1)
        self.assertIsNone(self.client.poll())


if __name__ == "__main__":
    unittest.main()
