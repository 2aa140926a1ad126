"""Test fixture: a private desktop for the real client. Starts Xvfb, openbox
and a private D-Bus session bus, gives the client temporary HOME/XDG folders,
and stops everything again. Needs Debian's python3-xlib and python3-gi
(run with /usr/bin/python3)."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile

from Xlib import X, Xatom, protocol

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from x_desktop import XDesktop, wait_until  # noqa: E402,F401  (wait_until is the tests' too)


class Desktop(XDesktop):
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
        self.browser_record = self._install_recording_browser(home)
        try:
            self._start_x()
            self._start_bus()
            self.watcher = self._start_watcher(tray_host) if with_tray_watcher else None
            self.xembed_tray = self._start_helper("xembed_tray.py") if with_xembed_tray else None
            self._start_wm()
        except BaseException:
            self.stop()
            raise

    # -- the default browser ---------------------------------------------
    def _install_recording_browser(self, home):
        """A stand-in default browser for http and https (GIO's default handler, from the client's XDG
        folders) that writes down each address it is given."""
        record = os.path.join(self.tmp, "opened-addresses")
        script = os.path.join(self.tmp, "record-address")
        with open(script, "w") as f:
            f.write("#!/bin/sh\nprintf '%%s\\n' \"$1\" >> '%s'\n" % record)
        os.chmod(script, 0o700)
        applications = os.path.join(home, "data", "applications")
        os.makedirs(applications)
        with open(os.path.join(applications, "mirvel-e2e-browser.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Recording browser\nExec=%s %%u\n"
                    "MimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n" % script)
        with open(os.path.join(home, "config", "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\nx-scheme-handler/http=mirvel-e2e-browser.desktop\n"
                    "x-scheme-handler/https=mirvel-e2e-browser.desktop\n")
        return record

    def opened_in_browser(self):
        """Every address the default browser was given, in order."""
        try:
            with open(self.browser_record) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    # -- services -------------------------------------------------------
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

    def stop(self):
        self._stop_processes(grace=5)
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
        return self._start_logged([binary], "client")

    # -- X helpers --------------------------------------------------------
    def client_windows(self):
        """Top-level client windows with WM_CLASS "mirvel", mapped or not."""

        def is_client(win):
            cls = win.get_wm_class()
            return cls and "mirvel" in cls and win.get_wm_name() is not None

        return self.find_windows(is_client)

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

    def click(self, win, x, y):
        """A real click of the first button at (x, y) inside win."""
        self.xdotool("mousemove", "--window", str(win.id), str(x), str(y))
        self.xdotool("click", "1")

    def xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
