"""A modeless window that its menu item opens comes back where the user left it: moved, closed
(with Escape, or with its own menu item where that item hides it) and opened again from the
menu, its frame is where it was moved to, not centred anew."""

import harness

PROGRAM = {"devices": "scanner"}

# Menu item, the window's title, how the window is closed between the two openings, and where
# its frame is moved to first (a spot of its own: a window that already stands there moves not).
WINDOWS = [
    (("Service", "SCSI Monitor"), "Opt: 0", "escape", (70, 540)),
    (("Service", "SCSI Monitor"), "Opt: 0", "item", (1210, 80)),
    (("Tools", "Scan to File Window"), "RUVO Scan", "escape", (90, 420)),
    (("Tools", "Task Window"), "Task list", "escape", (1050, 700)),
]


def _titled(p, title):
    return next((w for w in p.windows() if w["title"] == title), None)


def _open(p, item, title):
    p.menu(*item)
    window = harness.wait_for(lambda: _titled(p, title), 10)
    p.check(window is not None, "%s opened no window titled %r" % (" > ".join(item), title))
    return p.settled(window)


def case_a_moved_window_opens_again_where_it_was_left(p):
    p.main_window(timeout=15)
    p.wait_out_splash()
    for item, title, closing, spot in WINDOWS:
        what = "%s (closed by %s)" % (" > ".join(item), closing)
        window = _open(p, item, title)
        p.xdotool("windowmove", "--sync", window["winid"], *spot)
        moved = harness.wait_for(lambda: (lambda w: w if w and (w["x"], w["y"]) != (window["x"], window["y"]) else None)(
            _titled(p, title)), 5)
        p.check(moved is not None, "%s: the window did not move from %d, %d" % (what, window["x"], window["y"]))
        left = p.settled(moved)
        if closing == "escape":
            p.activate(left)
            p.key("Escape")
        else:
            p.menu(*item)
        p.check(harness.wait_for(lambda: _titled(p, title) is None, 10), "%s: the window stayed open" % what)
        again = _open(p, item, title)
        p.check((again["x"], again["y"]) == (left["x"], left["y"]),
                "%s: left at %d, %d, it opened again at %d, %d (%s)" % (
                    what, left["x"], left["y"], again["x"], again["y"], p.fail_shot("reopened")))
        p.activate(again)
        p.key("Escape")
        p.check(harness.wait_for(lambda: _titled(p, title) is None, 10), "%s: the window stayed open" % what)
