#!/usr/bin/python3
"""End-to-end transfer: the real program, driven through its window as a
seller drives it (pick the preset in `now`, press the button), types a
listing into the replica page in a browser on a private desktop session; the
page is read back field by field afterwards. One table of cases, run on the
sessions of rows.py through the session adapter (session.py), into the
browsers each row names (browsers.py): a case is (row, browser, case).

Cases:
  full         every text, box, list and radio set, at the fastest speed
  mixed        texts filled and empty, boxes ticked and not, lists at both
               ends and at -1, the radios apart
  no_page      no listing page open: the not-found box, and no input at all
               (with a browser other than Chromium's app window: that browser
               open on a page without a title)
  wrong_title  a page whose window title is not the listing page's (in an app
               window one character differs; in an ordinary window the page
               title starts like the listing page's): the same as no_page, and
               that page untouched
  focus_lost   a window of the test's takes the focus mid-run: it gets no key
               press, the run stops there, and one report box follows
  focus_soak   focus_lost ten times in one session with two busy processes
               beside it, the focus taken at a different point each time
  soak         the full listing at the fastest speed, several runs with two
               busy processes beside it (soak.py): every field right in every run
  default      the window's starting listing at the default speed
  unset        every choice and radio choice at -1
  stranger     (X11) xclip reads the clipboard in a loop throughout: its reads
               do not count as the page's, and every field lands
  never_read   (X11) a window titled like the page that never asks for the
               clipboard: the run plays to its end and one report box follows

After every run the recorder (the X server's record, or the page's own
listeners) must have seen exactly the plan's key events and one click,
nothing may be held, and the session's input state (the X keyboard map and
layout) must be as before. Each run prints its time against the pauses its
plan holds. A complete run into Chromium leaves every field right and no
box; one into Firefox leaves the radio pairs the other way round (it enters
a pair with no button selected at its first button) and ends with one
report box that names them.

Usage: cases.py ROW CASE [--browser B] --program P --plan-tool T [--input-tool I]
(ctest runs the cases rows.py gives each row and browser; by hand any case
runs on any row, into any browser.)
"""

import argparse
import os
import subprocess
import sys
import time
import traceback

import browsers
import clipboard_log
import listing
import rows
import session as sessions
import soak
import xlib
from session import APP_TITLE, IE_PAGE_TITLE

# Page titles whose windows are not the listing page: in an app window the
# whole title is the page's, one character off (a half-width colon); in an
# ordinary window the page title starts like the listing page's and the
# browser's suffix follows it.
NEAR_MISS_TITLES = {"chromium_app": "Yahoo!オークション:出品 - Microsoft Internet Explorer"}
NEAR_MISS_TITLE = "Yahoo!オークション：出品 - メモ帳"
PRESET_NAME = "e2e"

# Client-area points of the window's controls (centres).
NOW_COMBO = (576 + 64 + 68, 16 + 30 + 10)
BUTTON1 = (592 + 88, 448 + 36)


class CaseFailed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise CaseFailed(message)


def wait_until(condition, timeout, what, alive=None):
    """The time at which condition() held; fails with `what` after timeout."""
    deadline = time.monotonic() + timeout
    while not condition():
        if alive:
            alive()
        check(time.monotonic() < deadline, f"{what} within {timeout:.0f} s")
        time.sleep(0.05)
    return time.monotonic()


class Run:
    """One transfer: the preset, its plan, the program."""

    def __init__(self, s, args, values, name="work", browser=None, radio_focus=None):
        self.s, self.hands = s, s.hands
        self.workdir = os.path.join(s.tmp, name)
        os.makedirs(os.path.join(self.workdir, "list"))
        self.preset = os.path.join(self.workdir, "list", PRESET_NAME + ".txt")
        with open(self.preset, "wb") as f:
            f.write(listing.preset_bytes(values))
        # The run differs a little by the browser the page is in.
        into = ["--browser", browser.plan_name] if browser else []
        # Where the run sees the radio pairs' focused buttons, their keys start there.
        into += ["--radio-focus", radio_focus] if radio_focus else []
        self.plan = subprocess.run([args.plan_tool, *into, self.preset], check=True, capture_output=True,
                                   text=True).stdout.splitlines()
        self.planned_ms = sum(int(line.split()[1]) for line in self.plan
                              if line.startswith("pause "))
        self.program_path = args.program
        self.program = None

    def start_and_choose(self):
        """What a seller does before the press: start the program, pick the
        preset. A click gives the list the focus (and opens it), Escape closes
        it, Down selects the first name. Each step waits until the program has
        handled the one before (its X11 window's ping, or its answer on the
        accessibility bus): a busy machine's program may not have opened the
        list yet when Escape comes, and then types the listing it started with.
        Where the hands can read the list, the preset must show in it."""
        self.program = sessions.Program(self.s, self.program_path, self.workdir)
        time.sleep(0.5)  # let the window settle and take the focus
        self.answers(10)
        self.hands.click(*self.program.point(*NOW_COMBO))
        time.sleep(0.5)
        self.answers(10)
        self.hands.tap("Escape", 0.3)
        self.answers(10)
        self.hands.tap("Down", 0.7)
        check(not self.hands.windows(APP_TITLE), "a message box appeared on loading the preset")
        self.answers(10)
        if hasattr(self.hands, "chosen_preset"):
            wait_until(lambda: self.hands.chosen_preset(self.program) == PRESET_NAME, 10,
                       f"the program's list did not show the preset {PRESET_NAME!r}", alive=self.program.alive)

    def press(self):
        self.hands.click(*self.program.point(*BUTTON1))

    def answers(self, timeout):
        """Seconds until the program's event loop runs again (None where the
        session cannot tell)."""
        try:
            return self.hands.idle(self.program, timeout)
        except TimeoutError:
            raise CaseFailed(f"the program's window did not answer within {timeout:.0f} s")

    def run_timeout(self):
        return self.planned_ms / 1000 * 1.5 + 60

    def expected_input(self):
        """The events the plan stands for, in the recorders' terms."""
        events = []
        for line in self.plan:
            words = line.split()
            if words[0] == "key":
                events.append(("down" if words[2] == "down" else "up", words[1]))
            elif words[0] == "click":
                events += [("press", 1), ("release", 1)]
        return events

    def planned_presses(self):
        return sum(1 for line in self.plan if line.startswith("key ") and line.endswith(" down"))


def compare_input(expected, got):
    if got == expected:
        return
    first = next((i for i, (a, b) in enumerate(zip(expected, got)) if a != b),
                 min(len(expected), len(got)))
    raise CaseFailed(f"{len(got)} key and button events seen, the plan has {len(expected)}; "
                     f"first difference at event {first}: expected {expected[first:first + 4]}, "
                     f"got {got[first:first + 4]}")


def start_browser(s, args, **kw):
    browser = browsers.start(s, args.browser, **kw)
    browser.wait_loaded()
    wrong = listing.differences(listing.PAGE_AT_START, browser.fields())
    check(not wrong, "the replica did not start blank:\n  " + "\n  ".join(wrong))
    return browser


def transfer(s, args, browser, values, name="work", radio_focus=None):
    """One transfer of `values` into the page, pressed as a seller presses it;
    checks the input seen, that nothing is held and the input state, and
    returns the seconds from the press until the run ended, and the Run
    (its program still running)."""
    state_before = s.input_state()
    run = Run(s, args, values, name, browser, radio_focus)
    recorder = s.input_recorder(browser)
    try:
        run.start_and_choose()
        check(not browser.has_focus(), "the page had the focus before the run")
        recorder.begin(before_press=True)
        run.press()
        pressed = time.monotonic()
        focused = wait_until(browser.has_focus, 15, "the listing page did not get the focus",
                             run.program.alive)
        s.hands.run_started(run.program, 15)
        try:
            s.hands.wait_run_end(run.program, run.run_timeout())
        except TimeoutError as error:
            raise CaseFailed(f"the run did not end: {error}")
        ended = time.monotonic()
        time.sleep(0.5)
        run.program.alive()
        got = recorder.events()
        held = recorder.held()
        check(not held, f"held after the run: {held}")
        check(s.input_state() == state_before, "the keyboard map or the active layout changed")
        compare_input(recorder.seen(run.expected_input()), got)
        wrong_click = recorder.check_click()
        check(not wrong_click, wrong_click)
        s.after_run(browser)
        took, planned = ended - pressed, run.planned_ms / 1000
        print(f"the run ended {took:.2f} s after the press and {ended - focused:.2f} s after the page "
              f"got the focus, {planned:.2f} s of pauses planned (ratios {took / planned:.3f}, "
              f"{(ended - focused) / planned:.3f}); {len(got)} key and button events as planned")
        return took, run
    finally:
        recorder.close()


def check_page(s, browser, values, run):
    """Every field as the browser leaves it; no box after a run into
    Chromium, one (naming the radio pairs) after a run into Firefox."""
    page = browser.fields()
    flipped = browser.enters_radio_pairs_at_first
    wrong = listing.differences(listing.expected_page(values, flipped), page)
    print(f"{len(listing.PAGE_FIELDS) - len(wrong)} of {len(listing.PAGE_FIELDS)} fields as due"
          + (" (the radio pairs the other way round)" if flipped else ""))
    if wrong:
        print("the run's click on the page:", browser.evaluate("window.lastPress || null"))
        print("the pastes:", browser.evaluate("window.edits.filter(e => e.type === 'paste')"))
    check(not wrong, "fields wrong on the page:\n  " + "\n  ".join(wrong))
    if flipped:
        close_box(s, run.program)
        print("one report box followed the run")
    else:
        check(not s.hands.windows(APP_TITLE), "a message box followed a complete run")


def print_clipboard(s, run):
    if s.x_route:
        served, _ = clipboard_log.read(run.program.clipboard_log)
        print("clipboard:", clipboard_log.summary(served))
        return served
    return []


def transfer_case(s, args, values, caret_in=None):
    browser = start_browser(s, args)
    try:
        s.before_press(browser)
        if caret_in:
            # Where the seller last typed: the page keeps its focused field
            # while another window is active, and gives it back with the focus.
            browser.evaluate(f"document.getElementById('{caret_in}').focus()")
            check(browser.evaluate("document.activeElement.id") == caret_in, f"{caret_in} took no caret")
        _, run = transfer(s, args, browser, values)
        print_clipboard(s, run)
        check_page(s, browser, values, run)
    finally:
        browser.close()


def close_box(s, program, timeout=15):
    """Waits for the one message box that follows, captioned like every box of
    the program, and closes it with Return. Its text is not read here: Qt
    copies a box's text on Ctrl+C only on Windows, and the text itself is
    checked by the unit tests of the report."""
    box = s.hands.wait_window(APP_TITLE, timeout, alive=program.alive)
    time.sleep(0.5)
    boxes = s.hands.windows(APP_TITLE)
    check(len(boxes) == 1, f"{len(boxes)} message boxes instead of one")
    s.hands.activate(box)
    s.hands.tap("Return", 0.5)
    wait_until(lambda: not s.hands.windows(APP_TITLE), 10, "the message box did not close")


def not_found_case(s, args, near_miss):
    """No page titled as the listing page: with near_miss, the page under a
    title that is not the listing page's; without it, no browser at all, or
    a browser other than Chromium's app window showing a page without a
    title (its window then carries the browser's own title alone)."""
    browser = None
    if near_miss or args.browser != browsers.DEFAULT:
        browser = start_browser(s, args)
        page_title = NEAR_MISS_TITLES.get(args.browser, NEAR_MISS_TITLE) if near_miss else ""
        browser.evaluate(f"document.title = {page_title!r}")
        other_title = browser.window_title(page_title)
        if not near_miss:
            other_title = {"firefox": "Mozilla Firefox", "chromium": "listing.html - Chromium"}[args.browser]
        sees = s.hands.sees(browser)
        if sees:
            s.hands.wait_window(other_title, 10)
        else:
            time.sleep(0.5)  # the new title reaches the compositor
    run = Run(s, args, listing.full_listing())
    # Without a page, only the X server's own record can see stray input.
    recorder = s.input_recorder(browser) if browser or s.x_route else None
    try:
        run.start_and_choose()
        if browser:
            # The other page as the program finds it at the press: a desktop
            # places a new window on its own (GNOME maximises one nearly as
            # big as the screen), late on a loaded machine.
            before = browser.size(), sees and s.hands.window_state(other_title)
        if recorder:
            recorder.begin(before_press=True)
        run.press()
        s.hands.wait_window(APP_TITLE, 15, alive=run.program.alive)
        time.sleep(1.5)  # room for any stray input to show
        if recorder:
            got = recorder.events()
            check(not got, f"input sent although no page is open: {got}")
            check(not recorder.held(), f"held: {recorder.held()}")
        if browser:
            check(browser.fields() == listing.PAGE_AT_START, "the other page was typed into")
            after = browser.size(), sees and s.hands.window_state(other_title)
            check(after == before, f"the other page was moved or resized: {before} -> {after}")
        close_box(s, run.program)
        run.answers(10)
        run.program.alive()
        print("the not-found box appeared once; no input" + (" reached the other page" if browser else " was sent"))
    finally:
        if recorder:
            recorder.close()
        if browser:
            browser.close()


# How soon after the focus moved the run must have ended: the program lets go
# within 0.3 s on a loaded machine (bench/focus_stop_bench); the rest is room
# for the desktop's own move of the focus and the session's way of seeing the
# end (a ping, sway's IPC, the Shell's signals) on a busy machine. A run that
# waits out a paste's read (2 s) and a pause after it does not fit.
STOP_BOUND = 2.5
FOCUS_SOAK_RUNS = 10


def focus_lost_once(s, args, browser, watcher, values, into, name="work"):
    """One run at the default speed whose focus the watcher takes `into`
    seconds after the run started: the watcher gets no key press, nothing is
    held, the run ends within STOP_BOUND and one box tells it. Returns the
    seconds from the focus moving to the run's end."""
    run = Run(s, args, values, name=name, browser=browser)
    recorder = s.input_recorder(browser)
    try:
        run.start_and_choose()
        recorder.begin(before_press=True)
        run.press()
        wait_until(browser.has_focus, 15, "the listing page did not get the focus", run.program.alive)
        s.hands.run_started(run.program, 15)
        time.sleep(into)  # to the chosen point of the script
        before = watcher.presses()
        # Into Firefox the run's F6 twice takes the focus to the address bar
        # and back: the page has it again a moment later.
        wait_until(browser.has_focus, 3, "the page lost the focus before the watcher took it", run.program.alive)
        moved = time.monotonic()
        watcher.take_focus()
        # A run that goes on would need at least the rest of its pauses.
        remaining = run.planned_ms / 1000 - into - 3
        try:
            s.hands.wait_run_end(run.program, run.run_timeout())
        except TimeoutError as error:
            raise CaseFailed(f"the run did not end: {error}")
        stopped_after = time.monotonic() - moved
        time.sleep(1.0)  # a key that was still on its way arrives meanwhile
        run.program.alive()
        presses = watcher.presses()[len(before):]
        check(not presses, f"the window that took the focus got key presses: {presses}")
        held = recorder.held()
        check(not held, f"held after the run: {held}")
        check(not browser.has_focus(), "the page has the focus again")
        check(stopped_after < min(STOP_BOUND, remaining),
              f"the run went on for {stopped_after:.1f} s after the focus moved away")
        check(browser.fields() != listing.expected_page(values),
              "the page is complete although the run should have stopped")
        # The stop is told (the report names the field it stopped at).
        close_box(s, run.program)
        s.stop(run.program.proc)
        return stopped_after
    finally:
        recorder.close()


def focus_lost_case(s, args):
    watcher = s.steal_focus()
    browser = start_browser(s, args)
    values = listing.full_listing()
    values["sleep_time"] = 1
    try:
        check(not watcher.presses(), "the watcher got keys before it had the focus")
        stopped_after = focus_lost_once(s, args, browser, watcher, values, 4)
        print(f"the run stopped within {stopped_after:.2f} s of the focus moving; the window that "
              f"took it got no key presses; one box told it")
    finally:
        browser.close()
        watcher.close()


def focus_soak_case(s, args):
    """focus_lost again and again in one session with two busy processes
    beside it, the focus taken at a different point of the script each time
    (in a pause, a paste's hand-shake, a walk): no key after the focus left,
    and every run over within STOP_BOUND."""
    watcher = s.steal_focus()
    browser = start_browser(s, args)
    values = listing.full_listing()
    values["sleep_time"] = 1
    busy = s.busy(soak.BUSY)
    stops = []
    try:
        for i in range(args.runs or FOCUS_SOAK_RUNS):
            browser.reload()
            wait_until(lambda: browser.fields() == listing.PAGE_AT_START, 20, "the page did not start blank again")
            into = 1.0 + 0.37 * i
            stops.append(focus_lost_once(s, args, browser, watcher, values, into, name=f"run{i}"))
            print(f"run {i + 1}: focus taken {into:.2f} s in, the run ended {stops[-1]:.2f} s later", flush=True)
    finally:
        for proc in busy:
            s.stop(proc)
        browser.close()
        watcher.close()
    print(f"focus_soak: {len(stops)} runs, {soak.BUSY} busy processes, no key after the focus left; "
          f"ended at most {max(stops):.2f} s after it moved")


def soak_case(s, args):
    """The full listing at the fastest speed, again and again, with two busy
    processes beside it: every field right in every run, no message box."""
    values = listing.full_listing()
    browser = start_browser(s, args)
    served_all = []

    def once(i):
        took, run = transfer(s, args, browser, values, name=f"run{i}")
        if browser.enters_radio_pairs_at_first:
            s.hands.wait_window(APP_TITLE, 15, alive=run.program.alive)
        time.sleep(0.5)  # room for a further box
        box = len(s.hands.windows(APP_TITLE))
        if s.x_route:
            served_all.extend(clipboard_log.read(run.program.clipboard_log)[0])
        s.stop(run.program.proc)
        return took, box

    try:
        outcome = soak.run(s, browser, once, values, args.runs or soak.RUNS)
    finally:
        browser.close()
    if s.x_route:
        print("clipboard:", clipboard_log.summary(served_all))
    # A run into Firefox always ends with its one report box; into Chromium with none.
    boxes = 1 if browser.enters_radio_pairs_at_first else 0
    check(outcome.texts_lost() == 0 and not any(outcome.wrong)
          and all(box == boxes for box in outcome.boxes), outcome.line())


def stranger_case(s, args):
    """A clipboard reader that is not the page (xclip -o in a loop, as a
    clipboard manager reads) runs through the whole transfer: its reads do not
    stand for the page's, and every field still lands."""
    check(s.x_route, "the stranger case needs the X11 route")
    browser = start_browser(s, args)
    values = listing.full_listing()
    reader = s.spawn("xclip-loop", ["sh", "-c", "while :; do xclip -o -selection clipboard "
                                                ">/dev/null 2>&1; sleep 0.02; done"],
                     env=s.client_env("x11"))
    try:
        _, run = transfer(s, args, browser, values)
    finally:
        s.stop(reader)
    try:
        served = print_clipboard(s, run)
        check_page(s, browser, values, run)
    finally:
        browser.close()
    browser_pid = browser.proc.pid
    others = [r for served_text in served for r in served_text.by("other")]
    check(others, "the log shows no request by xclip: the stranger never read")
    check(all(r[4] != browser_pid for r in others), "a request of the browser's process was taken for a stranger's")
    check(all(t.page_read_text() for t in served), "a text that the page never read was replaced")
    print(f"{len(others)} requests by xclip counted as another client's; every text read by the page")


def never_read_case(s, args):
    """A window titled like the page that takes the keys and never asks for
    the clipboard: the run plays to its end, the player gives each text its
    bound, and one box reports the texts as unread (it names the title and
    the starting price)."""
    check(s.x_route, "the never-read case needs the X11 route")
    page = xlib.WatcherWindow(s.display, IE_PAGE_TITLE, (0, 0, 400, 300))
    values = listing.default_listing()
    values.update(con1="ワンピース 花柄 Mサイズ", con24="1000", sleep_time=0)
    run = Run(s, args, values)
    try:
        run.start_and_choose()
        run.press()
        started = wait_until(lambda: s.x.holds_focus(page.window), 15,
                             "the window titled like the page did not get the focus", run.program.alive)
        # Every key of the plan reaches the window before the box comes.
        close_box(s, run.program, timeout=run.run_timeout())
        took = time.monotonic() - started
        run.answers(10)
        held = s.x.keys_down() + s.x.buttons_down()
        check(not held, f"held after the run: {held}")
        page.poll()
        check(len(page.presses) == run.planned_presses(),
              f"the window titled like the page got {len(page.presses)} key presses, "
              f"the plan has {run.planned_presses()}")
        served, _ = clipboard_log.read(run.program.clipboard_log)
        check(len(served) == 2 and not any(t.requests for t in served),
              f"the log shows {len(served)} texts served and requests for them")
        print(f"the box came {took:.1f} s after the window got the focus "
              f"({run.planned_ms / 1000:.2f} s of pauses planned); every key arrived; no read")
    finally:
        page.close()


RECEIPT_HEADING = "出品ページの内容が転送した内容と違う項目："
REWRITTEN_FIELD, REWRITTEN_VALUE = "con20", "ページが書き換えた市"


def receipt_case(s, args):
    """Accessibility switched on, as a seller's yes leaves it: the program
    reads the page's fields back after each run, and sets the radio pairs
    from the button that has the focus. A run whose fields hold what it sent
    ends without a box; when the page's own script rewrites a field
    after the run set it, the one box names that field with what the page
    holds, and no other."""
    s.start_accessibility()
    values = listing.full_listing()
    browser = start_browser(s, args)
    # The radio pairs' keys start from the button the run sees focused: the
    # pairs come out right in Firefox too.
    expected = listing.expected_page(values)
    radio_focus = "first" if browser.enters_radio_pairs_at_first else "last"
    try:
        _, run = transfer(s, args, browser, values, name="clean", radio_focus=radio_focus)
        wrong = listing.differences(expected, browser.fields())
        check(not wrong, "fields wrong on the page:\n  " + "\n  ".join(wrong))
        time.sleep(1)  # room for a box
        check(not s.hands.windows(APP_TITLE), "a message box followed a run whose fields are right")
        s.stop(run.program.proc)

        browser.reload()
        wait_until(lambda: browser.fields() == listing.PAGE_AT_START, 20, "the page did not start blank again")
        browser.evaluate(f"window.rewriteOnLeave = {{field: '{REWRITTEN_FIELD}', value: '{REWRITTEN_VALUE}'}}")
        _, run = transfer(s, args, browser, values, name="rewritten", radio_focus=radio_focus)
        wrong = listing.differences(dict(expected, **{REWRITTEN_FIELD: REWRITTEN_VALUE}), browser.fields())
        check(not wrong, "fields wrong on the page:\n  " + "\n  ".join(wrong))
        s.hands.wait_window(APP_TITLE, 15, alive=run.program.alive)
        state = {}
        wait_until(lambda: state.update(s.program_state(run.program)) or state.get("box"), 15,
                   "the box's text could not be read on the accessibility bus", run.program.alive)
        box = state["box"]
        print("the box after the rewritten page:", box.replace("\n", " / "))
        lines = [line for line in box.splitlines() if line.startswith("・")]
        check(RECEIPT_HEADING in box and len(lines) == 1 and f"（出品ページでは「{REWRITTEN_VALUE}」）" in lines[0],
              f"the box does not name the rewritten field alone: {box!r}")
        close_box(s, run.program)
    finally:
        browser.close()


def page_checks_case(s, args):
    """The desktop's accessibility switch off, as on most desktops: the first
    press asks the seller, before anything is typed, whether to check the page
    after each run. A yes turns the switch on and is kept. Firefox joins the
    bus at once: its run is read back, its radio pairs set from the focused
    button, and no box follows. Chromium, started before the switch, joins
    only at its next start: its run plays as ever and the one box after it
    says that the page could not be checked."""
    s.start_accessibility(switched_on=False)
    s.page_checks_unanswered = True
    values = listing.full_listing()
    browser = start_browser(s, args)
    try:
        run = Run(s, args, values, "asked", browser)
        run.start_and_choose()
        run.press()
        question = s.hands.wait_window(APP_TITLE, 15, alive=run.program.alive)
        time.sleep(0.5)
        check(not browser.has_focus(), "the page got the focus before the seller answered")
        s.hands.activate(question)
        s.hands.tap("Return", 0.5)  # はい, the default button
        wait_until(browser.has_focus, 15, "the listing page did not get the focus", run.program.alive)
        s.hands.run_started(run.program, 15)
        s.hands.wait_run_end(run.program, run.run_timeout())
        # Chromium's planned radio keys are right for it; Firefox's come from the focus.
        wrong = listing.differences(listing.expected_page(values), browser.fields())
        check(not wrong, "fields wrong on the page:\n  " + "\n  ".join(wrong))
        if browser.process_name != "chromium":  # Firefox: on the bus since the yes
            time.sleep(1)  # room for a box
            check(not s.hands.windows(APP_TITLE), "a box followed a run whose page was read")
        else:
            close_box(s, run.program)
            print("one box followed the run: the page could not be checked")
        check(s.accessibility_switched_on(), "the yes did not turn the desktop's switch on")
        with open(os.path.join(s.tmp, "home", ".config", "listoria", "page-checks")) as f:
            check(f.read().strip() == "on", "the yes was not kept")
    finally:
        browser.close()

CASES = {
    "full": lambda s, a: transfer_case(s, a, listing.full_listing()),
    "mixed": lambda s, a: transfer_case(s, a, listing.mixed_listing()),
    # The caret left in a one-line field (the title) when the button is pressed.
    "caret": lambda s, a: transfer_case(s, a, listing.full_listing(), caret_in="con1"),
    "no_page": lambda s, a: not_found_case(s, a, near_miss=False),
    "wrong_title": lambda s, a: not_found_case(s, a, near_miss=True),
    "focus_lost": focus_lost_case,
    "focus_soak": focus_soak_case,
    "soak": soak_case,
    "default": lambda s, a: transfer_case(s, a, listing.default_listing()),
    "unset": lambda s, a: transfer_case(s, a, listing.unset_listing()),
    "stranger": stranger_case,
    "never_read": never_read_case,
    "receipt": receipt_case,
    "page_checks": page_checks_case,
}


def run_case(s, name, case, args):
    """Runs case(s, args) in the session and reports it: 0 when it passed; 1,
    with the processes' logs, when it failed. Failures of the checks (the
    case's and the session's own, which raise AssertionError) and timeouts
    come without a traceback."""
    # The listings' texts must survive the trip through code page 932.
    if "～".encode("cp932") != b"\x81\x60":
        print("FAILED: Python's cp932 codec maps ～ elsewhere")
        return 1
    with s:
        try:
            case(s, args)
        except Exception as error:  # noqa: BLE001 - every failure ends up here, with the logs
            if not isinstance(error, (CaseFailed, AssertionError, TimeoutError)):
                traceback.print_exc()
            print(f"FAILED {name}: {error}")
            print(s.logs())
            if args.keep:
                print(f"kept: {s.tmp}")
            return 1
    print(f"{name}: passed")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("row", choices=rows.ROWS)
    parser.add_argument("case", choices=CASES)
    parser.add_argument("--browser", choices=browsers.BROWSERS, default=browsers.DEFAULT,
                        help=f"the browser the page is open in (default {browsers.DEFAULT})")
    parser.add_argument("--program", required=True, help="the listoria executable")
    parser.add_argument("--plan-tool", required=True, help="the listoria-plan executable")
    parser.add_argument("--input-tool", help="the wayland_test_input executable (sway rows)")
    parser.add_argument("--keep", action="store_true", help="keep the temporary directory")
    parser.add_argument("--runs", type=int, default=None,
                        help=f"a soak's number of runs (soak: {soak.RUNS}, focus_soak: {FOCUS_SOAK_RUNS})")
    args = parser.parse_args()
    sessions.exit_cleanly_on_sigterm()
    row = rows.ROWS[args.row]
    if row.input_tool and not args.input_tool:
        parser.error(f"row {args.row} needs --input-tool")
    args.program, args.plan_tool = map(os.path.abspath, (args.program, args.plan_tool))
    if args.input_tool:
        args.input_tool = os.path.abspath(args.input_tool)
    name = f"{args.row} {args.case}" + (f" ({args.browser})" if args.browser != browsers.DEFAULT else "")
    return run_case(row.session(args), name, CASES[args.case], args)


if __name__ == "__main__":
    sys.exit(main())
