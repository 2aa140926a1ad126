"""The bridge endpoint under Wine with the stand-in runtime, as a real
runtime may send to it: a preflight of a public page reaching this local
address, and a request whose body the engine does not hand over."""

import unittest

from wine_session import WineSession

ENDPOINT = "http://ipc.localhost/"
LISTEN = "plugin%3Aevent%7Clisten"
BODY = '{"event":"x","target":{"kind":"Any"},"handler":5}'


def post(*extra, body=BODY):
    return ["request POST %s%s" % (ENDPOINT, LISTEN), "header Origin: {origin}",
            "header Content-Type: application/json", "header Content-Length: %d" % len(body),
            "header Bridge-Callback: 11", "header Bridge-Error: 12", "header Bridge-Invoke-Key: {key}",
            "body " + body, *extra, "send"]


# Request numbers follow the order of the "send" steps.
STEPS = [
    "request OPTIONS %s%s" % (ENDPOINT, LISTEN), "header Origin: {origin}",
    "header Access-Control-Request-Method: POST", "header Access-Control-Request-Private-Network: true", "send",
    "wait-response 1",
    "request OPTIONS %s%s" % (ENDPOINT, LISTEN), "header Origin: {origin}", "send",
    "wait-response 2",
    *post("withhold-body-stream"),
    "wait-response 3",
    *post(),
    "wait-response 4",
    "done",
]


class Endpoint(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        session = WineSession(loader="standin")
        try:
            cls.app = session.play(STEPS)
            cls.transcript = session.transcript()
            cls.running_after = cls.app.poll() is None
        finally:
            session.stop()

    def answer(self, number):
        tag = " %d " % number
        status = [line for line in self.transcript if line.startswith("response" + tag)]
        headers = dict(line[len("response-header" + tag):].partition(": ")[::2]
                       for line in self.transcript if line.startswith("response-header" + tag))
        body = [line[len("response-body" + tag):] for line in self.transcript if line.startswith("response-body" + tag)]
        return status, headers, body

    def test_0_the_steps_ran(self):
        self.assertIn("done", self.transcript)
        self.assertTrue(self.running_after)

    def test_1_a_public_page_may_reach_the_endpoint_when_its_engine_asks(self):
        status, headers, _ = self.answer(1)
        self.assertEqual(status, ["response 1 status=200 reason=OK"])
        self.assertEqual(headers.get("Access-Control-Allow-Private-Network"), "true")
        self.assertEqual(headers.get("Access-Control-Allow-Headers"), "*")
        status, headers, _ = self.answer(2)
        self.assertEqual(status, ["response 2 status=200 reason=OK"])
        self.assertNotIn("Access-Control-Allow-Private-Network", headers, "only when asked")

    def test_2_a_body_that_never_arrived_is_an_error_not_an_empty_request(self):
        status, headers, body = self.answer(3)
        self.assertEqual(status, ["response 3 status=400 reason=Bad Request"])
        self.assertEqual(headers.get("Content-Type"), "text/plain")
        self.assertEqual(headers.get("Access-Control-Allow-Origin"), "*")
        self.assertEqual(body, ["the request body did not reach the client"])
        # The same request with its stream reaches the command (refused here).
        status, headers, _ = self.answer(4)
        self.assertEqual(status, ["response 4 status=200 reason=OK"])
        self.assertEqual(headers.get("Bridge-Response"), "error")


if __name__ == "__main__":
    unittest.main()
