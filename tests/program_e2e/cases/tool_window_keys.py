"""Keys typed in a tool window that belong to the main window's preview: Ctrl+= in the gradation
window zooms the preview in, Alt+1 there cascades the tool windows from the preview's corner, and
Alt+2 hides the tool windows, which Tools > Hide All Tools brings back. Return in a level field
of the histogram window moves the focus on to the next control."""

import subprocess

import harness

PROGRAM = {"devices": "scanner"}

# Where the two tool windows are put before a key (their frames' top-left corners).
PLACES = {"Gradation": (900, 560), "Histogram": (1300, 120)}


def _titled(p, title):
    return next((w for w in p.windows() if w["title"] == title), None)


def _viewable(p, winid):
    info = subprocess.run(["xwininfo", "-id", str(winid)], env=p.env, capture_output=True, text=True).stdout
    return "Map State: IsViewable" in info


def _open_and_place(p, place=True):
    p.wait_out_splash()
    for title in PLACES:
        if not _titled(p, title):
            p.menu("Tools", title)
        p.check(harness.wait_for(lambda: _titled(p, title), 10), "Tools > %s opened no window" % title)
    for title, (x, y) in PLACES.items() if place else ():
        p.xdotool("windowmove", "--sync", _titled(p, title)["winid"], x, y)
    if place:
        p.check(harness.wait_for(lambda: all((_titled(p, t)["x"], _titled(p, t)["y"]) == spot
                                             for t, spot in PLACES.items()), 5),
                "the tool windows did not move: %s" % {t: (_titled(p, t)["x"], _titled(p, t)["y"]) for t in PLACES})
    p.activate(_titled(p, "Gradation"))
    if not harness.wait_for(lambda: _titled(p, "Gradation")["active"], 5):
        p.fail("the gradation window did not become active (%s)" % p.screenshot("gradation-inactive"))


def _zoom_text(p):
    label = p.find("2027")  # the preview's zoom read-out
    return label[0]["text"] if label else None


def case_ctrl_equal_in_a_tool_window_zooms_the_preview_in(p):
    p.wait_out_splash()
    p.preview_film()
    before = harness.wait_for(lambda: _zoom_text(p), 10)
    _open_and_place(p, place=False)
    # Ctrl stays down until the key has gone its way to the preview window.
    p.xdotool("keydown", "ctrl", "key", "equal")
    zoomed = harness.wait_for(lambda: _zoom_text(p) not in (None, before), 10)
    p.xdotool("keyup", "ctrl")
    shot = p.fail_shot("ctrl-equal-zoom")
    p.check(zoomed, "Ctrl+= in the gradation window left the preview's zoom at %s (%s)" % (before, shot))
    p.check(_titled(p, "Gradation")["active"], "the gradation window lost the focus to the zoom (%s)" % shot)


def _cascade_steps(now):
    """How many cascade steps (10 across, 19 down each; windows hidden meanwhile count too) lie
    between the two windows' places, within a pixel of the frames' rounding; None when they
    are not one cascade."""
    dx = now["Histogram"][0] - now["Gradation"][0]
    dy = now["Histogram"][1] - now["Gradation"][1]
    steps = round(dy / 19)
    if steps == 0 or abs(dy - 19 * steps) > 1 or abs(dx - 10 * steps) > 1:
        return None
    return steps


def case_alt_1_in_a_tool_window_cascades_the_tool_windows(p):
    _open_and_place(p)
    p.key("alt+1")
    places = lambda: {t: (_titled(p, t)["x"], _titled(p, t)["y"]) for t in PLACES}
    cascaded = harness.wait_for(lambda: _cascade_steps(places()) is not None, 10)
    now = places()
    shot = p.fail_shot("alt-1-cascade")
    p.check(cascaded, "after Alt+1 in the gradation window the tool windows lie at %s, not a cascade from %s (%s)" %
            (now, PLACES, shot))
    # The cascade starts at the preview's corner, inside the main window.
    first = min(now.values(), key=lambda place: place[1])
    main = p.main_window()
    p.check(main["x"] <= first[0] < main["x"] + main["w"] // 2 and main["y"] <= first[1] < main["y"] + main["h"] // 2,
            "the cascade starts at %s, not near the main window's corner %s (%s)" % (first, main, shot))


def case_alt_2_in_a_tool_window_hides_the_tools_and_the_menu_brings_them_back(p):
    _open_and_place(p, place=False)
    ids = {t: _titled(p, t)["winid"] for t in PLACES}
    p.key("alt+2")
    hidden = harness.wait_for(lambda: not any(_viewable(p, ids[t]) for t in PLACES), 10)
    shot = p.screenshot("alt-2-hidden")
    p.check(hidden, "Alt+2 in the gradation window left %s on the screen (%s)" %
            ([t for t in PLACES if _viewable(p, ids[t])], shot))
    p.check(p.main_window() is not None and _viewable(p, p.main_window()["winid"]),
            "Alt+2 took the main window away too (%s)" % shot)
    p.menu("Tools", "Hide All Tools")
    back = harness.wait_for(lambda: all(_viewable(p, ids[t]) for t in PLACES), 10)
    shot = p.screenshot("alt-2-back")
    p.check(back, "Tools > Hide All Tools did not bring the tool windows back (%s)" % shot)


def case_return_in_a_histogram_field_moves_the_focus_to_the_next_control(p):
    _open_and_place(p, place=False)
    histogram = _titled(p, "Histogram")
    fields = sorted((c for c in p.controls(histogram).values() if c["class"] == "CEditHistogramVal"),
                    key=lambda c: (c["y"], c["x"]))
    p.check(fields, "the histogram window shows no level field (%s)" % p.fail_shot("histogram-no-fields"))
    first = fields[0]

    def focus():
        now = p.ask("focus") or {}
        return (now.get("window"), now.get("id"))
    p.activate(histogram)
    p.click_rect(first)
    p.check(harness.wait_for(lambda: focus() == ("Histogram", first["id"]), 5),
            "a click on level field %s left the focus on %s" % (first["id"], focus()))
    p.key("Return")
    moved = harness.wait_for(lambda: focus()[0] == "Histogram" and focus()[1] not in (None, first["id"]), 5)
    shot = p.fail_shot("histogram-return")
    p.check(moved, "Return in level field %s left the focus on %s (%s)" % (first["id"], focus(), shot))
    p.check(_titled(p, "Histogram") is not None, "Return closed the histogram window (%s)" % shot)
