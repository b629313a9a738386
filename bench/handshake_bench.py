#!/usr/bin/python3
"""Paste hand-shake benchmark: what waiting for the page's reads adds to a run.

The full listing at the fastest speed (d = 50) is played by
listoria_handshake_run (the player on the real desktop) into the replica page
in Chromium: on X11 (Xvfb + openbox) and on the native Wayland route (headless
sway, Chromium as a Wayland client), on an idle machine and with two busy
processes. Each row: the run's duration against its planned pauses (worst and
mean; target idle: at most 1.005), the time the player waited for the page's
reads per text (mean and worst), and the texts the page lost. Run by hand:

  bench/handshake_bench.py --build build-asan [--runs 3] [--routes x11,wayland]
"""

import argparse
import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import harness  # noqa: E402
import listing  # noqa: E402
import wayland_harness  # noqa: E402

RATIO_TARGET = 1.005
RESULT = re.compile(r"run=([\d.]+) planned=(\d+) waited=([\d.]+) texts=(\d+) unread=(\d+) result=(\S+)")


def session(route, args):
    if route == "x11":
        return harness.Desktop()
    return wayland_harness.SwayDesktop(os.path.join(args.build, "bin", "wayland_test_input"))


def browser_for(route, desktop):
    return harness.Browser(desktop) if route == "x11" else wayland_harness.Browser(desktop)


def play(route, desktop, args, preset):
    where = ["--x11", desktop.display] if route == "x11" else ["--wayland", desktop.socket]
    done = subprocess.run([os.path.join(args.build, "bin", "listoria_handshake_run"), *where, preset],
                          env=desktop.env(), capture_output=True, text=True, timeout=300)
    match = RESULT.search(done.stdout)
    if not match:
        raise RuntimeError(f"no result from the run: {done.stdout}{done.stderr}")
    run, planned, waited = float(match[1]), int(match[2]), float(match[3])
    return run, planned, waited, int(match[4]), int(match[5]), match[6]


def measure(route, args, values):
    rows = []
    with session(route, args) as desktop:
        preset = os.path.join(desktop.tmp, "bench.txt")
        with open(preset, "wb") as f:
            f.write(listing.preset_bytes(values))
        browser = browser_for(route, desktop)
        browser.wait_loaded()
        expected = listing.expected_page(values)
        for machine in ("idle", "two busy processes"):
            busy = desktop.busy(2) if machine != "idle" else []
            runs = []
            try:
                for _ in range(args.runs):
                    browser.reload()
                    deadline = time.monotonic() + 20
                    while browser.fields() != listing.PAGE_AT_START:
                        if time.monotonic() > deadline:
                            raise TimeoutError("the page did not start blank")
                        time.sleep(0.2)
                    run, planned, waited, texts, unread, result = play(route, desktop, args, preset)
                    page = browser.fields()
                    lost = sum(1 for name in listing.PAGE_FIELDS if page.get(name) != expected[name])
                    runs.append((run, planned, waited, texts, unread, result, lost))
                    time.sleep(0.5)
            finally:
                for proc in busy:
                    desktop.stop(proc)
            rows.append((route, machine, runs))
        browser.close()
    return rows


def print_rows(rows):
    status = 0
    print(f"{'route':8} {'machine':20} {'run/planned':>17} {'waited per text (ms)':>21} "
          f"{'added per text (ms)':>20} {'lost':>5}")
    print(f"{'':8} {'':20} {'worst':>8} {'mean':>8} {'mean':>10} {'worst':>10} {'mean':>20} {'':>5}")
    for route, machine, runs in rows:
        ratios = [r[0] / r[1] for r in runs]
        per_text = [r[2] / r[3] for r in runs]
        added = [(r[0] - r[1]) / r[3] for r in runs]
        lost = sum(r[6] for r in runs)
        worst_wait = max(r[2] / r[3] for r in runs)
        off = machine == "idle" and max(ratios) > RATIO_TARGET
        print(f"{route:8} {machine:20} {max(ratios):8.4f} {sum(ratios) / len(ratios):8.4f} "
              f"{sum(per_text) / len(per_text):10.1f} {worst_wait:10.1f} "
              f"{sum(added) / len(added):20.1f} {lost:5d}"
              + ("  (off target)" if off else "") + ("  (fields lost!)" if lost else ""))
        if off or lost or any(r[5] != "completed" or r[4] for r in runs):
            status = 1
    print(f"{len(rows[0][2])} runs a row; the full listing at d = 50 ms; "
          f"target: run/planned <= {RATIO_TARGET} idle, no field lost")
    return status


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="the build directory (with bin/)")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--routes", default="x11,wayland")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    harness.exit_cleanly_on_sigterm()
    values = listing.full_listing()
    rows = []
    for route in args.routes.split(","):
        rows += measure(route, args, values)
    return print_rows(rows)


if __name__ == "__main__":
    sys.exit(main())
