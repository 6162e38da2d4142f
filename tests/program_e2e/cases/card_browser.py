"""A back whose card holds shots: once the back is connected its card browser ("Import")
opens by itself, usable, and lists the card's shots with their previews; the back's calibration
records on the card are read into the camera's calibration files when the back connects; Transfer
loads the shots into the capture folder, each developed as a tethered shot is, with the exposure
the camera body reported in the card record."""

import glob
import json
import os
import struct
import subprocess

import numpy
from PIL import Image

import harness
from cases._scan import tiffinfo_listing

PROGRAM = {"devices": "card"}

# The simulated card's shots (testing/SimulatedHardware.h).
CARD_SHOTS = 3
# The white balance gains in the card's shot records (units of 1/4096), as float32, and the
# preset gains a record that gives no white balance decodes to.
BACK_GAINS = (1.0, 4513 / 4096, 5558 / 4096)
PRESET_GAINS = (1.6592, 1.0, 1.9888)
# The card's calibration record (testing/SimulatedHardware.cpp): its size, file id, width and
# rows; its table of unit gains (0x8000) starts at byte 64, big-endian. The dark frame of the
# simulated back has one warm column, which the column calibration finds.
CALIBRATION_COLUMNS, CALIBRATION_ROWS = 4134, 512
CARD_CALIBRATION = (64 + 2 * CALIBRATION_COLUMNS * CALIBRATION_ROWS, 0xFFFF0101, CALIBRATION_COLUMNS, CALIBRATION_ROWS)
WARM_COLUMN = 2001


def open_load_images(p):
    """The card browser's Transfer button: the Load Images dialog it opens (a windows() entry)."""
    browser = p.window(title="Import", timeout=15)
    p.check(browser is not None, "no card browser: %s" % [w["title"] for w in p.windows()])
    before = {w["winid"] for w in p.windows()}
    p.activate(browser)
    p.click_rect(next(c for c in p.find("Transfer") if c["window"] == "Import"))
    dialog = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] not in before and
                                            w["title"] == "Load Images"), None), 10)
    p.check(dialog is not None, "Transfer opened no Load Images dialog (%s)" % p.fail_shot("load-images"))
    return dialog


def import_window(p):
    """The card browser's place on the screen as the X server has it: the program's own report
    of the window was seen to stay at 1 x 1 while the window showed whole."""
    window = p.window(title="Import", timeout=1)
    return window and (p.placed(window) or window)


def saturated_runs(area):
    """The column runs of the area that hold strongly coloured pixels (the previews' colour
    bars and wheels), as (first, last) column pairs."""
    spread = area.max(axis=2).astype(int) - area.min(axis=2).astype(int)
    columns = (spread > 120).sum(axis=0) > 10
    runs, start = [], None
    for x, on in enumerate(list(columns) + [False]):
        if on and start is None:
            start = x
        elif not on and start is not None:
            runs.append((start, x - 1))
            start = None
    # Runs closer than a cell's margin belong to one preview.
    merged = []
    for run in runs:
        if merged and run[0] - merged[-1][1] < 8:
            merged[-1] = (merged[-1][0], run[1])
        else:
            merged.append(run)
    return merged


def preview_bars(area, run):
    """The mean colours of the film's bars in the preview whose saturated columns are `run`:
    the white bar just left of them, then yellow, cyan, green, magenta, red and blue."""
    first, last = run
    band = area[:, first:last + 1]
    spread = band.max(axis=2).astype(int) - band.min(axis=2).astype(int)
    rows = numpy.flatnonzero((spread > 120).mean(axis=1) > 0.5)
    # The bars are the first rows of the picture that are mostly saturated.
    rows = rows[:numpy.argmax(numpy.diff(numpy.append(rows, rows[-1] + 2)) > 1) + 1]
    width = (last + 1 - first) / 7.0
    columns = [(first - width, first)] + [(first + k * width, first + (k + 1) * width) for k in range(6)]
    return [area[rows, int(a + 0.25 * width):int(b - 0.25 * width)].reshape(-1, 3).astype(float).mean(0)
            for a, b in columns]


def case_the_card_browser_opens_with_the_cards_shots(p):
    p.main_window()
    browser = p.window(title="Import", timeout=15)
    p.check(browser is not None, "no card browser opened: %s" % [w["title"] for w in p.windows()])
    p.check(browser["enabled"], "the card browser is disabled")
    # The back is brought into use during the start, so the browser may open under the
    # start-up picture: the previews are judged once it has closed.
    p.wait_out_splash()

    # A preview is painted a moment after its record came in: the bars are judged at a look
    # the same as the one before, with every preview shown.
    looks = []

    def previews():
        shot = p.screenshot("card-browser")
        window = import_window(p)
        area = p.pixels(shot, window) if window else None
        looks[:] = looks[-1:] + [area]
        steady = len(looks) == 2 and looks[0] is not None and looks[0].shape == area.shape and \
            numpy.array_equal(looks[0], area)
        runs = saturated_runs(area) if window else []
        return (shot, runs) if steady and len(runs) == CARD_SHOTS else None

    # The card's records arrive over the simulated back's transfers: on a loaded machine that
    # took more than 10 s (the wait ends as soon as they show).
    found = harness.wait_for(previews, 60, interval=0.5)
    p.check(found, "the card browser does not show %d previews (%s)" % (CARD_SHOTS, p.fail_shot("card-browser")))
    # Each preview is the film's picture as the back's record codes it (red and green pairs,
    # then the blue bytes of a row), balanced by the record's gains: a light neutral white bar,
    # then yellow, cyan, green, magenta, red and blue bars.
    shot, runs = found
    area = looks[-1]
    lit = [(0, 1), (1, 2), (1,), (0, 2), (0,), (2,)]
    for run in runs:
        white, *bars = preview_bars(area, run)
        p.check(white.max() - white.min() < 16 and white.min() > 170,
                "a card preview's white bar is %s, not a light neutral (%s)" % (white.round(), shot))
        for bar, channels in zip(bars, lit):
            dark = [c for c in range(3) if c not in channels]
            p.check(min(bar[c] for c in channels) > 150 and max(bar[c] for c in dark) < 80,
                    "a card preview's bars read %s, not the film's (%s)" % ([b.round().tolist() for b in bars], shot))
    p.find_one(str(CARD_SHOTS), timeout=2)
    tick = (abs(area[:, :, 0] - 40) < 20) & (abs(area[:, :, 1] - 150) < 20) & (abs(area[:, :, 2] - 60) < 20)
    p.check(tick.sum() < 3, "a shot the capture folder does not hold carries the bank mark (%s)" % shot)


def case_the_backs_calibration_is_read_from_its_card(p):
    """The card keeps the back's calibration record (a gain table of the sensor's width, 4134
    columns, and 512 rows, file id 0xFFFF0101) and its colour calibration record (0xFFFF0181); connecting the back copies them into the
    camera's calibration files, which a shot taken from the card needs."""
    def files():
        found = {os.path.splitext(f)[1]: f for f in glob.glob(os.path.join(p.data, "Vantrel", "Devices", "*", "KZ*"))}
        # Both written to their ends (the calibration record first, then the colour record).
        done = ".ccd" in found and ".cvb" in found and os.path.getsize(found[".cvb"]) >= 97
        return found if done else None

    found = harness.wait_for(files, 20, interval=0.5)
    p.check(found, "no calibration files were written: %s" % glob.glob(os.path.join(p.data, "Vantrel", "**"), recursive=True))
    with open(found[".ccd"], "rb") as f:
        ccd = f.read()
    with open(found[".cvb"], "rb") as f:
        cvb = f.read()
    size, file_id, version = struct.unpack(">IIH", ccd[:10])
    width, height = struct.unpack(">HH", ccd[21:25])
    p.check((size, file_id, width, height, len(ccd)) == CARD_CALIBRATION + (size,),
            "the calibration file is not the card's record: %r" % ((size, file_id, version, width, height, len(ccd)),))
    p.check(struct.unpack(">I", cvb[4:8])[0] == 0xFFFF0181,
            "the colour calibration file is not the card's record: %s" % cvb[:8].hex())


def case_import_names_each_shot_after_its_card_name(p):
    """File > Load Images in the card browser with the Name field empty: every shot lands in the
    capture folder as its card name's base and number (SHOT0001 gives "SHOT 0001.ruv"), none
    with a leading blank, each a raw file that tiffinfo reads."""
    dialog = open_load_images(p)
    kind = next(c for c in p.ask("walk") if c["winid"] == dialog["winid"] and c["id"] == "1851")
    shot = p.screenshot("load-images-dialog")
    p.check(kind["texts"], "the kind list is empty (%s)" % shot)
    # Nothing is selected in the card browser: the dialog opens on the shots of every approval
    # level, counts the card's shots and offers OK at once.
    def in_dialog(control):
        return next(c for c in p.ask("walk") if c["winid"] == dialog["winid"] and c["id"] == control)
    counted = lambda: (in_dialog("1678")["texts"] or [""])[0].strip()
    harness.wait_for(lambda: counted() == str(CARD_SHOTS), 5)
    ok = next(c for c in p.find("1") if c["window"] == "Load Images" and c["class"] == "QPushButton")
    p.check(counted() == str(CARD_SHOTS) and ok["enabled"],
            "Load Images opens with %r shots counted and OK %s, not %d and enabled (%s)" %
            (counted(), "enabled" if ok["enabled"] else "disabled", CARD_SHOTS, shot))
    name = in_dialog("1012")
    p.check(not name["texts"] or not name["texts"][0], "the Name field is not empty: %s" % name)
    p.screenshot("load-all-images")
    p.click_rect(next(c for c in p.find("1") if c["window"] == "Load Images" and c["class"] == "QPushButton"))
    capture = os.path.join(p.home, "Scratchpad")
    expected = ["SHOT %04d.ruv" % n for n in range(1, CARD_SHOTS + 1)]
    names = lambda: sorted(os.path.basename(f) for f in glob.glob(os.path.join(capture, "*.ruv")))
    done = harness.wait_for(lambda: len(names()) >= CARD_SHOTS and not any(w["title"] == "Load Images"
                                                                          for w in p.windows()), 120, interval=0.5)
    shot = p.screenshot("imported")
    p.check(done, "the import wrote %s (%s)" % (names(), shot))
    p.check(names() == expected, "the imported files are named %r, not %r (%s)" % (names(), expected, shot))
    for path in glob.glob(os.path.join(capture, "*.ruv")):
        info = tiffinfo_listing(path)
        p.check(info.returncode == 0 and "Image Width" in info.stdout, "tiffinfo cannot read %s:\n%s" %
                (path, info.stderr))
        # The developed picture the file shows first: the card's colour bars and wheels.
        with Image.open(path) as image:
            picture = numpy.asarray(image.convert("RGB")).astype(int)
        spread = picture.max(axis=2) - picture.min(axis=2)
        p.check(picture.shape[0] >= 300 and picture.shape[1] >= 300 and (spread > 120).mean() > 0.05,
                "%s shows no developed picture (%s, %.3f strongly coloured)" %
                (path, picture.shape, (spread > 120).mean()))
        # The shot's capture record keeps the white balance the back recorded for it (bits 15
        # and 14 of its white balance word: the record's own gains, which take the lamp's colour
        # back to neutral), not the preset gains a record without them falls back to.
        with open(path, "rb") as f:
            data = f.read()
        p.check(struct.pack(">3f", *BACK_GAINS) in data and struct.pack(">3f", *PRESET_GAINS) not in data,
                "%s does not carry the back's white balance gains %s" % (path, BACK_GAINS))
    # "Show all" is checked: the card browser keeps listing the shots it loaded.
    def listed():
        seen = p.screenshot("imported-listed")
        window = import_window(p)
        return seen if window and len(saturated_runs(p.pixels(seen, window))) == CARD_SHOTS else None
    seen = harness.wait_for(listed, 30, interval=0.5)
    p.check(seen, "the card browser hides its loaded shots with Show all checked (%s)" %
            (seen or p.fail_shot("imported-hidden")))
    # Each loaded shot now carries the bank mark (the green tick): the capture folder holds it.
    area = p.pixels(seen, import_window(p)).astype(int)
    tick = (abs(area[:, :, 0] - 40) < 20) & (abs(area[:, :, 1] - 150) < 20) & (abs(area[:, :, 2] - 60) < 20)
    columns = list(tick.sum(axis=0) > 2) + [False]
    marks = sum(1 for x in range(len(columns) - 1) if columns[x] and not columns[x + 1])
    p.check(marks == CARD_SHOTS, "%d shots carry the bank mark after the load, not %d (%s)" % (marks, CARD_SHOTS, seen))


def run_column_calibration(p, name):
    """Service > Calvex Column Calibration, answered Yes: the report the run ends with (its
    message box, closed with OK)."""
    p.activate(p.main_window())
    p.menu("Service", "Calvex Column Calibration...")
    question = harness.wait_for(lambda: next((b for b in p.message_boxes()
                                              if "start Calvex column error calibration" in b["text"]), None), 10)
    p.check(question is not None, "no question before the calibration (%s)" % p.fail_shot(name + "-question"))
    p.screenshot(name + "-question")
    p.activate(question)
    p.key("y")
    answer = harness.wait_for(lambda: next((b for b in p.message_boxes()
                                            if "start Calvex" not in b["text"]), None), 120, interval=0.5)
    shot = p.screenshot(name + "-answer")
    p.check(answer is not None, "the calibration reported nothing (%s)" % shot)
    p.activate(answer)
    p.key("Return")
    p.check(harness.wait_for(lambda: not p.message_boxes(), 5), "the report stayed after OK")
    return answer["text"], shot


def case_column_calibration_repairs_the_warm_column(p):
    """Service > Calvex Column Calibration asks first, then takes a dark shot: the back's warm
    column stands out, is marked in the calibration record in the back's flash, the back
    reboots and the record is read again into the camera's calibration file, and the program
    says "CCD calibration has been updated". The file (read here without the program) is the
    repaired record: one generation on, the warm column's gains 0 in every row, every other
    gain unchanged. A second run finds nothing left: the marked column no longer counts."""
    text, shot = run_column_calibration(p, "column")
    p.check("CCD calibration has been updated" in text, "the calibration reported %r (%s)" % (text, shot))
    path = next(iter(glob.glob(os.path.join(p.data, "Vantrel", "Devices", "*", "KZ*.ccd"))), None)
    p.check(path, "no calibration file after the calibration")
    with open(path, "rb") as f:
        ccd = f.read()
    size, file_id = struct.unpack(">II", ccd[:8])
    width, height = struct.unpack(">HH", ccd[21:25])
    p.check((size, file_id, width, height) == (CARD_CALIBRATION[0], 0xFFFF0102) + CARD_CALIBRATION[2:],
            "the calibration file is not the repaired record: %r" % ((size, hex(file_id), width, height),))
    table = numpy.frombuffer(ccd[64:size], dtype=">u2").reshape(height, width)
    zero = sorted(set(numpy.flatnonzero((table == 0).any(axis=0)).tolist()))
    p.check(zero == [WARM_COLUMN] and (table[:, WARM_COLUMN] == 0).all()
            and (numpy.delete(table, WARM_COLUMN, axis=1) == 0x8000).all(),
            "the repaired table marks columns %s, not column %d alone" % (zero[:10], WARM_COLUMN))

    text, shot = run_column_calibration(p, "column-again")
    p.check("No uncorrected column errors found" in text, "the second calibration reported %r (%s)" % (text, shot))


def case_an_imported_shot_opens_and_saves_in_the_films_colours(p):
    """An imported shot is developed as a tethered shot is, with the white balance its card
    record gives: its stored preview (read without the program) and the picture the main window
    shows once the capture folder's browser loads it have the film's white bar as a light
    neutral, and File > Save writes it as a TIFF in the film's colours (PIL)."""
    from cases import camera_shot
    from cases._scan import save_through_dialog, tiffinfo
    path = os.path.join(p.home, "Scratchpad", "SHOT 0001.ruv")
    stored, order = camera_shot.stored_preview(path)
    p.check(stored is not None, "the imported shot's stored preview cannot be read: %s" % order)
    p.check(camera_shot.light_neutral(camera_shot.white_bar(stored)) and camera_shot.film_correlation(stored) > 0.8,
            "the imported shot's stored preview holds the film's white bar as %s (correlation with the film %.2f)"
            % (camera_shot.white_bar(stored).round(), camera_shot.film_correlation(stored)))
    preview16 = camera_shot.stored_preview16(path)
    p.check(preview16 is not None and camera_shot.light_neutral(camera_shot.white_bar(preview16)),
            "the imported shot's 16-bit preview holds the film's white bar as %s"
            % (None if preview16 is None else camera_shot.white_bar(preview16).round()))

    p.activate(p.main_window())
    p.menu("Tools", "Browser")
    browser = p.window(title="Scratchpad", cls="CIconWindow", timeout=10)
    p.check(browser is not None, "Tools > Browser opened no browser on the capture folder: %s"
            % [w["title"] for w in p.windows()])
    p.activate(browser)
    viewer = next(w for w in p.find("CIconViewer") if w["winid"] == browser["winid"])
    p.xdotool("mousemove", "--sync", viewer["x"] + 50, viewer["y"] + 40)  # SHOT 0001 alone
    p.xdotool("click", 1)
    p.check(harness.wait_for(lambda: next(b for b in p.find("1006") if b["winid"] == browser["winid"])["enabled"], 5),
            "Load is disabled with a shot selected (%s)" % p.fail_shot("load-disabled"))
    p.click_rect(next(b for b in p.find("1006") if b["winid"] == browser["winid"]))
    p.check(harness.wait_for(lambda: p.main_window()["title"].endswith("SHOT 0001.ruv"), 20),
            "Load did not open SHOT 0001.ruv (title %r, %s)" % (p.main_window()["title"], p.fail_shot("loaded")))
    # Both browsers out of the way of the preview.
    for window in [w for w in p.windows() if w["class"] == "CIconWindow"]:
        p.xdotool("windowmove", "--sync", window["winid"], 1500, 900)
    p.activate(p.main_window())

    def drawn():
        shot = p.screenshot("imported-shown")
        picture = camera_shot.picture_shown(p, shot)
        return (shot, picture) if picture is not None and picture.std() > 20 else None
    shown = harness.wait_for(drawn, 20, interval=0.5)
    p.check(shown, "the preview shows no picture of the imported shot")
    shot, picture = shown
    white = camera_shot.white_bar(picture)
    p.check(camera_shot.light_neutral(white) and white.min() > 200,
            "the imported shot's white bar is shown as %s, not the light neutral a direct shot shows (%s)"
            % (white.round(), shot))
    p.check(camera_shot.film_correlation(picture) > 0.8, "the imported shot shown is not the film's picture (%s)" % shot)

    target = os.path.join(p.home, "Pictures", "imported shot.tif")
    os.makedirs(os.path.dirname(target), exist_ok=True)
    save_through_dialog(p, target, lambda: p.menu("File", "Save"))

    def written():
        p.dismiss_known_boxes("not found in message file", "issue 144, the English pack")
        if not os.path.exists(target) or not any(b["enabled"] for b in p.find("2023")):
            return None
        code, fields, _ = tiffinfo(target)
        return fields if code == 0 and "width" in fields else None
    fields = harness.wait_for(written, 120, interval=0.5)
    saved = p.screenshot("imported-saved")
    p.check(fields, "Save... wrote no readable TIFF %s (%s)" % (target, saved))
    picture = numpy.asarray(Image.open(target).convert("RGB"), float)
    p.check(camera_shot.light_neutral(camera_shot.white_bar(picture)),
            "the imported shot's white bar is saved as %s" % camera_shot.white_bar(picture).round())
    camera_shot.check_the_film_colours(p, target, saved)

    # The camera body's report in the card record (testing/SimulatedHardware.cpp) travels with
    # the shot into its raw file and out as EXIF, as exiftool reads it: aperture priority, spot
    # metering, no flash, f/8 at 1/125 s.
    run = subprocess.run(["exiftool", "-j", "-n", "-ExposureProgram", "-MeteringMode", "-Flash", "-FNumber",
                          "-ExposureTime", target], capture_output=True, text=True)
    exif = json.loads(run.stdout)[0] if run.returncode == 0 else {}
    want = {"ExposureProgram": 3, "MeteringMode": 3, "Flash": 0, "FNumber": 8, "ExposureTime": 0.008}
    p.check(all(isinstance(exif.get(k), (int, float)) and abs(exif[k] - v) <= 1e-6 * v for k, v in want.items()),
            "the saved shot's EXIF holds %s, not the card record's body report %s (%s)" % (exif, want, run.stderr))


def case_a_shot_another_program_rewrote_opens_with_a_preview_its_mark_describes(p):
    """A shot that another program rewrote (exiftool adds an XMP packet, as an image browser
    does) is mended when it is opened: its 16-bit preview is rendered again from the raw data
    and stored with the 14-bit mark (entry 340), its samples then on the 14-bit scale the mark
    says (read without the program), and the main window shows that picture, not one four times
    too bright."""
    from cases import camera_shot
    path = os.path.join(p.home, "Scratchpad", "SHOT 0002.ruv")
    scratch = os.path.join(p.tmp, "rewritten.tif")
    with open(path, "rb") as source, open(scratch, "wb") as target:
        target.write(source.read())
    run = subprocess.run(["exiftool", "-overwrite_original", "-XMP-dc:Title=rewritten", scratch],
                         capture_output=True, text=True)
    p.check(run.returncode == 0, "exiftool could not add an XMP packet: %s" % run.stderr)
    with open(scratch, "rb") as source, open(path, "wb") as target:
        target.write(source.read())
    _, directories = camera_shot.tiff_directories(open(path, "rb").read())
    p.check(700 in directories[0] and 340 not in directories[2],
            "the rewritten shot has no XMP packet or a marked 16-bit preview already")

    browser = p.window(title="Scratchpad", cls="CIconWindow", timeout=0)
    if browser is None:
        p.activate(p.main_window())
        p.menu("Tools", "Browser")
        browser = p.window(title="Scratchpad", cls="CIconWindow", timeout=10)
    p.check(browser is not None, "no browser on the capture folder")
    p.xdotool("windowmove", "--sync", browser["winid"], 60, 60)
    p.activate(browser)
    viewer = next(w for w in p.find("CIconViewer") if w["winid"] == browser["winid"])
    p.xdotool("mousemove", "--sync", viewer["x"] + 145, viewer["y"] + 40)  # SHOT 0002 alone
    p.xdotool("click", 1)
    load = lambda: next(b for b in p.find("1006") if b["winid"] == browser["winid"])
    p.check(harness.wait_for(lambda: load()["enabled"], 5), "Load is disabled (%s)" % p.fail_shot("rewritten-load"))
    p.click_rect(load())
    p.check(harness.wait_for(lambda: p.main_window()["title"].endswith("SHOT 0002.ruv"), 20),
            "Load did not open SHOT 0002.ruv (title %r, %s)" % (p.main_window()["title"], p.fail_shot("rewritten")))
    # The browsers and the task list of the save before out of the way of the preview.
    for window in [w for w in p.windows() if w["class"] == "CIconWindow" or w["title"] == "Task list"]:
        p.xdotool("windowmove", "--sync", window["winid"], 1500, 900)
    p.activate(p.main_window())

    data = open(path, "rb").read()
    order, directories = camera_shot.tiff_directories(data)
    third = directories[2]
    p.check(340 in third, "opening the rewritten shot left its 16-bit preview unmarked: %s" % sorted(third))
    width, height = third[256][2], third[257][2]
    start, length = third[273][2], third[279][2]
    samples = numpy.frombuffer(data[start:start + length], numpy.dtype(order + "u2")).reshape(height, width, 3)
    p.check(samples.max() <= 16383 and samples.max() > 4000,
            "the marked 16-bit preview holds samples up to %d, not 14-bit ones" % samples.max())

    def drawn():
        shot = p.screenshot("rewritten-shown")
        picture = camera_shot.picture_shown(p, shot)
        return (shot, picture) if picture is not None and picture.std() > 20 else None
    shown = harness.wait_for(drawn, 20, interval=0.5)
    p.check(shown, "the preview shows no picture of the rewritten shot")
    shot, picture = shown
    p.check(camera_shot.film_correlation(picture) > 0.8, "the rewritten shot shown is not the film's picture (%s)" % shot)
    blown = (picture.min(axis=2) >= 250).mean()
    p.check(blown < 0.2, "%.0f %% of the rewritten shot is shown white (%s)" % (100 * blown, shot))
    # The marked preview is the sensor's picture: shown developed, in the film's colours, not
    # in the raw data's (undeveloped, the film's grey ramp shows brown to peach, chroma 36).
    white = camera_shot.white_bar(picture)
    p.check(camera_shot.light_neutral(white),
            "the rewritten shot's white bar is shown as %s, not a light neutral (%s)" % (white.round(), shot))
    height, width = picture.shape[:2]
    ramp = picture[int(0.32 * height):int(0.38 * height), int(0.1 * width):int(0.8 * width)].astype(float)
    chroma = (ramp.max(axis=2) - ramp.min(axis=2)).mean()
    p.check(chroma < 8, "the rewritten shot's grey ramp is shown coloured (mean chroma %.1f, %s)" % (chroma, shot))


def case_the_levels_window_measures_the_shown_shot(p):
    """With the rewritten shot shown (a camera file opened from the browser), the levels window
    draws the shot's histogram, and its highlight picker clicked on the film's white bar makes
    the highlight field read that white as the preview shows it. (The shot's stored preview
    was measured with the file source's own preview size, 768 pixels by no lines: the
    histogram stayed empty and a pick read black, setting the highlight to 10.)"""
    from cases import camera_shot
    p.activate(p.main_window())
    p.menu("Tools", "Histogram")
    window = harness.wait_for(lambda: next((w for w in p.windows() if w["class"] == "CHistogramWindow"), None), 5)
    p.check(window is not None, "Tools > Histogram opened no window")

    def control(id):
        return next((c for c in p.find(id) if c["window_class"] == "CHistogramWindow"), None)
    # Read once the window is placed and laid out: a window just shown may still take the
    # height it was left at.
    window = p.settled(window)
    if control("1072")["y"] + control("1072")["h"] > window["y"] + window["h"]:
        p.click_rect(control("1187"))  # the disclosure button opens the pickers' row
    window = p.settled(next(w for w in p.windows() if w["class"] == "CHistogramWindow"))
    p.check(control("1072")["y"] + control("1072")["h"] <= window["y"] + window["h"],
            "the disclosure button did not open the pickers' row (%s)" % p.fail_shot("pickers-closed"))
    # Clear of the film's white bar at the top left of the picture.
    p.xdotool("windowmove", "--sync", window["winid"], 1200, 300)
    window = p.settled(next(w for w in p.windows() if w["class"] == "CHistogramWindow"))
    view = control("1033")

    def bars():
        shot = p.screenshot("shot-histogram")
        area = p.pixels(shot, view)
        plot = area[8:view["h"] - 14, (view["w"] - 258) // 2 + 2:(view["w"] - 258) // 2 + 256]
        count = (plot.max(axis=2) < 200).any(axis=0).sum()
        return (shot, count) if count >= 3 else None
    drawn = harness.wait_for(bars, 5, interval=0.5)
    p.check(drawn, "the levels window shows no histogram of the shown shot (%s)" % p.fail_shot("shot-histogram-empty"))

    p.click_rect(control("1072"))
    p.check(harness.wait_for(lambda: control("1072")["checked"], 5),
            "the highlight picker did not go down (%s)" % p.fail_shot("shot-picker"))
    shot = p.screenshot("shot-picker")
    preview = p.find_one("CPreview")
    area = p.pixels(shot, preview)
    differs = numpy.abs(area - area[-2, -2]).sum(axis=2) > 30
    rows, columns = numpy.flatnonzero(differs.any(axis=1)), numpy.flatnonzero(differs.any(axis=0))
    top, bottom, left, right = rows[0], rows[-1], columns[0], columns[-1]
    x, y = left + (right - left) // 16, top + (bottom - top) // 8
    white = area[y - 3:y + 4, x - 3:x + 4].reshape(-1, 3).mean(0)
    p.check(camera_shot.light_neutral(white), "the place clicked is not the white bar: %s (%s)" % (white.round(), shot))
    p.click_at(preview["x"] + x, preview["y"] + y)
    picked = harness.wait_for(lambda: control("1035")["text"] != "255" and control("1035")["text"], 5)
    shot = p.screenshot("shot-picked")
    p.check(picked and abs(int(picked) - white.mean()) <= 12,
            "a highlight pick on the shot's white bar shown as %s set the highlight to %r (%s)"
            % (white.round(), picked, shot))


def case_the_levels_windows_stop_button_shows_the_shots_master_levels_in_stops(p):
    """On the shown shot the levels window's f-stop button turns the master shadow and
    highlight into stops (values no higher than 0.0, with a decimal). "-OO" typed into the
    shadow takes it to level 0, shown "-oo", without the bad-character message; Ctrl+Up then
    raises it by a tenth of a stop. The button again brings plain levels back."""
    p.settled(next(w for w in p.windows() if w["class"] == "CHistogramWindow"))

    def control(id):
        return next((c for c in p.find(id) if c["window_class"] == "CHistogramWindow"), None)

    def stops(id):
        text = control(id)["text"]
        try:
            return text if "." in text and -16.1 <= float(text) <= 0.0 else None
        except ValueError:
            return None
    plain_highlight = control("1035")["text"]
    p.click_rect(control("1936"))
    p.check(harness.wait_for(lambda: stops("1034") and stops("1035"), 5),
            "after the f-stop button the master reads %r and %r (%s)" % (
                control("1034")["text"], control("1035")["text"], p.fail_shot("stops")))
    p.screenshot("stops")

    before = {w["winid"] for w in p.windows()}
    p.click_rect(control("1034"))
    p.check(harness.wait_for(lambda: (p.ask("focus") or {}).get("id") == "1034", 5), "the shadow field took no focus")
    p.key("ctrl+a")
    p.key("minus")  # xdotool takes a typed text that starts with a minus for an option
    p.type_text("OO")
    p.key("Tab")
    p.check(harness.wait_for(lambda: control("1034")["text"] == "-oo", 5),
            "the shadow reads %r after -OO was typed (%s)" % (control("1034")["text"], p.fail_shot("stops-typed")))
    shot = p.fail_shot("stops-typed")
    new = [w for w in p.windows() if w["winid"] not in before]
    p.check(not new, "typing -OO raised %s (%s)" % ([w["title"] for w in new], shot))
    # The apply re-renders the preview, and the render's end writes the record's levels into
    # the fields again: a step typed before then would be overwritten while it waits for its
    # own apply.
    p.check(harness.wait_for(lambda: (p.ask("preview") or {}).get("update_idle"), 30),
            "the preview's render after the shadow's apply did not end (%s)" % p.fail_shot("stops-render"))
    p.click_rect(control("1034"))
    p.check(harness.wait_for(lambda: (p.ask("focus") or {}).get("id") == "1034", 5), "the shadow field took no focus")
    p.key("ctrl+Up")
    p.check(harness.wait_for(lambda: control("1034")["text"] == "-16.0", 5),
            "Ctrl+Up turned the shadow's -oo into %r (%s)" % (control("1034")["text"], p.fail_shot("stops-up")))
    p.key("Tab")

    p.click_rect(control("1936"))
    p.check(harness.wait_for(lambda: (control("1034")["text"], control("1035")["text"]) == ("0", plain_highlight), 5),
            "back to levels the master reads %r and %r, not 0 and %s (%s)" % (
                control("1034")["text"], control("1035")["text"], plain_highlight, p.fail_shot("levels-again")))
