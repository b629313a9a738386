#!/usr/bin/python3
"""Receipt benchmark: what reading the page back costs a run.

The full listing at the fastest speed (d = 50) is played by
listoria_receipt_run (the player on the real desktop, read back through the
accessibility bus) into the replica page in Chromium's app window and in
Firefox, with accessibility switched on: on X11 (Xvfb + openbox) and on the
native Wayland route (headless sway, the browsers as Wayland clients), on an
idle machine and with two busy processes. Each row: the reading after the run
(worst and mean; target: at most 200 ms), the wait for the focus at a radio
pair's step, which its keys wait for (median; target: at most 30 ms), the
waits at every step (median and worst), the search for the page, the fields
read, those the receipt named and those wrong on the page. Run by hand:

  bench/receipt_bench.py --build build-asan [--runs 3] [--routes x11,wayland] [--browsers chromium_app,firefox]
"""

import argparse
import os
import re
import statistics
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

READ_TARGET_MS = 200
RADIO_TARGET_MS = 30
RESULT = re.compile(r"watch=([\d.]+) notes=(\d+) note_median=([\d.]+) note_max=([\d.]+) radio=(\S+) "
                    r"read=([\d.]+) readings=(\d+) differing=(\d+) result=(\S+)")


def session(route, args):
    if route == "x11":
        return x_session.XSession()
    return sway_session.SwaySession(os.path.join(args.build, "bin", "wayland_test_input"))


def play(route, desktop, args, preset, browser):
    where = ["--x11", desktop.display] if route == "x11" else ["--wayland", desktop.socket]
    kind = "x11" if route == "x11" else "wayland"
    done = subprocess.run([os.path.join(args.build, "bin", "listoria_receipt_run"), *where,
                           "--browser", browser.plan_name, preset],
                          env=desktop.client_env(kind), capture_output=True, text=True, timeout=300)
    match = RESULT.search(done.stdout)
    if not match:
        raise RuntimeError(f"no result from the run: {done.stdout}{done.stderr}")
    radios = [] if match[5] == "-" else [float(ms) for ms in match[5].split(",")]
    return {"watch": float(match[1]), "notes": int(match[2]), "note_median": float(match[3]),
            "note_max": float(match[4]), "radios": radios, "read": float(match[6]),
            "readings": int(match[7]), "differing": int(match[8]), "result": match[9]}


def measure(route, name, args, values):
    rows = []
    with session(route, args) as desktop:
        desktop.start_accessibility()
        preset = os.path.join(desktop.tmp, "bench.txt")
        with open(preset, "wb") as f:
            f.write(listing.preset_bytes(values))
        browser = browsers.start(desktop, name)
        browser.wait_loaded()
        expected = listing.expected_page(values)  # the radio pairs set from the focus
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
                    r = play(route, desktop, args, preset, browser)
                    page = browser.fields()
                    r["lost"] = [field for field in listing.PAGE_FIELDS if page.get(field) != expected[field]]
                    print(f"{route} {name} {machine}: " + " ".join(f"{k}={v}" for k, v in r.items()),
                          file=sys.stderr, flush=True)
                    runs.append(r)
                    time.sleep(0.5)
            finally:
                for proc in busy:
                    desktop.stop(proc)
            rows.append((route, name, machine, runs))
        browser.close()
    return rows


def print_rows(rows):
    status = 0
    print(f"{'route':8} {'browser':13} {'machine':19} {'read ms':>13} {'radio ms':>9} {'step ms':>13} "
          f"{'find ms':>8} {'read':>5} {'named':>6} {'wrong':>6}")
    print(f"{'':8} {'':13} {'':19} {'worst':>6} {'mean':>6} {'median':>9} {'median':>6} {'worst':>6} "
          f"{'worst':>8}")
    for route, name, machine, runs in rows:
        reads = [r["read"] for r in runs]
        radios = [ms for r in runs for ms in r["radios"]]
        radio = statistics.median(radios) if radios else float("nan")
        wrong = sum(len(r["lost"]) for r in runs)
        named = sum(r["differing"] for r in runs)
        off = max(reads) > READ_TARGET_MS or not radios or radio > RADIO_TARGET_MS
        print(f"{route:8} {name:13} {machine:19} {max(reads):6.1f} {statistics.mean(reads):6.1f} {radio:9.1f} "
              f"{statistics.median(r['note_median'] for r in runs):6.1f} {max(r['note_max'] for r in runs):6.1f} "
              f"{max(r['watch'] for r in runs):8.1f} {min(r['readings'] for r in runs):5d} {named:6d} {wrong:6d}"
              + ("  (off target)" if off else ""))
        if off or wrong or named or any(r["result"] != "completed" for r in runs):
            status = 1
    print(f"{len(rows[0][3])} runs a row; the full listing at d = 50 ms, 37 fields. read: the reading "
          f"after the run (target <= {READ_TARGET_MS} ms); radio: the wait for the focus at a radio pair's "
          f"step (target median <= {RADIO_TARGET_MS} ms); step: the wait at every step; find: the search "
          f"for the page on the bus; read: fields read (fewest); named: fields the receipt named; wrong: "
          f"fields wrong on the page")
    return status


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="the build directory (with bin/)")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--routes", default="x11,wayland")
    parser.add_argument("--browsers", default="chromium_app,firefox")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    sessions.exit_cleanly_on_sigterm()
    values = listing.full_listing()
    rows = []
    for route in args.routes.split(","):
        for name in args.browsers.split(","):
            rows += measure(route, name, args, values)
    return print_rows(rows)


if __name__ == "__main__":
    sys.exit(main())
