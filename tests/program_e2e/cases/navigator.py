"""The navigator keeps its place and whether it was open from one run to the next: View >
Navigator shows it, a moved navigator comes back at its new place with the next start without
the command, and one hidden at the exit stays hidden at the next start. UserLinks.ini holds the
place and the open state, read here with configparser."""

import configparser
import os

import harness

PROGRAM = {"devices": "scanner"}

SECTION = "kNavigatorSection"
# Where the navigator is moved to: well away from where it first shows (over the preview).
MOVED_TO = (1210, 330)


def _navigator(p, timeout=10):
    return p.window(cls="CNavigator", timeout=timeout)


def _stored(p):
    """The navigator's section of UserLinks.ini as configparser reads it, or None."""
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(os.path.join(p.data, "Vantrel", "UserLinks.ini"))
    return dict(parser[SECTION]) if parser.has_section(SECTION) else None


def case_a_moved_navigator_comes_back_at_its_place_with_the_next_start(p):
    p.main_window()
    p.check(_navigator(p, timeout=2) is None, "the navigator shows before it was asked for (%s)" % p.fail_shot("first-start"))
    p.menu("View", "Navigator")
    navigator = _navigator(p)
    p.check(navigator is not None, "View > Navigator showed no navigator (%s)" % p.fail_shot("no-navigator"))
    p.check(navigator["title"] == "Navigator", "the navigator is titled %r" % navigator["title"])
    p.xdotool("windowmove", "--sync", navigator["winid"], *MOVED_TO)
    moved = harness.wait_for(lambda: (lambda w: w if w and (w["x"], w["y"]) != (navigator["x"], navigator["y"]) else None)(_navigator(p)), 5)
    p.check(moved is not None, "the navigator did not move (%s)" % p.fail_shot("not-moved"))
    p.exit_and_restart()
    p.main_window(timeout=30)
    stored = _stored(p)
    p.check(stored is not None and stored.get("kNavigatorShowKey") == "1",
            "after the exit UserLinks.ini keeps %s for the open navigator" % stored)
    p.check(stored is not None and (int(stored.get("kNavigatorLeftKey", "0")), int(stored.get("kNavigatorTopKey", "0")))
            == (moved["x"], moved["y"]),
            "UserLinks.ini keeps the navigator at %s, it stood at (%d, %d)" % (stored, moved["x"], moved["y"]))
    again = _navigator(p)
    shot = p.fail_shot("after-restart")
    p.check(again is not None, "the navigator open at the exit is not shown after the next start (%s)" % shot)
    p.check(abs(again["x"] - moved["x"]) <= 1 and abs(again["y"] - moved["y"]) <= 1,
            "after the next start the navigator stands at (%d, %d), it was left at (%d, %d) (%s)"
            % (again["x"], again["y"], moved["x"], moved["y"], shot))


def case_a_navigator_hidden_at_the_exit_stays_hidden_at_the_next_start(p):
    navigator = _navigator(p)
    p.check(navigator is not None, "no navigator shows at the start of this case (%s)" % p.fail_shot("none-shown"))
    # Closed from its title bar's close (the window manager's close), it is only hidden.
    p.activate(navigator)
    p.check(p.alt_f4(lambda: _navigator(p, timeout=0) is None, 5),
            "Alt+F4 left the navigator open (%s)" % p.fail_shot("not-closed"))
    p.check(p.running(), "closing the navigator ended the program")
    p.exit_and_restart()
    p.main_window(timeout=30)
    stored = _stored(p)
    p.check(stored is not None and stored.get("kNavigatorShowKey") == "0",
            "after the exit UserLinks.ini keeps %s for the hidden navigator" % stored)
    p.check(_navigator(p, timeout=3) is None,
            "the navigator hidden at the exit shows after the next start (%s)" % p.fail_shot("hidden-restart"))
    # The command brings it back where it was left.
    p.menu("View", "Navigator")
    back = _navigator(p)
    p.check(back is not None, "View > Navigator did not show the navigator again (%s)" % p.fail_shot("not-back"))
    p.check(abs(back["x"] - int(stored["kNavigatorLeftKey"])) <= 1 and abs(back["y"] - int(stored["kNavigatorTopKey"])) <= 1,
            "View > Navigator shows it at (%d, %d), it was kept at %s" % (back["x"], back["y"], stored))


def _preview_state(p):
    return p.ask("preview") or {}


def case_a_drag_in_the_navigator_scrolls_the_zoomed_preview(p):
    p.click("2024")  # Preview
    done = harness.wait_for(lambda: any(b["enabled"] for b in p.find("2023")), 60)
    p.check(done, "the preview did not end within 60 s")
    # Zoomed in until the picture is wider than the preview's window.
    for _ in range(4):
        state = _preview_state(p)
        if state.get("total", [0])[0] > state.get("client", [0])[0] + 100:
            break
        p.menu("View", "Zoom In")
        harness.wait_for(lambda: _preview_state(p).get("zoom") != state.get("zoom") or None, 5)
    state = _preview_state(p)
    p.check(state["total"][0] > state["client"][0], "after zooming in the picture (%s) is not wider than the preview's window (%s)"
            % (state["total"], state["client"]))
    if _navigator(p, timeout=1) is None:
        p.menu("View", "Navigator")
    navigator = p.find_one("CNavigator")
    before = _preview_state(p)["scroll"]
    x, y = navigator["x"] + navigator["w"] // 2, navigator["y"] + navigator["h"] // 2
    p.xdotool("mousemove", "--sync", x, y)
    p.xdotool("mousedown", 1)
    for step in range(1, 11):
        p.xdotool("mousemove", "--sync", x + step, y)
    p.xdotool("mouseup", 1)
    moved = harness.wait_for(lambda: (lambda s: s if s[0] > before[0] else None)(_preview_state(p)["scroll"]), 5)
    shot = p.fail_shot("navigator-dragged")
    p.check(moved is not None, "a drag of 10 pixels in the navigator left the preview scrolled at %s (%s)" % (before, shot))
    # The navigator shows the picture smaller than the preview: 10 pixels there are more here.
    p.check(moved[0] - before[0] > 10 and moved[1] == before[1],
            "a drag of 10 pixels to the right in the navigator scrolled the preview from %s to %s (%s)" % (before, moved, shot))
