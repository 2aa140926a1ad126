"""Test fixture: the real MIRVEL.exe under Wine on a private X server with
openbox. Uses the Wine prefix of the build tree (made once with
`wineboot --init`), starts Xvfb, openbox and the prefix's wine server, and
stops them all again. Needs Debian's wine, xvfb, openbox and python3-xlib
(run with /usr/bin/python3)."""

import fcntl
import json
import os
import pwd
import shutil
import signal
import subprocess
import tempfile
import time

from Xlib import X, display

HERE = os.path.dirname(os.path.abspath(__file__))


def wait_until(predicate, timeout=30.0, interval=0.1, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError("timed out waiting for " + what)
        time.sleep(interval)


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


class WineSession:
    def __init__(self, loader="standin"):
        self.procs = []
        self.tmp = tempfile.mkdtemp(prefix="mirvel-wine-")
        self.env = wine_environment()
        self.prefix = self.env["WINEPREFIX"]
        try:
            self._start_x()
            self._start_wm()
            ensure_prefix(self.env)
            self.app_dir = self._install_app(loader)
        except BaseException:
            self.stop()
            raise

    # -- services -------------------------------------------------------
    def _spawn(self, args, **kwargs):
        proc = subprocess.Popen(args, env=self.env, start_new_session=True, **kwargs)
        self.procs.append(proc)
        return proc

    def _start_x(self):
        read_fd, write_fd = os.pipe()
        self._spawn(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                    pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        with os.fdopen(read_fd, "rb") as pipe:
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    raise RuntimeError("Xvfb did not start")
                number += chunk
        self.env["DISPLAY"] = ":" + number.decode().strip()
        self.x = display.Display(self.env["DISPLAY"])

    def _start_wm(self):
        self._spawn(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        root = self.x.screen().root
        check = self.x.intern_atom("_NET_SUPPORTING_WM_CHECK")
        wait_until(lambda: root.get_full_property(check, X.AnyPropertyType), what="the window manager")

    def _install_app(self, loader):
        """MIRVEL.exe with the chosen loader beside it, as a user's folder holds them."""
        app_dir = os.path.join(self.tmp, "MIRVEL")
        os.makedirs(app_dir)
        shutil.copy2(os.environ["MIRVEL_WIN_EXE"], app_dir)
        sources = {"real": os.environ["MIRVEL_WIN_LOADER"], "standin": os.environ.get("MIRVEL_WIN_STANDIN"), None: None}
        if sources[loader]:
            shutil.copy2(sources[loader], os.path.join(app_dir, "WebView2Loader.dll"))
        return app_dir

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-w"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=60)
        if getattr(self, "x", None):
            try:
                self.x.close()
            except Exception:
                pass  # the server may have gone already
            self.x = None
        for proc in reversed(self.procs):
            if proc.poll() is None:
                try:
                    os.killpg(proc.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
                try:
                    proc.wait(10)
                except subprocess.TimeoutExpired:
                    os.killpg(proc.pid, signal.SIGKILL)
                    proc.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)

    # -- the client -----------------------------------------------------
    def start_app(self):
        err_path = os.path.join(self.tmp, "app-%d.stderr" % len(self.procs))
        with open(err_path, "w") as err:
            proc = subprocess.Popen(["wine", os.path.join(self.app_dir, "MIRVEL.exe")], env=self.env,
                                    stdout=subprocess.DEVNULL, stderr=err, start_new_session=True)
        proc.stderr_path = err_path
        self.procs.append(proc)
        return proc

    def run_app(self, timeout=120):
        """Runs MIRVEL.exe to its end; returns (exit code, standard error)."""
        proc = self.start_app()
        code = proc.wait(timeout)
        return code, self.stderr_of(proc)

    @staticmethod
    def stderr_of(proc):
        with open(proc.stderr_path) as f:
            return f.read()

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
        found = []

        def walk(win):
            try:
                wm_name = win.get_wm_name()
                children = win.query_tree().children
            except Exception:
                return
            if wm_name == name:
                found.append(win)
            for child in children:
                walk(child)

        walk(self.x.screen().root)
        return found
