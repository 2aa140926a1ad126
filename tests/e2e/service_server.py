"""A stand-in for the MIRVEL service: serves tests/e2e/service/ on loopback and
collects what the page reports (POST /report). Used by the end-to-end tests,
and runnable by hand:  /usr/bin/python3 tests/e2e/service_server.py [port]"""

import http.server
import json
import os
import sys
import threading

SERVICE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "service")
DEFAULT_PORT = 47613


class ServiceServer:
    def __init__(self, port=DEFAULT_PORT, echo=False):
        self.reports = []
        self.gets = []  # every path asked for with GET, in order
        self.cond = threading.Condition()
        server = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=SERVICE_DIR, **kwargs)

            def do_GET(self):
                with server.cond:
                    server.gets.append(self.path)
                super().do_GET()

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
                super().end_headers()

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)

    def start(self):
        self.thread.start()
        return self

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()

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
