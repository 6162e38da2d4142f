"""The simulated film scanner on the real program: a preview shows the film's picture, and a
final scan writes the TIFF that the output fields describe."""

import os
import subprocess

import numpy as np
from PIL import Image

import harness

PROGRAM = {"devices": "scanner"}


def _film(p):
    return np.asarray(Image.open(harness.FILM).convert("RGB"), dtype=np.float64)


def _frame_area(p, shot, preview):
    """The part of the preview control that the scanned frame covers: the preview's own
    background (its bottom-right corner) left out around it."""
    area = p.pixels(shot, preview)
    background = area[-2, -2]
    differs = np.abs(area - background).sum(axis=2) > 30
    rows = np.where(differs.any(axis=1))[0]
    columns = np.where(differs.any(axis=0))[0]
    p.check(len(rows) > 20 and len(columns) > 20, "the preview shows no picture (%s)" % shot)
    return area[rows[0]:rows[-1] + 1, columns[0]:columns[-1] + 1]


def _check_same_picture(p, shown, film, what):
    """shown is the film's picture: its mean within 10 %, not uniform, and laid out alike (a
    coarse grid of the two correlates)."""
    film_mean, shown_mean = film.mean(), shown.mean()
    p.check(abs(shown_mean - film_mean) <= 0.1 * film_mean,
            "the mean %.1f of %s is not within 10 %% of the film's %.1f" % (shown_mean, what, film_mean))
    p.check(shown.std() > 20, "%s is uniform" % what)
    grid = (16, 16)
    small_film = np.asarray(Image.fromarray(film.astype(np.uint8)).resize(grid, Image.BILINEAR), dtype=np.float64)
    small_shown = np.asarray(Image.fromarray(shown.astype(np.uint8)).resize(grid, Image.BILINEAR), dtype=np.float64)
    correlation = np.corrcoef(small_film.ravel(), small_shown.ravel())[0, 1]
    p.check(correlation > 0.8, "%s does not show the film's picture (correlation %.2f)" % (what, correlation))


def case_preview_shows_the_film(p):
    p.main_window()
    p.click("2024")  # Preview
    done = harness.wait_for(lambda: any(b["enabled"] for b in p.find("2023")), 60)
    p.check(done, "the preview did not end within 60 s")
    preview = p.find_one("CPreview")
    shot = p.screenshot("preview")
    frame = _frame_area(p, shot, preview)
    film = _film(p)
    # The same picture: its mean within 10 %, not uniform, and laid out alike (a coarse grid
    # of the two correlates).
    _check_same_picture(p, frame, film, "the preview (%s)" % shot)


def _field(p, control):
    return p.find_one(control)["text"].strip()


def _tiffinfo(path):
    """tiffinfo's fields of the file's first directory: name -> text."""
    result = subprocess.run(["tiffinfo", path], capture_output=True, text=True)
    fields = {}
    for line in result.stdout.splitlines():
        line = line.strip()
        if line.startswith("Image Width:"):
            parts = line.replace(":", "").split()
            fields["width"], fields["length"] = int(parts[2]), int(parts[5])
        elif line.startswith("Resolution:"):
            fields["resolution"] = line.split(":", 1)[1].strip()
        elif line.startswith("Bits/Sample:"):
            fields["bits"] = int(line.split(":")[1])
        elif line.startswith("Samples/Pixel:"):
            fields["samples"] = int(line.split(":")[1])
    return result.returncode, fields, result.stderr


def _save_through_dialog(p, path, opened_by):
    """Names the file in the save dialog that opened_by() opens, and saves."""
    before = {w["winid"] for w in p.windows()}
    opened_by()
    dialog = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] not in before), None), 15)
    p.check(dialog is not None, "no save dialog opened")
    p.check(dialog["enabled"], "the save dialog opened disabled (%s)" % p.screenshot("save-dialog"))
    name = p.find_one("fileNameEdit")
    p.click_rect(name)
    p.key("ctrl+a")
    p.type_text(path)
    p.screenshot("save-dialog")
    p.key("Return")
    closed = harness.wait_for(lambda: all(w["winid"] != dialog["winid"] for w in p.windows()), 15)
    p.check(closed, "the save dialog stayed open (%s)" % p.screenshot("save-dialog-open"))


def case_final_scan_writes_the_tiff_the_output_fields_describe(p):
    resolution = float(_field(p, "1009"))
    scale = float(_field(p, "1008"))
    width_cm, height_cm = float(_field(p, "1015")), float(_field(p, "1007"))
    mode = _field(p, "1006")
    p.check(mode == "RGB", "the colour mode is %s" % mode)
    expected = [round(cm / 2.54 * resolution * scale / 100) for cm in (width_cm, height_cm)]
    target = os.path.join(p.home, "Pictures", "final scan.tif")
    os.makedirs(os.path.dirname(target), exist_ok=True)
    _save_through_dialog(p, target, lambda: p.click("2023"))  # Scan...

    def written():
        # A text missing from the catalogue stops the scan behind a message box.
        p.dismiss_known_boxes("not found in message file", "issue 144, the English pack")
        if not os.path.exists(target) or not any(b["enabled"] for b in p.find("2023")):
            return None
        code, fields, _ = _tiffinfo(target)
        return fields if code == 0 and "width" in fields else None
    fields = harness.wait_for(written, 120, interval=0.5)
    shot = p.screenshot("after-scan")
    p.check(fields, "the scan wrote no readable TIFF %s within 120 s (%s)" % (target, shot))
    p.check([fields["width"], fields["length"]] == expected or
            all(abs(a - b) <= 1 for a, b in zip([fields["width"], fields["length"]], expected)),
            "the TIFF is %d x %d pixels, the fields say %.2f x %.2f cm at %g dpi and %g %% (%d x %d)" %
            (fields["width"], fields["length"], width_cm, height_cm, resolution, scale, expected[0], expected[1]))
    wanted_dpi = resolution * scale / 100
    p.check(fields.get("resolution", "").startswith("%g, %g pixels/inch" % (wanted_dpi, wanted_dpi)),
            "the TIFF's resolution is '%s', the fields say %g dpi" % (fields.get("resolution"), wanted_dpi))
    p.check(fields.get("samples") == 3 and fields.get("bits") == 8,
            "the TIFF holds %s samples of %s bits, RGB of 8 bits was asked" % (fields.get("samples"), fields.get("bits")))
    # The file holds the film's picture too.
    scanned = np.asarray(Image.open(target).convert("RGB"), dtype=np.float64)
    _check_same_picture(p, scanned, _film(p), "the scanned file %s" % target)
