"""The View and Image menus' commands on a previewed film, as the main window's own buttons do
them: Image > Mirror shows the film mirrored and, chosen again, as it was; Image > Rotate Left
turns it a quarter anticlockwise; View > Grid and View > Crop Mask switch the preview's grid and
crop mask, their buttons following and the grid drawn over the picture; the preview-area toggle
stacks the panel in a column that slides out to a strip until its lock holds it, and gives the
form its place back."""

import numpy as np

import harness
from cases._scan import film

PROGRAM = {"devices": "scanner"}


def _correlation(a, b):
    from PIL import Image
    small = [np.asarray(Image.fromarray(x.astype(np.uint8)).resize((16, 16), Image.BILINEAR), dtype=np.float64)
             for x in (a, b)]
    return np.corrcoef(small[0].ravel(), small[1].ravel())[0, 1]


def _shows(p, wanted, others, what):
    """Waits until the preview's picture correlates with wanted better than 0.8 and clearly
    better than with each of the others."""
    preview = p.find_one("CPreview")
    seen = {}

    def matches():
        shot = seen["shot"] = p.screenshot(what)
        area = p.pixels(shot, preview)
        differs = np.abs(area - area[-2, -2]).sum(axis=2) > 30
        rows, columns = np.where(differs.any(axis=1))[0], np.where(differs.any(axis=0))[0]
        if len(rows) <= 20 or len(columns) <= 20:
            return False
        frame = area[rows[0]:rows[-1] + 1, columns[0]:columns[-1] + 1]
        seen["wanted"] = _correlation(frame, wanted)
        seen["others"] = [_correlation(frame, o) for o in others]
        return seen["wanted"] > 0.8 and all(seen["wanted"] > o + 0.2 for o in seen["others"])
    harness.wait_for(matches, 20, interval=0.5)
    p.check("wanted" in seen, "%s: the preview shows no picture (%s)" % (what, seen["shot"]))
    p.check(matches(), "%s: the preview correlates %.2f with the expected picture, %s with the others (%s)" % (
        what, seen["wanted"], ["%.2f" % o for o in seen["others"]], seen["shot"]))


def case_mirror_and_rotate_left_turn_the_previewed_film(p):
    p.main_window()
    p.wait_out_splash()
    p.preview_film()
    picture = film()
    mirrored = np.ascontiguousarray(np.fliplr(picture))
    _shows(p, picture, [mirrored], "previewed")
    p.menu("Image", "Mirror")
    _shows(p, mirrored, [picture], "mirrored")
    p.menu("Image", "Mirror")
    _shows(p, picture, [mirrored], "mirrored-back")
    p.menu("Image", "Rotate Left")
    left = np.ascontiguousarray(np.rot90(picture, k=1))
    right = np.ascontiguousarray(np.rot90(picture, k=-1))
    _shows(p, left, [right], "rotated-left")


def _checked(p, button):
    return next(b for b in p.find(button) if b["window"] == "Vantrel")["checked"]


def case_grid_and_crop_mask_follow_their_buttons(p):
    preview = p.find_one("CPreview")
    # The grid is drawn over the picture; the crop mask of a crop that covers the whole frame
    # dims nothing, so only its button shows it.
    for item, button, drawn in (("Grid", "2032", True), ("Crop Mask", "32923", False)):
        was = _checked(p, button)
        before = p.pixels(p.screenshot(item + "-before"), preview)
        p.menu("View", item)
        p.check(harness.wait_for(lambda: _checked(p, button) != was, 5),
                "View > %s left its button %s" % (item, "checked" if was else "unchecked"))
        shot = p.fail_shot(item + "-after")
        p.check(not drawn or harness.wait_for(lambda: np.abs(p.pixels(p.screenshot(item + "-after"), preview) - before).max() > 40,
                                 5), "View > %s did not change the preview (%s)" % (item, shot))
        p.menu("View", item)
        p.check(harness.wait_for(lambda: _checked(p, button) == was, 5),
                "View > %s chosen again did not bring its button back" % item)


def _visible(p, control):
    return next(iter(p.find(control)), None)


def case_the_maximise_toggle_stacks_the_panel_in_a_column_that_slides_out_until_locked(p):
    """The preview-area toggle (1379) gives the preview the window's width: unlocked, the panel's
    column slides out to a strip at the left edge; the pointer in that strip brings it back with
    the scan buttons stacked in one column; the lock (2008) keeps it there when the pointer
    leaves; the toggle again gives the form and the preview their places back."""
    main = p.main_window()
    normal = p.find_one("CPreview")
    form_scan = p.find_one("2024")
    p.check(form_scan["x"] + form_scan["w"] <= normal["x"],
            "the Preview button is not left of the preview: %s %s" % (form_scan, normal))
    p.check(_visible(p, "2008") is None, "the lock of the column shows in the normal layout")
    p.click("1379")

    def preview_left():
        widget = _visible(p, "CPreview")
        return widget["x"] - main["x"] if widget else None
    slid = harness.wait_for(lambda: (preview_left() or 1000) < 20, 10)
    shot = p.screenshot("maximised-slid-out")
    p.check(slid, "with the column unlocked the preview starts %s px into the window, not at its strip (%s)" % (
        preview_left(), shot))
    wide = p.find_one("CPreview")
    p.check(wide["w"] > normal["w"] + 150, "the preview grew from %d to %d px only (%s)" % (normal["w"], wide["w"], shot))
    p.check(_visible(p, "2024") is None or p.find_one("2024")["x"] + p.find_one("2024")["w"] <= main["x"],
            "the Preview button stays on the window while the column is slid out (%s)" % shot)
    # The pointer in the strip at the preview's left brings the column back.
    p.xdotool("mousemove", "--sync", wide["x"] + 40, wide["y"] + wide["h"] // 2)
    p.xdotool("mousemove", "--sync", wide["x"] + 3, wide["y"] + wide["h"] // 2)
    shown = harness.wait_for(lambda: _visible(p, "2008") is not None and (preview_left() or 0) > 20, 10)
    shot = p.screenshot("maximised-column")
    p.check(shown, "the pointer in the strip did not bring the column back (%s)" % shot)
    column = p.find_one("CPreview")
    panel, lock, scan = p.find_one("1379"), p.find_one("2008"), p.find_one("2024")
    p.check(panel["x"] + panel["w"] <= column["x"] and lock["y"] > panel["y"] and scan["y"] > lock["y"],
            "the column does not hold the toggle, its lock and the Preview button one under the other: %s %s %s (%s)" % (
                panel, lock, scan, shot))
    p.check(abs(scan["x"] - lock["x"]) <= 2 and scan["x"] + scan["w"] <= column["x"],
            "the Preview button is not in the column beside the preview: %s %s (%s)" % (scan, column, shot))
    p.check(column["w"] > normal["w"] + 100, "with the column shown the preview is %d px wide, was %d (%s)" % (
        column["w"], normal["w"], shot))
    # Locked, the column stays when the pointer goes back over the preview.
    p.click_rect(lock)
    p.xdotool("mousemove", "--sync", column["x"] + column["w"] // 2, column["y"] + column["h"] // 2)
    p.xdotool("mousemove", "--sync", column["x"] + column["w"] // 2 + 20, column["y"] + column["h"] // 2)
    stayed = not harness.wait_for(lambda: (preview_left() or 1000) < 20, 2)
    shot = p.screenshot("maximised-locked")
    p.check(stayed and _visible(p, "2024") is not None, "the locked column slid out (%s)" % shot)
    # Unlocked again it slides out at once.
    p.click("2008")
    p.check(harness.wait_for(lambda: (preview_left() or 1000) < 20, 10),
            "unlocking the column left it shown (%s)" % p.fail_shot("maximised-unlocked"))
    # The toggle again: the form and the preview have their places back.
    p.xdotool("mousemove", "--sync", wide["x"] + 3, wide["y"] + wide["h"] // 2)
    harness.wait_for(lambda: _visible(p, "1379") is not None and (preview_left() or 0) > 20, 10)
    p.click("1379")
    back = harness.wait_for(lambda: abs((_visible(p, "CPreview") or {"x": -1})["x"] - normal["x"]) <= 2 and
                            _visible(p, "2008") is None, 10)
    shot = p.screenshot("normal-again")
    now = p.find_one("CPreview")
    again = p.find_one("2024")
    p.check(back and abs(now["w"] - normal["w"]) <= 2 and (again["x"], again["y"]) == (form_scan["x"], form_scan["y"]),
            "the normal layout did not come back: preview %s, was %s; Preview button %s, was %s (%s)" % (
                now, normal, again, form_scan, shot))
