"""Permission requests under Wine with the stand-in runtime, over two runs on
the same profile: the shared rules decide, and no state the client sets is
kept in the profile, so the runtime goes on raising the event for every kind
and origin, later in the same run and after a restart."""

import os
import re
import unittest

from wine_session import WineSession

IDENTIFIER = os.environ.get("MIRVEL_WIN_IDENTIFIER", "io.mirvel.app")
ELSEWHERE = "https://elsewhere.example"

# (kind, who asks, the state the client leaves the request at)
CASES = [
    ("camera", "{origin}/", "default"),            # the runtime's own prompt
    ("microphone", "{page}", "default"),
    ("notifications", "{page}", "deny"),           # the page's Notification is the client's
    ("clipboard-read", "{page}", "default"),
    ("window-management", "{page}", "default"),
    ("multiple-downloads", "{page}", "default"),
    ("geolocation", "{page}", "default"),
    ("camera", ELSEWHERE + "/", "deny"),
    ("microphone", ELSEWHERE + "/call", "deny"),
    ("notifications", ELSEWHERE + "/", "deny"),
    ("clipboard-read", ELSEWHERE + "/", "deny"),
]
# Each asked twice in a run: a kept state would answer the second time.
STEPS = ["permission %s %s" % (kind, asker) for _ in range(2) for kind, asker, _ in CASES] + ["done"]


class PermissionsAcrossRuns(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.runs = []
        for run in range(2):
            session = WineSession(loader="standin")
            try:
                if run == 0:
                    # The runtime keeps its states in the profile folder.
                    saved = os.path.join(session.local_app_data(), IDENTIFIER, "standin-saved-permissions.txt")
                    if os.path.exists(saved):
                        os.remove(saved)
                session.play(STEPS)
                cls.runs.append(session.transcript())
            finally:
                session.stop()

    def expected(self, transcript):
        page = [line for line in transcript if line.startswith("navigate ")][0].split(" ", 1)[1]
        origin = re.match(r"^(https://[^/]+)", page).group(1)
        lines = []
        for kind, asker, state in CASES:
            asker = asker.replace("{origin}", origin).replace("{page}", page)
            lines.append("permission %s %s state=%s" % (kind, asker, state))
        return lines * 2

    def test_every_request_reaches_the_client_and_is_answered_by_the_rules(self):
        for run, transcript in enumerate(self.runs):
            self.assertIn("done", transcript, "run %d" % run)
            asked = [line for line in transcript if line.startswith(("permission ", "permission-from-profile "))]
            self.assertEqual(asked, self.expected(transcript), "run %d" % run)

    def test_nothing_is_kept_in_the_profile(self):
        for run, transcript in enumerate(self.runs):
            self.assertEqual([line for line in transcript if line.startswith("permission-saved ")], [],
                             "run %d" % run)


if __name__ == "__main__":
    unittest.main()
