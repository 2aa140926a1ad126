"""The setup program under Wine: the WebView2 runtime check, a silent install
(files, Start-menu shortcut, registry, the mirvel: scheme, the start at
sign-in and /NOAUTOSTART), the installed client starting with the
stand-in runtime, an upgrade refused while it runs and done after, and silent
removal that keeps the profile unless /REMOVEPROFILE asks otherwise and
leaves a scheme or sign-in entry that another program has taken since.

Runs in a copy of the build tree's Wine prefix, so the registry entry that
stands for the runtime never reaches the other Wine tests."""

import filecmp
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "win32"))

from shell_link import app_user_model_id, read_shell_link  # noqa: E402
from wine_session import WineSession, wait_until  # noqa: E402

IDENTIFIER = os.environ.get("MIRVEL_WIN_IDENTIFIER", "io.mirvel.app")
SETUP = os.environ.get("MIRVEL_WIN_SETUP", "")
RUNTIME_CLIENT = r"Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
PER_MACHINE = "HKLM\\SOFTWARE\\WOW6432Node\\" + RUNTIME_CLIENT
PER_USER = "HKCU\\Software\\" + RUNTIME_CLIENT
UNINSTALL_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + IDENTIFIER
AUMID_KEY = "HKCU\\Software\\Classes\\AppUserModelId\\" + IDENTIFIER
SCHEME_KEY = "HKCU\\Software\\Classes\\mirvel"
RUN_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"
EXIT_NO_RUNTIME = 3
EXIT_APP_RUNNING = 4
INSTALLED_FILES = ["MIRVEL.exe", "MIRVEL.png", "Uninstall.exe", "WebView2Loader.dll"]


def in_order(lines, steps):
    """Whether a line holding every word of each step follows the previous one."""
    at = 0
    for words in steps:
        at = next((i for i in range(at, len(lines)) if all(w in lines[i] for w in words)), None)
        if at is None:
            return False
        at += 1
    return True


def private_prefix():
    """A fresh copy of the shared prefix (made by the wine.prefix fixture)."""
    shared = os.environ["MIRVEL_WINEPREFIX"]
    WineSession(loader=None).stop()  # makes the shared prefix when run alone
    private = shared + "-installer"
    shutil.rmtree(private, ignore_errors=True)
    shutil.copytree(shared, private, symlinks=True)
    return private


class Installer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.isfile(SETUP):
            raise unittest.SkipTest("MIRVEL_WIN_SETUP names no setup program")
        os.environ["MIRVEL_WINEPREFIX"] = private_prefix()
        cls.session = WineSession(loader=None)
        # Wine's menu builder would turn the Start-menu shortcut into a menu
        # entry of this machine's desktop, from a process started in the
        # program folder that outlives setup and keeps the folder in use.
        cls.session.env["WINEDLLOVERRIDES"] += ";winemenubuilder.exe=d"
        # One server for the whole run: each Wine call would otherwise start
        # the prefix's services again.
        subprocess.run(["wineserver", "-p"], env=cls.session.env, check=True)
        cls.local = cls.session.local_app_data()
        cls.install_dir = os.path.join(cls.local, "Programs", "MIRVEL")
        cls.profile = os.path.join(cls.local, IDENTIFIER)
        cls.shortcut = os.path.join(os.path.dirname(cls.local), "Roaming", "Microsoft", "Windows", "Start Menu",
                                    "Programs", "MIRVEL.lnk")
        # The other Wine tests ran the client in the shared prefix: start as a
        # user who never has.
        shutil.rmtree(cls.profile, ignore_errors=True)

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()
        shutil.rmtree(cls.session.prefix, ignore_errors=True)

    # -- helpers ----------------------------------------------------------
    def wine(self, *args, debug=None, timeout=120):
        """Runs a Wine program to its end; its exit code and stderr."""
        env = dict(self.session.env)
        if debug:
            env["WINEDEBUG"] = debug
        with tempfile.TemporaryFile("w+") as err:
            run = subprocess.run(["wine", *args], env=env, stdout=subprocess.DEVNULL, stderr=err, timeout=timeout)
            err.seek(0)
            text = err.read()
        return run.returncode, text

    def setup(self, *switches, debug=None):
        return self.wine(SETUP, "/S", *switches, debug=debug)

    def uninstall(self, *switches):
        """Runs the uninstaller as it runs itself: a copy outside the program
        folder, told the folder with _?=. Run in place it would start that
        copy and end at once, and the test would race the copy."""
        copy_dir = tempfile.mkdtemp(dir=self.session.tmp)
        try:
            shutil.copy2(os.path.join(self.install_dir, "Uninstall.exe"), os.path.join(copy_dir, "Un_A.exe"))
            code, _ = self.wine(os.path.join(copy_dir, "Un_A.exe"), "/S", *switches,
                                "_?=" + self.windows_path(self.install_dir))
        finally:
            shutil.rmtree(copy_dir)
        return code

    def reg_values(self, key):
        """{name: (type, data)} of a registry key, its default value named "",
        or None when it is absent. Subkeys are left out."""
        code, _ = self.wine("reg", "query", key)
        if code != 0:
            return None
        with tempfile.NamedTemporaryFile(suffix=".reg", delete=False) as out:
            path = out.name
        try:
            self.wine("reg", "export", key, path, "/y")
            with open(path, encoding="utf-16") as f:
                text = f.read()
        finally:
            os.unlink(path)
        values = {}
        sections = 0
        for line in text.splitlines():
            if line.startswith("["):
                sections += 1
            elif sections == 1 and (line.startswith('"') or line.startswith("@=")):
                name, data = line.split("=", 1)
                name = "" if name == "@" else name.strip('"')
                if data.startswith("dword:"):
                    values[name] = ("dword", int(data[6:], 16))
                else:
                    values[name] = ("sz", re.sub(r"\\(.)", r"\1", data[1:-1]))
        return values

    def run_entry(self):
        """The sign-in start's command line, or None."""
        entry = (self.reg_values(RUN_KEY) or {}).get(IDENTIFIER)
        return entry and entry[1]

    def assert_scheme_registered(self, exe):
        self.assertEqual(self.reg_values(SCHEME_KEY), {"": ("sz", "URL:MIRVEL meeting link"), "URL Protocol": ("sz", "")})
        self.assertEqual(self.reg_values(SCHEME_KEY + "\\DefaultIcon"), {"": ("sz", '"%s",0' % exe)})
        self.assertEqual(self.reg_values(SCHEME_KEY + "\\shell\\open\\command"), {"": ("sz", '"%s" "%%1"' % exe)})

    def set_runtime(self, key, version):
        if version is None:
            self.wine("reg", "delete", key, "/f")
        else:
            self.assertEqual(self.wine("reg", "add", key, "/v", "pv", "/d", version, "/f")[0], 0)

    def windows_path(self, unix_path):
        return "C:\\" + os.path.relpath(unix_path, os.path.join(self.session.prefix, "drive_c")).replace("/", "\\")

    @staticmethod
    def windows_path_any(unix_path):
        return "Z:" + unix_path.replace("/", "\\")

    def assert_not_installed(self):
        self.assertFalse(os.path.exists(self.install_dir),
                         "the program folder is gone: %s" % (os.path.exists(self.install_dir)
                                                            and os.listdir(self.install_dir)))
        self.assertFalse(os.path.exists(self.shortcut), "the shortcut is gone")
        self.assertIsNone(self.reg_values(UNINSTALL_KEY))
        self.assertIsNone(self.reg_values(AUMID_KEY))
        self.assertIsNone(self.reg_values(SCHEME_KEY))
        self.assertIsNone(self.run_entry())

    def installed_snapshot(self):
        """What the program owns on disk, minus the temporary folder."""
        temp = os.path.join("Temp", "")
        return {p for p in self.session.snapshot() if temp not in p}

    # -- the tests, in order ------------------------------------------------
    def test_0_shortcut_identity_property_as_a_property_store_takes_it(self):
        # The setup program's own macro builds the value; a memory property
        # store takes it and hands back its type and text.
        out = os.path.join(self.session.tmp, "app-id.txt")
        code, _ = self.wine(os.environ["MIRVEL_WIN_APP_ID_PROBE"], self.windows_path_any(out))
        self.assertEqual(code, 0)
        with open(out, encoding="utf-8") as f:
            self.assertEqual(f.read().split(" "), ["0", "0", "31", IDENTIFIER])

    def test_1_runtime_check_refuses_without_a_runtime(self):
        # Each row: per-machine pv, per-user pv, whether setup installs.
        cases = [
            (None, None, False),
            ("0.0.0.0", None, False),
            (None, "", False),
            ("0.0.0.0", "0.0.0.0", False),
            ("120.0.2210.91", None, True),
            ("0.0.0.0", "120.0.2210.91", True),
        ]
        for machine, user, installs in cases:
            with self.subTest(per_machine=machine, per_user=user):
                self.set_runtime(PER_MACHINE, machine)
                self.set_runtime(PER_USER, user)
                code, _ = self.setup()
                if installs:
                    self.assertEqual(code, 0)
                    self.assertTrue(os.path.isfile(os.path.join(self.install_dir, "MIRVEL.exe")))
                    self.assertEqual(self.uninstall(), 0)
                else:
                    self.assertEqual(code, EXIT_NO_RUNTIME)
                self.assert_not_installed()
        self.set_runtime(PER_MACHINE, None)
        self.set_runtime(PER_USER, None)

    def test_2_silent_install_upgrade_and_removal(self):
        self.set_runtime(PER_USER, "120.0.2210.91")
        before = self.installed_snapshot()

        # Wine keeps no shortcut properties (its property store is a stub),
        # so its trace shows that the identity is set on the saved shortcut.
        code, trace = self.setup(debug="trace+shell,fixme+shell")
        self.assertEqual(code, 0)
        self.assertEqual(sorted(os.listdir(self.install_dir)), INSTALLED_FILES)
        self.assertTrue(filecmp.cmp(os.path.join(self.install_dir, "MIRVEL.exe"), os.environ["MIRVEL_WIN_EXE"],
                                    shallow=False))
        self.assertTrue(filecmp.cmp(os.path.join(self.install_dir, "WebView2Loader.dll"),
                                    os.environ["MIRVEL_WIN_LOADER"], shallow=False))
        self.assertFalse(os.path.exists(self.profile), "setup does not make the profile")
        exe = self.windows_path(os.path.join(self.install_dir, "MIRVEL.exe"))

        with open(self.shortcut, "rb") as f:
            link = read_shell_link(f.read())
        self.assertEqual(link["target"].lower(), exe.lower())
        self.assertEqual(link["working_dir"].lower(), self.windows_path(self.install_dir).lower())
        self.assertEqual(link["icon_location"].lower(), exe.lower())
        self.assertIn(app_user_model_id(link), (None, IDENTIFIER))  # None: Wine's stub
        steps = [("IPersistFile_fnLoad", "MIRVEL.lnk"), ("{886d8eeb-8cf2-4446-8d02-cdba1dbdcf99}",),
                 ("propertystore_SetValue",), ("propertystore_Commit",), ("IPersistFile_fnSave", "(null)")]
        self.assertTrue(in_order(trace.splitlines(), steps), "the shortcut's identity steps in order")

        self.assertEqual(self.reg_values(AUMID_KEY), {
            "DisplayName": ("sz", "MIRVEL"),
            "IconUri": ("sz", self.windows_path(os.path.join(self.install_dir, "MIRVEL.png"))),
        })
        self.assert_scheme_registered(exe)
        self.assertEqual(self.run_entry(), '"%s" --background' % exe)
        uninstall = self.reg_values(UNINSTALL_KEY)
        size = uninstall.pop("EstimatedSize")
        self.assertEqual(size[0], "dword")
        on_disk = sum(os.path.getsize(os.path.join(self.install_dir, n)) for n in INSTALLED_FILES)
        self.assertLessEqual(abs(size[1] - on_disk // 1024), len(INSTALLED_FILES), "size in KiB")
        folder = self.windows_path(self.install_dir)
        self.assertEqual(uninstall, {
            "DisplayName": ("sz", "MIRVEL"),
            "DisplayVersion": ("sz", "1.0.0"),
            "Publisher": ("sz", "mirvel"),
            "DisplayIcon": ("sz", exe + ",0"),
            "InstallLocation": ("sz", folder),
            "UninstallString": ("sz", '"%s\\Uninstall.exe"' % folder),
            "QuietUninstallString": ("sz", '"%s\\Uninstall.exe" /S' % folder),
            "NoModify": ("dword", 1),
            "NoRepair": ("dword", 1),
        })

        # The installed client starts (the stand-in in place of the real
        # loader: Wine has no WebView2 runtime) and makes its profile.
        shutil.copy2(os.environ["MIRVEL_WIN_STANDIN"], os.path.join(self.install_dir, "WebView2Loader.dll"))
        app = subprocess.Popen(["wine", os.path.join(self.install_dir, "MIRVEL.exe")], env=self.session.env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        self.session.procs.append(app)
        self.session.wait_window(lambda w: w["found"] and w["visible"], "the installed client's window")
        self.assertEqual(len(self.session.find_x_window("MIRVEL")), 1)
        wait_until(lambda: os.path.isdir(self.profile), what="the profile folder")
        with open(os.path.join(self.profile, "kept-by-setup"), "w") as f:
            f.write("the page's storage")

        # An upgrade while it runs (here hidden, as after closing its window)
        # changes nothing and says why in its exit code.
        self.session.probe("close")
        self.session.wait_window(lambda w: not w["visible"], "the window to hide")
        self.assertEqual(self.wine(SETUP, "/S")[0], EXIT_APP_RUNNING)
        self.assertEqual(self.wine(os.path.join(self.install_dir, "Uninstall.exe"), "/S", "_?=" +
                                   self.windows_path(self.install_dir))[0], EXIT_APP_RUNNING)
        self.assertTrue(filecmp.cmp(os.path.join(self.install_dir, "WebView2Loader.dll"),
                                    os.environ["MIRVEL_WIN_STANDIN"], shallow=False), "nothing replaced")
        self.assertIsNotNone(self.reg_values(UNINSTALL_KEY))
        app.kill()
        app.wait(30)
        wait_until(lambda: not self.session.main_window()["found"], what="the client to end")

        # Once it has quit, the upgrade replaces the files and keeps the profile.
        self.assertEqual(self.setup()[0], 0)
        self.assertEqual(self.run_entry(), '"%s" --background' % exe, "the start at sign-in kept")
        self.assertTrue(filecmp.cmp(os.path.join(self.install_dir, "WebView2Loader.dll"),
                                    os.environ["MIRVEL_WIN_LOADER"], shallow=False), "files replaced")
        self.assertTrue(os.path.isfile(os.path.join(self.profile, "kept-by-setup")))

        # Silent removal: nothing of the setup program's is left; the profile stays.
        self.assertEqual(self.uninstall(), 0)
        self.assert_not_installed()
        self.assertTrue(os.path.isfile(os.path.join(self.profile, "kept-by-setup")))
        profile_rel = os.path.relpath(self.profile, self.session.users_dir())
        left = {p for p in self.installed_snapshot() - before
                if p != profile_rel and not p.startswith(profile_rel + os.sep)}
        self.assertEqual(left, set(), "left behind")

        # /REMOVEPROFILE removes the profile too.
        self.assertEqual(self.setup()[0], 0)
        self.assertEqual(self.uninstall("/REMOVEPROFILE"), 0)
        self.assert_not_installed()
        self.assertFalse(os.path.exists(self.profile))
        self.assertEqual(self.installed_snapshot() - before, set())

    def test_3_no_autostart_and_registrations_another_program_took(self):
        self.set_runtime(PER_USER, "120.0.2210.91")
        exe = self.windows_path(os.path.join(self.install_dir, "MIRVEL.exe"))
        # Without the start at sign-in: the scheme only; an upgrade with
        # /NOAUTOSTART takes back a start chosen before, and an upgrade
        # without a word keeps the choice of the installed copy.
        for runs in ([["/NOAUTOSTART"]], [[], ["/NOAUTOSTART"]], [["/NOAUTOSTART"], []]):
            with self.subTest(runs=runs):
                for switches in runs:
                    self.assertEqual(self.setup(*switches)[0], 0)
                self.assert_scheme_registered(exe)
                self.assertIsNone(self.run_entry())
                self.assertEqual(self.uninstall(), 0)
                self.assert_not_installed()

        # Registrations now pointing at another program are left to it.
        self.assertEqual(self.setup()[0], 0)
        other = '"C:\\Other\\other.exe" "%1"'
        other_run = '"C:\\Other\\MIRVEL.exe" --background'
        command_key = SCHEME_KEY + "\\shell\\open\\command"
        self.assertEqual(self.wine("reg", "add", command_key, "/ve", "/d", other, "/f")[0], 0)
        self.assertEqual(self.wine("reg", "add", RUN_KEY, "/v", IDENTIFIER, "/d", other_run, "/f")[0], 0)
        self.assertEqual(self.uninstall(), 0)
        self.assertEqual(self.reg_values(command_key), {"": ("sz", other)})
        self.assertEqual(self.run_entry(), other_run)
        self.assertIsNone(self.reg_values(UNINSTALL_KEY))
        self.wine("reg", "delete", SCHEME_KEY, "/f")
        self.wine("reg", "delete", RUN_KEY, "/v", IDENTIFIER, "/f")
        self.set_runtime(PER_USER, None)


if __name__ == "__main__":
    unittest.main()
