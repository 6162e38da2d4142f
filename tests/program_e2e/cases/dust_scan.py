"""Dust removal (the Texture window's Velorim) on a final scan the scanner resamples: a film with
dark single-pixel specks is scanned at 300 dpi from the scanner's 800, once with Velorim off
(the specks are in the TIFF) and once with it on (none is left, the film's level is kept)."""

import atexit
import os
import shutil
import tempfile

import numpy as np
from PIL import Image

import harness
from cases._scan import final_scan


# The film's size (rows, columns) and its specks (row, column), as _dusty_film makes them.
FILM_SIZE = (2040, 2000)


def _speck(i):
    """Speck i, at least 18 pixels from any other. The squares make the layout irregular: on a
    lattice every speck has the same neighbours, so a detail view placed on one speck would
    look the same as one placed on any other."""
    return 100 + (i * 197 + i * i * 61) % 1800, 100 + (i * 331 + i * i * 37) % 1800


def _dusty_film():
    """A flat film about as fine as the scanner's optical step, with 80 one-pixel specks."""
    folder = tempfile.mkdtemp(prefix="vantrel-dust-film-")
    atexit.register(shutil.rmtree, folder, True)
    film = np.full((2040, 2000, 3), 150, np.uint8)
    for i in range(80):
        film[_speck(i)] = 40
    path = os.path.join(folder, "film.tif")
    Image.fromarray(film).save(path)
    return path


PROGRAM = {"devices": "scanner", "film": _dusty_film()}


def _specks(path):
    """Pixels of the scan (its edges left out) that stand off the film's level, and the level."""
    scan = np.asarray(Image.open(path).convert("L"), dtype=np.float64)[8:-8, 8:-8]
    level = np.median(scan)
    return int((np.abs(scan - level) > 12).sum()), level


def _velorim_switch(p):
    """The on/off button of the Texture window's Velorim row."""
    label = next(w for w in p.find("1725") if w["window"] == "Texture")
    return min((b for b in p.find("2031") if b["window"] == "Texture"),
               key=lambda b: abs(b["y"] + b["h"] / 2 - (label["y"] + label["h"] / 2)))


def case_velorim_takes_the_specks_out_of_a_resampled_scan(p):
    p.main_window()
    p.click("2024")  # Preview
    p.check(harness.wait_for(lambda: any(b["enabled"] for b in p.find("2023")), 60), "the preview did not end")
    p.menu("Tools", "Unsharp Mask")
    p.check(harness.wait_for(lambda: p.window(title="Texture", timeout=1), 10), "no Texture window opened")
    p.check(_velorim_switch(p).get("checked") is False, "Velorim is on at start (%s)" % p.fail_shot("texture"))
    pictures = os.path.join(p.home, "Pictures")
    final_scan(p, os.path.join(pictures, "velorim off.tif"))
    off, level_off = _specks(os.path.join(pictures, "velorim off.tif"))
    p.check(off > 20, "the scan without Velorim shows %d speck pixels, the film has 80 specks" % off)

    p.click_rect(_velorim_switch(p))
    p.check(harness.wait_for(lambda: _velorim_switch(p).get("checked"), 5),
            "Velorim did not come on (%s)" % p.fail_shot("texture-velorim"))
    fields = final_scan(p, os.path.join(pictures, "velorim on.tif"))
    on, level_on = _specks(os.path.join(pictures, "velorim on.tif"))
    p.check(on == 0, "with Velorim %d speck pixels are left of %d (%s)" % (on, off, fields))
    p.check(level_on == level_off, "the film's level moved from %g to %g" % (level_off, level_on))


def _place_detail_view(p, window, preview, film_box, level, speck, name, before=None):
    """Makes the detail view the pick tool and clicks the preview on a speck; the view's
    pixels once it shows the film (its level) there, and, given the view's `before` pixels
    from an earlier place, once it no longer shows those (the view keeps its last picture
    until the new place is rendered)."""
    view = next(c for c in p.ask("walk") if c["winid"] == window["winid"] and c["id"] == "1699")
    left, top, width, height = film_box
    x = preview["x"] + left + round(speck[1] * width / FILM_SIZE[1])
    y = preview["y"] + top + round(speck[0] * height / FILM_SIZE[0])
    base = p.pixels(p.screenshot(name + "-preview"), preview)
    p.click_rect(view)
    step = [0]

    def ghost_shows():
        # Each look comes after a move: the frame drawn for the move before shows in it.
        step[0] ^= 1
        p.xdotool("mousemove", "--sync", x - step[0], y)
        return (np.abs(p.pixels(p.screenshot(name + "-ghost"), preview) - base).sum(axis=2) > 60).sum() > 1000
    p.check(harness.wait_for(ghost_shows, 15, interval=0.3),
            "the detail view's frame does not follow the pointer (%s)" % p.fail_shot(name + "-no-ghost"))
    p.click_at(x, y)
    p.xdotool("mousemove", "--sync", window["x"] + window["w"] // 2, window["y"] + 8)
    found = {}

    def shows_film():
        shot = found["shot"] = p.screenshot(name)
        shown = found["shown"] = p.pixels(shot, view)[4:-4, 4:-4]
        # A speck, one film pixel shrunk into a view pixel, stands some 15 to 25 levels dark.
        if before is not None and (shown.shape != before.shape or np.abs(shown - before).max() <= 12):
            return False
        return abs(np.median(shown) - level) < 20 and shown.std() < 40
    harness.wait_for(shows_film, 30, interval=0.5)
    p.check("shown" in found and shows_film(), "the detail view does not show the film (%s)" % found.get("shot"))
    return found["shown"], found["shot"]


def _detail_specks(shown):
    """Pixels off the film's level in the middle half of the view, where the speck is."""
    h, w = shown.shape[:2]
    grey = shown[h // 4:3 * h // 4, w // 4:3 * w // 4].mean(axis=2)
    return int((np.abs(grey - np.median(grey)) > 12).sum())


def _detail_window(p):
    """Opens the detail window beside the preview (or takes the open one); the window, the
    preview, the film's box in the preview (left, top, width, height) and the film's level."""
    window = p.window(title="Detail views", timeout=1)
    if window is None:
        before = {w["winid"] for w in p.windows()}
        p.menu("Tools", "Detail Window")
        window = harness.wait_for(
            lambda: next((w for w in p.windows() if w["winid"] not in before and "Detail views" in w["title"]), None),
            10)
        p.check(window is not None, "Tools > Detail Window opened no window")
        p.xdotool("windowmove", "--sync", window["winid"], 1320, 120)
        texture = p.window(title="Texture", timeout=1)
        if texture is not None:
            p.xdotool("windowmove", "--sync", texture["winid"], 1320, 600)
    window = p.settled(p.window(title="Detail views"))
    preview = p.find_one("CPreview")
    area = p.pixels(p.screenshot("detail-preview"), preview)
    differs = np.abs(area - area[-2, -2]).sum(axis=2) > 30
    rows, columns = np.where(differs.any(axis=1))[0], np.where(differs.any(axis=0))[0]
    p.check(len(rows) > 100 and len(columns) > 100, "the preview shows no film")
    film_box = (columns[0], rows[0], columns[-1] - columns[0] + 1, rows[-1] - rows[0] + 1)
    level = np.median(area[rows[0]:rows[-1] + 1, columns[0]:columns[-1] + 1])
    return window, preview, film_box, level


def case_velorim_takes_the_specks_out_of_the_detail_view(p):
    """After the case before (Velorim on): with Velorim off a detail view placed on a speck
    shows it; Velorim on again takes it out of the view."""
    p.check(_velorim_switch(p).get("checked"), "Velorim is not on from the case before")
    window, preview, film_box, level = _detail_window(p)
    p.click_rect(_velorim_switch(p))
    p.check(harness.wait_for(lambda: _velorim_switch(p).get("checked") is False, 5), "Velorim did not go off")
    shown, shot = _place_detail_view(p, window, preview, film_box, level, _speck(40), "detail-velorim-off")
    off = _detail_specks(shown)
    p.check(off > 0, "without Velorim the detail view placed on a speck shows none (%s)" % shot)

    view = next(c for c in p.ask("walk") if c["winid"] == window["winid"] and c["id"] == "1699")
    p.click_rect(_velorim_switch(p))
    p.check(harness.wait_for(lambda: _velorim_switch(p).get("checked"), 5), "Velorim did not come on")
    found = {}

    def speck_gone():
        found["shot"] = p.screenshot("detail-velorim-on")
        found["count"] = _detail_specks(p.pixels(found["shot"], view)[4:-4, 4:-4])
        return found["count"] == 0
    harness.wait_for(speck_gone, 20, interval=0.5)
    p.check(found["count"] == 0, "with Velorim the detail view still shows %d speck pixels (%s)" %
            (found["count"], found["shot"]))


def _dark(shown):
    """Where the view's picture stands darker than the film's level (the specks it shows)."""
    grey = shown.mean(axis=2)
    return grey < np.median(grey) - 12


def case_a_detail_view_placed_again_shows_its_new_place(p):
    """With Velorim off, a detail view placed on a speck shows the film there; placed again on
    another speck far from the first, it renders the new place: the film's level with specks
    where the first picture had none."""
    window, preview, film_box, level = _detail_window(p)
    if _velorim_switch(p).get("checked"):
        p.click_rect(_velorim_switch(p))
        p.check(harness.wait_for(lambda: _velorim_switch(p).get("checked") is False, 5), "Velorim did not go off")
    first, shot = _place_detail_view(p, window, preview, film_box, level, _speck(12), "detail-first-place")
    first_dark = _dark(first)
    p.check(first_dark.sum() > 0, "the detail view placed on a speck shows none (%s)" % shot)
    second, shot = _place_detail_view(p, window, preview, film_box, level, _speck(26), "detail-second-place",
                                      before=first)
    second_dark = _dark(second)
    p.check(second_dark.sum() > 0, "the detail view placed again shows no speck (%s)" % shot)
    shared = (first_dark & second_dark).sum()
    p.check(shared * 2 < min(first_dark.sum(), second_dark.sum()),
            "the detail view placed again shows the first place's specks (%d of %d dark pixels where they were; %s)" %
            (shared, second_dark.sum(), shot))
