"""Notifications from admitted content under Wine: the real MIRVEL.exe on the
stand-in runtime gets notify requests from the local origin in window "main",
answers them with null at once, and the toasts, which Wine cannot show, fail
without a word and without taking the client down."""

import unittest

from wine_session import WineSession

NOTIFY = "http://ipc.localhost/plugin%3Anotification%7Cnotify"
VERSION = "http://ipc.localhost/plugin%3Aapp%7Cversion"
LOCAL_ORIGIN = "http://mirvel.localhost"


def bridge_post(url, body):
    return ["request POST " + url, "header Origin: " + LOCAL_ORIGIN, "header Content-Type: application/json",
            "header Bridge-Callback: 11", "header Bridge-Error: 12", "header Bridge-Invoke-Key: {key}",
            "body " + body, "send"]


STEPS = [
    *bridge_post(NOTIFY, '{"options":{"title":"A","body":"B","sound":"Mail"}}'),  # 1
    "wait-response 1",
    *bridge_post(NOTIFY, '{"options":{"body":"<b>&","sound":"Alarm2"}}'),  # 2: product name as title
    "wait-response 2",
    *bridge_post(NOTIFY, '{"options":{"id":1.5}}'),  # 3: argument error, nothing shown
    "wait-response 3",
    *bridge_post(VERSION, "{}"),  # 4: still answering after the toasts
    "wait-response 4",
    "done",
]


class AdmittedNotify(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = WineSession(loader="standin")
        cls.app = cls.session.play(STEPS)
        cls.running_after = cls.app.poll() is None
        cls.transcript = cls.session.transcript()
        cls.stderr = WineSession.stderr_of(cls.app)

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()

    def answer(self, number):
        tag = " %d " % number
        status = [line for line in self.transcript if line.startswith("response" + tag)]
        bridge = [line for line in self.transcript if line.startswith("response-header" + tag + "Bridge-Response: ")]
        body = [line[len("response-body" + tag):] for line in self.transcript if line.startswith("response-body" + tag)]
        return status, bridge, body

    def test_notify_is_answered_with_null_and_the_failed_toast_stays_silent(self):
        self.assertIn("done", self.transcript, self.stderr)
        self.assertTrue(self.running_after, self.stderr)
        for number in (1, 2):
            with self.subTest(request=number):
                status, bridge, body = self.answer(number)
                self.assertEqual(status, ["response %d status=200 reason=OK" % number])
                self.assertEqual(bridge, ["response-header %d Bridge-Response: ok" % number])
                self.assertEqual(body, ["null"])
        self.assertEqual(self.answer(4)[2], ['"1.0.0"'])
        self.assertEqual(self.stderr, "", "nothing written about toasts")

    def test_malformed_options_get_the_argument_error(self):
        status, bridge, body = self.answer(3)
        self.assertEqual(bridge, ["response-header 3 Bridge-Response: error"])
        self.assertTrue(body and body[0].startswith('"invalid args `options` for command `notify`'), body)


if __name__ == "__main__":
    unittest.main()
