"""A TIFF named on the command line, after the host's own option: the program starts without a
message box, lays the TIFF over the preview as its overlay, and after a preview and Fit to
Window draws none of it beyond the image; its opacity slider, let go at either end, makes it
transparent or opaque."""

import os

import numpy as np
from PIL import Image

import harness

# Beside the group's output (the run's own home is made afresh when the program starts).
_FOLDER = os.path.join(harness.OUTPUT, "overlay-picture")
os.makedirs(_FOLDER, exist_ok=True)
OVERLAY = os.path.join(_FOLDER, "overlay.tif")
# Larger than the preview's image: it is fitted into it, and a faulty layout shows it beyond.
Image.new("RGB", (900, 300), (0, 0, 255)).save(OVERLAY)

PROGRAM = {"devices": "scanner", "args": ["--simulated", OVERLAY]}


def _blue_share(area):
    """The share of pixels whose blue stands well above red and green: the overlay's."""
    blue = (area[:, :, 2] - np.maximum(area[:, :, 0], area[:, :, 1])) > 60
    return blue.mean()


def case_starts_without_a_box_and_shows_the_tiff_overlay(p):
    p.main_window()
    shown = harness.wait_for(lambda: p.message_boxes() or None, 3)
    p.check(not shown, "a message box came up at the start: %s" % [b["text"] for b in shown or []])
    preview = p.find_one("CPreview")
    shot = p.screenshot("overlay-at-start")
    share = _blue_share(p.pixels(shot, preview))
    p.check(share > 0.05, "the TIFF overlay is not drawn over the preview (%.3f of it blue, %s)" % (share, shot))
    # The overlay's controls follow it: the toggle is checked and the opacity slider shows.
    toggle = p.find_one("32927")
    p.check(toggle.get("checked") is True, "the overlay toggle is not checked with the overlay shown (%s)" % shot)
    p.check(bool(p.find("2075")), "the opacity slider is hidden with the overlay shown (%s)" % shot)


def _outside_image(p, shot, preview, frame):
    """The preview control's pixels outside the image rectangle `frame` (rows and columns of
    the control), as one array of RGB rows."""
    area = p.pixels(shot, preview)
    mask = np.ones(area.shape[:2], dtype=bool)
    mask[frame[0]:frame[1], frame[2]:frame[3]] = False
    return area[mask]


def case_after_fit_to_window_the_overlay_stays_inside_the_image(p):
    p.click("2024")  # Preview
    done = harness.wait_for(lambda: any(b["enabled"] for b in p.find("2023")), 60)
    p.check(done, "the preview did not end within 60 s")
    p.menu("View", "Fit to Window")
    preview = p.find_one("CPreview")
    # The image alone, the overlay hidden: its rectangle is what differs from the background.
    p.menu("View", "Overlay Image")
    harness.wait_for(lambda: False, 0.5)
    bare = p.screenshot("fitted-without-overlay")
    area = p.pixels(bare, preview)
    background = area[-2, -2]
    # The film's lightest column lies close to the white background.
    differs = np.abs(area - background).sum(axis=2) > 6
    rows = np.where(differs.any(axis=1))[0]
    columns = np.where(differs.any(axis=0))[0]
    p.check(len(rows) > 20 and len(columns) > 20, "the preview shows no picture (%s)" % bare)
    # One pixel more on each side: the film's edge pixels may be as light as the background.
    frame = (max(rows[0] - 1, 0), rows[-1] + 2, max(columns[0] - 1, 0), columns[-1] + 2)
    p.menu("View", "Overlay Image")
    harness.wait_for(lambda: False, 0.5)
    shot = p.screenshot("fitted-with-overlay")
    inside = p.pixels(shot, preview)[frame[0]:frame[1], frame[2]:frame[3]]
    p.check(_blue_share(inside) > 0.05, "the overlay is not shown after Fit to Window (%s)" % shot)
    before = _outside_image(p, bare, preview, frame)
    after = _outside_image(p, shot, preview, frame)
    changed = (np.abs(after - before).sum(axis=1) > 30).sum()
    p.check(changed == 0, "%d pixels beyond the image changed with the overlay shown (%s)" % (changed, shot))


def _preview_pixels(p, name):
    shot = p.screenshot(name)
    return p.pixels(shot, p.find_one("CPreview")), shot


def case_the_opacity_slider_sets_the_overlays_opacity_when_let_go(p):
    p.menu("View", "Overlay Image")  # hidden: the picture alone
    harness.wait_for(lambda: False, 0.5)
    bare, _ = _preview_pixels(p, "opacity-bare")
    p.menu("View", "Overlay Image")
    harness.wait_for(lambda: False, 0.5)
    before, shot = _preview_pixels(p, "opacity-before")
    p.check(np.abs(before - bare).mean() > 5, "the overlay is not shown before the slider is used (%s)" % shot)
    slider = p.find_one("2075")
    # A click gives the slider the keyboard; Home moves it to the transparent end, and its
    # key's release hands the value to the preview, which then shows the picture alone.
    p.click_at(slider["x"] + slider["w"] // 2, slider["y"] + slider["h"] // 2)
    p.key("Home")
    gone = harness.wait_for(lambda: np.abs(_preview_pixels(p, "opacity-home")[0] - bare).mean() < 1 or None, 5)
    now, shot = _preview_pixels(p, "opacity-0")
    p.check(gone, "after Home on the opacity slider the preview differs from the picture alone by %.1f (%s)"
            % (np.abs(now - bare).mean(), shot))
    # End: fully opaque, further from the picture alone than at the opacity it had before.
    p.key("End")
    was = np.abs(before - bare).mean()
    back = harness.wait_for(lambda: np.abs(_preview_pixels(p, "opacity-end")[0] - bare).mean() > 1.5 * was or None, 5)
    now, shot = _preview_pixels(p, "opacity-255")
    p.check(back, "after End on the opacity slider the preview differs from the picture alone by %.1f, by %.1f before (%s)"
            % (np.abs(now - bare).mean(), was, shot))



def _overlay_box(area, bare):
    """Top, bottom, left and right (inclusive) of the pixels where the opaque overlay differs
    from the picture alone, or None."""
    drawn = np.abs(area - bare).sum(axis=2) > 60
    rows = np.flatnonzero(drawn.mean(axis=1) > 0.2)
    columns = np.flatnonzero(drawn.mean(axis=0) > 0.2)
    if len(rows) < 20 or len(columns) < 20:
        return None
    return rows[0], rows[-1], columns[0], columns[-1]


def case_a_press_inside_the_overlay_drags_it_along(p):
    # Left opaque by the slider: the picture alone first, then with the overlay.
    p.menu("View", "Overlay Image")
    harness.wait_for(lambda: False, 0.5)
    bare, _ = _preview_pixels(p, "drag-bare")
    p.menu("View", "Overlay Image")
    harness.wait_for(lambda: False, 0.5)
    preview = p.find_one("CPreview")
    area, shot = _preview_pixels(p, "drag-before")
    box = _overlay_box(area, bare)
    p.check(box is not None, "no overlay to drag (%s)" % shot)
    top, bottom, left, right = box
    p.check(bottom - top > 40 and right - left > 120, "the overlay is too small to drag (%s, %s)" % (box, shot))
    # Well inside (more than 10 pixels from its edges): a move, not a resize.
    press = (preview["x"] + (left + right) // 2, preview["y"] + (top + bottom) // 2)
    dx, dy = -80, 30
    p.xdotool("mousemove", "--sync", *press)
    p.xdotool("mousedown", 1)
    for step in range(1, 11):
        p.xdotool("mousemove", "--sync", press[0] + dx * step // 10, press[1] + dy * step // 10)
    p.xdotool("mouseup", 1)

    def moved():
        now = _overlay_box(_preview_pixels(p, "drag-after")[0], bare)
        return now if now is not None and abs(now[0] - (top + dy)) <= 3 else None

    after = harness.wait_for(moved, 5)
    area, shot = _preview_pixels(p, "dragged")
    p.check(after is not None, "the overlay's top did not follow the drag down by %d: %s before, %s after (%s)"
            % (dy, box, _overlay_box(area, bare), shot))
    if after is not None:
        # Drawn only inside the image: its left edge stays at the image's, its right one follows.
        p.check(abs(after[3] - (right + dx)) <= 3,
                "the overlay's right edge did not follow the drag left by %d: %s before, %s after (%s)"
                % (-dx, box, after, shot))
        p.check(abs((after[1] - after[0]) - (bottom - top)) <= 2,
                "a move changed the overlay's height: %s before, %s after (%s)" % (box, after, shot))
