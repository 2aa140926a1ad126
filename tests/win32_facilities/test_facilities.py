#!/usr/bin/python3
"""The client's Win32 facilities run under Wine through facility_probe.exe:
the random source (Wine has no ProcessPrng, so the fallback), the profile
folder under LocalAppData, and toasts, which Wine cannot show: the failure
must stay quiet. Wine cannot raise a toast's Activated event either, so the
click handler is invoked as Windows invokes it, from another thread.

usage: test_facilities.py PROBE_EXE WINEPREFIX
The prefix is made with wineboot when it does not exist yet.
"""

import os
import pathlib
import subprocess
import sys
import tempfile
import unittest

PROBE = pathlib.Path(sys.argv[1]).resolve() if len(sys.argv) > 1 else None
PREFIX = pathlib.Path(sys.argv[2]).resolve() if len(sys.argv) > 2 else None
IDENTIFIER = "io.mirvel.app"


DISPLAY = None  # the test's own X server: without one Wine's desktop process waits out timeouts


def wine_environment():
    return dict(os.environ, WINEPREFIX=str(PREFIX), WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
                DISPLAY=DISPLAY)


def start_x_server():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-screen", "0", "800x600x24"],
                              pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as announced:
        number = announced.readline().strip()
    if not number:
        server.kill()
        sys.exit("Xvfb did not start")
    return server, ":" + number


def ensure_prefix():
    if (PREFIX / "system.reg").exists():
        return
    PREFIX.parent.mkdir(parents=True, exist_ok=True)
    subprocess.run(["wineboot", "--init"], env=wine_environment(), check=True, timeout=600,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "--wait"], env=wine_environment(), check=True, timeout=600)


def probe(*args):
    # Output through files, not pipes: the system processes that Wine starts on
    # demand inherit them and would hold a pipe open long after the probe ended.
    with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
        run = subprocess.run(["wine", str(PROBE), *args], env=wine_environment(), stdout=out, stderr=err,
                             timeout=120)
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(run.args, run.returncode, out.read(), err.read())


def local_app_data():
    found = sorted(PREFIX.glob("drive_c/users/*/AppData/Local"))
    assert found, "the prefix has no LocalAppData folder"
    return found[0]


class RandomSource(unittest.TestCase):
    def test_two_draws_fill_every_byte_and_differ(self):
        run = probe("random")
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        word, source, first, second = run.stdout.split()
        self.assertEqual(word, "random")
        # Wine 8 has no ProcessPrng; a later one may, and either is the system's generator.
        self.assertIn(source, ("ProcessPrng", "BCryptGenRandom"))
        self.assertEqual((len(first), len(second)), (64, 64))
        self.assertNotEqual(first, second)
        self.assertNotEqual(first, "00" * 32)
        print(f"random source under Wine: {source}")


class ProfileFolder(unittest.TestCase):
    def test_is_made_under_local_app_data_and_found_again(self):
        folder = local_app_data() / IDENTIFIER
        if folder.exists():
            folder.rmdir()
        for _ in range(2):  # made, then found as it is
            run = probe("profile-folder", IDENTIFIER)
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
            self.assertRegex(run.stdout.strip(), r"^folder C:\\users\\[^\\]+\\AppData\\Local\\io\.mirvel\.app$")
            self.assertTrue(folder.is_dir())
        self.assertEqual(list(folder.iterdir()), [], "the client itself writes nothing into the profile folder")

    def test_names_that_are_not_one_folder_are_refused(self):
        for name in ("", ".", "..", "..\\Roaming", "a/b", "C:x"):
            with self.subTest(name=name):
                run = probe("profile-folder", name)
                self.assertEqual(run.returncode, 1, run.stdout)
                self.assertIn("is not a folder name", run.stdout)

    def test_a_file_in_the_folder_s_place_is_an_error(self):
        blocker = local_app_data() / "io.mirvel.tst"
        blocker.write_text("not a folder")
        try:
            run = probe("profile-folder", "io.mirvel.tst")
            self.assertEqual(run.returncode, 1, run.stdout)
            self.assertIn("cannot create the profile folder", run.stdout)
        finally:
            blocker.unlink()


class Toasts(unittest.TestCase):
    def test_showing_fails_under_wine_without_crashing(self):
        run = probe("toast", IDENTIFIER)
        self.assertEqual(run.returncode, 0, run.stderr)
        word, result = run.stdout.split()
        self.assertEqual(word, "toast")
        # Class not registered: Wine has no toast platform. Any failure is fine, a crash is not.
        self.assertNotEqual(int(result, 16), 0, "Wine showed a toast?")
        print(f"toast under Wine: {result}")

    def test_the_notifier_discards_the_failure_quietly(self):
        run = probe("toast-async", IDENTIFIER)
        self.assertEqual((run.returncode, run.stdout, run.stderr), (0, "", ""))

    def test_a_click_is_posted_to_the_loop_and_ignored_once_closed(self):
        run = probe("toast-click")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout.splitlines(), [
            "invoke 0x00000000",
            "activation on-loop 1 clicked-elsewhere 1",
            "invoke-after-close 0x00000000",
            "activations 1",
        ])

    def test_at_most_twenty_toasts_are_kept_and_closing_lets_all_go(self):
        run = probe("toast-keep")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout.splitlines(), ["kept 20 released 5", "kept 0 released 25", "kept 0 released 26"])


if __name__ == "__main__":
    if PROBE is None or PREFIX is None:
        sys.exit(__doc__)
    x_server, DISPLAY = start_x_server()
    ensure_prefix()
    # One wine server for all the runs: a fresh one per run costs seconds each.
    subprocess.run(["wineserver", "--persistent"], env=wine_environment(), check=True)
    try:
        result = unittest.main(argv=sys.argv[:1], verbosity=2, exit=False).result
    finally:
        subprocess.run(["wineserver", "--kill"], env=wine_environment())
        x_server.terminate()
        x_server.wait()
    sys.exit(0 if result.wasSuccessful() else 1)
