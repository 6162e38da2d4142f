"""UserLinks.ini is written only when what it holds changes: the Scan to File window reads its
disclosure state from it as it opens, refreshes itself each time it becomes the active window
and stores that state again as it closes, and none of this replaces the file while nothing in
it changed (each replacement is a sync to the disk on the user-interface thread)."""

import os
import time

import harness
from cases._scan import scan_to_file_window

PROGRAM = {"devices": "scanner"}


def _stamp(path):
    info = os.stat(path)
    return info.st_ino, info.st_mtime_ns, info.st_size


def _steady_stamp(path):
    """The file's stamp once the start-up has done writing it (the same at two looks)."""
    seen = []

    def steady():
        seen.append(_stamp(path) if os.path.exists(path) else None)
        time.sleep(0.3)
        return seen[-1] is not None and seen[-1] == _stamp(path)
    harness.wait_for(steady, 10)
    return seen[-1]


def case_opening_refreshing_and_closing_the_scan_to_file_window_leaves_the_file_alone(p):
    p.main_window(timeout=60)
    path = os.path.join(p.data, "Vantrel", "UserLinks.ini")
    before = _steady_stamp(path)
    p.check(before is not None, "no UserLinks.ini in %s" % os.path.dirname(path))
    with open(path, "rb") as f:
        before_bytes = f.read()
    window = scan_to_file_window(p)
    p.check(_stamp(path) == before, "opening the Scan to File window rewrote UserLinks.ini (%s, then %s)"
            % (before, _stamp(path)))
    # Each activation refreshes the window from the preferences.
    for _ in range(3):
        p.activate(p.main_window())
        p.check(harness.wait_for(lambda: p.main_window()["active"], 5), "the main window did not become active")
        p.activate(window)
        p.check(harness.wait_for(lambda: p.window(title=window["title"])["active"], 5),
                "the Scan to File window did not become active")
    p.check(_stamp(path) == before, "refreshing the Scan to File window rewrote UserLinks.ini (%s, then %s)"
            % (before, _stamp(path)))
    p.check(p.alt_f4(lambda: p.window(title=window["title"], timeout=0.2) is None, 5),
            "the Scan to File window stayed open (%s)" % p.fail_shot("scan-to-file-close"))
    with open(path, "rb") as f:
        after_bytes = f.read()
    p.check(_stamp(path) == before and after_bytes == before_bytes,
            "closing the Scan to File window rewrote UserLinks.ini unchanged (%s, then %s)" % (before, _stamp(path)))
