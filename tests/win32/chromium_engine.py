"""Test fixture for the Chromium double of the WebView2 runtime
(tests/win32/chromium_runtime): Debian's Chromium on a given X display,
reachable through its DevTools port on loopback, and the stand-in service it
loads over https under its real name. Every name the tests use is mapped by
Chromium's own host resolver to a loopback server; any other name resolves
nowhere, so nothing leaves the machine. Needs Debian's chromium and openssl
(run with /usr/bin/python3)."""

import base64
import hashlib
import http.client
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# Appended: tests/e2e has test modules of the same names as these.
sys.path.append(os.path.join(HERE, "..", "e2e"))
from service_server import ServiceServer  # noqa: E402

PAGES_DIR = os.path.join(HERE, "chromium_service")
SERVICE_HOST = "app.mirvel.io"  # the address compiled into MIRVEL.exe
OTHER_HOST = "other.mirvel.test"  # another origin: a link away, an identity provider
UNTRUSTED_HOST = "untrusted.mirvel.test"  # served with a certificate Chromium refuses
UNRESOLVED_HOST = "nowhere.mirvel.test"  # a name that does not resolve

# Local Network Access off, as in WebView2 today: a public page's requests to
# loopback addresses are neither blocked nor asked about. (The first one
# covers fetch and WebSocket; the others name their transports' own checks.)
LOCAL_NETWORK_ACCESS_FEATURES = ("LocalNetworkAccessChecks", "LocalNetworkAccessChecksWebSockets",
                                 "LocalNetworkAccessChecksWebTransport")


class Certificate:
    """A throwaway self-signed certificate for `names` (its subject
    alternative names), with its key, made by openssl in `folder`."""

    def __init__(self, folder, names):
        os.makedirs(folder, exist_ok=True)
        self.names = list(names)
        self.cert_file = os.path.join(folder, "certificate.pem")
        self.key_file = os.path.join(folder, "key.pem")
        run = subprocess.run(
            ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", self.key_file, "-out", self.cert_file, "-days", "2", "-subj", "/CN=" + self.names[0],
             "-addext", "subjectAltName=" + ",".join("DNS:" + name for name in self.names),
             "-addext", "extendedKeyUsage=serverAuth"],
            capture_output=True, text=True)
        if run.returncode != 0:
            raise RuntimeError("openssl could not make a certificate: " + run.stderr)
        public_key = subprocess.run(["openssl", "x509", "-in", self.cert_file, "-noout", "-pubkey"],
                                    capture_output=True, text=True, check=True).stdout
        # A PEM "PUBLIC KEY" block is the DER SubjectPublicKeyInfo in base64.
        der = base64.b64decode("".join(line for line in public_key.splitlines() if not line.startswith("-----")))
        self.spki_hash = base64.b64encode(hashlib.sha256(der).digest()).decode()


class StandInServices:
    """The service (SERVICE_HOST), another origin (OTHER_HOST) and a server
    whose certificate Chromium refuses (UNTRUSTED_HOST), each on a free
    loopback port, serving tests/win32/chromium_service/. The refused
    certificate names the service too: set as service.certificate between
    service.stop() and service.start(), the service itself is refused.
    unresolved: names among these that resolve nowhere all the same, their
    servers still running (a lookup that fails for the client's own
    address)."""

    def __init__(self, unresolved=()):
        self.unresolved = set(unresolved)
        unknown = self.unresolved - {SERVICE_HOST, OTHER_HOST, UNTRUSTED_HOST}
        if unknown:
            raise ValueError("not a name of these services: %s" % ", ".join(sorted(unknown)))
        self.tmp = tempfile.mkdtemp(prefix="mirvel-services-")
        try:
            self.certificate = Certificate(os.path.join(self.tmp, "trusted"), [SERVICE_HOST, OTHER_HOST])
            self.untrusted_certificate = Certificate(os.path.join(self.tmp, "untrusted"),
                                                     [UNTRUSTED_HOST, SERVICE_HOST, OTHER_HOST])
            # A meeting link's path loads the service's page, as the real service does.
            pages = dict(directory=PAGES_DIR, port=0, fallbacks={"/meet/": "index.html"},
                         headers={"/csp.html": {"Content-Security-Policy": "connect-src 'self'"},
                                  "/files/notes.txt": {"Content-Disposition": "attachment"}})
            self.service = ServiceServer(certificate=self.certificate, **pages)
            self.other = ServiceServer(certificate=self.certificate, **pages)
            self.untrusted = ServiceServer(certificate=self.untrusted_certificate, **pages)
            for server in self.servers():
                server.start()
        except BaseException:
            self.stop()
            raise

    def servers(self):
        return [server for server in (getattr(self, name, None) for name in ("service", "other", "untrusted"))
                if server is not None]

    def hosts(self):
        """{name: loopback port, or None for a name that must not resolve}."""
        ports = {SERVICE_HOST: self.service.port, OTHER_HOST: self.other.port, UNTRUSTED_HOST: self.untrusted.port}
        hosts = {name: None if name in self.unresolved else port for name, port in ports.items()}
        hosts[UNRESOLVED_HOST] = None
        return hosts

    def stop(self):
        for server in self.servers():
            server.stop()
        shutil.rmtree(self.tmp, ignore_errors=True)


def host_resolver_rules(hosts):
    """Chromium's --host-resolver-rules for {name: port or None}: each https
    name to its loopback port, None to a failed lookup, every other name
    nowhere (loopback names and addresses excepted)."""
    rules = []
    for name, port in hosts.items():
        # "name:443" matches the https address only. "^NOTFOUND" fails the
        # lookup in Chromium itself; any other replacement would be looked up.
        rules.append("MAP %s ^NOTFOUND" % name if port is None else "MAP %s:443 127.0.0.1:%d" % (name, port))
    rules += ["MAP * ^NOTFOUND", "EXCLUDE localhost", "EXCLUDE *.localhost", "EXCLUDE 127.0.0.1"]
    return ", ".join(rules)


class ChromiumEngine:
    """Debian's Chromium with a window on `display` and its DevTools port on
    loopback (`address`, "127.0.0.1:PORT"); hosts as host_resolver_rules()
    takes them; certificates with the SubjectPublicKeyInfo hashes in
    `trusted_keys` accepted; the servers on `public_ports` taken for public
    addresses, as the real service's are."""

    START_TIMEOUT = 60

    def __init__(self, display, hosts, trusted_keys, public_ports=()):
        self.tmp = tempfile.mkdtemp(prefix="mirvel-chromium-")
        self.user_data_dir = os.path.join(self.tmp, "profile")
        self.stderr_path = os.path.join(self.tmp, "chromium.stderr")
        self.proc = None
        self.args = self.switches(self.user_data_dir, hosts, trusted_keys, public_ports)
        env = {key: value for key, value in os.environ.items()
               if key not in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "CHROME_WRAPPER")}
        home = os.path.join(self.tmp, "home")
        os.makedirs(home)
        # Caches, the certificate database and the like stay in the throwaway folder.
        env.update(DISPLAY=display, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
                   XDG_CACHE_HOME=os.path.join(home, ".cache"))
        self.env = env
        try:
            self._launch()
            self.address = "127.0.0.1:%d" % self.port
            self.version = self._get_json("/json/version")
        except BaseException:
            self.stop()
            raise

    def _launch(self):
        with open(self.stderr_path, "a") as err:
            self.proc = subprocess.Popen([shutil.which("chromium") or "/usr/bin/chromium", *self.args],
                                         env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                         stderr=err, start_new_session=True)
        self.port = self._wait_for_port()

    def crash(self):
        """Ends the browser and all its processes at once, as a crash does;
        its profile stays for start_again()."""
        if self.proc is not None and self.proc.returncode is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
        self._end_processes(grace=10)
        try:
            os.remove(os.path.join(self.user_data_dir, "DevToolsActivePort"))
        except OSError:
            pass

    def start_again(self):
        """The browser on the same profile and DevTools port (`address` stays)."""
        self.args = ["--remote-debugging-port=%d" % self.port if arg == "--remote-debugging-port=0" else arg
                     for arg in self.args]
        self._launch()

    @staticmethod
    def switches(user_data_dir, hosts, trusted_keys, public_ports=()):
        args = [
            "--user-data-dir=" + user_data_dir,
            "--remote-debugging-port=0",
            "--no-first-run",
            "--no-default-browser-check",
            "--ozone-platform=x11",
            "--password-store=basic",
            "--disable-background-networking",
            "--disable-component-update",
            "--disable-sync",
            "--disable-breakpad",
            "--disable-domain-reliability",
            "--disable-default-apps",
            "--disable-extensions",
            # WebView2 raises NewWindowRequested for every window.open, with
            # or without a gesture (IsUserInitiated says which), and leaves
            # the answer to the app: no pop-up blocker of the engine's own.
            # https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2#add_newwindowrequested
            "--disable-popup-blocking",
            "--disable-features=" + ",".join(LOCAL_NETWORK_ACCESS_FEATURES),
            "--host-resolver-rules=" + host_resolver_rules(hosts),
            "--ignore-certificate-errors-spki-list=" + ",".join(trusted_keys),
        ]
        if public_ports:
            args.append("--ip-address-space-overrides=" +
                        ",".join("127.0.0.1:%d=public" % port for port in public_ports))
        if os.geteuid() == 0:
            args.append("--no-sandbox")  # as root Chromium starts only without its sandbox
        return args + ["about:blank"]

    def _stderr_tail(self, lines=30):
        try:
            with open(self.stderr_path, errors="replace") as f:
                return "".join(f.readlines()[-lines:])
        except OSError:
            return ""

    def _wait_for_port(self):
        active_port = os.path.join(self.user_data_dir, "DevToolsActivePort")
        deadline = time.monotonic() + self.START_TIMEOUT
        while True:
            try:
                with open(active_port) as f:
                    first = f.readline().strip()
                if first.isdigit():
                    return int(first)
            except OSError:
                pass
            # Started again on a port it was given, Chromium writes no file:
            # the port answering is the sign.
            if getattr(self, "port", None) and "--remote-debugging-port=%d" % self.port in self.args:
                try:
                    self._get_json("/json/version")
                    return self.port
                except (OSError, RuntimeError, ValueError):
                    pass
            if os.waitid(os.P_PID, self.proc.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is not None:
                raise RuntimeError("chromium ended before it opened its DevTools port; its standard error "
                                   "ends:\n%s" % self._stderr_tail())
            if time.monotonic() > deadline:
                raise RuntimeError("chromium wrote no %s within %d s; its standard error ends:\n%s"
                                   % (active_port, self.START_TIMEOUT, self._stderr_tail()))
            time.sleep(0.1)

    def _get_json(self, path):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        try:
            conn.request("GET", path)
            answer = conn.getresponse()
            body = answer.read()
            if answer.status != 200:
                raise RuntimeError("chromium answered %s for %s" % (answer.status, path))
            return json.loads(body)
        finally:
            conn.close()

    def stderr(self):
        with open(self.stderr_path, errors="replace") as f:
            return f.read()

    def _processes_using_folder(self):
        found = []
        for entry in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    if self.tmp.encode() in f.read():
                        found.append(int(entry))
            except OSError:
                pass
        return found

    def stop(self, grace=10):
        """Ends Chromium and every process it started (its process group), and
        removes its profile."""
        self._end_processes(grace)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def _end_processes(self, grace):
        # Waited for without reaping: while the browser process is not reaped,
        # the id of its group cannot name anybody else's.
        if self.proc is not None and self.proc.returncode is None:
            pid = self.proc.pid
            try:
                os.killpg(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            deadline = time.monotonic() + grace
            while (time.monotonic() < deadline and
                   os.waitid(os.P_PID, pid, os.WEXITED | os.WNOHANG | os.WNOWAIT) is None):
                time.sleep(0.05)
            # Helpers that outlive the browser process are ended too, and gone
            # before their profile is removed and their X server stopped.
            os.killpg(pid, signal.SIGKILL)
            self.proc.wait()
            deadline = time.monotonic() + grace
            while time.monotonic() < deadline:
                try:
                    os.killpg(pid, 0)
                except ProcessLookupError:
                    break
                time.sleep(0.05)
            # The crash handlers start sessions of their own; they are known
            # by their database in the throwaway folder.
            for stray in self._processes_using_folder():
                try:
                    os.kill(stray, signal.SIGKILL)
                except ProcessLookupError:
                    pass
