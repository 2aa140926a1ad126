#!/usr/bin/python3
"""Cold start to the page's first report and peak memory of all processes, for
the client and for the bare WebKitGTK program, on a private Xvfb desktop.
Several runs each, medians; then the client's own CPU time while hidden and
idle for 60 s. Usage (after `cmake --preset release && cmake --build --preset release`):
    /usr/bin/python3 bench/startup/run_startup_bench.py build/release [runs]"""

import os
import signal
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))

from desktop import Desktop, wait_until  # noqa: E402
from service_server import ServiceServer  # noqa: E402

PORT = 47614
URL = "http://127.0.0.1:%d/" % PORT


def tree(pid):
    out = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                out.setdefault(int(fields[1]), []).append(int(entry))
            except OSError:
                pass
    found, todo = [pid], [pid]
    while todo:
        for child in out.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def rss_kib(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def one_run(argv, server):
    desktop = Desktop()
    try:
        before = len(server.values("loaded"))
        start = time.monotonic()
        proc = desktop._spawn(argv, stdout=open(os.devnull, "w"), stderr=open(os.devnull, "w"))
        peak = 0
        while len(server.values("loaded")) <= before:
            peak = max(peak, sum(rss_kib(p) for p in tree(proc.pid)))
            if time.monotonic() - start > 60:
                raise TimeoutError("page did not load")
            time.sleep(0.005)
        started = time.monotonic() - start
        settle_until = time.monotonic() + 3
        while time.monotonic() < settle_until:
            peak = max(peak, sum(rss_kib(p) for p in tree(proc.pid)))
            time.sleep(0.02)
        return started, peak
    finally:
        desktop.stop()


def idle_cpu(client, server):
    desktop = Desktop()
    try:
        proc = desktop.start_client(client)
        win = desktop.main_window()
        server.wait_for("done", count=len(server.values("done")) + 1, timeout=60)
        desktop.send_delete(win)
        wait_until(lambda: not desktop.is_viewable(win))
        time.sleep(2)
        before = cpu_ticks(proc.pid)
        time.sleep(60)
        return (cpu_ticks(proc.pid) - before) / os.sysconf("SC_CLK_TCK")
    finally:
        desktop.stop()


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/release"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    client = os.path.join(build, "bench", "startup", "mirvel_bench_client")
    bare = [os.path.join(build, "bench", "startup", "bare_webview"), URL]
    server = ServiceServer(PORT).start()
    try:
        results = {"client": [], "bare": []}
        for _ in range(runs):  # interleaved, so drift hits both alike
            results["bare"].append(one_run(bare, server))
            results["client"].append(one_run([client], server))
        print("%-8s %14s %16s" % ("program", "start (ms)", "peak RSS (MiB)"))
        med = {}
        for name, samples in results.items():
            start = statistics.median(s for s, _ in samples) * 1000
            peak = statistics.median(m for _, m in samples) / 1024
            med[name] = (start, peak)
            print("%-8s %14.0f %16.1f" % (name, start, peak))
        print("ratio    %14.2f %16.2f" % (med["client"][0] / med["bare"][0], med["client"][1] / med["bare"][1]))
        print("client CPU while hidden and idle for 60 s: %.2f s" % idle_cpu(client, server))
    finally:
        server.stop()


if __name__ == "__main__":
    signal.signal(signal.SIGINT, signal.default_int_handler)
    main()
