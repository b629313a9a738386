#!/usr/bin/python3
"""Checks the replica listing page without the program's X11 layer.

  stops  from the click point, each Shift+Tab must land on the next stop up
         (1, 2, ... 70), the fields at the stops the transfer counts on;
  default | full | unset
         plays listoria-plan's output for that listing into the page through
         the DevTools protocol (keys as key events, each paste as inserted
         text) and compares every field with the listing.

A failure here means the replica (or the plan) is wrong, not the desktop layer.
"""

import argparse
import json
import os
import subprocess
import sys
import time

import browsers
import listing
import session as sessions
import x_session

# How a plan's key names reach the page: DOM key, code, Windows key code.
KEYS = {
    "VK_TAB": ("Tab", "Tab", 9), "VK_SHIFT": ("Shift", "ShiftLeft", 16),
    "VK_CONTROL": ("Control", "ControlLeft", 17), "VK_SPACE": (" ", "Space", 32),
    "VK_PRIOR": ("PageUp", "PageUp", 33), "VK_NEXT": ("PageDown", "PageDown", 34),
    "VK_UP": ("ArrowUp", "ArrowUp", 38), "VK_DOWN": ("ArrowDown", "ArrowDown", 40),
    "VK_DELETE": ("Delete", "Delete", 46), "V": ("v", "KeyV", 86),
}
MODIFIER_BITS = {"VK_SHIFT": 8, "VK_CONTROL": 2}
CLICK = (20, 730)


class PagePlayer:
    """Plays plan lines into the page over the DevTools protocol."""

    def __init__(self, desktop, browser):
        self.desktop, self.browser = desktop, browser
        self.modifiers = 0
        self.clipboard = None

    def key(self, name, down):
        key, code, vk = KEYS[name]
        if name in MODIFIER_BITS:
            bit = MODIFIER_BITS[name]
            self.modifiers = self.modifiers | bit if down else self.modifiers & ~bit
        if name == "V" and self.modifiers & MODIFIER_BITS["VK_CONTROL"]:
            # Ctrl+V: what a paste of our clipboard text does.
            if down and self.clipboard is not None:
                self.browser.send("Input.insertText", text=self.clipboard)
            return
        params = dict(key=key, code=code, windowsVirtualKeyCode=vk, nativeVirtualKeyCode=vk,
                      modifiers=self.modifiers)
        if not down:
            self.browser.send("Input.dispatchKeyEvent", type="keyUp", **params)
        elif key == " " and not self.modifiers:
            self.browser.send("Input.dispatchKeyEvent", type="keyDown", text=" ",
                              unmodifiedText=" ", **params)
        else:
            self.browser.send("Input.dispatchKeyEvent", type="rawKeyDown", **params)

    def click(self, x, y):
        for kind in ("mousePressed", "mouseReleased"):
            self.browser.send("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left",
                              buttons=1 if kind == "mousePressed" else 0, clickCount=1)

    def prepare(self):
        """The window part of a run: front, maximised."""
        x = self.desktop.x
        x.activate(self.browser.window)
        x.maximise(self.browser.window)
        deadline = time.monotonic() + 10
        while x.size(self.browser.window)[0] < sessions.SCREEN[0] - 10:
            if time.monotonic() > deadline:
                raise TimeoutError("the browser window was not maximised")
            time.sleep(0.05)

    def play(self, lines, pace=1.0):
        for line in lines:
            verb, _, rest = line.partition(" ")
            if verb == "activate":
                self.prepare()
            elif verb == "maximise":
                pass  # done with activate: the window is ours alone here
            elif verb == "pause":
                time.sleep(int(rest) * pace / 1000)
            elif verb == "key":
                name, direction = rest.split()
                self.key(name, direction == "down")
            elif verb == "click":
                self.click(*map(int, rest.split()))
            elif verb == "clip":
                self.clipboard = json.loads(rest)
            else:
                raise ValueError(f"unknown plan line: {line!r}")


def scroll_to_click_point(desktop, browser):
    player = PagePlayer(desktop, browser)
    player.prepare()
    time.sleep(1.0)
    for _ in range(5):
        player.key("VK_NEXT", True)
        player.key("VK_NEXT", False)
        time.sleep(0.1)  # the shortest pause between Page Downs a run makes
    player.click(*CLICK)
    return player


def check_stops(desktop, browser):
    player = scroll_to_click_point(desktop, browser)
    below = browser.evaluate(
        f"(() => {{ const e = document.elementFromPoint({CLICK[0]}, {CLICK[1]});"
        " return e ? e.closest('[data-stop]') === null && !e.closest('form') : null; })()")
    if not below:
        return [f"the click point {CLICK} is not below the form after five Page Downs"]
    problems = []
    player.key("VK_SHIFT", True)
    for stop in range(1, 71):
        player.key("VK_TAB", True)
        player.key("VK_TAB", False)
        got = browser.focused_stop()
        if got != stop:
            problems.append(f"back-tab {stop} lands on stop {got}")
    player.key("VK_SHIFT", False)
    return problems


def check_plan(desktop, browser, plan_tool, values, workdir, pace):
    preset = os.path.join(workdir, "preset.txt")
    with open(preset, "wb") as f:
        f.write(listing.preset_bytes(values))
    lines = subprocess.run([plan_tool, preset], check=True, capture_output=True,
                           text=True).stdout.splitlines()
    PagePlayer(desktop, browser).play(lines, pace)
    time.sleep(0.3)
    return listing.differences(listing.expected_page(values), browser.fields())


LISTINGS = {"default": listing.default_listing, "full": listing.full_listing,
            "unset": listing.unset_listing}


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("case", choices=["stops", *LISTINGS])
    parser.add_argument("--plan-tool", help="listoria-plan, for the listing cases")
    parser.add_argument("--pace", type=float, default=1.0,
                        help="factor on the plan's pauses (1 = as planned)")
    args = parser.parse_args()
    sessions.exit_cleanly_on_sigterm()

    with x_session.XSession() as desktop:
        browser = browsers.Chromium(desktop)
        browser.wait_loaded()
        start = browser.fields()
        problems = listing.differences(listing.PAGE_AT_START, start)
        if not problems:
            if args.case == "stops":
                problems = check_stops(desktop, browser)
            else:
                if not args.plan_tool:
                    parser.error("the listing cases need --plan-tool")
                problems = check_plan(desktop, browser, args.plan_tool, LISTINGS[args.case](),
                                      desktop.tmp, args.pace)
        browser.close()
    if problems:
        print("\n".join(problems))
        return 1
    print(f"{args.case}: the replica behaves as the transfer expects")
    return 0


if __name__ == "__main__":
    sys.exit(main())
