"""A detail view picked onto a camera shot, as a person does it: a single shot taken with the
Capture button on the simulated back, then Tools > Detail Window; a click on the first view
makes it the preview's pick tool, and its ghost frame then follows the pointer over the shot:
centred on the pointer, with the view's proportions; a click there places the view, which then
shows the shot's pixels inside the frame the preview draws around the pick."""

import numpy as np
from PIL import Image

import harness
from cases._detail import first_view, open_detail_window, picture_box
from cases.camera_shot import choose_single_shot, shoot

PROGRAM = {"devices": "camera"}


def case_the_pick_ghost_of_a_detail_view_follows_the_pointer_over_the_shot(p):
    window = p.main_window()
    p.activate(window)
    choose_single_shot(p)
    p.find_one("2024", timeout=20, enabled=True)

    def click_capture():
        """the Capture button"""
        p.click("2024")

    shoot(p, click_capture, "Image 001.ruv")
    detail = open_detail_window(p)
    view = first_view(p, detail)
    preview = p.find_one("CPreview")
    # Other tool windows out of the preview's way.
    main = p.main_window()
    for other in p.windows():
        if other["winid"] not in (main["winid"], detail["winid"]) and \
                other["x"] < preview["x"] + preview["w"] and preview["x"] < other["x"] + other["w"]:
            p.xdotool("windowmove", "--sync", other["winid"], 1320, 480)
    looks = []

    def settled():
        p.ask("walk")
        looks.append(p.screenshot("shot-before-pick"))
        area = p.pixels(looks[-1], preview)
        return len(looks) > 2 and picture_box(area) is not None and \
            all(np.array_equal(area, p.pixels(s, preview)) for s in looks[-3:-1])
    p.check(harness.wait_for(settled, 30, interval=0.3), "the preview shows no settled shot (%s)" % looks[-1])
    before = looks[-1]
    area = p.pixels(before, preview)
    left, top, width, height = picture_box(area)
    # Off the shot's middle, where the film's bars meet its circle.
    x = preview["x"] + left + int(width * 0.3)
    y = preview["y"] + top + int(height * 0.3)
    p.click_rect(view)

    def changed(shot):
        return np.abs(p.pixels(shot, preview) - area).sum(axis=2) > 60

    step = [0]
    seen = {}

    # Each look follows a move of a pixel to and fro: the ghost follows the moves, and a look
    # taken before the program has drawn one is followed by another move and look.
    def ghost_shows():
        step[0] ^= 1
        p.xdotool("mousemove", "--sync", x - step[0], y)
        shot = seen["shot"] = p.screenshot("shot-ghost")
        mark = changed(shot)
        rows, columns = np.where(mark.any(axis=1))[0], np.where(mark.any(axis=0))[0]
        if len(rows) < 10 or len(columns) < 10:
            return False
        seen["box"] = (columns[0], rows[0], columns[-1] - columns[0] + 1, rows[-1] - rows[0] + 1)
        return True
    p.check(harness.wait_for(ghost_shows, 15, interval=0.3),
            "the detail view's frame does not follow the pointer over the shot (%s)" % seen["shot"])
    # The ghost is the view's region: centred on the pointer, with the view's proportions.
    gx, gy, gw, gh = seen["box"]
    centre = (preview["x"] + gx + gw / 2, preview["y"] + gy + gh / 2)
    p.check(abs(centre[0] - x) <= 6 and abs(centre[1] - y) <= 6,
            "the ghost frame is centred at %s, the pointer is at %s (%s)" % (centre, (x, y), seen["shot"]))
    inner = (view["w"] - 6) / (view["h"] - 6)
    p.check(abs(gw / gh - inner) < 0.25 * inner and gw < width / 2 and gh < height / 2,
            "the ghost frame is %d x %d on a %d x %d shot, not the view's %d x %d region (%s)"
            % (gw, gh, width, height, view["w"], view["h"], seen["shot"]))
    # The click places the view: the preview frames the region where the ghost showed it, and
    # the view develops the shot's pixels of that region.
    p.click_at(x, y)
    p.xdotool("mousemove", "--sync", detail["x"] + detail["w"] // 2, detail["y"] + 8)
    ring = np.zeros(area.shape[:2], bool)
    ring[max(gy - 3, 0):gy + gh + 3, max(gx - 3, 0):gx + gw + 3] = True
    ring[gy + 3:gy + gh - 3, gx + 3:gx + gw - 3] = False
    region = area[gy:gy + gh, gx:gx + gw]
    found = {}

    def shows_the_region():
        shot = found["shot"] = p.screenshot("shot-after-pick")
        shown = p.pixels(shot, view)[3:-3, 3:-3]
        mark = changed(shot)
        found["frame"] = (int(mark[ring].sum()), int(mark[~ring].sum()))
        found["correlation"] = np.corrcoef(_grey(region).ravel(), _grey(shown).ravel())[0, 1]
        found["difference"] = np.abs(_small(region) - _small(shown)).mean()
        return found["frame"][0] >= 20 and found["frame"][1] == 0 and found["correlation"] > 0.8 and \
            found["difference"] < 20
    harness.wait_for(shows_the_region, 30, interval=0.5)
    p.check(found["frame"][0] >= 20 and found["frame"][1] == 0,
            "the preview does not frame the picked region: %d pixels changed on its frame, %d elsewhere (%s)"
            % (found["frame"] + (found["shot"],)))
    p.check(found["correlation"] > 0.8 and found["difference"] < 20, "the detail view does not show the shot "
            "around the pick (correlation %.2f, colours %.0f apart on average, %s)"
            % (found["correlation"], found["difference"], found["shot"]))


def _small(area, size=(16, 16)):
    return np.asarray(Image.fromarray(area.astype(np.uint8)).resize(size, Image.BILINEAR), float)


def _grey(area, size=(32, 32)):
    return np.asarray(Image.fromarray(area.astype(np.uint8)).convert("L").resize(size, Image.BILINEAR), float)


def case_the_views_and_their_border_paint_without_a_repaint_inside_a_paint(p):
    # The selected view's paint asks for its border; a repaint from inside that paint is
    # refused with a warning and leaves the window's paint broken.
    with open(p.log_path, errors="replace") as log:
        lines = [line.strip() for line in log if "Recursive repaint" in line or "endPaint() called with active" in line]
    p.check(not lines, "the program repainted inside a paint %d times: %s" % (len(lines), lines[:2]))
