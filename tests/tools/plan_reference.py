#!/usr/bin/env python3
"""Checks `listoria-plan` against an account of the run written from the page's side.

The reference here does not use the step table: it derives each back-tab from the
listing page's tab stops (counted up from the click point), each list walk from the
number of options, and the pacing from the speed. Random listings are written as
code page 932 preset files, previewed by the tool and compared line by line.
"""
import json
import os
import random
import subprocess
import sys
import tempfile

NAMES = ["con1", "con2", "con3", "con4", "con5", "con6", "con7", "con8", "con9", "con11",
         "con12", "con13", "con14", "con15_2", "con15", "con16", "con17", "con18", "con19",
         "con20", "con21", "con22", "con23", "con24", "con25", "con26", "con27", "con28",
         "con29", "con30", "con31", "con32", "con33", "con34", "con35", "con36", "con37",
         "sleep_time"]
TEXTS = {"con1", "con2", "con20", "con23", "con24", "con29", "con32", "con36", "con37"}
OPTIONS = {"con19": 48, "con25": 6, "con26": 8, "con30": 24, "con31": 4, "con35": 16, "sleep_time": 4}
RADIOS = {"con15", "con15_2"}
# The page starts with these boxes ticked, so they are toggled when the listing leaves them unticked.
TICKED_ON_PAGE = {"con28", "con4", "con12"}
# Tab stops of the page's fields, counted upwards from the click point.
STOPS = {"con31": 7, "con30": 8, "con29": 9, "con28": 10, "con27": 11, "con26": 12, "con37": 13,
         "con36": 15, "con35": 17, "con34": 19, "con33": 21, "con32": 23, "con25": 26, "con24": 27,
         "con23": 28, "con22": 31, "con21": 34, "con20": 38, "con19": 39, "con18": 40, "con17": 42,
         "con16": 43, "con15": 44, "con15_2": 45, "con14": 47, "con13": 48, "con3": 49, "con11": 50,
         "con8": 52, "con9": 54, "con7": 56, "con6": 58, "con5": 59, "con4": 60, "con12": 63,
         "con2": 67, "con1": 68}
TOP_STOP = 70
HALF_PACED_WALKS = {"con30", "con35", "con25", "con19"}


def reference(values):
    speed = values["sleep_time"]
    d = {0: 50, 1: 100, 2: 200, 3: 300}.get(speed, 100)
    out = []

    def press(key, ms):
        out.extend([f"key {key} down", f"key {key} up", f"pause {ms}"])

    def paste(text):
        if text:
            out.extend(["clip " + json.dumps(text, ensure_ascii=False), f"pause {d}",
                        "key VK_CONTROL down", "key V down", "key V up", "key VK_CONTROL up", f"pause {d}"])

    out += ["activate", "maximise", "pause 1000"]
    for _ in range(5):
        press("VK_NEXT", 2 * d)
    out.append("click 20 730")

    previous = 0
    targets = sorted(STOPS.items(), key=lambda item: item[1]) + [(None, TOP_STOP)]
    for index, (name, stop) in enumerate(targets):
        tabs = stop - previous
        previous = stop
        out.append("key VK_SHIFT down")
        for i in range(tabs):
            if i > 0 and index > 0:
                out.append(f"pause {d}")
            out += ["key VK_TAB down", "key VK_TAB up"]
            if index == 0:
                out.append(f"pause {d}")
        out += ["key VK_SHIFT up", f"pause {d}"]
        if name is None:
            press("VK_PRIOR", d)
            press("VK_PRIOR", d)
        elif name == "con20":
            for _ in range(8):
                press("VK_DELETE", d)
            paste(values[name])
        elif name in TEXTS:
            paste(values[name])
        elif name in RADIOS:
            press("VK_UP", d)
            if values[name] == 1:
                press("VK_DOWN", d)
        elif name in OPTIONS:
            walk = 48 if name == "con19" else OPTIONS[name] - 1
            for _ in range(walk):
                press("VK_UP", d // 2 if name in HALF_PACED_WALKS else d)
            for _ in range(max(values[name], 0)):
                press("VK_DOWN", d // 2 if name == "con19" else d)
        else:
            if values[name] != (name in TICKED_ON_PAGE):
                press("VK_SPACE", d)
    return out


def random_listing(rng):
    values = {}
    for name in NAMES:
        if name in TEXTS:
            pool = ["", "", "abc", "  ", "価格\\1000～", "説明\r\n二行目\r\n", 'q"uote', "タイトル"]
            text = rng.choice(pool)
            values[name] = text if name == "con2" else text.replace("\r\n", "")
        elif name in OPTIONS:
            values[name] = rng.randint(-1, OPTIONS[name] - 1)
        elif name in RADIOS:
            values[name] = rng.randint(-1, 1)
        else:
            values[name] = rng.random() < 0.5
    return values


def preset_bytes(values):
    lines = []
    for name in NAMES:
        value = values[name]
        if isinstance(value, bool):
            lines.append("1" if value else "0")
        elif isinstance(value, int):
            lines.append(str(value))
        else:
            lines.append(value.replace("\r\n", "__E__"))
    return "".join(line + "\r\n" for line in lines).encode("cp932")


def main():
    tool = sys.argv[1]
    rng = random.Random(20261215)
    listings = [{n: ("" if n in TEXTS else 1 if n == "sleep_time" else -1 if n in ("con19", "con26")
                     else 0 if n in OPTIONS or n in RADIOS else False) for n in NAMES}]
    listings += [random_listing(rng) for _ in range(40)]
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        for number, values in enumerate(listings):
            path = os.path.join(tmp, f"p{number}.txt")
            with open(path, "wb") as f:
                f.write(preset_bytes(values))
            got = subprocess.run([tool, path], capture_output=True, check=True).stdout.decode("utf-8").splitlines()
            want = reference(values)
            if got != want:
                failures += 1
                at = next((i for i, (g, w) in enumerate(zip(got, want)) if g != w), min(len(got), len(want)))
                print(f"listing {number}: first difference at line {at + 1}: "
                      f"got {got[at:at + 1]} want {want[at:at + 1]} ({len(got)} vs {len(want)} lines)")
        damaged = os.path.join(tmp, "damaged.txt")
        with open(damaged, "wb") as f:
            f.write(b"title\r\n" * 20)  # too short: line 38 is missing
        result = subprocess.run([tool, damaged], capture_output=True)
        if result.returncode != 1 or result.stdout or not result.stderr:
            failures += 1
            print(f"damaged file: exit {result.returncode}, stdout {result.stdout[:80]!r}, stderr {result.stderr!r}")
    print(f"{len(listings) - failures} of {len(listings)} listings match")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
