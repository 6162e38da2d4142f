"""The preview's pick tools of the tool windows, as a person uses them on a previewed film: the
colour info window's picker puts numbered measuring points on the preview where it is clicked,
and Delete takes the selected point away again; the gradation window's picker lasts one click
and gives the preview back to the crop tool, whose button goes down again; the colour correction
window's picker shows the picked colour, sunken while its tool is active and framed in black once
the crop tool is chosen."""

import numpy as np

import harness
from cases._scan import frame_area

PROGRAM = {"devices": "scanner"}


def _frame_on_screen(p):
    """The previewed frame's rectangle on the screen: left, top, right, bottom."""
    preview = p.find_one("CPreview")
    shot = p.screenshot("frame")
    area = p.pixels(shot, preview)
    frame_area(p, shot, preview)  # checks that there is a picture
    differs = np.abs(area.astype(int) - area[-2, -2].astype(int)).sum(axis=2) > 30
    rows = np.where(differs.any(axis=1))[0]
    columns = np.where(differs.any(axis=0))[0]
    return (preview["x"] + columns[0], preview["y"] + rows[0], preview["x"] + columns[-1], preview["y"] + rows[-1])


def _uncovered(p, points):
    """The points that no window but the main window lies over."""
    main = p.main_window()
    others = [w for w in p.windows() if w["winid"] != main["winid"]]
    return [(x, y) for x, y in points
            if not any(w["x"] <= x < w["x"] + w["w"] and w["y"] <= y < w["y"] + w["h"] for w in others)]


def _patch(shot_pixels, point, half=14):
    x, y = point
    return shot_pixels[y - half:y + half, x - half:x + 2 * half].astype(int)


def _changed(before, after, point):
    return np.abs(_patch(after, point) - _patch(before, point)).sum(axis=2).max() > 60


def _marker_colours(before, after, point):
    """The pixels a marker put into the 16 by 16 square centred on point (the point's number is
    written to the right of it, outside): how many turned near white and how many near red."""
    x, y = point
    old = before[y - 8:y + 8, x - 8:x + 8].astype(int)
    new = after[y - 8:y + 8, x - 8:x + 8].astype(int)
    put = np.abs(new - old).sum(axis=2) > 60
    white = put & (new.min(axis=2) > 220)
    red = put & (new[:, :, 0] > 200) & (new[:, :, 1] < 80) & (new[:, :, 2] < 80)
    dark = put & (new.sum(axis=2) < 90)
    return int(white.sum()), int(red.sum()), int(dark.sum())


def _tool_window(p, item, cls):
    window = next((w for w in p.windows() if w["class"] == cls), None)
    if window is None:
        p.menu("Tools", item)
        window = harness.wait_for(lambda: next((w for w in p.windows() if w["class"] == cls), None), 10)
    p.check(window is not None, "Tools > %s opened no window" % item)
    return p.settled(window)


def _control(p, id, cls):
    return next((c for c in p.find(id) if c.get("window_class") == cls), None)


def case_the_colour_info_picker_places_numbered_points_and_delete_takes_the_selected_one(p):
    """The colour info window's picker goes down (the crop tool's button up); two clicks on the
    picture put a marker at each; Delete takes the second (the selected) one away and leaves
    the first."""
    p.main_window()
    p.preview_film()
    window = _tool_window(p, "Color Info", "CColorInfoWindow")
    left, top, right, bottom = _frame_on_screen(p)
    candidates = [(left + (right - left) * i // 8, top + (bottom - top) * j // 8) for j in (2, 4, 6) for i in (2, 4, 6)]
    spots = _uncovered(p, candidates)
    p.check(len(spots) >= 2, "the tool windows cover the picture (%s)" % p.fail_shot("covered"))
    first, second = spots[0], spots[-1]
    plain = p.pixels(p.screenshot("before-points"))
    p.click_rect(_control(p, "1274", "CColorInfoWindow"))
    p.check(harness.wait_for(lambda: _control(p, "1274", "CColorInfoWindow")["checked"], 5),
            "the colour info picker did not go down (%s)" % p.fail_shot("picker"))
    p.check(not p.find_one("2020")["checked"], "the crop tool's button stayed down beside the picker")
    p.click_at(*first)
    p.click_at(*second)
    both = harness.wait_for(lambda: (lambda s: [s] if _changed(plain, s, first) and _changed(plain, s, second)
                                     else None)(p.pixels(p.screenshot("two-points"))), 5)
    shot = p.screenshot("two-points")
    p.check(both is not None, "two clicks with the picker left no markers at %s and %s (%s)" % (first, second, shot))
    # On each point a cross-hair outlined in black: white on the first, red on the second, which
    # the last click selected.
    white, red, dark = _marker_colours(plain, both[0], first)
    p.check(white >= 10 and red == 0 and dark >= 20,
            "no white cross-hair on the first point %s: %d white, %d red, %d dark pixels (%s)"
            % (first, white, red, dark, shot))
    white, red, dark = _marker_colours(plain, both[0], second)
    p.check(red >= 10 and white == 0 and dark >= 20,
            "no red cross-hair on the selected point %s: %d white, %d red, %d dark pixels (%s)"
            % (second, white, red, dark, shot))
    # The window grew to show the rows of both points, each with the point's red, green and
    # blue boxes; the third point's row stays cut off below.
    info = p.settled(_tool_window(p, "Color Info", "CColorInfoWindow"))
    bottom = info["y"] + info["h"]
    rows = [_control(p, id, "CColorInfoWindow") for id in ("1279", "1280", "1281")]
    p.check(all(r is not None for r in rows), "the colour info window has no point rows")
    p.check(rows[1]["y"] + rows[1]["h"] <= bottom < rows[2]["y"] + rows[2]["h"],
            "the window's height does not end below the second point's row (%s)" % p.fail_shot("rows"))
    row = p.pixels(p.screenshot("rows"), rows[0]).astype(int)
    for name, colour in (("red", (196, 0, 0)), ("green", (0, 196, 0)), ("blue", (0, 0, 196))):
        p.check((np.abs(row - colour).sum(axis=2) < 30).any(),
                "the first point's row shows no %s box (%s)" % (name, p.fail_shot("rows")))
    # Hide markers takes both markers off the picture; unchecked they are back.
    p.click_rect(_control(p, "1284", "CColorInfoWindow"))
    hidden = harness.wait_for(lambda: (lambda s: [s] if not _changed(plain, s, first) and not _changed(plain, s, second)
                                       else None)(p.pixels(p.screenshot("hidden"))), 5)
    p.check(hidden is not None, "Hide markers left markers on the picture (%s)" % p.fail_shot("hidden"))
    p.click_rect(_control(p, "1284", "CColorInfoWindow"))
    shown = harness.wait_for(lambda: (lambda s: [s] if _changed(plain, s, first) and _changed(plain, s, second)
                                      else None)(p.pixels(p.screenshot("shown"))), 5)
    p.check(shown is not None, "the markers did not come back with Hide markers off (%s)" % p.fail_shot("shown"))
    p.click_at(*second)
    p.key("Delete")
    gone = harness.wait_for(lambda: (lambda s: [s] if not _changed(plain, s, second) else None)(
        p.pixels(p.screenshot("deleted"))), 5)
    shot = p.screenshot("deleted")
    p.check(gone is not None, "Delete left the selected point's marker at %s (%s)" % (second, shot))
    p.check(_changed(plain, gone[0], first), "Delete took the first point's marker at %s too (%s)" % (first, shot))
    # Clear takes the last marker off the picture, and the window shrinks to its buttons.
    p.click_rect(_control(p, "1278", "CColorInfoWindow"))
    cleared = harness.wait_for(lambda: (lambda s: [s] if not _changed(plain, s, first) else None)(
        p.pixels(p.screenshot("cleared"))), 5)
    p.check(cleared is not None, "Clear left the first point's marker at %s (%s)" % (first, p.fail_shot("cleared")))
    p.check(harness.wait_for(lambda: (lambda w, r: w["y"] + w["h"] < r["y"] + r["h"])(
        next(w for w in p.windows() if w["class"] == "CColorInfoWindow"), _control(p, "1279", "CColorInfoWindow")), 5),
            "the colour info window still shows the first point's row after Clear (%s)" % p.fail_shot("cleared"))
    # Without points the window still shows the reading under the cursor, with its boxes.
    info = p.settled(next(w for w in p.windows() if w["class"] == "CColorInfoWindow"))
    cursor = _control(p, "1001", "CColorInfoWindow")
    p.check(cursor["y"] + cursor["h"] <= info["y"] + info["h"],
            "the colour info window without points cuts off its cursor row (%s)" % p.fail_shot("cleared"))
    row = p.pixels(p.screenshot("cursor-row"), cursor).astype(int)
    p.check((np.abs(row - (196, 0, 0)).sum(axis=2) < 30).any(),
            "the cursor row shows no red box (%s)" % p.fail_shot("cursor-row"))
    # The crop tool again, for the case after this one.
    p.click("2020")
    p.check(harness.wait_for(lambda: p.find_one("2020")["checked"], 5), "the crop tool's button did not go down")


def case_the_gradation_picker_lasts_one_click_and_adds_a_curve_point(p):
    """The gradation window's picker goes down; one click on the picture adds a point to the
    curve (the curve view changes) and, once the button is released, the crop tool's button is
    down and the picker up again."""
    window = _tool_window(p, "Gradation", "CGradationWindow")
    left, top, right, bottom = _frame_on_screen(p)
    candidates = [(left + (right - left) * i // 8, top + (bottom - top) * j // 8) for j in (2, 4, 6) for i in (2, 4, 6)]
    spots = _uncovered(p, candidates)
    p.check(spots, "the tool windows cover the picture (%s)" % p.fail_shot("covered"))
    curve = next((c for c in p.find("CGradationView") if c.get("window_class") == "CGradationWindow"), None)
    p.check(curve is not None, "the gradation window shows no curve view")
    before = p.pixels(p.screenshot("curve-before"), curve).astype(int)
    picker = lambda: _control(p, "1273", "CGradationWindow")
    p.click_rect(picker())
    p.check(harness.wait_for(lambda: picker()["checked"], 5),
            "the gradation picker did not go down (%s)" % p.fail_shot("gradation-picker"))
    p.check(not p.find_one("2020")["checked"], "the crop tool's button stayed down beside the gradation picker")
    p.click_at(*spots[0])
    back = harness.wait_for(lambda: p.find_one("2020")["checked"] and not picker()["checked"], 5)
    shot = p.screenshot("gradation-picked")
    p.check(back, "after one pick the crop button is %s and the picker %s (%s)" % (
        "down" if p.find_one("2020")["checked"] else "up", "down" if picker()["checked"] else "up", shot))
    after = p.pixels(shot, curve).astype(int)
    p.check(np.abs(after - before).sum(axis=2).max() > 60, "the pick added no point to the curve (%s)" % shot)


def case_the_colour_pick_button_shows_the_picked_colour_sunken_while_its_tool_is_active(p):
    """The colour correction window's picker, clicked and then used on the picture's red bar,
    shows the picked red as its swatch, sunken (its bottom edge light) while its tool is active;
    once the crop tool is chosen it is framed in black."""
    window = _tool_window(p, "Color Correction", "CColorCorrectionWindow")
    button = lambda: _control(p, "1073", "CColorCorrectionWindow")
    preview = p.find_one("CPreview")
    area = p.pixels(p.screenshot("colour-pick-before"), preview).astype(int)
    red = (area[:, :, 0] > 180) & (area[:, :, 1] < 70) & (area[:, :, 2] < 70)
    for w in p.windows():
        if w["winid"] != p.main_window()["winid"]:
            top, left = w["y"] - preview["y"], w["x"] - preview["x"]
            red[max(top, 0):max(top + w["h"], 0), max(left, 0):max(left + w["w"], 0)] = False
    ys, xs = np.where(red)
    p.check(len(xs) > 50, "the preview shows no red bar to pick (%s)" % p.fail_shot("no-red"))
    middle = np.argsort(xs + ys * 100000)[len(xs) // 2]
    p.click_rect(button())
    p.check(harness.wait_for(lambda: button()["checked"], 5),
            "the colour picker did not go down (%s)" % p.fail_shot("colour-picker"))
    p.click_at(preview["x"] + xs[middle], preview["y"] + ys[middle])

    def swatch(label):
        rect = button()
        return p.pixels(p.screenshot(label), rect).astype(int), rect
    down, rect = swatch("colour-picked")
    inside = down[4:-4, 2:6].reshape(-1, 3).mean(0)  # the swatch beside the icon
    p.check(inside[0] > 180 and inside[1] < 80 and inside[2] < 80,
            "the picker shows %s after a pick on the red bar (%s)" % (inside.round(), p.fail_shot("colour-picked")))
    p.check(down[-1, 2:-2].mean() > 150, "the active picker's bottom edge is not light: %s" % down[-1, 2:-2].mean(0))
    # The pipette on the swatch's middle: a light body outlined in black.
    cy, cx = down.shape[0] // 2, down.shape[1] // 2
    icon = down[cy - 6:cy + 6, cx - 6:cx + 6]
    p.check((icon.sum(axis=2) < 90).sum() >= 10 and (icon.min(axis=2) > 200).sum() >= 5,
            "the picker shows no pipette on its swatch (%s)" % p.fail_shot("colour-picked"))
    p.click("2020")
    p.check(harness.wait_for(lambda: not button()["checked"], 5), "the colour picker stayed down beside the crop tool")
    up = harness.wait_for(lambda: (lambda s: [s] if s[-1, 2:-2].mean() < 40 else None)(swatch("colour-picker-up")[0]), 5)
    p.check(up is not None, "the idle picker is not framed in black (%s)" % p.fail_shot("colour-picker-up"))
    p.check(up[0][4:-4, 2:6].reshape(-1, 3).mean(0)[0] > 180, "the idle picker lost the picked colour")
