"""Test fixture: a private desktop for the real client. Starts Xvfb, openbox
and a private D-Bus session bus, gives the client temporary HOME/XDG folders,
and stops everything again. Needs Debian's python3-xlib and python3-gi
(run with /usr/bin/python3)."""

import os
import shutil
import signal
import subprocess
import tempfile
import time

from Xlib import X, Xatom, display, protocol


def wait_until(predicate, timeout=20.0, interval=0.05, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError("timed out waiting for " + what)
        time.sleep(interval)


class Desktop:
    def __init__(self, with_tray_watcher=False, tray_host=True, with_xembed_tray=False):
        self.procs = []
        self.tmp = tempfile.mkdtemp(prefix="mirvel-e2e-")
        self.env = dict(os.environ)
        for key in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_SESSION_TYPE"):
            self.env.pop(key, None)
        home = os.path.join(self.tmp, "home")
        for sub in ("data", "cache", "config", "runtime"):
            os.makedirs(os.path.join(home, sub), mode=0o700)
        self.env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
                        XDG_CACHE_HOME=os.path.join(home, "cache"), XDG_CONFIG_HOME=os.path.join(home, "config"),
                        XDG_RUNTIME_DIR=os.path.join(home, "runtime"), GDK_BACKEND="x11", NO_AT_BRIDGE="1",
                        WEBKIT_DISABLE_COMPOSITING_MODE="1")
        try:
            self._start_x()
            self._start_bus()
            self.watcher = self._start_watcher(tray_host) if with_tray_watcher else None
            self.xembed_tray = self._start_helper("xembed_tray.py") if with_xembed_tray else None
            self._start_wm()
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

    def _start_bus(self):
        out = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                             env=self.env, capture_output=True, text=True, check=True).stdout.split()
        self.env["DBUS_SESSION_BUS_ADDRESS"] = out[0]
        self.bus_pid = int(out[1])

    def _start_watcher(self, tray_host):
        return self._start_helper("sni_watcher.py", *([] if tray_host else ["--no-host"]))

    def _start_helper(self, script, *args):
        here = os.path.dirname(os.path.abspath(__file__))
        proc = self._spawn(["/usr/bin/python3", os.path.join(here, script), *args], stdout=subprocess.PIPE,
                           text=True)
        line = proc.stdout.readline().strip()
        if line != "READY":
            raise RuntimeError("%s did not start: %r" % (script, line))
        return proc

    def _start_wm(self):
        self._spawn(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        root = self.x.screen().root
        check = self.x.intern_atom("_NET_SUPPORTING_WM_CHECK")
        wait_until(lambda: root.get_full_property(check, X.AnyPropertyType), what="the window manager")

    def stop(self):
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
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    os.killpg(proc.pid, signal.SIGKILL)
                    proc.wait()
        if getattr(self, "bus_pid", None):
            try:
                os.kill(self.bus_pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        shutil.rmtree(self.tmp, ignore_errors=True)

    def start_portal(self, *options):
        """The stand-in desktop portal (tests/portals/global_shortcuts_portal.py), and a Wayland
        session for the clients started after it: GTK stays on this X server."""
        self.portal = self._start_helper(os.path.join("..", "portals", "global_shortcuts_portal.py"), *options)
        self.env["WAYLAND_DISPLAY"] = "mirvel-e2e-no-compositor"

    def portal_control(self, method, parameters=None):
        """Calls the stand-in portal's test interface; returns the unpacked reply."""
        from gi.repository import Gio
        bus = Gio.DBusConnection.new_for_address_sync(
            self.env["DBUS_SESSION_BUS_ADDRESS"],
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        try:
            reply = bus.call_sync("org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                                  "io.mirvel.test.PortalStandIn", method, parameters, None,
                                  Gio.DBusCallFlags.NO_AUTO_START, -1, None)
            return reply.unpack() if reply is not None else ()
        finally:
            bus.close_sync(None)

    # -- the client -----------------------------------------------------
    def start_client(self, binary):
        err_path = os.path.join(self.tmp, "client-%d.stderr" % len(self.procs))
        with open(err_path, "w") as err:
            proc = subprocess.Popen([binary], env=self.env, stdout=subprocess.DEVNULL, stderr=err,
                                    start_new_session=True)
        proc.stderr_path = err_path
        self.procs.append(proc)
        return proc

    @staticmethod
    def stderr_of(proc):
        with open(proc.stderr_path) as f:
            return f.read()

    # -- X helpers --------------------------------------------------------
    def client_windows(self):
        """Top-level client windows with WM_CLASS "mirvel", mapped or not."""
        found = []

        def walk(win):
            try:
                cls = win.get_wm_class()
                children = win.query_tree().children
            except Exception:
                return
            if cls and "mirvel" in cls and win.get_wm_name() is not None:
                found.append(win)
            for child in children:
                walk(child)

        walk(self.x.screen().root)
        return found

    def main_window(self, timeout=30):
        return wait_until(lambda: next(iter(w for w in self.client_windows() if self.title(w) == "MIRVEL"), None),
                          timeout, what="the MIRVEL window")

    def title(self, win):
        name = win.get_full_property(self.x.intern_atom("_NET_WM_NAME"), self.x.intern_atom("UTF8_STRING"))
        if name:
            return name.value.decode()
        return win.get_wm_name()

    def is_viewable(self, win):
        return win.get_attributes().map_state == X.IsViewable

    def active_window(self):
        prop = self.x.screen().root.get_full_property(self.x.intern_atom("_NET_ACTIVE_WINDOW"), Xatom.WINDOW)
        return prop.value[0] if prop and len(prop.value) else 0

    def is_minimized(self, win):
        state = win.get_full_property(self.x.intern_atom("_NET_WM_STATE"), Xatom.ATOM)
        hidden = self.x.intern_atom("_NET_WM_STATE_HIDDEN")
        return bool(state) and hidden in state.value

    def send_delete(self, win):
        protocols = self.x.intern_atom("WM_PROTOCOLS")
        delete = self.x.intern_atom("WM_DELETE_WINDOW")
        event = protocol.event.ClientMessage(window=win, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        win.send_event(event)
        self.x.flush()

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
