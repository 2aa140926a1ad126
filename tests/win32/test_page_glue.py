"""The page view's glue under Wine: the real MIRVEL.exe starts its web view on
the stand-in runtime, which records what it is asked and plays page requests
(tests/win32/standin_runtime). Shows the environment's settings, the scripts
registered before the service's address is navigated, and the host's answers
through the endpoint and the message-posting fallback."""

import json
import os
import re
import unittest

from wine_session import WineSession, wait_until

IDENTIFIER = os.environ.get("MIRVEL_WIN_IDENTIFIER", "io.mirvel.app")
ENDPOINT = "http://ipc.localhost/"
LISTEN = "plugin%3Aevent%7Clisten"
WRONG_KEY_LINE = "mirvel: dropped a page request that carried a wrong invoke key"
REFUSED = '"Command plugin:event|listen not allowed by ACL"'


def fallback_message(callback, error, key="{key}", **overrides):
    message = {"cmd": "plugin:event|listen", "callback": callback, "error": error,
               "payload": {"event": "x", "target": {"kind": "Any"}, "handler": 5},
               "options": {"customProtocolIpcBlocked": True}, "__BRIDGE_INVOKE_KEY__": key}
    message.update(overrides)
    return json.dumps(message, separators=(",", ":"))


def bridge_request(method, command, key="{key}", body=None):
    lines = ["request %s %s%s" % (method, ENDPOINT, command), "header Origin: {origin}"]
    if method == "POST":
        lines += ["header Content-Type: application/json", "header Bridge-Callback: 11", "header Bridge-Error: 12",
                  "header Bridge-Invoke-Key: " + key]
    if body is not None:
        lines.append("body " + body)
    return lines + ["send"]


# Request numbers follow the order of the "send" steps.
STEPS = [
    *bridge_request("OPTIONS", LISTEN),                                           # 1: preflight
    "wait-response 1",
    *bridge_request("POST", LISTEN, body='{"event":"x","target":{"kind":"Any"},"handler":5}'),  # 2: refused
    "wait-response 2",
    *bridge_request("POST", LISTEN, key="{wrong-key}", body="{}"),                # 3: wrong key
    *bridge_request("GET", LISTEN),                                               # 4: wrong method
    "wait-response 4",
    *bridge_request("POST", LISTEN, body='{"event":'),                            # 5: body read, not JSON
    "wait-response 5",
    "message {page} " + fallback_message(21, 22),
    "wait-script runCallback(22,",
    "message {page} " + fallback_message(31, 32, key="{wrong-key}"),
    "message {page} " + '{"cmd":"plugin:event|listen"}',
    "wait-script console.error(",
    "permission camera {origin}/",
    "permission microphone {page}",
    "permission microphone https://elsewhere.example/",
    "permission geolocation {page}",
    "new-window https://example.com/elsewhere?x=1 user",
    "new-window javascript:alert(1)",
    # The browser dies: the web view is built again.
    "crash-browser",
    # The page's process dies: reloaded once, and again only after a good load.
    "crash-render",
    "next-load-fails",
    "crash-render",
    "crash-render",
    "done",
]


class PageGlue(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = WineSession(loader="standin")
        # Wine hands browser addresses to the desktop's xdg-open: this one
        # only writes down what it was given.
        cls.opened_path = os.path.join(cls.session.tmp, "opened.txt")
        bin_dir = os.path.join(cls.session.tmp, "bin")
        os.makedirs(bin_dir, exist_ok=True)
        with open(os.path.join(bin_dir, "xdg-open"), "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s"\n' % cls.opened_path)
        os.chmod(os.path.join(bin_dir, "xdg-open"), 0o755)
        cls.session.env["PATH"] = bin_dir + os.pathsep + cls.session.env["PATH"]
        cls.app = cls.session.play(STEPS)
        cls.running_after = cls.app.poll() is None
        cls.transcript = cls.session.transcript()
        # Start-up: up to the first simulated crash.
        crash = [i for i, line in enumerate(cls.transcript) if line.startswith("process-failed")]
        cls.startup = cls.transcript[:crash[0]] if crash else cls.transcript
        cls.stderr = WineSession.stderr_of(cls.app)

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()

    def scripts(self):
        """The texts of the registered scripts, in their order."""
        texts = []
        while os.path.exists("%s.script%d.js" % (self.session.transcript_path, len(texts) + 1)):
            with open("%s.script%d.js" % (self.session.transcript_path, len(texts) + 1), encoding="utf-8") as f:
                texts.append(f.read())
        return texts

    def starting(self, prefix, lines=None):
        return [line for line in (self.transcript if lines is None else lines) if line.startswith(prefix)]

    def index_of(self, prefix, lines=None):
        for i, line in enumerate(self.transcript if lines is None else lines):
            if line.startswith(prefix):
                return i
        self.fail("no transcript line starts with %r" % prefix)

    def answer(self, number):
        """(status line, {header name: value}, body) recorded for request number."""
        tag = " %d " % number
        status = [line for line in self.transcript if line.startswith("response" + tag)]
        headers = {}
        for line in self.starting("response-header" + tag):
            name, _, value = line[len("response-header" + tag):].partition(": ")
            headers[name] = value
        body = [line[len("response-body" + tag):] for line in self.starting("response-body" + tag)]
        return status, headers, body

    def assert_cors(self, headers):
        self.assertEqual(headers.get("Access-Control-Allow-Origin"), "*")
        self.assertEqual(headers.get("Access-Control-Expose-Headers"), "Bridge-Response")

    def test_0_the_steps_ran_and_the_client_kept_running(self):
        self.assertIn("done", self.transcript, self.stderr)
        self.assertTrue(self.running_after, self.stderr)
        self.assertEqual(self.starting("unknown-step"), [])

    def test_1_environment_with_the_browser_arguments_and_the_profile_folder(self):
        create = self.starting("create-environment ", self.startup)
        self.assertEqual(len(create), 1)
        self.assertIn("browser-folder=(none)", create[0], "the installed runtime is used")
        self.assertRegex(create[0], r"user-data=C:\\\\users\\\\[^\\]+\\\\AppData\\\\Local\\\\" + re.escape(IDENTIFIER) + "$")
        self.assertEqual(self.starting("browser-arguments ", self.startup),
                         ["browser-arguments --disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection"])
        self.assertEqual(self.starting("create-controller ", self.startup), ["create-controller parent=window"])
        self.assertIn("zoom-control 0", self.startup)

    def test_2_scripts_and_endpoint_filter_before_the_service_address(self):
        start = self.startup
        navigations = self.starting("navigate ", start)
        self.assertEqual(len(navigations), 1)
        self.assertRegex(navigations[0], r"^navigate https://")
        navigate = self.index_of("navigate ", start)
        scripts = [i for i, line in enumerate(start) if line.startswith("add-script ")]
        self.assertGreater(len(scripts), 2)
        self.assertLess(max(scripts), navigate)
        self.assertLess(self.index_of("add-filter %s* " % ENDPOINT, start), navigate)
        self.assertLess(self.index_of("subscribe resource", start), navigate)
        self.assertLess(self.index_of("subscribe message", start), navigate)

        texts = self.scripts()
        self.assertEqual(len(texts), len(scripts))
        for text in texts:
            self.assertTrue(text.startswith("if (window === window.top) {\n"), "top-level documents only")
        self.assertIn("window.chrome.webview", texts[0], "the frozen window.ipc comes first")
        self.assertIn("Object.freeze({ postMessage", texts[0])
        keys = [re.search(r'var invokeKey = "([^"]*)"', text) for text in texts]
        keys = [match.group(1) for match in keys if match]
        self.assertEqual(len(keys), 1)
        self.assertEqual(len(keys[0]), 20)
        self.assertIn("isDesktopShell", texts[1], "the bridge scripts follow in their order")

    def test_3_preflight(self):
        status, headers, body = self.answer(1)
        self.assertEqual(status, ["response 1 status=200 reason=OK"])
        self.assertEqual(headers.get("Access-Control-Allow-Headers"), "*")
        self.assert_cors(headers)
        self.assertEqual(body, [""])

    def test_4_refused_command_on_the_endpoint(self):
        status, headers, body = self.answer(2)
        self.assertEqual(status, ["response 2 status=200 reason=OK"])
        self.assertEqual(headers.get("Bridge-Response"), "error")
        self.assertEqual(headers.get("Content-Type"), "application/json")
        self.assert_cors(headers)
        self.assertEqual(body, [REFUSED])

    def test_5_wrong_key_gets_no_answer_and_one_line_each_that_shows_no_key(self):
        status, _, _ = self.answer(3)
        self.assertEqual(status, [], "no answer, the page's request stays pending")
        self.assertNotIn("deferral-released 3", self.startup, "held while its document lives")
        self.assertIn("deferral-released 3", self.transcript, "let go with its document")
        # One for the endpoint request, one for the fallback message.
        self.assertEqual(self.stderr.count(WRONG_KEY_LINE), 2, self.stderr)
        key = re.search(r'var invokeKey = "([^"]*)"', "".join(self.scripts())).group(1)
        self.assertNotIn(key, self.stderr)
        self.assertNotIn(key[1:], self.stderr)

    def test_6_other_methods_are_refused_with_405(self):
        status, headers, body = self.answer(4)
        self.assertEqual(status, ["response 4 status=405 reason=Method Not Allowed"])
        self.assertEqual(headers.get("Content-Type"), "text/plain")
        self.assert_cors(headers)
        self.assertEqual(body, ["only POST and OPTIONS are allowed"])

    def test_6b_the_body_is_read_from_the_request(self):
        # The same request as number 2 with a cut-off body: the parser saw it.
        status, headers, body = self.answer(5)
        self.assertEqual(status, ["response 5 status=500 reason=Internal Server Error"])
        self.assertEqual(headers.get("Content-Type"), "text/plain")
        self.assert_cors(headers)
        self.assertNotEqual(body, [""])

    def test_7_fallback_answers_through_script_evaluation(self):
        answers = [line for line in self.starting("execute-script ") if "runCallback(" in line]
        self.assertEqual(answers, ["execute-script window.__BRIDGE_INTERNALS__.runCallback(22, %s)" % REFUSED])
        errors = [line for line in self.starting("execute-script ") if "console.error(" in line]
        self.assertEqual(len(errors), 1, "an unreadable message is reported in the page's console only")

    def test_8_the_service_is_left_to_the_engine_and_others_are_denied(self):
        states = {}
        for line in self.starting("permission "):
            asked, _, state = line[len("permission "):].rpartition(" state=")
            states[asked] = state
        page = self.starting("navigate ")[0].split(" ", 1)[1]
        origin = re.match(r"^(https://[^/]+)", page).group(1)
        self.assertEqual(states, {
            "camera " + origin + "/": "default",
            "microphone " + page: "default",
            "microphone https://elsewhere.example/": "deny",
            "geolocation " + page: "default",
        })

    def test_8b_new_windows_are_taken_by_the_client_and_never_made_by_the_engine(self):
        self.assertIn("subscribe new_window", self.startup)
        self.assertEqual(self.starting("new-window "), [
            "new-window https://example.com/elsewhere?x=1 user handled=1 new-view=0",
            "new-window javascript:alert(1) handled=1 new-view=0",
        ])
        self.assertEqual(len(self.starting("navigate ")), 2, "neither address is loaded in the client")
        # The browser is started on its own; give it the time to write.
        wait_until(lambda: os.path.exists(self.opened_path), timeout=30, what="the default browser")
        with open(self.opened_path, encoding="utf-8") as f:
            self.assertEqual(f.read().splitlines(), ["https://example.com/elsewhere?x=1"])

    def test_9_crashes_reload_once_until_a_good_load(self):
        after = self.transcript[len(self.startup):]
        events = [line for line in after
                  if line.startswith(("process-failed", "reload", "navigation-completed", "create-environment"))]
        self.assertEqual(events, [
            "process-failed browser", self.starting("create-environment")[0],
            "navigation-completed 1 success=1",
            "process-failed render", "reload", "navigation-completed 2 success=1",
            "process-failed render", "reload", "navigation-completed 3 success=0",
            "process-failed render",
        ], "no reload after a failed load")
        self.assertEqual(len(self.starting("navigate ")), 2, "the rebuilt web view loads the service again")

if __name__ == "__main__":
    unittest.main()
