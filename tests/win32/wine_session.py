"""Test fixture: the real MIRVEL.exe under Wine on a private X server with
openbox. Uses the Wine prefix of the build tree (made once with
`wineboot --init`), starts Xvfb, openbox and the prefix's wine server, and
stops them all again. Needs Debian's wine, xvfb, openbox and python3-xlib,
and chromium and openssl for the Chromium double (run with /usr/bin/python3)."""

import fcntl
import json
import os
import pwd
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from x_desktop import XDesktop, wait_until  # noqa: E402,F401  (wait_until is the tests' too)
from chromium_engine import ChromiumEngine, StandInServices  # noqa: E402


def wine_environment():
    env = dict(os.environ)
    for key in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
        env.pop(key, None)
    env.update(WINEPREFIX=os.environ["MIRVEL_WINEPREFIX"], WINEARCH="win64", WINEDEBUG="-all",
               # No .NET or HTML engine installers: the prefix stays offline.
               WINEDLLOVERRIDES="mscoree,mshtml=")
    return env


def ensure_prefix(env):
    """Makes the build tree's prefix once; later calls find it ready."""
    prefix = env["WINEPREFIX"]
    os.makedirs(os.path.dirname(prefix), exist_ok=True)
    with open(prefix + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.exists(os.path.join(prefix, ".mirvel-ready")):
            return
        shutil.rmtree(prefix, ignore_errors=True)
        subprocess.run(["wineboot", "--init"], env=env, check=True, timeout=600, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=env, check=True, timeout=600)
        open(os.path.join(prefix, ".mirvel-ready"), "w").close()


class WineSession(XDesktop):
    """loader: "standin" (the stand-in runtime), "chromium" (the Chromium
    double, driving a real Chromium on this session's X server that loads
    the TLS stand-in service as https://app.mirvel.io/: self.services,
    self.service, self.chromium), "real" (the SDK's loader) or None.
    unresolved: for the Chromium double, the stand-in services' names that
    Chromium resolves nowhere ("app.mirvel.io": the client's own address
    fails its lookup)."""

    def __init__(self, loader="standin", unresolved=()):
        self.procs = []
        self.services = self.service = self.chromium = None
        self.tmp = tempfile.mkdtemp(prefix="mirvel-wine-")
        self.env = wine_environment()
        self.prefix = self.env["WINEPREFIX"]
        # The stand-in runtime writes down what the page view asks of it.
        self.transcript_path = os.path.join(self.tmp, "transcript.txt")
        self.env["MIRVEL_STANDIN_TRANSCRIPT"] = self.transcript_path
        try:
            self._start_x()
            self._start_wm(self._wm_config())
            if loader == "chromium":
                self._start_engine(unresolved)
            elif unresolved:
                raise ValueError("only the Chromium double resolves names")
            ensure_prefix(self.env)
            self.app_dir = self._install_app(loader)
        except BaseException:
            self.stop()
            raise

    def _wm_config(self):
        """openbox's own settings, but Wine's stand-alone tray window never
        takes the focus: a Windows notification area does not, and the
        window manager focusing it would take the foreground from the client
        at moments of its own."""
        with open("/etc/xdg/openbox/rc.xml", encoding="utf-8") as f:
            settings = f.read()
        if "<applications>" not in settings:
            raise RuntimeError("openbox's rc.xml has no <applications> section to add the tray rule to")
        rule = '<applications>\n  <application title="Wine System Tray"><focus>no</focus></application>'
        path = os.path.join(self.tmp, "openbox-rc.xml")
        with open(path, "w", encoding="utf-8") as f:
            f.write(settings.replace("<applications>", rule, 1))
        return path

    def _start_engine(self, unresolved):
        """The stand-in service and a Chromium with its window on this
        session's X server; the double finds it through MIRVEL_TEST_CHROMIUM."""
        self.services = StandInServices(unresolved)
        self.service = self.services.service
        self.chromium = ChromiumEngine(self.env["DISPLAY"], self.services.hosts(),
                                       [self.services.certificate.spki_hash],
                                       public_ports=[server.port for server in self.services.servers()])
        self.env["MIRVEL_TEST_CHROMIUM"] = self.chromium.address

    def _install_app(self, loader):
        """MIRVEL.exe with the chosen loader beside it, as a user's folder holds them."""
        app_dir = os.path.join(self.tmp, "MIRVEL")
        os.makedirs(app_dir)
        shutil.copy2(os.environ["MIRVEL_WIN_EXE"], app_dir)
        sources = {"real": os.environ["MIRVEL_WIN_LOADER"], "standin": os.environ.get("MIRVEL_WIN_STANDIN"), None: None}
        if loader == "chromium":
            sources["chromium"] = os.environ["MIRVEL_WIN_CHROMIUM_DOUBLE"]
        if sources[loader]:
            shutil.copy2(sources[loader], os.path.join(app_dir, "WebView2Loader.dll"))
        return app_dir

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=60)
        # Chromium's window is on the session's X server: it goes first.
        if self.chromium is not None:
            self.chromium.stop()
        if self.services is not None:
            self.services.stop()
        self._stop_processes(grace=10)
        shutil.rmtree(self.tmp, ignore_errors=True)

    # -- the client -----------------------------------------------------
    def start_app(self, *args):
        return self._start_logged(["wine", os.path.join(self.app_dir, "MIRVEL.exe"), *args], "app")

    def app_windows_path(self):
        """MIRVEL.exe as a Windows program in the session names it (Wine's Z: drive)."""
        return "Z:" + os.path.join(self.app_dir, "MIRVEL.exe").replace("/", "\\")

    def start_playing(self, steps):
        """Starts MIRVEL.exe with the stand-in runtime playing `steps` as the
        page; returns the client's process."""
        steps_path = os.path.join(self.tmp, "steps.txt")
        with open(steps_path, "w") as f:
            f.write("\n".join(steps) + "\n")
        self.env["MIRVEL_STANDIN_STEPS"] = steps_path
        return self.start_app()

    def play(self, steps, timeout=120):
        """start_playing(steps), then waits until the runtime has played them
        all (the step "done") or the client has ended. Returns the client's
        process."""
        app = self.start_playing(steps)
        wait_until(lambda: "done" in self.transcript() or app.poll() is not None, timeout=timeout, what="the steps")
        return app

    def record_browser(self):
        """Puts a stand-in xdg-open first on Wine's PATH (Wine hands browser
        addresses to it); returns a function giving the addresses it was
        handed so far, a line each."""
        opened = os.path.join(self.tmp, "opened.txt")
        bin_dir = os.path.join(self.tmp, "browser-bin")
        os.makedirs(bin_dir, exist_ok=True)
        with open(os.path.join(bin_dir, "xdg-open"), "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s"\n' % opened)
        os.chmod(os.path.join(bin_dir, "xdg-open"), 0o755)
        self.env["PATH"] = bin_dir + os.pathsep + self.env["PATH"]

        def addresses():
            if not os.path.exists(opened):
                return []
            with open(opened, encoding="utf-8") as f:
                return f.read().splitlines()
        return addresses

    def transcript(self):
        """The stand-in runtime's record so far, a line each."""
        if not os.path.exists(self.transcript_path):
            return []
        with open(self.transcript_path, encoding="utf-8") as f:
            return f.read().splitlines()

    def run_app(self, *args, timeout=120):
        """Runs MIRVEL.exe to its end; returns (exit code, standard error)."""
        proc = self.start_app(*args)
        code = proc.wait(timeout)
        return code, self.stderr_of(proc)

    def probe(self, *args):
        """Runs the probe in the same Wine session; its JSON answer, or None."""
        # Files, not pipes: system processes that Wine starts on demand
        # inherit the handles and would keep a pipe open after the probe ends.
        with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
            run = subprocess.run(["wine", os.environ["MIRVEL_WIN_PROBE"], *args], env=self.env, stdout=out,
                                 stderr=err, timeout=60)
            out.seek(0)
            err.seek(0)
            text, errors = out.read().strip(), err.read()
        if run.returncode != 0:
            raise RuntimeError("probe %s failed: %s" % (args, errors))
        return json.loads(text) if text else None

    def probe_in_background(self, *args):
        """Starts a probe command that holds something ("held" once it does)
        until the session ends."""
        out_path = os.path.join(self.tmp, "probe-%d.out" % len(self.procs))
        with open(out_path, "w") as out:
            proc = self._spawn(["wine", os.environ["MIRVEL_WIN_PROBE"], *args], stdout=out,
                               stderr=subprocess.DEVNULL)

        def held():
            with open(out_path) as f:
                return "held" in f.read() or proc.poll() is not None
        wait_until(held, timeout=60, what="the probe holding " + args[0])
        if proc.poll() is not None:
            raise RuntimeError("probe %s ended with %s" % (args, proc.returncode))
        return proc

    def main_window(self):
        return self.probe("window")

    def wait_window(self, predicate, what, timeout=60):
        return wait_until(lambda: (lambda w: w if predicate(w) else None)(self.main_window()), timeout=timeout,
                          interval=0.3, what=what)

    # -- the Windows user's folders -------------------------------------
    def users_dir(self):
        return os.path.join(self.prefix, "drive_c", "users")

    @staticmethod
    def user():
        # Wine names the Windows user after the Unix account.
        return pwd.getpwuid(os.getuid()).pw_name

    def local_app_data(self):
        return os.path.join(self.users_dir(), self.user(), "AppData", "Local")

    def snapshot(self):
        """Every path under drive_c/users."""
        found = set()
        for dirpath, dirnames, filenames in os.walk(self.users_dir()):
            for name in dirnames + filenames:
                found.add(os.path.relpath(os.path.join(dirpath, name), self.users_dir()))
        return found

    # -- X helpers --------------------------------------------------------
    def find_x_window(self, name):
        return self.find_windows(lambda win: win.get_wm_name() == name)
