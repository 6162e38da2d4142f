"""Walks the program's windows as a screen reader meets them, over the AT-SPI bus (pyatspi),
independently of the program's own driver hook: run by the harness as
`python3 atspi_walk.py PID [TITLE]` in the run's session bus; prints one JSON list of the showing
objects of the application with that process id (with TITLE, of its windows of that title
only), each with its window's title, role, name, whether it takes the focus, whether it is
enabled, and the role of its parent. Every object read is a round trip to the program, which
answers it on its user-interface thread: a walk of one window leaves the others unread."""

import json
import sys

import pyatspi


def _walk(accessible, window, parent_role, out, depth, title):
    try:
        role = accessible.getRoleName()
        states = accessible.getState()
        name = accessible.name or ""
        count = accessible.childCount
    except Exception:  # an object gone while it was read
        return
    if depth == 1:
        window = name
        if title is not None and name != title:
            return
    showing = states.contains(pyatspi.STATE_SHOWING)
    # A closed menu, a combo box's closed list: what a reader does not meet until it opens.
    if not showing and depth > 1:
        return
    out.append({"window": window, "role": role, "name": name, "parent": parent_role,
                "focusable": states.contains(pyatspi.STATE_FOCUSABLE),
                "enabled": states.contains(pyatspi.STATE_ENABLED)})
    for i in range(min(count, 500)):
        try:
            child = accessible.getChildAtIndex(i)
        except Exception:
            continue
        if child is not None:
            _walk(child, window, role, out, depth + 1, title)


def main():
    pid = int(sys.argv[1])
    title = sys.argv[2] if len(sys.argv) > 2 else None
    desktop = pyatspi.Registry.getDesktop(0)
    out = []
    for i in range(desktop.childCount):
        application = desktop.getChildAtIndex(i)
        try:
            if application is None or application.get_process_id() != pid:
                continue
        except Exception:
            continue
        _walk(application, "", "", out, 0, title)
    print(json.dumps(out))


if __name__ == "__main__":
    main()
