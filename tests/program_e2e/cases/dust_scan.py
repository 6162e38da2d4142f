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


def _dusty_film():
    """A flat film about as fine as the scanner's optical step, with 80 one-pixel specks."""
    folder = tempfile.mkdtemp(prefix="vantrel-dust-film-")
    atexit.register(shutil.rmtree, folder, True)
    film = np.full((2040, 2000, 3), 150, np.uint8)
    for i in range(80):
        film[100 + (i * 197) % 1800, 100 + (i * 331) % 1800] = 40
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
    p.check(_velorim_switch(p).get("checked") is False, "Velorim is on at start (%s)" % p.screenshot("texture"))
    pictures = os.path.join(p.home, "Pictures")
    final_scan(p, os.path.join(pictures, "velorim off.tif"))
    off, level_off = _specks(os.path.join(pictures, "velorim off.tif"))
    p.check(off > 20, "the scan without Velorim shows %d speck pixels, the film has 80 specks" % off)

    p.click_rect(_velorim_switch(p))
    p.check(harness.wait_for(lambda: _velorim_switch(p).get("checked"), 5),
            "Velorim did not come on (%s)" % p.screenshot("texture-velorim"))
    fields = final_scan(p, os.path.join(pictures, "velorim on.tif"))
    on, level_on = _specks(os.path.join(pictures, "velorim on.tif"))
    p.check(on == 0, "with Velorim %d speck pixels are left of %d (%s)" % (on, off, fields))
    p.check(level_on == level_off, "the film's level moved from %g to %g" % (level_off, level_on))
