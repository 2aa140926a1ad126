#!/usr/bin/python3
"""The hand-over of a later start under Wine: with MIRVEL.exe running and its
window hidden to the tray, the time from starting a second MIRVEL.exe to the
first's window being shown, and to the second start having ended. Measured
inside the Wine session by the test probe (one clock, QueryPerformanceCounter),
with the stand-in WebView2 runtime. Medians of several runs. Usage (after
`scripts/build-windows` and `ctest --preset windows -R wine.prefix`):
    /usr/bin/python3 bench/win32_handover/run_handover_bench.py build/windows [runs]"""

import os
import statistics
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "win32"))


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/windows")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    os.environ.setdefault("MIRVEL_WINEPREFIX", os.path.join(build, "wineprefix"))
    os.environ.setdefault("MIRVEL_WIN_EXE", os.path.join(build, "bin", "MIRVEL.exe"))
    os.environ.setdefault("MIRVEL_WIN_PROBE", os.path.join(build, "tests", "win32", "wine_probe.exe"))
    os.environ.setdefault("MIRVEL_WIN_STANDIN", os.path.join(build, "tests", "win32", "standin_runtime",
                                                             "webview2_standin_runtime.dll"))
    os.environ.setdefault("MIRVEL_WIN_LOADER", "")
    from wine_session import WineSession  # noqa: E402  (needs the environment above)

    session = WineSession(loader="standin")
    shown, ended = [], []
    try:
        session.start_app()
        session.wait_window(lambda w: w["found"] and w["visible"], "the first instance's window")
        exe = session.app_windows_path()
        for _ in range(runs + 1):
            session.probe("close")
            session.wait_window(lambda w: not w["visible"], "the window hidden")
            answer = session.probe("time-handover", exe)
            if answer["exit_code"] != 0 or answer["shown_ms"] < 0:
                raise RuntimeError("hand-over failed: %s" % answer)
            shown.append(answer["shown_ms"])
            ended.append(answer["ended_ms"])
    finally:
        session.stop()
    # The first run warms Wine's caches for the exe; it is left out.
    shown, ended = shown[1:], ended[1:]
    print("runs: %d" % len(shown))
    print("second start -> first window shown: median %.0f ms (min %.0f, max %.0f)"
          % (statistics.median(shown), min(shown), max(shown)))
    print("second start -> second start ended: median %.0f ms (min %.0f, max %.0f)"
          % (statistics.median(ended), min(ended), max(ended)))


if __name__ == "__main__":
    main()
