"""Asks the program under test, through the accessibility bus, which preset its
list shows. The answer comes from the program's own event loop, so a reply
also says that the loop has run since the question was sent: where a
session cannot ping the program's window (a Wayland client), this is how the
cases wait for it.

Run in the session's environment (its session bus, on which
at-spi-bus-launcher runs), with the program's process id:

  program_state.py PID    prints {"answered": BOOL, "preset": NAME, "box": TEXT}:
                          whether the program is on the bus yet, the preset
                          its list shows (null while none is chosen), and the
                          texts of its message box (null while none is open)
"""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# The group around the preset list, as the window names it.
PRESET_GROUP = "設定"


def find(node, test, depth=0):
    if test(node):
        return node
    if depth > 12:
        return None
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        found = child and find(child, test, depth + 1)
        if found:
            return found
    return None


def preset_list(application):
    group = find(application, lambda n: n.get_role() == Atspi.Role.PANEL and n.get_name() == PRESET_GROUP)
    return group and find(group, lambda n: n.get_role() == Atspi.Role.COMBO_BOX)


def box_text(application):
    """The texts of the program's message box, one per line, or None."""
    for i in range(application.get_child_count()):
        window = application.get_child_at_index(i)
        if window is None or window.get_role() not in (Atspi.Role.ALERT, Atspi.Role.DIALOG):
            continue
        texts = []

        def gather(node, depth=0):
            if node.get_role() == Atspi.Role.LABEL and node.get_name():
                texts.append(node.get_name())
            for j in range(node.get_child_count() if depth < 8 else 0):
                child = node.get_child_at_index(j)
                if child:
                    gather(child, depth + 1)
        gather(window)
        return "\n".join(texts)
    return None


def main(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(i)
        if application is None or application.get_process_id() != pid:
            continue
        combo = preset_list(application)
        # The list's name is the chosen preset's, or the group's while none is.
        shown = combo.get_name() if combo else None
        print(json.dumps({"answered": True, "preset": None if shown == PRESET_GROUP else shown,
                          "box": box_text(application)}, ensure_ascii=False))
        return
    print(json.dumps({"answered": False, "preset": None, "box": None}))


if __name__ == "__main__":
    main(int(sys.argv[1]))
