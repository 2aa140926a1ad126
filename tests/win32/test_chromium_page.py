"""The service's page on the Chromium double: the real MIRVEL.exe under Wine,
its web view a tab of a real Chromium that loads the TLS stand-in service
under the compiled-in address https://app.mirvel.io/
(tests/win32/chromium_service/, chromium_engine.py). What the page sees of
the Windows bridge: the flag and invoke, the refusals of a remote page's
commands by their exact names, the endpoint http://ipc.localhost/ as a
page's own fetch reaches it, the message-channel fallback when the page's
policy refuses the endpoint, and a meeting link handed over by a second
start."""

import unittest

from wine_session import WineSession, wait_until

SERVICE = "https://app.mirvel.io/"
WRONG_KEY = "WRONGKEYwrongkey0000"
WRONG_KEY_LINE = "mirvel: dropped a page request that carried a wrong invoke key"
LINK = "mirvel://meet/abc?x=1"
LINK_PATH = "/meet/abc?x=1"


def refused(command):
    return {"state": "rejected", "value": "Command %s not allowed by ACL" % command}


# The page's invoke(name) for each name probe.js calls: the host hears the
# name exactly as the page wrote it, whatever it holds.
COMMANDS = {
    "listen": refused("plugin:event|listen"),
    "version": refused("version"),
    "nestedPath": refused("plugin:event|listen/../../x"),
    "escapes": refused("100%zz|%E0%A4%|%2F"),
    "longName": refused("plugin:" + "x" * 70000 + "|listen"),
    "unicode": refused("plugin:\u00e9v\u00e9nement|\u00e9couter"),
    "empty": refused(""),
}


def text_answer(status, body):
    return {"status": status, "contentType": "text/plain", "bridgeResponse": None, "body": body}


# The page's own fetch of the endpoint, without the document's key: what the
# host decides before the key, for whatever address the request carries.
MISSING_KEY = text_answer(500, "missing Bridge-Invoke-Key header")
ENDPOINT = {
    "get": text_answer(405, "only POST and OPTIONS are allowed"),
    "noKey": MISSING_KEY,
    "badPath": MISSING_KEY,
    "badEscape": MISSING_KEY,
    "longName": MISSING_KEY,
    "unknownType": text_answer(500, "content type text/xml is not implemented"),
    "badCallback": text_answer(500, "Bridge callback header value must be a numeric string"),
}


class ChromiumPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = WineSession(loader="chromium")
        try:
            cls.service = cls.session.service
            cls.app = cls.session.start_app()
            # The start page probes, goes on to csp.html and comes back.
            for name in ("done", "cspDone", "ready"):
                cls.wait_for_report(name)
        except BaseException:
            cls.session.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()

    @classmethod
    def wait_for_report(cls, name, timeout=180):
        wait_until(lambda: cls.service.values(name) or cls.app.poll() is not None, timeout=timeout,
                   interval=0.2, what="the page to report " + name)
        if not cls.service.values(name):
            raise AssertionError("MIRVEL.exe ended with %s before the page reported %s; its standard error:\n%s"
                                 % (cls.app.returncode, name, WineSession.stderr_of(cls.app)))
        return cls.service.values(name)[-1]

    def stderr(self):
        return WineSession.stderr_of(self.app)

    def test_page_is_the_service_over_tls_and_its_own_navigations_stay(self):
        loads = [(entry["href"], entry["mode"]) for entry in self.service.values("loaded")[:3]]
        self.assertEqual(loads, [(SERVICE, "full"), (SERVICE + "csp.html", "csp"), (SERVICE + "?after=csp", "visit")])
        self.assertEqual(self.service.gets[0], "/")
        self.assertEqual(self.session.services.other.gets, [], "nothing asked for the other origin")
        self.assertIsNone(self.app.poll(), self.stderr())

    def test_bridge_and_the_engine_as_the_page_sees_them(self):
        s = self.service
        self.assertEqual(s.wait_for("isDesktopShell"), True)
        self.assertEqual(s.wait_for("hasInvoke"), True)
        self.assertEqual(s.wait_for("rtcPeerConnection"), "function")
        # The client's own Notification: nothing granted, and it says so.
        self.assertEqual(s.wait_for("permissionLater"), "denied")

    def test_the_endpoint_filter_sees_every_request_source_and_the_request_as_the_engine_has_it(self):
        transcript = self.session.transcript()
        # A runtime with request source kinds: service workers' and other
        # frames' requests to the endpoint are raised too, never sent on.
        self.assertIn("add-filter http://ipc.localhost/* context=0 source-kinds=0xFFFFFFFF", transcript)
        # The page's POST as the engine holds it: no Content-Length, which
        # the endpoint must not need.
        posts = [line.split(" ")[1] for line in transcript
                 if line.startswith("request ") and " POST http://ipc.localhost/plugin%3Aevent%7Clisten " in line]
        self.assertTrue(posts, "the bridge's own call was intercepted")
        headers = [line.split(" ", 2)[2].split(":")[0].lower() for line in transcript
                   if line.startswith("request-header %s " % posts[0])]
        self.assertIn("bridge-invoke-key", headers)
        self.assertIn("content-type", headers)
        self.assertNotIn("content-length", headers)

    def test_remote_commands_are_refused_by_their_exact_names(self):
        answers = self.service.wait_for("commandAnswers")
        self.assertEqual(sorted(answers), sorted(COMMANDS))
        for key, expected in COMMANDS.items():
            with self.subTest(command=key):
                self.assertEqual(answers[key], expected)

    def test_endpoint_answers_a_page_fetch(self):
        answers = self.service.wait_for("endpointAnswers")
        self.assertEqual(sorted(answers), sorted(ENDPOINT))
        for key, expected in ENDPOINT.items():
            with self.subTest(request=key):
                self.assertEqual(answers[key], expected)

    def test_wrong_invoke_key_gets_no_answer_and_one_line_that_shows_no_key(self):
        self.assertEqual(self.service.wait_for("wrongKeyAnswer"), "pending")
        stderr = self.stderr()
        self.assertEqual(stderr.splitlines().count(WRONG_KEY_LINE), 1, stderr)
        self.assertNotIn(WRONG_KEY, stderr)

    def test_commands_go_through_the_message_channel_when_the_page_refuses_the_endpoint(self):
        raw = self.service.wait_for("cspRawFetch")
        self.assertEqual(list(raw), ["error"], "the page's policy stops its fetch of the endpoint")
        self.assertTrue(raw["error"].startswith("TypeError"), raw)
        self.assertEqual(self.service.wait_for("cspListen"), refused("plugin:event|listen"))
        self.assertEqual(self.service.wait_for("cspVersion"), refused("version"))

    def test_z_a_link_handed_over_by_a_second_start_loads_in_the_page(self):
        loads = len(self.service.values("loaded"))
        code, stderr = self.session.run_app(LINK)
        self.assertEqual(code, 0, stderr)
        self.service.wait_for_get(LINK_PATH, timeout=60)
        loaded = self.service.wait_for("loaded", count=loads + 1, timeout=60)
        self.assertEqual(loaded, {"href": SERVICE + LINK_PATH[1:], "mode": "visit"})
        self.assertIsNone(self.app.poll(), self.stderr())


if __name__ == "__main__":
    unittest.main()
