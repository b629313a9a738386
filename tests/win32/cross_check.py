#!/usr/bin/env python3
"""Checks that the Linux and Windows builds share their preset files byte for
byte: the same code page 932 table, a preset resaved by each reading back as
the other wrote it (a Japanese file name included), and the same transfer
printed by both preview tools.

  cross_check.py LINUX_BIN_DIR WINDOWS_BIN_DIR PRESET_FILE

The Windows programs run under Wine with the environment given (prefix,
display, locale)."""
import os
import shutil
import subprocess
import sys
import tempfile

linux_bin, windows_bin, preset = sys.argv[1:4]
failures = []


def run(command):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    if result.returncode != 0:
        sys.exit(f"{' '.join(command)} failed ({result.returncode}): {result.stderr.decode(errors='replace')}")
    return result.stdout.replace(b"\r\n", b"\n")


def linux(tool, *args):
    return run([os.path.join(linux_bin, tool), *args])


def windows(tool, *args):
    return run(["wine", os.path.join(windows_bin, tool + ".exe"), *args])


def compare(what, linux_out, windows_out):
    if linux_out == windows_out:
        print(f"same: {what}")
        return
    a, b = linux_out.splitlines(), windows_out.splitlines()
    diff = [f"  line {i + 1}: linux {x!r} windows {y!r}" for i, (x, y) in enumerate(zip(a, b)) if x != y][:10]
    failures.append(f"{what} differs ({len(a)} and {len(b)} lines)\n" + "\n".join(diff))


compare("code page 932 table", linux("cp932_table"), windows("cp932_table"))

original = open(preset, "rb").read()
with tempfile.TemporaryDirectory() as work:
    source = os.path.join(work, "出品 元.txt")
    shutil.copyfile(preset, source)
    by_windows = os.path.join(work, "ウィンドウズ保存.txt")
    by_linux = os.path.join(work, "リナックス保存.txt")
    windows("preset_resave", source, by_windows)
    linux("preset_resave", by_windows, by_linux)
    compare("preset saved by Windows, then by Linux", open(by_windows, "rb").read(), open(by_linux, "rb").read())
    compare("preset resaved against the original", original, open(by_linux, "rb").read())
    compare("preview of the same preset", linux("listoria-plan", by_windows), windows("listoria-plan", by_linux))

for failure in failures:
    print("FAILED:", failure)
sys.exit(1 if failures else 0)
