"""Permission requests under Wine with the stand-in runtime, over runs on the
same profile: the shared rules decide, and no state the client sets is kept
in the profile, so the runtime goes on raising the event for every kind and
origin, later in the same run and after a restart. What the user answers at
the runtime's own prompt the runtime keeps: an allow of the service's holds
in later runs, a refusal only until the client exits, since the client sets
every other kept state back to the default when it starts."""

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


def saved_states_file(session):
    """Where the stand-in runtime keeps the profile's states."""
    return os.path.join(session.local_app_data(), IDENTIFIER, "standin-saved-permissions.txt")


class PermissionsAcrossRuns(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.runs = []
        for run in range(2):
            session = WineSession(loader="standin")
            try:
                if run == 0:
                    # The runtime keeps its states in the profile folder.
                    saved = saved_states_file(session)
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


# A state an older client let the runtime keep for another origin.
KEPT_BEFORE = "camera %s allow\n" % ELSEWHERE
# (steps of a run, what its start resets, what its requests record)
PROMPT_RUNS = [
    (["permission camera {page} prompt=deny", "permission microphone {page} prompt=allow",
      "permission camera {page}", "permission camera %s/" % ELSEWHERE, "done"],
     ["permission-settings 1", "set-permission camera %s state=default" % ELSEWHERE],
     ["permission camera {page} state=default", "permission-prompt camera {page} answer=deny",
      "permission-saved camera {origin} state=deny",
      "permission microphone {page} state=default", "permission-prompt microphone {page} answer=allow",
      "permission-saved microphone {origin} state=allow",
      # The refusal holds for the rest of the run.
      "permission-from-profile camera {page} state=deny",
      "permission camera %s/ state=deny" % ELSEWHERE]),
    (["permission camera {page} prompt=deny", "permission microphone {page}", "done"],
     ["permission-settings 2", "set-permission camera {origin} state=default"],
     ["permission camera {page} state=default", "permission-prompt camera {page} answer=deny",
      "permission-saved camera {origin} state=deny",
      "permission-from-profile microphone {page} state=allow"]),
    (["permission camera {page}", "permission microphone {page}", "done"],
     ["permission-settings 2", "set-permission camera {origin} state=default"],
     ["permission camera {page} state=default", "permission-from-profile microphone {page} state=allow"]),
]


class PromptAnswersAcrossRuns(unittest.TestCase):
    """Three runs on one profile; the user answers the runtime's prompt."""

    @classmethod
    def setUpClass(cls):
        cls.runs = []
        for run, (steps, _, _) in enumerate(PROMPT_RUNS):
            session = WineSession(loader="standin")
            try:
                if run == 0:
                    cls.saved = saved_states_file(session)
                    os.makedirs(os.path.dirname(cls.saved), exist_ok=True)
                    with open(cls.saved, "w") as f:
                        f.write(KEPT_BEFORE)
                session.play(steps)
                cls.runs.append(session.transcript())
            finally:
                session.stop()

    @classmethod
    def tearDownClass(cls):
        if os.path.exists(cls.saved):
            os.remove(cls.saved)

    @staticmethod
    def named(transcript, lines):
        page = [line for line in transcript if line.startswith("navigate ")][0].split(" ", 1)[1]
        origin = re.match(r"^(https://[^/]+)", page).group(1)
        return [line.replace("{origin}", origin).replace("{page}", page) for line in lines]

    def test_0_every_run_played_its_steps(self):
        for run, transcript in enumerate(self.runs):
            with self.subTest(run=run):
                self.assertIn("done", transcript)

    def test_1_kept_states_the_rules_would_not_keep_are_reset_before_the_first_page(self):
        for run, (transcript, (_, resets, _)) in enumerate(zip(self.runs, PROMPT_RUNS)):
            first_page = next(i for i, line in enumerate(transcript) if line.startswith("navigate "))
            before = [line for line in transcript[:first_page] if line.startswith(("permission-settings ",
                                                                                   "set-permission "))]
            with self.subTest(run=run):
                self.assertEqual(before, self.named(transcript, resets))

    def test_2_a_refusal_lasts_until_the_client_exits_and_an_allow_is_kept(self):
        for run, (transcript, (_, _, requests)) in enumerate(zip(self.runs, PROMPT_RUNS)):
            asked = [line for line in transcript if line.startswith(("permission ", "permission-from-profile ",
                                                                     "permission-prompt ", "permission-saved "))]
            with self.subTest(run=run):
                self.assertEqual(asked, self.named(transcript, requests))


if __name__ == "__main__":
    unittest.main()
