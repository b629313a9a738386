#!/usr/bin/python3
"""End-to-end transfer: the real program, driven through its window with real X
input, types a listing into the replica page in Chromium on a private Xvfb
desktop; the page is read back field by field afterwards.

Cases:
  default      the window's starting listing at the default speed
  full         every text, box, list and radio set, at the fastest speed
  mixed        texts filled and empty, boxes ticked and not, lists at both ends
  unset        every choice and radio choice at -1
  no_page      no listing page open: the not-found box, and no input at all
  wrong_title  a page whose title differs in one character: the same as no_page
  focus_lost   another window takes the focus mid-run: the run stops there, and
               the report names the field it stopped at
  soak         the full listing at the fastest speed, several runs with two busy
               processes beside it (soak.py): every field right in every run
  stranger     xclip reads the clipboard in a loop throughout: its reads do not
               count as the page's, and every field lands
  never_read   a window titled like the page that never asks for the clipboard:
               the report names the fields whose text it never read

After every case no key and no pointer button may be down on the server, and
the keyboard map and the active layout must be as they were before the press.
`--desktop` picks the row of desktops.DESKTOPS to run on.
"""

import argparse
import os
import subprocess
import sys
import time

import clipboard_log
import desktops
import harness
import listing
import soak
import xlib

APP_TITLE = "listoria"  # message boxes carry the program file's name
NEAR_MISS_TITLE = "Yahoo!オークション:出品 - Microsoft Internet Explorer"  # half-width colon
PRESET_NAME = "e2e"

# Client-area points of the window's controls (centres).
NOW_COMBO = (576 + 64 + 68, 16 + 30 + 10)
BUTTON1 = (592 + 88, 448 + 36)

# The plan's key names and the keysyms the desktop layer types them with.
KEYSYMS = {"VK_TAB": ["Tab"], "VK_SHIFT": ["Shift_L", "Shift_R"],
           "VK_CONTROL": ["Control_L", "Control_R"], "VK_SPACE": ["space"],
           "VK_PRIOR": ["Prior"], "VK_NEXT": ["Next"], "VK_UP": ["Up"], "VK_DOWN": ["Down"],
           "VK_DELETE": ["Delete"], "V": ["v"]}


class CaseFailed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise CaseFailed(message)


class Run:
    """One case: desktop, maybe the page, the program with one preset."""

    def __init__(self, desktop, program_path, plan_tool, values, name="work"):
        self.desktop, self.x = desktop, desktop.x
        self.values = values
        self.workdir = os.path.join(desktop.tmp, name)
        os.makedirs(os.path.join(self.workdir, "list"))
        self.preset = os.path.join(self.workdir, "list", PRESET_NAME + ".txt")
        with open(self.preset, "wb") as f:
            f.write(listing.preset_bytes(values))
        self.plan = subprocess.run([plan_tool, self.preset], check=True, capture_output=True,
                                   text=True).stdout.splitlines()
        self.planned_ms = sum(int(line.split()[1]) for line in self.plan
                              if line.startswith("pause "))
        self.program_path = program_path
        self.program = None
        self.ping = xlib.PingWatch(desktop.display)

    def start_program(self):
        self.program = harness.Program(self.desktop, self.program_path, self.workdir)
        time.sleep(0.5)  # let the window settle and take the focus

    def choose_preset(self):
        """Picks the only preset in `now`: a click gives the list the focus (and
        opens it), Escape closes it, Down selects the first name."""
        self.x.click(*self.program.point(*NOW_COMBO))
        time.sleep(0.5)
        self.x.tap("Escape", 0.3)
        self.x.tap("Down", 0.7)
        check(not self.x.find_windows(APP_TITLE),
              "a message box appeared on loading the preset")
        self.program_answers(10)

    def press_transfer(self):
        self.x.click(*self.program.point(*BUTTON1))

    def press_transfer_for_preset(self):
        """What a seller does: start the program, pick the preset, press the button."""
        self.start_program()
        self.choose_preset()
        self.press_transfer()

    def program_answers(self, timeout):
        """Seconds until the program's event loop runs again."""
        try:
            return self.ping.wait_answer(self.program.window, timeout, alive=self.program.alive)
        except TimeoutError:
            raise CaseFailed(f"the program's window did not answer within {timeout:.0f} s")

    def wait_focus(self, window, timeout, what):
        deadline = time.monotonic() + timeout
        while not self.x.holds_focus(window):
            self.program.alive()
            check(time.monotonic() < deadline, f"{what} did not get the focus in {timeout} s")
            time.sleep(0.05)

    def run_timeout(self):
        return self.planned_ms / 1000 * 1.5 + 60

    def expected_input(self):
        """The device events the plan stands for: (event type, key name or button)."""
        events = []
        for line in self.plan:
            words = line.split()
            if words[0] == "key":
                events.append((xlib.KeyPress if words[2] == "down" else xlib.KeyRelease,
                               words[1]))
            elif words[0] == "click":
                events += [(xlib.ButtonPress, 1), (xlib.ButtonRelease, 1)]
        return events

    def named(self, recorded):
        names = {}
        for name, keysyms in KEYSYMS.items():
            for keysym in keysyms:
                try:
                    names.setdefault(self.x.keycode(keysym), name)
                except LookupError:
                    pass
        if "V" not in names.values():
            # No "v" in any layout: the key at V's place stands for it.
            names.setdefault(self.desktop.keycode_named("AB04"), "V")
        return [(kind, detail if kind in (xlib.ButtonPress, xlib.ButtonRelease)
                 else names.get(detail, f"keycode {detail}")) for kind, detail in recorded]

    def close(self):
        self.ping.close()


def compare_input(run, recorded):
    expected, got = run.expected_input(), run.named(recorded)
    if got == expected:
        return
    first = next((i for i, (a, b) in enumerate(zip(expected, got)) if a != b),
                 min(len(expected), len(got)))
    raise CaseFailed(f"the server saw {len(got)} key and button events, the plan has "
                     f"{len(expected)}; first difference at event {first}: expected "
                     f"{expected[first:first + 4]}, got {got[first:first + 4]}")


def switch_input_method_on(desktop, browser):
    """The seller's state before the press: the title field focused, the input
    method on in hiragana (a typed "a" composes "あ", Escape drops it)."""
    desktop.x.activate(browser.window)
    browser.evaluate("document.getElementById('con1').focus()")
    time.sleep(0.5)
    desktop.switch_im_on()
    deadline = time.monotonic() + 10
    while desktop.im_state() != 2:
        check(time.monotonic() < deadline, f"the input method did not switch on "
                                           f"(state {desktop.im_state()})")
        time.sleep(0.1)
    desktop.x.tap("a", 0.8)
    composing = browser.evaluate("document.getElementById('con1').value")
    desktop.x.tap("Escape", 0.8)
    check(composing == "あ", f"typing 'a' with the input method on gave {composing!r}")
    check(browser.fields() == listing.PAGE_AT_START, "the title kept the composition")


def transfer(desktop, args, browser, values, name="work"):
    """One transfer of `values` into the page, pressed as a seller presses it;
    checks the device events and that nothing is held, and returns the seconds
    from the page getting the focus until the window answered again, and the
    program (still running)."""
    keymap_before = desktop.keymap_dump()
    run = Run(desktop, args.program, args.plan_tool, values, name)
    try:
        run.press_transfer_for_preset()
        recorder = xlib.DeviceEventRecorder(desktop.display)
        try:
            started = time.monotonic()
            run.wait_focus(browser.window, 15, "the listing page")
            run.program_answers(run.run_timeout())
            took = time.monotonic() - started
            time.sleep(0.5)
            recorded = recorder.poll()
        finally:
            recorder.close()
        run.program.alive()
        desktop.assert_nothing_held()
        check(desktop.keymap_dump() == keymap_before,
              "the keyboard map or the active layout changed")
        compare_input(run, recorded)
        print(f"the window answered {took:.1f} s after the press ({run.planned_ms / 1000:.2f} s "
              f"of pauses planned); {len(recorded)} key and button events")
        return took, run.program
    finally:
        run.close()


def transfer_case(desktop, args, values):
    browser = harness.Browser(desktop)
    browser.wait_loaded()
    check(browser.fields() == listing.PAGE_AT_START, "the replica did not start blank")
    if desktop.setup.im:
        switch_input_method_on(desktop, browser)
    try:
        _, program = transfer(desktop, args, browser, values)
        served, _ = clipboard_log.read(program.clipboard_log)
        print("clipboard:", clipboard_log.summary(served))
        page = browser.fields()
        wrong = listing.differences(listing.expected_page(values), page)
        print(f"{len(listing.PAGE_FIELDS) - len(wrong)} of {len(listing.PAGE_FIELDS)} fields right")
        check(not wrong, "fields wrong on the page:\n  " + "\n  ".join(wrong))
        check(not desktop.x.find_windows(APP_TITLE), "a message box followed a complete run")
    finally:
        browser.close()


def not_found_case(desktop, args, near_miss):
    browser = None
    if near_miss:
        browser = harness.Browser(desktop)
        browser.wait_loaded()
        browser.evaluate(f"document.title = {NEAR_MISS_TITLE!r}")
        desktop.x.wait_window(NEAR_MISS_TITLE, 10)
        size_before = desktop.x.size(browser.window)
    run = Run(desktop, args.program, args.plan_tool, listing.full_listing())
    try:
        run.press_transfer_for_preset()
        recorder = xlib.DeviceEventRecorder(desktop.display)
        try:
            box = desktop.x.wait_window(APP_TITLE, 15, alive=run.program.alive)
            time.sleep(1.5)  # room for any stray input to show
            boxes = desktop.x.find_windows(APP_TITLE)
            recorded = recorder.poll()
        finally:
            recorder.close()
        check(len(boxes) == 1, f"{len(boxes)} message boxes instead of one")
        check(not recorded, f"input sent although no page is open: {run.named(recorded)}")
        desktop.assert_nothing_held()
        if browser is not None:
            check(browser.fields() == listing.PAGE_AT_START, "the other page was typed into")
            check(desktop.x.size(browser.window) == size_before, "the other page was resized")
        # The box is modal and holds the focus: Return presses its OK button.
        desktop.x.activate(box)
        desktop.x.tap("Return", 0.5)
        deadline = time.monotonic() + 10
        while desktop.x.find_windows(APP_TITLE):
            check(time.monotonic() < deadline, "the message box did not close")
            time.sleep(0.1)
        run.program_answers(10)
        run.program.alive()
        desktop.assert_nothing_held()
        print("the not-found box appeared once; no input was sent")
    finally:
        run.close()
        if browser is not None:
            browser.close()


def focus_lost_case(desktop, args):
    # Mapped first, so that it is an ordinary earlier window when it takes the focus back.
    watcher = xlib.WatcherWindow(desktop.display, "e2e watcher", (500, 500, 300, 200))
    browser = harness.Browser(desktop)
    browser.wait_loaded()
    values = listing.full_listing()
    values["sleep_time"] = 1
    run = Run(desktop, args.program, args.plan_tool, values)
    try:
        run.press_transfer_for_preset()
        run.wait_focus(browser.window, 15, "the listing page")
        time.sleep(4)  # well into the script
        watcher.poll()
        check(not watcher.presses, "the watcher got keys before it had the focus")
        desktop.x.activate(watcher.window)
        # A run that goes on would need at least the rest of its pauses.
        remaining = run.planned_ms / 1000 - 4 - 3
        stopped_after = run.program_answers(run.run_timeout())
        time.sleep(1.0)
        watcher.poll()
        run.program.alive()
        desktop.assert_nothing_held()
        check(not watcher.presses,
              f"the window that took the focus got {len(watcher.presses)} key presses")
        check(stopped_after < min(5.0, remaining),
              f"the run went on for {stopped_after:.1f} s after the focus moved away")
        check(browser.fields() != listing.expected_page(values),
              "the page is complete although the run should have stopped")
        # The stop is told (the report names the field it stopped at).
        report_box(desktop, run.program)
        print(f"the run stopped within {stopped_after:.2f} s of the focus moving; "
              f"the watcher got {len(watcher.releases)} key releases and no key presses; "
              f"one box told it")
    finally:
        run.close()
        browser.close()
        watcher.close()


def report_box(desktop, program, timeout=15):
    """Waits for the one message box that follows a run that fell short,
    captioned like every box of the program, and closes it. Its text is not
    read here: Qt copies a box's text on Ctrl+C only on Windows, and the text
    itself is checked by the unit tests of the report."""
    box = desktop.x.wait_window(APP_TITLE, timeout, alive=program.alive)
    time.sleep(0.5)
    boxes = desktop.x.find_windows(APP_TITLE)
    check(len(boxes) == 1, f"{len(boxes)} message boxes instead of one")
    desktop.x.activate(box)
    desktop.x.tap("Return", 0.5)
    deadline = time.monotonic() + 10
    while desktop.x.find_windows(APP_TITLE):
        check(time.monotonic() < deadline, "the message box did not close")
        time.sleep(0.1)


def soak_case(desktop, args):
    """The full listing at the fastest speed, again and again, with two busy
    processes beside it: every field right in every run, no message box."""
    values = listing.full_listing()
    browser = harness.Browser(desktop)
    browser.wait_loaded()
    served_all = []

    def once(i):
        took, program = transfer(desktop, args, browser, values, name=f"run{i}")
        time.sleep(0.5)
        box = bool(desktop.x.find_windows(APP_TITLE))
        served, _ = clipboard_log.read(program.clipboard_log)
        served_all.extend(served)
        desktop.stop(program.proc)
        return took, box

    try:
        outcome = soak.run(desktop, browser, once, values, args.runs)
    finally:
        browser.close()
    print("clipboard:", clipboard_log.summary(served_all))
    check(outcome.texts_lost() == 0 and not any(outcome.wrong) and not any(outcome.boxes),
          outcome.line())


def stranger_case(desktop, args):
    """A clipboard reader that is not the page (xclip -o in a loop, as a
    clipboard manager reads) runs through the whole transfer: its reads do not
    stand for the page's, and every field still lands."""
    browser = harness.Browser(desktop)
    browser.wait_loaded()
    values = listing.full_listing()
    reader = desktop.spawn("xclip-loop", ["sh", "-c", "while :; do xclip -o -selection clipboard "
                                                      ">/dev/null 2>&1; sleep 0.02; done"])
    try:
        _, program = transfer(desktop, args, browser, values)
        page = browser.fields()
    finally:
        desktop.stop(reader)
        browser.close()
    served, _ = clipboard_log.read(program.clipboard_log)
    print("clipboard:", clipboard_log.summary(served))
    wrong = listing.differences(listing.expected_page(values), page)
    check(not wrong, "fields wrong on the page:\n  " + "\n  ".join(wrong))
    check(not desktop.x.find_windows(APP_TITLE), "a message box followed a complete run")
    chromium = browser.proc.pid
    others = [r for s in served for r in s.by("other")]
    check(others, "the log shows no request by xclip: the stranger never read")
    check(all(r[4] != chromium for r in others), "a request of Chromium's process was taken for a stranger's")
    check(all(s.page_read_text() for s in served), "a text that the page never read was replaced")
    print(f"{len(others)} requests by xclip counted as another client's; every text read by the page")


def never_read_case(desktop, args):
    """A window titled like the page that takes the keys and never asks for
    the clipboard: the run plays to its end, the player gives each text its
    bound, and one box reports the texts as unread (it names the title and
    the starting price)."""
    page = xlib.WatcherWindow(desktop.display, harness.PAGE_TITLE, (0, 0, 400, 300))
    values = listing.default_listing()
    values.update(con1="ワンピース 花柄 Mサイズ", con24="1000", sleep_time=0)
    run = Run(desktop, args.program, args.plan_tool, values)
    try:
        run.press_transfer_for_preset()
        run.wait_focus(page.window, 15, "the window titled like the page")
        started = time.monotonic()
        # Every key of the plan reaches the window before the box comes.
        report_box(desktop, run.program, timeout=run.run_timeout())
        took = time.monotonic() - started
        run.program_answers(10)
        desktop.assert_nothing_held()
        page.poll()
        planned_presses = sum(1 for line in run.plan if line.startswith("key ") and line.endswith(" down"))
        check(len(page.presses) == planned_presses,
              f"the window titled like the page got {len(page.presses)} key presses, "
              f"the plan has {planned_presses}")
        served, _ = clipboard_log.read(run.program.clipboard_log)
        check(len(served) == 2 and not any(s.requests for s in served),
              f"the log shows {len(served)} texts served and requests for them")
        print(f"the box came {took:.1f} s after the window got the focus "
              f"({run.planned_ms / 1000:.2f} s of pauses planned); every key arrived; no read")
    finally:
        run.close()
        page.close()


CASES = {
    "default": lambda d, a: transfer_case(d, a, listing.default_listing()),
    "full": lambda d, a: transfer_case(d, a, listing.full_listing()),
    "mixed": lambda d, a: transfer_case(d, a, listing.mixed_listing()),
    "unset": lambda d, a: transfer_case(d, a, listing.unset_listing()),
    "no_page": lambda d, a: not_found_case(d, a, near_miss=False),
    "wrong_title": lambda d, a: not_found_case(d, a, near_miss=True),
    "focus_lost": focus_lost_case,
    "soak": soak_case,
    "stranger": stranger_case,
    "never_read": never_read_case,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("case", choices=CASES)
    parser.add_argument("--program", required=True, help="the listoria executable")
    parser.add_argument("--plan-tool", required=True, help="the listoria-plan executable")
    parser.add_argument("--desktop", choices=desktops.DESKTOPS, default=desktops.DEFAULT,
                        help="window manager, keyboard map and input method to run on")
    parser.add_argument("--keep", action="store_true", help="keep the temporary directory")
    parser.add_argument("--runs", type=int, default=soak.RUNS, help="the soak's number of runs")
    args = parser.parse_args()
    harness.exit_cleanly_on_sigterm()
    args.program, args.plan_tool = map(os.path.abspath, (args.program, args.plan_tool))
    desktop = harness.Desktop(keep=args.keep, setup=desktops.DESKTOPS[args.desktop])
    return harness.run_case(desktop, args.case, CASES[args.case], args, expected=(CaseFailed,))


if __name__ == "__main__":
    sys.exit(main())
