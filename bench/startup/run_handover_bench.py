#!/usr/bin/python3
"""The hand-off to the running instance: from a second start of the client to
the first instance's hidden window being mapped again, on a private Xvfb
desktop. Median of several runs. Usage (after `cmake --preset release &&
cmake --build --preset release`):
    /usr/bin/python3 bench/startup/run_handover_bench.py build/release [runs]"""

import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))

from desktop import Desktop, wait_until  # noqa: E402
from service_server import ServiceServer  # noqa: E402

PORT = 47614


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build/release"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    client = os.path.join(build, "bench", "startup", "mirvel_bench_client")
    server = ServiceServer(PORT).start()
    desktop = Desktop()
    try:
        first = desktop._spawn([client], stdout=open(os.devnull, "w"), stderr=open(os.devnull, "w"))
        window = desktop.main_window(60)
        wait_until(lambda: desktop.is_viewable(window), 60, what="the window to be mapped")
        server.wait_for("loaded", timeout=60)
        times = []
        for _ in range(runs):
            desktop.send_delete(window)
            wait_until(lambda: not desktop.is_viewable(window), what="the window to be hidden")
            start = time.monotonic()
            second = desktop._spawn([client], stdout=open(os.devnull, "w"), stderr=open(os.devnull, "w"))
            wait_until(lambda: desktop.is_viewable(window), 30, interval=0.001, what="the window to be shown")
            times.append(time.monotonic() - start)
            if second.wait(30) != 0 or first.poll() is not None:
                raise RuntimeError("the hand-off did not end as it should")
        print("second start to the first's window shown: median %.1f ms (min %.1f, max %.1f, %d runs)"
              % (statistics.median(times) * 1000, min(times) * 1000, max(times) * 1000, runs))
    finally:
        desktop.stop()
        server.stop()


if __name__ == "__main__":
    main()
