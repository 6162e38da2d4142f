"""The disclosure state of a tool window survives File > Exit and a new start: the levels
window left with its lower part open comes back open, with its disclosure button down, at the
height it was left; left closed, it comes back closed and shorter."""

import harness

PROGRAM = {"devices": "scanner"}


def _levels(p, timeout=10):
    return harness.wait_for(lambda: next((w for w in p.windows() if w["class"] == "CHistogramWindow"), None), timeout)


def _control(p, id):
    return next((c for c in p.find(id) if c["window_class"] == "CHistogramWindow"), None)


def _state(p):
    """The levels window (settled), whether its disclosure button is down, and whether its
    pickers' row (control 1072) lies inside it."""
    window = p.settled(_levels(p))
    picker = _control(p, "1072")
    inside = picker is not None and picker["y"] + picker["h"] <= window["y"] + window["h"]
    return window, _control(p, "1187")["checked"], inside


def case_the_levels_windows_open_and_closed_parts_come_back_after_a_new_start(p):
    p.main_window()
    p.wait_out_splash()
    # A first start on a fresh home: the start-up is over with its picture, and a window it
    # showed is listed by now.
    if _levels(p, timeout=1) is None:
        p.menu("Tools", "Histogram")
    p.check(_levels(p) is not None, "Tools > Histogram opened no window")
    for want_open in (True, False):
        window, down, inside = _state(p)
        if down != want_open:
            p.click_rect(_control(p, "1187"))
            if not harness.wait_for(lambda: _state(p)[1:] == (want_open, want_open), 5):
                p.fail("the disclosure button did not %s the lower part (%s)" % (
                    "open" if want_open else "close", p.screenshot("levels-not-switched")))
        before, _, _ = _state(p)
        p.screenshot("levels-left-%s" % ("open" if want_open else "closed"))
        p.exit_and_restart()
        p.main_window()
        p.wait_out_splash()
        if _levels(p) is None:
            p.fail("the levels window left open came back closed (%s)" % p.screenshot("levels-missing"))
        after, down, inside = _state(p)
        shot = p.fail_shot("levels-back-%s" % ("open" if want_open else "closed"))
        p.check((down, inside) == (want_open, want_open),
                "the levels window left %s came back with its button %s and its pickers %s (%s)" % (
                    "open" if want_open else "closed", "down" if down else "up",
                    "shown" if inside else "hidden", shot))
        p.check(after["h"] == before["h"], "the levels window came back %d high, it was left %d high (%s)" % (
            after["h"], before["h"], shot))
    # Open again: the height of the closed window is below the open one's.
    p.click_rect(_control(p, "1187"))
    p.check(harness.wait_for(lambda: _state(p)[1:] == (True, True), 5), "the button did not open the part again")
    opened, _, _ = _state(p)
    p.check(opened["h"] > after["h"], "the open window is %d high, the closed one %d" % (opened["h"], after["h"]))
