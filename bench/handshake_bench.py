#!/usr/bin/python3
"""Paste hand-shake benchmark: what waiting for the page's reads adds to a run.

The full listing at the fastest speed (d = 50) is played by
listoria_handshake_run (the player on the real desktop) into the replica page
in Chromium: on X11 (Xvfb + openbox) and on the native Wayland route (headless
sway, Chromium as a Wayland client), on an idle machine and with two busy
processes. Each row: the run's duration against its planned pauses (worst and
mean; target idle: at most 1.005), the time the player waited for the page's
reads per text (mean and worst), and the texts the page lost. Run by hand:

  bench/handshake_bench.py --build build-asan [--runs 3] [--routes x11,wayland] [--browser chromium]
"""

import argparse
import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

import browsers  # noqa: E402
import listing  # noqa: E402
import session as sessions  # noqa: E402
import sway_session  # noqa: E402
import x_session  # noqa: E402

RATIO_TARGET = 1.005
RESULT = re.compile(r"run=([\d.]+) planned=(\d+) keys=([\d.]+) keysplanned=(\d+) waited=([\d.]+) "
                    r"texts=(\d+) unread=(\d+) result=(\S+)")


def session(route, args):
    """The end-to-end tests' sessions: Xvfb + openbox, or headless sway with
    Chromium as a Wayland client."""
    if route == "x11":
        return x_session.XSession()
    return sway_session.SwaySession(os.path.join(args.build, "bin", "wayland_test_input"))


def play(route, desktop, args, preset, handshake):
    where = ["--x11", desktop.display] if route == "x11" else ["--wayland", desktop.socket]
    kind = "x11" if route == "x11" else "wayland"
    done = subprocess.run([os.path.join(args.build, "bin", "listoria_handshake_run"), *where, preset]
                          + ([] if handshake else ["--no-handshake"]),
                          env=desktop.client_env(kind), capture_output=True, text=True, timeout=300)
    match = RESULT.search(done.stdout)
    if not match:
        raise RuntimeError(f"no result from the run: {done.stdout}{done.stderr}")
    return {"run": float(match[1]), "planned": int(match[2]), "keys": float(match[3]),
            "keysplanned": int(match[4]), "waited": float(match[5]), "texts": int(match[6]),
            "unread": int(match[7]), "result": match[8]}


def measure(route, args, values):
    rows = []
    with session(route, args) as desktop:
        preset = os.path.join(desktop.tmp, "bench.txt")
        with open(preset, "wb") as f:
            f.write(listing.preset_bytes(values))
        browser = browsers.start(desktop, args.browser)
        browser.wait_loaded()
        expected = listing.expected_page(values, browser.enters_radio_pairs_at_first)
        for machine in ("idle", "two busy processes"):
            busy = desktop.busy(2) if machine != "idle" else []
            runs, bare = [], []
            try:
                # With and without the hand-shake in turn, so that both meet the same machine.
                for handshake in [True, False] * args.runs:
                    browser.reload()
                    deadline = time.monotonic() + 20
                    while browser.fields() != listing.PAGE_AT_START:
                        if time.monotonic() > deadline:
                            raise TimeoutError("the page did not start blank")
                        time.sleep(0.2)
                    r = play(route, desktop, args, preset, handshake)
                    page = browser.fields()
                    r["lost"] = [name for name in listing.PAGE_FIELDS if page.get(name) != expected[name]]
                    print(f"{route} {machine} {'with' if handshake else 'without'}: "
                          + " ".join(f"{k}={v}" for k, v in r.items()), file=sys.stderr, flush=True)
                    (runs if handshake else bare).append(r)
                    time.sleep(0.5)
            finally:
                for proc in busy:
                    desktop.stop(proc)
            rows.append((route, machine, runs, bare))
        browser.close()
    return rows


def mean(values):
    return sum(values) / len(values)


def print_rows(rows):
    status = 0
    print(f"{'route':8} {'machine':19} {'run/planned':>11} {'from 1st key':>13} {'without':>8} "
          f"{'hand-shake':>11} {'added':>8} {'lost':>5}")
    print(f"{'':8} {'':19} {'worst':>11} {'worst':>6} {'mean':>6} {'mean':>8} "
          f"{'wait/text':>11} {'per text':>8} {'':>5}")
    for route, machine, runs, bare in rows:
        ratios = [r["run"] / r["planned"] for r in runs]
        key_ratios = [r["keys"] / r["keysplanned"] for r in runs]
        bare_ratios = [r["keys"] / r["keysplanned"] for r in bare]
        waits = [r["waited"] / r["texts"] for r in runs]
        added = (mean([r["keys"] for r in runs]) - mean([r["keys"] for r in bare])) / runs[0]["texts"]
        lost = sum(len(r["lost"]) for r in runs)
        bare_lost = sum(len(r["lost"]) for r in bare)
        off = machine == "idle" and max(key_ratios) > RATIO_TARGET
        print(f"{route:8} {machine:19} {max(ratios):11.4f} {max(key_ratios):6.4f} "
              f"{mean(key_ratios):6.4f} {mean(bare_ratios):8.4f} {mean(waits):8.1f} ms "
              f"{added:5.1f} ms {lost:5d}"
              + ("  (off target)" if off else "") + ("  (fields lost!)" if lost else "")
              + (f"  ({bare_lost} lost without)" if bare_lost else ""))
        if off or lost or any(r["result"] != "completed" or r["unread"] for r in runs):
            status = 1
    print(f"{len(rows[0][2])} runs a row with the hand-shake and as many without it, in turn; the "
          f"full listing at d = 50 ms.\nrun/planned: the whole run (activating and maximising the "
          f"browser included) against its pauses; from 1st key: the same from the first key event "
          f"on (target idle <= {RATIO_TARGET}); without: that ratio of the runs without the "
          f"hand-shake; hand-shake wait: the player's wait for the page's reads per text; added: "
          f"the run from its first key, with against without, per text; lost: fields wrong")
    return status


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="the build directory (with bin/)")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--routes", default="x11,wayland")
    parser.add_argument("--browser", choices=browsers.BROWSERS, default=browsers.DEFAULT)
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    sessions.exit_cleanly_on_sigterm()
    values = listing.full_listing()
    rows = []
    for route in args.routes.split(","):
        rows += measure(route, args, values)
    return print_rows(rows)


if __name__ == "__main__":
    sys.exit(main())
