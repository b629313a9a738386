"""The X11 clipboard server's request log (LISTORIA_CLIPBOARD_LOG), read back:
which client asked for each served text, and how the page's requests for one
paste are spread in time (the quiet interval of the paste hand-shake has to
outlast the gaps inside a burst)."""

import re

LINE = re.compile(r"^(\d+\.\d+) (own|target|request|key) ?(.*)$")
TEXT_TARGETS = ("UTF8_STRING", "text/plain;charset=utf-8", "STRING")


class Served:
    """One text on the clipboard and the requests for it."""

    def __init__(self, at):
        self.at = at
        self.pasted_at = None  # the Ctrl+V sent while it was served
        self.requests = []  # (time, reader, target name, requestor, pid)

    def by(self, reader):
        return [r for r in self.requests if r[1] == reader]

    def page_read_text(self):
        return any(r[2] in TEXT_TARGETS for r in self.by("target"))

    def last_read_delay(self):
        """Seconds from the Ctrl+V to the page's last read of the text (the
        read whose text Chromium pastes), or None."""
        reads = [r[0] for r in self.by("target") if r[2] in TEXT_TARGETS]
        return reads[-1] - self.pasted_at if reads and self.pasted_at is not None else None

    def gaps(self):
        """Seconds between consecutive requests of the page."""
        times = [r[0] for r in self.by("target")]
        return [b - a for a, b in zip(times, times[1:])]

    def span(self):
        """Seconds from the page's first request to its last."""
        times = [r[0] for r in self.by("target")]
        return times[-1] - times[0] if times else 0.0


def parse(text):
    """([Served], {page window: pid}) from the log's text."""
    served, targets = [], {}
    for line in text.splitlines():
        match = LINE.match(line)
        if not match:
            continue
        at, kind, rest = float(match.group(1)), match.group(2), match.group(3).split()
        if kind == "own":
            served.append(Served(at))
        elif kind == "key":
            if served and served[-1].pasted_at is None:
                served[-1].pasted_at = at
        elif kind == "target":
            targets[int(rest[0], 16)] = int(rest[2])
        elif served:
            # request READER TARGET requestor 0xID pid PID property NAME time T
            served[-1].requests.append((at, rest[0], rest[1], int(rest[3], 16), int(rest[5])))
    return served, targets


def summary(served):
    """One line: requests per paste, the widest gap inside a burst and the longest burst."""
    if not served:
        return "no text served"
    counts = [len(s.by("target")) for s in served]
    gaps = sorted((g for s in served for g in s.gaps()), reverse=True)
    others = sum(len(s.by("other")) for s in served)
    delays = [d for d in (s.last_read_delay() for s in served) if d is not None]
    return (f"{len(served)} texts; the page asked {min(counts)}-{max(counts)} times per text; "
            f"its last read of a text at most {max(delays) * 1000 if delays else 0:.1f} ms after the Ctrl+V; "
            f"widest gaps inside a burst {', '.join(f'{g * 1000:.1f}' for g in gaps[:3]) or '-'} ms; "
            f"longest burst {max(s.span() for s in served) * 1000:.1f} ms; "
            f"{others} requests by other clients")


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return parse(f.read())
    except FileNotFoundError:
        return [], {}
