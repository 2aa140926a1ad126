"""What the Linux and the Wine test desktops share: a private Xvfb with
openbox on it, helper processes each in a process group of its own (stopped
in reverse order), programs whose standard error is kept in a file, and
polling with a deadline. Needs Debian's xvfb, openbox and python3-xlib (run
with /usr/bin/python3)."""

import os
import signal
import subprocess
import time

from Xlib import X, display


def wait_until(predicate, timeout=30.0, interval=0.05, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError("timed out waiting for " + what)
        time.sleep(interval)


class XDesktop:
    """Subclasses set self.procs (a list), self.env and self.tmp before
    starting anything."""

    x = None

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

    def _start_wm(self, config_file=None):
        extra = ["--config-file", config_file] if config_file else []
        self._spawn(["openbox", "--sm-disable", *extra], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        root = self.x.screen().root
        check = self.x.intern_atom("_NET_SUPPORTING_WM_CHECK")
        wait_until(lambda: root.get_full_property(check, X.AnyPropertyType), what="the window manager")

    def _start_logged(self, args, name):
        """A program whose standard error goes to a file; read it with stderr_of."""
        err_path = os.path.join(self.tmp, "%s-%d.stderr" % (name, len(self.procs)))
        with open(err_path, "w") as err:
            proc = self._spawn(args, stdout=subprocess.DEVNULL, stderr=err)
        proc.stderr_path = err_path
        return proc

    @staticmethod
    def stderr_of(proc):
        with open(proc.stderr_path) as f:
            return f.read()

    def _stop_processes(self, grace):
        if self.x is not None:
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
                    proc.wait(grace)
                except subprocess.TimeoutExpired:
                    os.killpg(proc.pid, signal.SIGKILL)
                    proc.wait()

    def find_windows(self, matches):
        """Every window under the root, mapped or not, for which matches(window) holds."""
        found = []

        def walk(win):
            try:
                hit = matches(win)
                children = win.query_tree().children
            except Exception:
                return
            if hit:
                found.append(win)
            for child in children:
                walk(child)

        walk(self.x.screen().root)
        return found
