#!/usr/bin/python3
"""End-to-end transfer on KWin: the real program reaches the replica page in
Chromium through KWin's window management and fake input and the data-control
clipboard, on a private headless KWin (kwin_harness.py); the page is read back
field by field afterwards, with every key and button event it received.

Cases (the full listing each):
  wayland   Chromium as a Wayland client of KWin
  xwayland  Chromium as an X11 client of KWin's XWayland
  russian   Chromium as a Wayland client, the session's layouts ru,us with ru
            active: Control with the key at V's place still pastes

The page must have seen exactly the plan's key events and one click, and no
key or button may be left down. Each case prints the run's time against the
pauses its plan holds.
"""

import argparse
import os
import subprocess
import sys
import time

import harness
import kwin_harness
import listing
import xlib
from transfer_test import BUTTON1, NOW_COMBO, PRESET_NAME, APP_TITLE, CaseFailed, check
from wayland_transfer_test import PAGE_KEYS, check_nothing_held

CLICK = (20, 730)  # the plan's click, in the window's own area
# The key at V's place as the page names it, by the active layout.
V_KEY = {"us": "v", "ru": "м"}


def plan_of(args, workdir, values):
    os.makedirs(os.path.join(workdir, "list"))
    preset = os.path.join(workdir, "list", PRESET_NAME + ".txt")
    with open(preset, "wb") as f:
        f.write(listing.preset_bytes(values))
    return subprocess.run([args.plan_tool, preset], check=True, capture_output=True,
                          text=True).stdout.splitlines()


def expected_keys(plan, layout):
    names = dict(PAGE_KEYS, V=V_KEY[layout])
    return [["keydown" if words[2] == "down" else "keyup", names[words[1]]]
            for words in (line.split() for line in plan) if words[0] == "key"]


def transfer_case(desktop, args, x11=False, layout="us"):
    values = listing.full_listing()
    browser = kwin_harness.Browser(desktop, x11=x11)
    browser.wait_loaded()
    at_start = listing.differences(listing.PAGE_AT_START, browser.fields())
    check(not at_start, "the replica did not start blank:\n  " + "\n  ".join(at_start))
    browser.record_input()
    workdir = os.path.join(desktop.tmp, "work")
    plan = plan_of(args, workdir, values)
    planned_ms = sum(int(line.split()[1]) for line in plan if line.startswith("pause "))

    program = harness.Program(desktop, args.program, workdir)
    ping = xlib.PingWatch(desktop.display)
    try:
        time.sleep(0.5)  # let the window settle and take the focus
        # The seller's steps: the preset list (a click opens it, Escape closes
        # it, Down picks the only name), then the button.
        desktop.x.click(*program.point(*NOW_COMBO))
        time.sleep(0.5)
        desktop.x.tap("Escape", 0.3)
        desktop.x.tap("Down", 0.7)
        check(not desktop.x.find_windows(APP_TITLE), "a message box appeared on loading the preset")
        ping.wait_answer(program.window, 10, alive=program.alive)
        check(not browser.focused(), "the page had the focus before the run")
        desktop.x.click(*program.point(*BUTTON1))
        pressed = time.monotonic()
        deadline = pressed + 15
        while not browser.focused():
            program.alive()
            check(time.monotonic() < deadline, "the listing page did not get the focus")
            time.sleep(0.05)
        focused = time.monotonic()
        try:
            ping.wait_answer(program.window, planned_ms / 1000 * 1.5 + 60, alive=program.alive)
        except TimeoutError:
            raise CaseFailed("the run did not end")
        ended = time.monotonic()
        took, after_focus = ended - pressed, ended - focused
    finally:
        ping.close()
    time.sleep(0.5)
    program.alive()
    check(not desktop.x.find_windows(APP_TITLE), "a message box followed the run")
    received = browser.recorded_input()
    check_nothing_held(received)
    expected = expected_keys(plan, layout)
    if received["keys"] != expected:
        got = received["keys"]
        first = next((i for i, (a, b) in enumerate(zip(expected, got)) if a != b),
                     min(len(expected), len(got)))
        raise CaseFailed(f"the page saw {len(got)} key events, the plan has {len(expected)}; "
                         f"first difference at event {first}: expected {expected[first:first + 4]}, "
                         f"got {got[first:first + 4]}")
    check(received["buttons"] == [["mousedown", 0], ["mouseup", 0]],
          f"the page saw these button events instead of one click: {received['buttons']}")
    outer_width, outer_height, inner_width, inner_height = browser.size()
    check(outer_width == harness.SCREEN[0], f"the page was not maximised: {outer_width}x{outer_height}")
    # The click is at (20,730) of the window's own area: the page sees it
    # that far below the window's top, less what Chromium draws above the page.
    x, y = received["points"][0]
    check([x, y + outer_height - inner_height] == list(CLICK),
          f"the click landed at {[x, y]} of the page, {outer_height - inner_height} px below the "
          f"window's top: not at {CLICK} of the window")
    page = browser.fields()
    wrong = listing.differences(listing.expected_page(values), page)
    right = len(listing.PAGE_FIELDS) - len(wrong)
    planned = planned_ms / 1000
    print(f"the run ended {took:.2f} s after the press and {after_focus:.2f} s after the page got the "
          f"focus, {planned:.2f} s of pauses planned (ratios {took / planned:.3f}, "
          f"{after_focus / planned:.3f}); the page saw {len(received['keys'])} key events "
          f"and one click at {received['points'][0]} of its {inner_width}x{inner_height} "
          f"(window {outer_width}x{outer_height}); {right} of {len(listing.PAGE_FIELDS)} fields right")
    check(not wrong, "fields wrong on the page:\n  " + "\n  ".join(wrong))
    browser.close()


CASES = {
    "wayland": (lambda d, a: transfer_case(d, a), None),
    "xwayland": (lambda d, a: transfer_case(d, a, x11=True), None),
    "russian": (lambda d, a: transfer_case(d, a, layout="ru"), "ru,us"),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("case", choices=CASES)
    parser.add_argument("--program", required=True, help="the listoria executable")
    parser.add_argument("--plan-tool", required=True, help="the listoria-plan executable")
    parser.add_argument("--keep", action="store_true", help="keep the temporary directory")
    args = parser.parse_args()
    harness.exit_cleanly_on_sigterm()
    args.program, args.plan_tool = map(os.path.abspath, (args.program, args.plan_tool))
    case, layouts = CASES[args.case]
    desktop = kwin_harness.KWinDesktop(args.program, keep=args.keep, layouts=layouts)
    return harness.run_case(desktop, args.case, case, args, expected=(CaseFailed,))


if __name__ == "__main__":
    sys.exit(main())
