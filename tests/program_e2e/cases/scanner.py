"""The simulated film scanner on the real program: a preview shows the film's picture, and a
final scan writes the TIFF that the output fields describe."""

import os

import numpy as np
from PIL import Image

import harness
from cases._scan import check_same_picture, field, film, final_scan, frame_area, read_rgb

PROGRAM = {"devices": "scanner"}


def case_preview_shows_the_film(p):
    p.main_window()
    # The start-up picture closes on its 2-second timer; the program is up before that, and a
    # preview judged meanwhile would be judged with the picture over it.
    splash = ("CFadingSplash", "CAboutDlgSplash")
    p.check(harness.wait_for(lambda: not any(w["class"] in splash or w["id"] in splash for w in p.windows()), 10),
            "the start-up picture is still up (%s)" % p.screenshot("splash"))
    p.click("2024")  # Preview
    done = harness.wait_for(lambda: any(b["enabled"] for b in p.find("2023")), 60)
    p.check(done, "the preview did not end within 60 s")
    preview = p.find_one("CPreview")
    shot = p.screenshot("preview")
    frame = frame_area(p, shot, preview)
    picture = film()
    # The same picture: its mean within 10 %, not uniform, and laid out alike (a coarse grid
    # of the two correlates).
    check_same_picture(p, frame, picture, "the preview (%s)" % shot)


def case_final_scan_writes_the_tiff_the_output_fields_describe(p):
    resolution = float(field(p, "1009"))
    scale = float(field(p, "1008"))
    width_cm, height_cm = float(field(p, "1015")), float(field(p, "1007"))
    mode = field(p, "1006")
    p.check(mode == "RGB", "the colour mode is %s" % mode)
    expected = [round(cm / 2.54 * resolution * scale / 100) for cm in (width_cm, height_cm)]
    target = os.path.join(p.home, "Pictures", "final scan.tif")
    fields = final_scan(p, target)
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
    check_same_picture(p, read_rgb(target), film(), "the scanned file %s" % target)


def _correlation(shown, picture):
    grid = (16, 16)
    small = [np.asarray(Image.fromarray(a.astype(np.uint8)).resize(grid, Image.BILINEAR), dtype=np.float64)
             for a in (shown, picture)]
    return np.corrcoef(small[0].ravel(), small[1].ravel())[0, 1]


def case_rotate_right_turns_the_previewed_film(p):
    # After the preview of the first case: Image > Rotate Right shows the same film turned a
    # quarter clockwise, not an empty view.
    p.menu("Image", "Rotate Right")
    preview = p.find_one("CPreview")
    turned, unturned = np.ascontiguousarray(np.rot90(film(), k=-1)), film()
    shown = {}

    def shows_turned():
        shot = shown["shot"] = p.screenshot("rotated")
        area = p.pixels(shot, preview)
        differs = np.abs(area - area[-2, -2]).sum(axis=2) > 30
        rows, columns = np.where(differs.any(axis=1))[0], np.where(differs.any(axis=0))[0]
        if len(rows) <= 20 or len(columns) <= 20:
            return False
        frame = area[rows[0]:rows[-1] + 1, columns[0]:columns[-1] + 1]
        shown["against"] = (_correlation(frame, turned), _correlation(frame, unturned))
        return shown["against"][0] > 0.8

    harness.wait_for(shows_turned, 20, interval=0.5)
    p.check("against" in shown, "after Rotate Right the preview shows no picture (%s)" % shown["shot"])
    p.check(shown["against"][0] > 0.8 and shown["against"][0] > shown["against"][1] + 0.2,
            "after Rotate Right the preview correlates %.2f with the film turned right, %.2f with it unturned (%s)" %
            (shown["against"][0], shown["against"][1], shown["shot"]))
    check_same_picture(p, frame_area(p, shown["shot"], preview), turned, "the preview turned right (%s)" % shown["shot"])
