#!/usr/bin/python3
"""End-to-end transfer on Wayland: the real program, a native Wayland client
on a private headless sway, is driven through its window with the test's own
virtual keyboard and pointer and types a listing into the replica page in
Chromium (a native Wayland client too); the page is read back field by field
afterwards, with every key and button event it received.

Cases:
  full         every text, box, list and radio set, at the fastest speed
  mixed        some fields set, some left, some choices at -1, at the default speed
  no_page      no listing page open: the not-found box, and no input
  wrong_title  a page whose title differs in one character: the same as no_page
  focus_lost   another window takes the focus mid-run: the run stops there
  xwayland     the full listing into Chromium as an X11 client of sway's XWayland,
               which the Wayland desktop reaches as one more toplevel
  soak         the full listing at the fastest speed, several runs with two busy
               processes beside it (soak.py): every field right in every run

The page must have seen exactly the plan's key events and one click, and no
key or button may be left down.
"""

import argparse
import os
import subprocess
import sys
import time

import listing
import soak
import wayland_harness
from transfer_test import (APP_TITLE, BUTTON1, NEAR_MISS_TITLE, NOW_COMBO, PRESET_NAME, CaseFailed,
                           check)
import harness

WATCHER_TITLE = "e2e watcher"
# The plan's key names as the page's KeyboardEvent.key names them.
PAGE_KEYS = {"VK_TAB": "Tab", "VK_SHIFT": "Shift", "VK_CONTROL": "Control", "VK_SPACE": " ",
             "VK_PRIOR": "PageUp", "VK_NEXT": "PageDown", "VK_UP": "ArrowUp",
             "VK_DOWN": "ArrowDown", "VK_DELETE": "Delete", "V": "v"}
MODIFIERS = ("Shift", "Control")


def mixed_listing():
    """Some texts and boxes set and some not, one radio set and one not, lists
    at their ends, at -1 and in between, at the default speed."""
    values = listing.default_listing()
    values.update(con1="ワンピース 花柄 Mサイズ", con2="一度着用しました。\r\n目立つ汚れはありません。",
                  con24="1000", con36="", con37="3000",
                  con3=True, con9=True, con16=True, con28=False,
                  con15=1, con15_2=-1, con19=47, con25=-1, con26=3, con30=0, con31=-1, con35=7,
                  sleep_time=1)
    return values


class Run:
    """One case: the preset, its plan, the program, on a sway desktop."""

    def __init__(self, desktop, args, values, name="work"):
        self.desktop, self.input = desktop, desktop.input
        self.workdir = os.path.join(desktop.tmp, name)
        os.makedirs(os.path.join(self.workdir, "list"))
        preset = os.path.join(self.workdir, "list", PRESET_NAME + ".txt")
        with open(preset, "wb") as f:
            f.write(listing.preset_bytes(values))
        self.plan = subprocess.run([args.plan_tool, preset], check=True, capture_output=True,
                                   text=True).stdout.splitlines()
        self.planned_ms = sum(int(line.split()[1]) for line in self.plan
                              if line.startswith("pause "))
        self.program_path = args.program
        self.program = None

    def press_transfer_for_preset(self):
        """What a seller does: start the program, pick the preset, press the button.
        A click gives the preset list the focus (and opens it), Escape closes
        it, Down selects the first name."""
        self.program = wayland_harness.Program(self.desktop, self.program_path, self.workdir)
        time.sleep(0.5)  # let the window settle and take the focus
        self.input.click(*self.program.point(*NOW_COMBO))
        time.sleep(0.5)
        self.input.tap("Escape")
        time.sleep(0.3)
        self.input.tap("Down")
        time.sleep(0.7)
        check(not self.desktop.windows(APP_TITLE), "a message box appeared on loading the preset")
        self.input.click(*self.program.point(*BUTTON1))

    def wait(self, condition, timeout, what):
        deadline = time.monotonic() + timeout
        while not condition():
            self.program.alive()
            check(time.monotonic() < deadline, f"{what} within {timeout:.0f} s")
            time.sleep(0.05)
        return time.monotonic()

    def wait_run_end(self, timeout):
        """The run makes the page fullscreen (sway has no maximised state) and
        gives that back as it ends, however it ends."""
        self.wait(lambda: not self.desktop.fullscreen(harness.PAGE_TITLE), timeout,
                  "the run did not end")

    def run_timeout(self):
        return self.planned_ms / 1000 * 1.5 + 60

    def expected_keys(self):
        keys = []
        for line in self.plan:
            words = line.split()
            if words[0] == "key":
                keys.append(["keydown" if words[2] == "down" else "keyup", PAGE_KEYS[words[1]]])
        return keys


def check_nothing_held(received):
    """Every key and button the page saw go down also came up."""
    down = {}
    for kind, key in received["keys"]:
        down[key] = down.get(key, 0) + (1 if kind == "keydown" else -1)
    held = [key for key, count in down.items() if count > 0]
    buttons = sum(1 if kind == "mousedown" else -1 for kind, _ in received["buttons"])
    check(not held and buttons <= 0, f"held after the run: keys {held}, {buttons} buttons")
    repeated = sorted(set(key for key in received["repeats"] if key not in MODIFIERS))
    check(not repeated, f"keys held long enough to repeat: {repeated}")


def transfer(desktop, args, browser, values, name="work"):
    """One transfer of `values` into the page, pressed as a seller presses it;
    checks the key and button events the page saw, and returns the seconds
    from the page getting the focus until the run ended, and the program
    (still running)."""
    browser.record_input()
    run = Run(desktop, args, values, name)
    run.press_transfer_for_preset()
    started = run.wait(lambda: desktop.focused(harness.PAGE_TITLE), 15,
                       "the listing page did not get the focus")
    run.wait(lambda: desktop.fullscreen(harness.PAGE_TITLE), 15, "the page did not go fullscreen")
    run.wait_run_end(run.run_timeout())
    took = time.monotonic() - started
    time.sleep(0.5)
    run.program.alive()
    received = browser.recorded_input()
    check_nothing_held(received)
    expected = run.expected_keys()
    if received["keys"] != expected:
        got = received["keys"]
        first = next((i for i, (a, b) in enumerate(zip(expected, got)) if a != b),
                     min(len(expected), len(got)))
        raise CaseFailed(f"the page saw {len(got)} key events, the plan has {len(expected)}; "
                         f"first difference at event {first}: expected {expected[first:first + 4]}, "
                         f"got {got[first:first + 4]}")
    check(received["buttons"] == [["mousedown", 0], ["mouseup", 0]],
          f"the page saw these button events instead of one click: {received['buttons']}")
    print(f"the run ended {took:.1f} s after the page got the focus ({run.planned_ms / 1000:.2f} s "
          f"of pauses planned); the page saw {len(received['keys'])} key events and one click")
    return took, run.program


def transfer_case(desktop, args, values, x11=False):
    browser = wayland_harness.Browser(desktop, x11=x11)
    browser.wait_loaded()
    check(browser.fields() == listing.PAGE_AT_START, "the replica did not start blank")
    transfer(desktop, args, browser, values)
    page = browser.fields()
    wrong = listing.differences(listing.expected_page(values), page)
    print(f"{len(listing.PAGE_FIELDS) - len(wrong)} of {len(listing.PAGE_FIELDS)} fields right")
    check(not wrong, "fields wrong on the page:\n  " + "\n  ".join(wrong))
    check(not desktop.windows(APP_TITLE), "a message box followed a complete run")
    browser.close()


def soak_case(desktop, args):
    """The full listing at the fastest speed, again and again, with two busy
    processes beside it: every field right in every run, no message box."""
    values = listing.full_listing()
    browser = wayland_harness.Browser(desktop)
    browser.wait_loaded()

    def once(i):
        took, program = transfer(desktop, args, browser, values, name=f"run{i}")
        time.sleep(0.5)
        box = bool(desktop.windows(APP_TITLE))
        desktop.stop(program.proc)
        return took, box

    try:
        outcome = soak.run(desktop, browser, once, values, args.runs)
    finally:
        browser.close()
    check(outcome.texts_lost() == 0 and not any(outcome.wrong) and not any(outcome.boxes),
          outcome.line())


def not_found_case(desktop, args, near_miss):
    browser = None
    if near_miss:
        browser = wayland_harness.Browser(desktop)
        browser.wait_loaded()
        browser.evaluate(f"document.title = {NEAR_MISS_TITLE!r}")
        desktop.wait_window(NEAR_MISS_TITLE, 10)
        browser.record_input()
    run = Run(desktop, args, listing.full_listing())
    run.press_transfer_for_preset()
    desktop.wait_window(APP_TITLE, 15, alive=run.program.alive)
    time.sleep(1.5)  # room for any stray input to show
    boxes = desktop.windows(APP_TITLE)
    check(len(boxes) == 1, f"{len(boxes)} message boxes instead of one")
    if browser is not None:
        received = browser.recorded_input()
        check(not received["keys"] and not received["buttons"],
              f"input sent although no page is open: {received}")
        check(browser.fields() == listing.PAGE_AT_START, "the other page was typed into")
        check(not desktop.fullscreen(NEAR_MISS_TITLE), "the other page was made fullscreen")
    # The box is modal and holds the focus: Return presses its OK button.
    desktop.focus(APP_TITLE)
    input_tap_until_gone(desktop)
    run.program.alive()
    print("the not-found box appeared once" + ("; no input reached the other page" if near_miss else ""))
    if browser is not None:
        browser.close()


def input_tap_until_gone(desktop):
    desktop.input.tap("Return")
    deadline = time.monotonic() + 10
    while desktop.windows(APP_TITLE):
        check(time.monotonic() < deadline, "the message box did not close")
        time.sleep(0.1)


def focus_lost_case(desktop, args):
    # On a workspace of its own: sway gives no focus to a window that a
    # fullscreen one hides, so the focus leaves the page by a workspace switch.
    desktop.input.window(WATCHER_TITLE)
    desktop.wait_window(WATCHER_TITLE, 10)
    desktop.swaymsg(f'[title="^{WATCHER_TITLE}$"] move container to workspace 2')
    browser = wayland_harness.Browser(desktop)
    browser.wait_loaded()
    browser.record_input()
    values = listing.full_listing()
    values["sleep_time"] = 1
    run = Run(desktop, args, values)
    run.press_transfer_for_preset()
    run.wait(lambda: desktop.focused(harness.PAGE_TITLE), 15, "the listing page did not get the focus")
    time.sleep(4)  # well into the script
    before = desktop.input.events()
    check(not [e for e in before if e[0] == "press"], "the watcher got keys before it had the focus")
    moved = time.monotonic()
    desktop.focus(WATCHER_TITLE)
    # A run that goes on would need at least the rest of its pauses.
    remaining = run.planned_ms / 1000 - 4 - 3
    run.wait_run_end(run.run_timeout())
    stopped_after = time.monotonic() - moved
    time.sleep(1.0)
    events = desktop.input.events()
    run.program.alive()
    # The report box, the program's own, may take it; the page must not.
    check(desktop.focused(WATCHER_TITLE) or desktop.focused(APP_TITLE),
          "the watcher did not keep the focus")
    presses = [code for kind, code in events if kind == "press"]
    check(not presses, f"the window that took the focus got key presses: {presses}")
    check(stopped_after < min(5.0, remaining),
          f"the run went on for {stopped_after:.1f} s after the focus moved away")
    received = browser.recorded_input()
    check_nothing_held(received)
    check(browser.fields() != listing.expected_page(values),
          "the page is complete although the run should have stopped")
    # The stop is told: one box, captioned like the program's other boxes
    # (its text, the same table as on X11, is checked there).
    desktop.wait_window(APP_TITLE, 15, alive=run.program.alive)
    boxes = desktop.windows(APP_TITLE)
    check(len(boxes) == 1, f"{len(boxes)} message boxes followed the stop instead of one")
    print(f"the run stopped within {stopped_after:.2f} s of the focus moving; the page saw "
          f"{len(received['keys'])} key events; the watcher got no key presses; one box told it")
    browser.close()


CASES = {
    "full": lambda d, a: transfer_case(d, a, listing.full_listing()),
    "mixed": lambda d, a: transfer_case(d, a, mixed_listing()),
    "no_page": lambda d, a: not_found_case(d, a, near_miss=False),
    "wrong_title": lambda d, a: not_found_case(d, a, near_miss=True),
    "focus_lost": focus_lost_case,
    "xwayland": lambda d, a: transfer_case(d, a, listing.full_listing(), x11=True),
    "soak": soak_case,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("case", choices=CASES)
    parser.add_argument("--program", required=True, help="the listoria executable")
    parser.add_argument("--plan-tool", required=True, help="the listoria-plan executable")
    parser.add_argument("--input-tool", required=True, help="the wayland_test_input executable")
    parser.add_argument("--keep", action="store_true", help="keep the temporary directory")
    parser.add_argument("--runs", type=int, default=soak.RUNS, help="the soak's number of runs")
    args = parser.parse_args()
    harness.exit_cleanly_on_sigterm()
    args.program, args.plan_tool, args.input_tool = map(
        os.path.abspath, (args.program, args.plan_tool, args.input_tool))
    desktop = wayland_harness.SwayDesktop(args.input_tool, keep=args.keep,
                                          xwayland=args.case == "xwayland")
    return harness.run_case(desktop, args.case, CASES[args.case], args, expected=(CaseFailed,))


if __name__ == "__main__":
    sys.exit(main())
