"""The image road of the simulated film scanner, as a person takes it: a preview, a crop
dragged on it with the mouse, a final scan, a point of the gradation curve dragged down in
its window, a second final scan. The TIFFs have the crop's size that the output fields show,
hold the film's cropped picture, and the second one is the first under the dragged curve.
The levels window shows the preview's histogram with its whole scale, a width typed into the
output fields draws a crop frame that a drag moves, Reset Crop brings the whole frame back, and a
new start keeps no stale crop. Edit > Undo and Redo take a dragged crop back and put it again."""

import os

import numpy as np

import harness
from cases._scan import check_same_picture, field, film, final_scan, frame_area, read_rgb, type_into_field

PROGRAM = {"devices": "scanner"}

# The crop, as fractions of the previewed frame: left, top, right, bottom.
CROP = (0.25, 0.2, 0.75, 0.7)
# The master curve's new point: input 128 taken down to this output.
CURVE_OUTPUT = 80


def _extent(p):
    """The output fields: width and height in cm, resolution and zoom."""
    return (float(field(p, "1015")), float(field(p, "1007")), float(field(p, "1009")), float(field(p, "1008")))


def _pixels(extent):
    width_cm, height_cm, resolution, zoom = extent
    return [round(cm / 2.54 * resolution * zoom / 100) for cm in (width_cm, height_cm)]


def _drag(p, start, end, steps=12):
    """Presses the left button at start, moves to end in steps and releases it there."""
    p.xdotool("mousemove", "--sync", int(start[0]), int(start[1]))
    p.xdotool("mousedown", 1)
    for i in range(1, steps + 1):
        p.xdotool("mousemove", "--sync", int(start[0] + (end[0] - start[0]) * i / steps),
                  int(start[1] + (end[1] - start[1]) * i / steps))
    p.xdotool("mouseup", 1)


def _frame_on_screen(p):
    """The previewed frame's rectangle on the screen: left, top, right, bottom."""
    preview = p.find_one("CPreview")
    shot = p.screenshot("preview")
    area = p.pixels(shot, preview)
    frame_area(p, shot, preview)  # checks that there is a picture
    background = area[-2, -2]
    differs = np.abs(area - background).sum(axis=2) > 30
    rows = np.where(differs.any(axis=1))[0]
    columns = np.where(differs.any(axis=0))[0]
    return (preview["x"] + columns[0], preview["y"] + rows[0], preview["x"] + columns[-1], preview["y"] + rows[-1])


def _preview(p):
    p.main_window()
    p.click("2024")  # Preview
    done = harness.wait_for(lambda: any(b["enabled"] for b in p.find("2023")), 60)
    p.check(done, "the preview did not end within 60 s")


WHOLE = {}


def case_a_dragged_crop_reaches_the_final_scan(p):
    _preview(p)
    whole = WHOLE["extent"] = _extent(p)
    left, top, right, bottom = _frame_on_screen(p)
    width, height = right - left, bottom - top
    _drag(p, (left + CROP[0] * width, top + CROP[1] * height), (left + CROP[2] * width, top + CROP[3] * height))
    shot = p.fail_shot("cropped")
    cropped = harness.wait_for(lambda: _extent(p)[:2] != whole[:2] and _extent(p), 5)
    p.check(cropped, "the output fields stayed at %.2f x %.2f cm after the drag (%s)" % (whole[0], whole[1], shot))
    for axis, name in ((0, "width"), (1, "height")):
        share = cropped[axis] / whole[axis]
        p.check(abs(share - 0.5) < 0.05, "the crop's %s is %.2f of the frame's, the drag took 0.5 (%s)" %
                (name, share, shot))
    expected = _pixels(cropped)
    target = os.path.join(p.home, "Pictures", "cropped.tif")
    fields = final_scan(p, target)
    got = [fields["width"], fields["length"]]
    p.check(all(abs(a - b) <= 1 for a, b in zip(got, expected)),
            "the cropped TIFF is %d x %d pixels, the fields say %.2f x %.2f cm at %g dpi and %g %% (%d x %d)" %
            (got[0], got[1], cropped[0], cropped[1], cropped[2], cropped[3], expected[0], expected[1]))
    # It holds the film's picture inside the dragged rectangle.
    picture = film()
    rows, columns = picture.shape[:2]
    inside = picture[int(CROP[1] * rows):int(CROP[3] * rows), int(CROP[0] * columns):int(CROP[2] * columns)]
    check_same_picture(p, read_rgb(target), inside, "the cropped scan %s" % target)


def case_edit_undo_takes_a_dragged_crop_back_and_redo_puts_it_again(p):
    """A crop dragged on the preview is a setup change the preview records: Edit > Undo brings
    the output fields back to the whole frame it was dragged on, Edit > Redo to the crop again.
    (The final scan above emptied the history; Reset Crop and the drag are its two entries.)"""
    whole = WHOLE["extent"]
    before = _extent(p)
    p.menu("View", "Reset Crop")
    p.check(harness.wait_for(lambda: _extent(p) == whole, 5), "Reset Crop left %s" % (_extent(p),))
    left, top, right, bottom = _frame_on_screen(p)
    width, height = right - left, bottom - top
    _drag(p, (left + CROP[0] * width, top + CROP[1] * height), (left + CROP[2] * width, top + CROP[3] * height))
    cropped = harness.wait_for(lambda: _extent(p)[:2] != whole[:2] and _extent(p), 5)
    p.check(cropped, "the drag left the output fields at %s" % (_extent(p),))
    p.menu("Edit", "Undo")
    undone = harness.wait_for(lambda: _extent(p)[:2] == whole[:2], 5)
    shot = p.screenshot("crop-undone")
    p.check(undone, "Edit > Undo left the output fields at %s, the whole frame is %s (%s)" %
            (_extent(p), whole, shot))
    p.menu("Edit", "Redo")
    redone = harness.wait_for(lambda: _extent(p)[:2] == cropped[:2], 5)
    shot = p.screenshot("crop-redone")
    p.check(redone, "Edit > Redo left the output fields at %s, the crop was %s (%s)" % (_extent(p), cropped, shot))
    p.check(abs(cropped[0] - before[0]) < 0.05 and abs(cropped[1] - before[1]) < 0.05,
            "the crop is %s, the one of the case before %s" % (cropped, before))


def _bezier_at(points, level):
    """The 8-bit curve at `level` for control points `points` (x, y): the Bernstein form
    stepped at t = i / 255, each step joined to the last by a straight line."""
    from math import comb
    n = len(points)
    last_x = last_y = 0
    for i in range(1, 255):
        t = i / 255
        x = sum(comb(n - 1, k) * t ** k * (1 - t) ** (n - 1 - k) * px for k, (px, _) in enumerate(points))
        y = sum(comb(n - 1, k) * t ** k * (1 - t) ** (n - 1 - k) * py for k, (_, py) in enumerate(points))
        if x >= level:
            return round(last_y + (level - last_x) * (y - last_y) / (x - last_x)) if x > last_x else round(y)
        last_x, last_y = x, y
    return 255


def case_a_dragged_curve_point_reaches_the_final_scan(p):
    before = {w["winid"] for w in p.windows()}
    p.menu("Tools", "Gradation")
    window = harness.wait_for(
        lambda: next((w for w in p.windows() if w["winid"] not in before and "Gradation" in w["title"]), None), 10)
    p.check(window is not None, "Tools > Gradation opened no window")
    # Its plot is read once the window manager has placed the window where the program has it.
    p.settled(window)
    view = p.find_one("CGradationView")
    # The plot lies 2 pixels inside the control; a click on the diagonal at input 128 adds
    # the point there, and the drag takes it down.
    left, top = view["x"] + 2, view["y"] + 2
    width, height = view["w"] - 4, view["h"] - 4
    bottom = top + height
    x = left + 128 * (width - 1) // 255
    _drag(p, (x, bottom - 1 - 128 * (height - 1) // 255), (x, bottom - 1 - CURVE_OUTPUT * (height - 1) // 255))
    p.screenshot("curve")
    target = os.path.join(p.home, "Pictures", "cropped under the curve.tif")
    final_scan(p, target)
    plain = read_rgb(os.path.join(p.home, "Pictures", "cropped.tif"))
    curved = read_rgb(target)
    p.check(plain.shape == curved.shape, "the two scans differ in size: %s and %s" % (plain.shape, curved.shape))
    # The levels of the first scan map to those of the second through the curve: the points
    # (0, 0), (128, 80), (255, 255) are the control points of one Bezier, which bends toward
    # the dragged point without reaching it, and, in bins of 16 levels, rises steadily below
    # the diagonal.
    a, b = plain.ravel(), curved.ravel()
    near = b[(a >= 126) & (a <= 130)]
    p.check(near.size >= 20, "the scan holds no mid-grey levels to read the curve at")
    expected = _bezier_at([(0, 0), (128, CURVE_OUTPUT), (255, 255)], 128)
    p.check(abs(np.median(near) - expected) <= 4,
            "level 128 of the first scan became %.0f in the second, the curve passes %d there" %
            (np.median(near), expected))
    p.check(np.median(near) - CURVE_OUTPUT > 10,
            "level 128 became %.0f, on the dragged point: the curve passes through it" % np.median(near))
    bins = {}
    for start in range(0, 256, 16):
        inside = b[(a >= start) & (a < start + 16)]
        if inside.size >= 50:
            bins[start + 8] = float(inside.mean())
    centres = sorted(bins)
    p.check(all(bins[y] > bins[x] for x, y in zip(centres, centres[1:])),
            "the curve the scans show does not rise steadily: %s" % bins)
    p.check(all(bins[c] <= c + 2 for c in centres), "the curve the scans show rises above the diagonal: %s" % bins)


def case_the_levels_window_draws_the_previews_histogram_with_its_whole_scale(p):
    """Tools > Histogram after the preview: the master view holds bars (the film's flat
    colours stand as tall lines over a white plot), and the highlight dot's label reads 255
    whole, with the window's background right of it."""
    p.menu("Tools", "Hide All Tools")
    p.menu("Tools", "Histogram")
    window = harness.wait_for(lambda: next((w for w in p.windows() if w["class"] == "CHistogramWindow"), None), 5)
    p.check(window is not None, "Tools > Histogram opened no window")
    view = next(c for c in p.find("1033") if c["window"] == window["title"])
    def drawn():
        shot = p.screenshot("histogram")
        area = p.pixels(shot, view)
        # The plot: the white inside of its black frame, 6 pixels below the view's top.
        plot = area[8:view["h"] - 14, (view["w"] - 258) // 2 + 2:(view["w"] - 258) // 2 + 256]
        bars = (plot.max(axis=2) < 200).any(axis=0).sum()
        return (shot, plot, bars) if bars >= 3 else None
    found = harness.wait_for(drawn, 5, interval=0.5)
    p.check(found, "the histogram of the previewed film shows no bars (%s)" % p.fail_shot("histogram-empty"))
    shot, plot, bars = found
    p.check((plot.min(axis=2) > 240).mean() > 0.3, "the plot is not mostly white behind %d bars (%s)" % (bars, shot))
    labels = [next(c for c in p.find(i) if c["window"] == window["title"]) for i in ("1253", "1254", "1255")]
    p.check("".join(c["text"] for c in labels) == "255", "the highlight dot reads %r" % [c["text"] for c in labels])
    # Each digit is drawn whole inside the window: dark pixels in every label, and a column of
    # background between the last digit and the window's right edge.
    area = p.pixels(shot)
    for c in labels:
        digit = area[c["y"]:c["y"] + c["h"], c["x"]:c["x"] + c["w"]]
        p.check((digit.max(axis=2) < 120).sum() >= 4, "label %s shows no digit (%s)" % (c["id"], shot))
    right = labels[-1]["x"] + labels[-1]["w"]
    p.check(right < window["x"] + window["w"] - 2, "the label ends at %d, the window at %d (%s)" % (
        right, window["x"] + window["w"], shot))
    p.menu("Tools", "Histogram")


def case_the_levels_windows_pickers_go_down_and_pick_the_previews_white(p):
    """The levels window's lower part opened with its disclosure button: the highlight picker
    goes down when clicked (the other two stay up), and a click on the film's white bar in the
    preview makes the highlight field read that white as the preview shows it; the shadow
    picker then goes down in its place. (The window is made before the preview window starts
    its devices: its pickers once came without tools, and their buttons never went down.)"""
    p.menu("Tools", "Histogram")
    window = harness.wait_for(lambda: next((w for w in p.windows() if w["class"] == "CHistogramWindow"), None), 5)
    p.check(window is not None, "Tools > Histogram opened no window")

    def control(id):
        return next((c for c in p.find(id) if c["window_class"] == "CHistogramWindow"), None)

    def downs():
        return {id: control(id)["checked"] for id in ("1074", "1073", "1072")}
    if control("1072")["y"] + control("1072")["h"] > window["y"] + window["h"]:
        p.click_rect(control("1187"))  # the disclosure button opens the pickers' row
    window = p.settled(next(w for w in p.windows() if w["class"] == "CHistogramWindow"))
    p.check(control("1072")["y"] + control("1072")["h"] <= window["y"] + window["h"],
            "the disclosure button did not open the pickers' row (%s)" % p.fail_shot("pickers-closed"))
    p.click_rect(control("1072"))
    shot = p.screenshot("highlight-picker")
    p.check(harness.wait_for(lambda: downs() == {"1074": False, "1073": False, "1072": True}, 5),
            "after a click on the highlight picker the pickers are %s (%s)" % (downs(), shot))
    # The film's white bar: the top left of its picture, clear of the levels window.
    left, top, right, bottom = _frame_on_screen(p)
    x, y = left + (right - left) // 16, top + (bottom - top) // 8
    p.check(not (window["x"] <= x < window["x"] + window["w"] and window["y"] <= y < window["y"] + window["h"]),
            "the levels window covers the film's white bar (%s)" % shot)
    white = p.pixels(shot)[y - 3:y + 4, x - 3:x + 4].reshape(-1, 3).mean(0)
    p.click_at(x, y)
    picked = harness.wait_for(lambda: control("1035")["text"] != "255" and control("1035")["text"], 5)
    shot = p.screenshot("highlight-picked")
    p.check(picked and abs(int(picked) - white.mean()) <= 12,
            "a highlight pick on the white bar shown as %s set the highlight to %r (%s)" % (white.round(), picked, shot))
    p.click_rect(control("1074"))
    p.check(harness.wait_for(lambda: downs() == {"1074": True, "1073": False, "1072": False}, 5),
            "after a click on the shadow picker the pickers are %s (%s)" % (downs(), p.fail_shot("shadow-picker")))
    # Back to the crop tool and the whole highlight, for the cases after this one.
    p.click("2020")
    type_into_field(p, window, "1035", "255")
    p.menu("Tools", "Histogram")


def case_a_typed_width_draws_a_crop_frame_that_drags(p):
    """A width typed into the output field crops the frame: a dotted frame stands on the
    preview at the cropped width over the whole height, a drag inside it moves it (the
    output width stays, the crop moves with it)."""
    p.menu("View", "Reset Crop")
    whole = WHOLE["extent"]
    p.check(harness.wait_for(lambda: _extent(p) == whole, 5), "Reset Crop left %s" % (_extent(p),))
    left, top, right, bottom = _frame_on_screen(p)
    width = round(whole[0] / 2, 2)
    preview = p.find_one("CPreview")
    rows = slice(top - preview["y"] + 10, bottom - preview["y"] - 10)
    span = slice(left - preview["x"], right - preview["x"] + 1)
    plain = p.pixels(p.screenshot("uncropped"), preview)[rows, span]
    # Clicked, Ctrl+A, typed and left with Tab as a person does.
    type_into_field(p, p.main_window(), "1015", "%.2f" % width)
    p.check(harness.wait_for(lambda: abs(_extent(p)[0] - width) < 0.02, 5),
            "the width field shows %.2f after %.2f was typed" % (_extent(p)[0], width))

    def frame_columns(shot):
        """Columns of the picture that a frame line runs down: changed against the picture
        without a frame over most of its height (a dotted line at rest, a solid one while it
        is dragged)."""
        area = p.pixels(shot, preview)[rows, span]
        changed = (np.abs(area - plain).sum(axis=2) > 60).mean(axis=0)
        return left + np.where(changed > 0.3)[0]
    shot = p.screenshot("typed-crop")
    columns = frame_columns(shot)
    p.check(len(columns) >= 2, "no crop frame is drawn on the preview after a typed width (%s)" % shot)
    drawn = (right - left) * width / whole[0]
    p.check(abs((columns[-1] - columns[0]) - drawn) <= 4, "the frame is %d pixels wide, the crop %.0f (%s)" % (
        columns[-1] - columns[0], drawn, shot))
    start = (columns[0] + columns[-1]) / 2, (top + bottom) / 2
    _drag(p, start, (start[0] + 60, start[1]))
    shot = p.screenshot("typed-crop-dragged")
    moved = frame_columns(shot)
    p.check(len(moved) >= 2 and abs(moved[0] - columns[0] - 60) <= 4,
            "the frame did not follow a 60-pixel drag: %s before, %s after (%s)" % (list(columns), list(moved), shot))
    p.check(abs(_extent(p)[0] - width) < 0.02, "the drag changed the width to %.2f" % _extent(p)[0])


def case_reset_crop_brings_the_whole_frame_back_and_a_new_start_keeps_no_crop(p):
    p.menu("Tools", "Hide All Tools")  # the gradation window lies over the preview
    p.check(harness.wait_for(lambda: not p.find("CGradationView"), 5), "Hide All Tools left the gradation window")
    p.menu("View", "Reset Crop")
    shot = p.screenshot("reset-crop")
    p.check(harness.wait_for(lambda: _extent(p) == WHOLE["extent"], 5),
            "after Reset Crop the output fields show %s, the whole frame was %s (%s)" % (_extent(p), WHOLE["extent"], shot))
    # A crop left at the exit does not come back with the next start.
    left, top, right, bottom = _frame_on_screen(p)
    _drag(p, (left + 0.3 * (right - left), top + 0.3 * (bottom - top)), (left + 0.6 * (right - left), top + 0.6 * (bottom - top)))
    p.check(harness.wait_for(lambda: _extent(p) != WHOLE["extent"], 5), "the second drag cropped nothing")
    p.exit_and_restart()
    _preview(p)
    shot = p.screenshot("after-restart")
    p.check(_extent(p) == WHOLE["extent"], "after a new start and a preview the output fields show %s, the whole frame is %s (%s)"
            % (_extent(p), WHOLE["extent"], shot))


def _choose_line(p, combo, text):
    """Opens the combo's list with a click and walks to the line with the keyboard."""
    lines = combo["texts"]
    steps = lines.index(text) - lines.index(combo["accname"])
    p.open_list(combo)
    p.key(*(["Down"] * steps if steps > 0 else ["Up"] * -steps), "Return")


def _frame_picture(p, name):
    """The previewed frame's pixels in one screenshot, sampled on a 24 x 24 grid, and the shot."""
    preview = p.find_one("CPreview")
    shot = p.screenshot(name)
    area = p.pixels(shot, preview).astype(int)
    differs = np.abs(area - area[-2, -2]).sum(axis=2) > 30
    rows = np.where(differs.any(axis=1))[0]
    columns = np.where(differs.any(axis=0))[0]
    if len(rows) < 24 or len(columns) < 24:
        return None, shot
    ys = np.linspace(rows[0], rows[-1], 24).astype(int)
    xs = np.linspace(columns[0], columns[-1], 24).astype(int)
    return area[np.ix_(ys, xs)], shot


def case_a_turn_in_the_setup_sheet_turns_the_preview(p):
    """Image > Setup..., Rotation 90 on the General page and OK: the preview shows the frame
    turned a quarter, its picture the one before turned, not the one before."""
    before, shot = _frame_picture(p, "before-turn")
    p.check(before is not None, "the preview shows no frame (%s)" % shot)
    p.menu("Image", "Setup...")
    p.check(p.window(title="Setup", timeout=10), "the Setup sheet did not open")

    def rotation():
        return next((c for c in p.ask("walk") if c["window"] == "Setup" and c["id"] == "2035"), None)

    box = harness.wait_for(rotation, 5)
    p.check(box and "90" in box["texts"], "the General page shows no rotation list (%s)" % p.fail_shot("setup-general"))
    _choose_line(p, box, "90")
    p.check(harness.wait_for(lambda: rotation()["accname"] == "90", 5),
            "the rotation 90 was not chosen (%s)" % p.fail_shot("setup-rotation"))
    p.click_rect(next(c for c in p.ask("walk") if c["window"] == "Setup" and c["texts"] == ["OK"]))
    p.check(harness.wait_for(lambda: not p.window(title="Setup", timeout=0.2), 10), "the Setup sheet stayed open")

    def differences():
        after, shot = _frame_picture(p, "after-turn")
        if after is None:
            return None
        turned = min(np.abs(after - np.rot90(before, k)).mean() for k in (1, 3))
        return turned, np.abs(after - before).mean(), shot

    found = harness.wait_for(lambda: (lambda d: d and d[0] < 12 and d[1] > 3 * d[0] and d)(differences()), 30)
    last = found or differences()
    p.check(found, "after the turn the preview's frame differs from the frame turned by %s and from the frame "
            "before by %s (%s)" % (last and last[0], last and last[1], last and last[2]))
