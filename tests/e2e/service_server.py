"""A stand-in for the MIRVEL service: serves tests/e2e/service/ (or another
folder) on loopback and collects what the page reports (POST /report). Used by
the end-to-end tests, over https by the Wine tests' Chromium engine
(tests/win32/chromium_engine.py), and runnable by hand:
/usr/bin/python3 tests/e2e/service_server.py [port]"""

import http.server
import json
import os
import socket
import ssl
import sys
import threading
import urllib.parse

SERVICE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "service")
DEFAULT_PORT = 47613


class _Listener(http.server.ThreadingHTTPServer):
    """Keeps its open connections, so that a stopped service is gone for its
    clients too, and speaks TLS when given a context."""

    tls = None

    def server_bind(self):
        super().server_bind()
        self.connections = set()
        self.connections_lock = threading.Lock()
        self.accepted = 0  # every connection ever taken, asked for anything or not

    def get_request(self):
        conn, address = super().get_request()
        with self.connections_lock:
            self.accepted += 1
        if self.tls is not None:
            # The handshake happens in the connection's own thread, so one
            # slow or refusing client never holds up the others.
            conn = self.tls.wrap_socket(conn, server_side=True, do_handshake_on_connect=False)
        with self.connections_lock:
            self.connections.add(conn)
        return conn, address

    def shutdown_request(self, request):
        with self.connections_lock:
            self.connections.discard(request)
        super().shutdown_request(request)

    def drop_connections(self):
        with self.connections_lock:
            open_now, self.connections = self.connections, set()
        for conn in open_now:
            try:
                conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            conn.close()

    def handle_error(self, request, client_address):
        # A browser that refuses the certificate or hangs up is expected here.
        if isinstance(sys.exc_info()[1], (ssl.SSLError, OSError)):
            return
        super().handle_error(request, client_address)


class ServiceServer:
    """directory: the pages served. certificate: an object with cert_file and
    key_file to serve https instead of http (may be changed before a start).
    port 0 takes a free port, kept across stop() and start(). fallbacks:
    {path prefix: file} served for paths under the prefix that name no file.
    headers: {path: {header: value}} added to the answers for that path."""

    def __init__(self, port=DEFAULT_PORT, echo=False, directory=SERVICE_DIR, certificate=None, fallbacks=None,
                 headers=None):
        self.reports = []
        self.gets = []  # every path asked for with GET, in order
        self.cond = threading.Condition()
        self.certificate = certificate
        self.httpd = None
        self.thread = None
        server = self
        fallbacks = dict(fallbacks or {})
        headers = dict(headers or {})

        class Handler(http.server.SimpleHTTPRequestHandler):
            timeout = 60  # a connection left idle ends its thread

            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=directory, **kwargs)

            def setup(self):
                super().setup()
                if isinstance(self.connection, ssl.SSLSocket):
                    self.connection.do_handshake()

            def do_GET(self):
                with server.cond:
                    server.gets.append(self.path)
                    server.cond.notify_all()
                target = urllib.parse.urlsplit(self.path)
                if target.path == "/redirect":
                    to = urllib.parse.parse_qs(target.query).get("to")
                    if not to:
                        self.send_error(400, "redirect needs ?to=")
                        return
                    self.send_response(302)
                    self.send_header("Location", to[0])
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                super().do_GET()

            def translate_path(self, path):
                local = super().translate_path(path)
                if os.path.exists(local):
                    return local
                request_path = urllib.parse.urlsplit(path).path
                for prefix, file in fallbacks.items():
                    if request_path.startswith(prefix):
                        return os.path.join(directory, file)
                return local

            def do_POST(self):
                if self.path != "/report":
                    self.send_error(404)
                    return
                length = int(self.headers.get("Content-Length", "0"))
                try:
                    entry = json.loads(self.rfile.read(length) or b"null")
                except ValueError:
                    entry = None
                with server.cond:
                    server.reports.append(entry)
                    server.cond.notify_all()
                if echo:
                    print(json.dumps(entry), flush=True)
                self.send_response(204)
                self.end_headers()

            def end_headers(self):
                self.send_header("Cache-Control", "no-store")
                for name, value in headers.get(urllib.parse.urlsplit(self.path).path, {}).items():
                    self.send_header(name, value)
                super().end_headers()

            def log_message(self, *args):
                pass

        self.handler = Handler
        self.port = port
        self._bind()

    def _bind(self):
        self.httpd = _Listener(("127.0.0.1", self.port), self.handler)
        if self.certificate is not None:
            tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            tls.load_cert_chain(self.certificate.cert_file, self.certificate.key_file)
            self.httpd.tls = tls
        self.port = self.httpd.server_address[1]

    def start(self):
        """Serves (again, after stop(): on the same port, with the certificate set now)."""
        if self.httpd is None:
            self._bind()
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()
        return self

    def stop(self):
        """Nothing listens on the port any more, and open connections are closed."""
        if self.httpd is None:
            return
        if self.thread is not None:
            self.httpd.shutdown()
        self.httpd.server_close()
        self.httpd.drop_connections()
        self.httpd = None
        self.thread = None

    def accepted(self):
        """How many connections were taken since the last start, whether they asked for anything or not."""
        if self.httpd is None:
            return 0
        with self.httpd.connections_lock:
            return self.httpd.accepted

    def values(self, name):
        with self.cond:
            return [r["value"] for r in self.reports if isinstance(r, dict) and r.get("name") == name]

    def wait_for(self, name, count=1, timeout=30):
        """Waits until `name` was reported `count` times; returns the last value."""
        with self.cond:
            ok = self.cond.wait_for(lambda: len(self.values_unlocked(name)) >= count, timeout)
            if not ok:
                raise TimeoutError("page did not report %r %d time(s); reports: %r" % (name, count, self.reports))
            return self.values_unlocked(name)[count - 1]

    def wait_for_get(self, path, timeout=30):
        """Waits until `path` (with its query) was asked for with GET."""
        with self.cond:
            if not self.cond.wait_for(lambda: path in self.gets, timeout):
                raise TimeoutError("nobody asked for %r; asked: %r" % (path, self.gets))

    def values_unlocked(self, name):
        return [r["value"] for r in self.reports if isinstance(r, dict) and r.get("name") == name]


if __name__ == "__main__":
    port = int(sys.argv[1]) if len(sys.argv) > 1 else DEFAULT_PORT
    server = ServiceServer(port, echo=True).start()
    print("Serving the stand-in service page at http://127.0.0.1:%d/ (Ctrl+C to stop)" % port, flush=True)
    try:
        server.thread.join()
    except KeyboardInterrupt:
        server.stop()
