#!/usr/bin/python3
"""CPU that the client and its web processes use while the window is shown
and while it is closed to the tray, with a page that animates and runs a
16 ms timer: what a client in the tray all day costs. Usage (after
`cmake --preset release && cmake --build --preset release`):
    /usr/bin/python3 bench/startup/run_hidden_cpu_bench.py build/release [seconds]
Any client built for a loopback service will do: --client PATH --port N
(the e2e client of the default build, say, with port 47613)."""

import argparse

import http.server
import os
import signal
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))

from desktop import Desktop, wait_until  # noqa: E402
from run_startup_bench import cpu_ticks, tree  # noqa: E402

PORT = 47614  # the address the benchmark client is built for

PAGE = b"""<!doctype html><title>animating</title>
<style>#box{width:200px;height:200px;background:#36c}</style>
<div id="box"></div><canvas id="c" width="640" height="360"></canvas>
<script>
var box = document.getElementById('box'), ctx = document.getElementById('c').getContext('2d');
var angle = 0;
function frame(t) {
  box.style.transform = 'rotate(' + (t / 10 % 360) + 'deg)';
  ctx.fillStyle = 'hsl(' + (t / 20 % 360) + ',60%,50%)';
  ctx.fillRect(0, 0, 640, 360);
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
setInterval(function () { for (var i = 0; i < 20000; i++) angle += Math.sin(i); }, 16);
fetch('/loaded', {method: 'POST'});
</script>"""


class Page(http.server.BaseHTTPRequestHandler):
    loaded = threading.Event()

    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(PAGE)))
        self.end_headers()
        self.wfile.write(PAGE)

    def do_POST(self):
        Page.loaded.set()
        self.send_response(204)
        self.end_headers()

    def log_message(self, *args):
        pass


def cpu_of_tree(pid):
    total = 0
    for p in tree(pid):
        try:
            total += cpu_ticks(p)
        except OSError:
            pass
    return total / os.sysconf("SC_CLK_TCK")


def measure(pid, seconds):
    before = cpu_of_tree(pid)
    time.sleep(seconds)
    return (cpu_of_tree(pid) - before) * 60.0 / seconds


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build/release")
    parser.add_argument("seconds", nargs="?", type=float, default=30)
    parser.add_argument("--client", help="the client binary (default: the build's benchmark client)")
    parser.add_argument("--port", type=int, default=PORT, help="the loopback port the client was built for")
    args = parser.parse_args()
    seconds = args.seconds
    client = args.client or os.path.join(args.build, "bench", "startup", "mirvel_bench_client")
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Page)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    desktop = Desktop()
    try:
        proc = desktop.start_client(client)
        win = desktop.main_window()
        if not Page.loaded.wait(60):
            raise TimeoutError("the page did not load")
        time.sleep(3)
        shown = measure(proc.pid, seconds)
        desktop.send_delete(win)
        wait_until(lambda: not desktop.is_viewable(win), what="the window hidden")
        time.sleep(3)
        hidden = measure(proc.pid, seconds)
        print("CPU of the client and its web processes, s per minute (measured over %.0f s each):" % seconds)
        print("  shown  %7.2f" % shown)
        print("  hidden %7.2f" % hidden)
    finally:
        desktop.stop()
        server.shutdown()


if __name__ == "__main__":
    signal.signal(signal.SIGINT, signal.default_int_handler)
    main()
