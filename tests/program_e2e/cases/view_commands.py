"""The View and Image menus' commands on a previewed film, as the main window's own buttons do
them: Image > Mirror shows the film mirrored and, chosen again, as it was; Image > Rotate Left
turns it a quarter anticlockwise; View > Grid and View > Crop Mask switch the preview's grid and
crop mask, their buttons following and the grid drawn over the picture."""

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
        shot = p.screenshot(item + "-after")
        p.check(not drawn or harness.wait_for(lambda: np.abs(p.pixels(p.screenshot(item + "-after"), preview) - before).max() > 40,
                                 5), "View > %s did not change the preview (%s)" % (item, shot))
        p.menu("View", item)
        p.check(harness.wait_for(lambda: _checked(p, button) == was, 5),
                "View > %s chosen again did not bring its button back" % item)
