"""View > Gather Windows as a person uses it after tool windows were lost off screen: the main
window is maximised on the first monitor and every open tool window is stacked at the preview's
top-left corner, each 10 pixels right and 19 down a step from the one before (a hidden tool
window takes its step too), keeping its size."""

import harness

PROGRAM = {"devices": "scanner"}

TOOLS = [("Gradation", "Gradation"), ("Histogram", "Histogram"), ("Color Info", "Color info")]


def _tools(p):
    return {t: w for w in p.windows() for _, t in TOOLS if w["title"].startswith(t)}


def case_gather_windows_stacks_the_lost_tool_windows_at_the_preview_corner(p):
    p.main_window()
    for item, title in TOOLS:
        if title not in _tools(p):
            p.menu("Tools", item)
    tools = harness.wait_for(lambda: (lambda t: t if len(t) == len(TOOLS) else None)(_tools(p)), 10)
    p.check(tools, "Tools opened only %s" % list(_tools(p)))
    sizes = {}
    for title, window in tools.items():
        window = p.settled(window)
        sizes[title] = (window["w"], window["h"])
        p.xdotool("windowmove", str(window["winid"]), "1500", "950")
    p.check(harness.wait_for(lambda: all(w["x"] > 1400 for w in _tools(p).values()), 10),
            "the tool windows were not moved away (%s)" % p.fail_shot("moved-away"))

    p.menu("View", "Gather Windows")
    main = harness.wait_for(lambda: (lambda m: m if m["w"] > 1300 else None)(p.main_window()), 10)
    p.check(main, "Gather Windows left the main window %s, not maximised (%s)" % (
        p.main_window(), p.fail_shot("main-not-maximised")))
    # Its place once the window manager has done with it: the new size is reported before
    # the new place.
    main = p.settled(main)
    preview = p.find_one("CPreview")

    def steps(now):
        """Each window's step from the preview's corner when it stands on the stair (10 right,
        19 down a step), else None. Tool windows that exist hidden take their steps as well."""
        found = {}
        for title, w in now.items():
            dx, dy = w["x"] - preview["x"], w["y"] - preview["y"]
            if dx < 0 or dx % 10 or dy != 19 * (dx // 10):
                return None
            found[title] = dx // 10
        return found if len(set(found.values())) == len(now) else None
    now = harness.wait_for(lambda: (lambda t: t if steps(t) else None)(_tools(p)), 10) or _tools(p)
    shot = p.fail_shot("gathered")
    places = {t: (w["x"] - preview["x"], w["y"] - preview["y"]) for t, w in now.items()}
    p.check(steps(now), "the tool windows stand at %s from the preview's corner, not 10 right and 19 down a step "
            "(%s)" % (places, shot))
    for title, window in now.items():
        p.check((window["w"], window["h"]) == sizes[title], "the %s window is %d x %d after gathering, it was %s" % (
            title, window["w"], window["h"], sizes[title]))

    # A second gather leaves the main window maximised and on the screen.
    p.menu("View", "Gather Windows")
    again = harness.wait_for(lambda: (lambda m: m if m["w"] > 1300 else None)(p.main_window()), 10)
    again = again and p.settled(again)
    p.check(again and (again["x"], again["y"]) == (main["x"], main["y"]),
            "a second Gather Windows moved the main window to %s from %s (%s)" % (
                p.main_window(), main, p.fail_shot("second-gather")))
