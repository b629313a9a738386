"""The soak, one case for every session: the full listing at the fastest speed
transferred into the browser again and again with busy processes on the machine
(a browser that lags behind the pastes). Each session (X11, Wayland) gives the
page and one transfer; the soak counts what every run left on the page."""

import json
import time

import listing

RUNS = 4
BUSY = 2  # processes spinning on the 2-core machine, as `sh -c 'while :; do :; done'`


class Outcome:
    def __init__(self, runs):
        self.runs = runs
        self.wrong = []  # per run: the fields left wrong
        self.boxes = []  # per run: how many message boxes followed it

    def texts_lost(self):
        return sum(1 for wrong in self.wrong for name in wrong
                   if listing.KIND[name] in (listing.TEXT, listing.MULTILINE))

    def line(self):
        others = sum(len(wrong) for wrong in self.wrong) - self.texts_lost()
        return (f"soak: {self.texts_lost()} texts lost in {self.runs} runs, {others} other fields "
                f"wrong, {sum(self.boxes)} message boxes after the runs, {BUSY} busy processes")


def run(desktop, browser, once, values, runs=RUNS):
    """Plays `runs` transfers of `values`; once(i) presses the button for run
    i, waits until the run has ended and returns (seconds, how many message
    boxes followed), leaving no program running. Returns the Outcome."""
    outcome = Outcome(runs)
    expected = listing.expected_page(values, browser.enters_radio_pairs_at_first)
    busy = desktop.busy(BUSY)
    try:
        for i in range(runs):
            browser.reload()
            deadline = time.monotonic() + 20
            while browser.fields() != listing.PAGE_AT_START:
                if time.monotonic() > deadline:
                    raise TimeoutError("the page did not start blank again")
                time.sleep(0.2)
            took, box = once(i)
            page = browser.fields()
            wrong = [name for name in listing.PAGE_FIELDS if page.get(name) != expected[name]]
            outcome.wrong.append(wrong)
            outcome.boxes.append(box)
            print(f"run {i + 1}/{runs}: {took:.1f} s; wrong: {', '.join(wrong) or 'none'}"
                  + (f"; {box} message box(es) followed" if box else ""), flush=True)
            for name in wrong:
                print(f"  {name}: {page.get(name)!r:.160} where {expected[name]!r:.160} was due", flush=True)
            if wrong:
                print("  the run's click on the page:", browser.evaluate("window.lastPress || null"))
                print("  pastes and edits of those fields:", browser.evaluate(
                    f"window.edits.filter(e => {json.dumps(wrong)}.includes(e.field))"), flush=True)
    finally:
        for proc in busy:
            desktop.stop(proc)
    print(outcome.line())
    return outcome
