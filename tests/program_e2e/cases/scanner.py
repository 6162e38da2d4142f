"""The simulated film scanner on the real program: a preview shows the film's picture and the
readout row the colour under the pointer, a final scan writes the TIFF that the output fields
describe, and during a large one (39 MP) the window stays live and its Cancel still cancels,
leaving nothing under the target's name or beside it. A large scan into a raw scan file (Scan to
File window, Make RUVO scan) keeps the window live to its end and draws its corrected preview
into the view from the top as its lines come; one cancelled leaves no file and says so; one
killed leaves only its temporary beside its name, which the next start removes. A final scan
saved over a symbolic link replaces the file the link points to and keeps the link. After Rotate
Right a final scan writes the film turned."""

import glob
import os
import time

import numpy as np
from PIL import Image

import harness
from cases._scan import (check_same_picture, field, film, final_scan, frame_area, read_rgb, save_through_dialog,
                         scan_to_file_window, tiffinfo, type_into_field)

PROGRAM = {"devices": "scanner"}


def check_colours_in_register(p, frame, what):
    """Down the middle of the film's yellow, cyan and magenta bars and on through the grey ramp
    below them, the two channels each bar holds alike stay alike in every row: where the colour
    rows of the scan are put together a line or more apart, the edge from bar to ramp shows a
    band of one channel alone (a red row 222/47/47 under the yellow bar once)."""
    height, width = frame.shape[:2]
    rows = slice(int(0.02 * height), int(0.37 * height))
    off = []
    for bar, (a, b) in ((1, (0, 1)), (2, (1, 2)), (4, (0, 2))):
        column = frame[rows, int((bar + 0.5) * width / 8)].astype(int)
        worst = int(np.argmax(np.abs(column[:, a] - column[:, b])))
        if abs(column[worst, a] - column[worst, b]) > 40:
            off.append((bar, rows.start + worst, column[worst].tolist()))
    p.check(not off, "%s holds rows where a bar's colours are out of register (bar, row, colour): %s" % (what, off))


def case_preview_shows_the_film(p):
    p.main_window()
    # The start-up picture closes on its 2-second timer; the program is up before that, and a
    # preview judged meanwhile would be judged with the picture over it.
    p.wait_out_splash()
    p.preview_film()
    preview = p.find_one("CPreview")
    shot = p.screenshot("preview")
    frame = frame_area(p, shot, preview)
    picture = film()
    # The same picture: its mean within 10 %, not uniform, and laid out alike (a coarse grid
    # of the two correlates).
    check_same_picture(p, frame, picture, "the preview (%s)" % shot)
    check_colours_in_register(p, frame, "the preview (%s)" % shot)
    # The pointer over the film: the readout row (1277) shows the colour under it.
    row = p.find_one("1277")
    before = p.pixels(shot, row)
    p.xdotool("mousemove", "--sync", preview["x"] + preview["w"] // 2, preview["y"] + preview["h"] // 2)
    looks = []
    harness.wait_for(lambda: looks.append(p.screenshot("readout")) or
                     np.abs(p.pixels(looks[-1], row) - before).max() > 60, 5, interval=0.2)
    shown = looks[-1]
    p.check(np.abs(p.pixels(shown, row) - before).max() > 60,
            "the readout row did not change with the pointer over the film (%s)" % shown)


# The fixed resolutions of the resolution list; every other line is one of the scanner's own
# steps at the current zoom, which it delivers without resampling.
FIXED_RESOLUTIONS = {"72", "200", "300", "400", "600", "1000", "1200", "1500", "2000", "3000"}


def case_the_resolution_list_marks_the_scanners_own_resolutions(p):
    """The resolution list opened after a preview: the lines that are the scanner's own steps
    carry the green native mark at their left, 72 dpi does not."""
    combo = p.find_one("1009", enabled=True)
    p.click_at(combo["x"] + combo["w"] - 8, combo["y"] + combo["h"] // 2)
    view = harness.wait_for(lambda: next((c for c in p.ask("walk") if c["class"] == "QComboBoxListView"
                                          and c["texts"] and c["winid"] != p.main_window()["winid"]), None), 10)
    if view is None:
        p.fail("the resolution list did not open (%s)" % p.screenshot("no-resolution-list"))
    shot = p.screenshot("resolution-list")
    area = p.pixels(shot, view)
    texts = view["texts"]
    # The highlighted line (the current resolution) gives the lines' height and place.
    highlight = np.where((np.abs(area[:, :, 2] - area[:, :, 0]) > 80).mean(axis=1) > 0.5)[0]
    selected = texts.index(combo["text"])
    p.check(len(highlight) > 5, "no line of the list is highlighted (%s)" % shot)
    height = int(highlight[-1] - highlight[0] + 1)
    top = int(highlight[0]) - selected * height
    green = (area[:, :, 1] > 150) & (area[:, :, 0] < 90) & (area[:, :, 2] < 90)
    marked = {}
    for line, text in enumerate(texts):
        y = top + line * height
        if y >= 0 and y + height <= area.shape[0]:
            marked[text] = bool(green[y:y + height, :14].sum() >= 9)
    own = [text for text in marked if text not in FIXED_RESOLUTIONS]
    p.check(own, "no line of the scanner's own steps is in view: %s (%s)" % (sorted(marked), shot))
    p.check(all(marked[text] for text in own) and not marked.get("72", True),
            "the native marks stand at %s, not at the scanner's own %s only (%s)"
            % ([t for t in marked if marked[t]], own, shot))
    p.key("Escape")
    p.check(harness.wait_for(lambda: not any(w["class"] == "QComboBoxPrivateContainer" for w in p.windows()), 10),
            "Escape left the resolution list open")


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
    # The typed name holds letters of the hidden codes ("P" of Pictures): their count under the
    # preview's buttons goes with the next other key, and nothing stays there after the scan.
    stray = [w for w in p.find("*") if w["window"] == p.main_window()["title"]]
    p.check(not stray, "a final scan left an asterisk on the preview window (%s)" % p.fail_shot("after-scan"))


def case_the_capture_keys_scan_only_with_f5_and_f9_and_ctrl_alt_0_zooms_to_100(p):
    main = p.main_window()
    p.activate(main)
    # F7 and F8 only choose the capture type: no save dialog opens.
    before = {w["winid"] for w in p.windows()}
    p.key("F7")
    p.key("F8")
    # What the keys would wrongly open comes up at once; taken rightly they change the capture
    # type only, which the program shows nowhere: no state tells that they were handled, and
    # the check gives them a moment.
    time.sleep(1.5)
    opened = [w for w in p.windows() if w["winid"] not in before]
    p.check(not opened, "F7 and F8 opened %s (%s)" % ([w["class"] for w in opened], p.fail_shot("f7-f8")))
    # F9 scans with the type kept, into the TIFF named in the save dialog.
    target = os.path.join(p.home, "Pictures", "f9 scan.tif")
    fields = final_scan(p, target, lambda: p.key("F9"))
    p.check(fields.get("samples") == 3, "the F9 scan holds %s samples" % fields.get("samples"))
    check_same_picture(p, read_rgb(target), film(), "the F9 scan %s" % target)
    # Ctrl+minus zooms out, Ctrl+Alt+0 back to 100 %; the zoom readout follows both.
    # The readout shows the fitted view's scale before the key: the zoom out is seen when it
    # changes.
    p.activate(main)
    fitted = field(p, "2027")
    p.key("ctrl+minus")
    zoomed_out = harness.wait_for(lambda: field(p, "2027") not in ("", "100%", fitted), 10)
    shot = p.screenshot("zoomed-out")
    p.check(zoomed_out, "Ctrl+minus left the zoom readout at '%s' (%s)" % (field(p, "2027"), shot))
    p.key("ctrl+alt+0")
    at_100 = harness.wait_for(lambda: field(p, "2027") == "100%", 10)
    shot = p.screenshot("zoom-100")
    p.check(at_100, "Ctrl+Alt+0 left the zoom readout at '%s' (%s)" % (field(p, "2027"), shot))


# The largest scan of the simulated scanner's frame: 6.34 x 6.45 cm at 2480 dpi, 39 MP.
LARGE_SCAN_DPI = "2480"


def _progress_window(p, timeout=30):
    return p.window(cls="CProgressPC", timeout=timeout)


def _control_of(p, window, id):
    """The window's control with this id (the progress window shares its title with the main
    window)."""
    return next((w for w in p.find(id) if w.get("window_class") == window["class"]), None)


def _percent(p, window):
    label = _control_of(p, window, "1070")
    text = label["text"].strip().rstrip("%") if label else ""
    return int(text) if text.isdigit() else 0


def _scan_idle(p):
    return _progress_window(p, timeout=0) is None and any(b["enabled"] for b in p.find("2023"))


def _large_scan_target(p, name):
    target = os.path.join(p.home, "Pictures", name)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    if os.path.exists(target):
        os.unlink(target)
    return target


def case_a_large_final_scan_keeps_the_window_live(p):
    main = p.main_window()
    type_into_field(p, main, "1009", LARGE_SCAN_DPI)
    width_cm, height_cm = float(field(p, "1015")), float(field(p, "1007"))
    expected = [round(cm / 2.54 * float(LARGE_SCAN_DPI)) for cm in (width_cm, height_cm)]
    p.check(expected[0] * expected[1] > 35e6, "the fields describe a scan of %d x %d pixels, not a large one" % tuple(expected))
    target = _large_scan_target(p, "large scan.tif")
    # The driver hook answers on the user-interface thread: it is the first to wait if the
    # scan holds that thread.
    p.connection.settimeout(150)
    save_through_dialog(p, target, lambda: p.click("2023"))  # Scan...
    progress = _progress_window(p)
    p.check(progress is not None, "the scan shows no progress window (%s)" % p.fail_shot("large-scan"))
    # A menu opens while the scan runs: the main window is disabled under the progress
    # window, whose text line offers its own menu.
    line = _control_of(p, progress, "1068")
    p.click_rect(line, button=3)
    menu = harness.wait_for(lambda: p.ask("popup Select All"), 5)
    shot = p.screenshot("large-scan-menu")
    p.check(menu is not None, "a right click on the progress window's text opened no menu during the scan (%s)" % shot)
    p.key("Escape")
    p.check(harness.wait_for(lambda: p.ask("popup Select All") is None, 5), "the menu stayed open (%s)" % shot)
    # The main window's close box, which the window manager leaves working on the disabled
    # window: the scan goes on to its end (checked below with the written file).
    p.click_at(main["x"] + main["w"] - 10, main["y"] + 8)
    started = _percent(p, progress)
    live = p.ask("live start")
    done = harness.wait_for(lambda: not p.running() or (_scan_idle(p) and os.path.exists(target)), 180, interval=0.5)
    p.check(p.running(), "the program ended during the scan after a click on the main window's close box")
    live = p.ask("live")
    p.connection.settimeout(30)
    shot = p.screenshot("large-scan-done")
    p.check(done, "the large scan did not end within 180 s (%s)" % shot)
    p.check(started < 80, "the scan was at %d %% before the watch began" % started)
    # A timer of the user-interface thread ticking every 0.2 s never missed a tick, and the
    # progress bar was repainted with a new value at least once a second.
    # (Less the time the thread waited for a processor: a loaded machine is not a frozen window.)
    p.check(live["ticks"] > 0 and live["longest_tick_own_ms"] < 400,
            "during the scan the window's 0.2 s timer waited up to %d ms between ticks (%s)" % (live["longest_tick_own_ms"], live))
    p.check(live["progress_moves"] >= 3 and live["longest_move_ms"] <= 1000,
            "during the scan the progress bar moved %d times, up to %d ms apart (%s)"
            % (live["progress_moves"], live["longest_move_ms"], live))
    code, fields, error = tiffinfo(target)
    # The fields show hundredths of a cm: 10 pixels at 2480 dpi.
    size = [fields.get("width", 0), fields.get("length", 0)]
    p.check(code == 0 and all(abs(a - b) <= 10 for a, b in zip(size, expected)),
            "the large scan wrote %s (%s), the fields say %d x %d" % (fields, error.strip(), expected[0], expected[1]))
    print("       the large scan: %s" % live)


def case_cancel_stops_a_large_final_scan(p):
    target = _large_scan_target(p, "cancelled scan.tif")
    p.connection.settimeout(150)
    save_through_dialog(p, target, lambda: p.click("2023"))  # Scan...
    progress = _progress_window(p)
    p.check(progress is not None, "the scan shows no progress window (%s)" % p.fail_shot("cancel-scan"))
    p.check(harness.wait_for(lambda: _percent(p, progress) >= 10, 60), "the scan made no progress (%s)" % p.fail_shot("cancel-scan"))
    at_cancel = _percent(p, progress)
    # While it runs nothing stands under the target's name: the scan goes into a hidden file
    # beside it.
    folder = os.path.dirname(target)
    during = sorted(os.listdir(folder))
    p.check(not os.path.exists(target), "the scan's target exists before the scan has ended")
    p.check(any(n.startswith(".cancelled scan.tif.vantrel-partial-") for n in during),
            "the scan is not written beside its target: %s" % during)
    p.ask("live start")
    p.click_rect(_control_of(p, progress, "2"))  # Cancel
    ended = harness.wait_for(lambda: _scan_idle(p), 60, interval=0.2)
    live = p.ask("live")
    p.connection.settimeout(30)
    shot = p.fail_shot("cancelled-scan")
    p.check(ended, "the scan went on after Cancel (%s)" % shot)
    # Nothing of it stands under its name or beside it, and the status bar tells the cancel.
    p.check(not os.path.exists(target), "the cancelled scan left %s (%s)" % (target, shot))
    p.check(not [n for n in os.listdir(folder) if ".vantrel-partial-" in n],
            "the cancelled scan left %s" % os.listdir(folder))
    p.check(harness.wait_for(lambda: p.find("Cancelled"), 5), "the status bar does not say the scan was cancelled (%s)" % shot)
    p.check(not p.find("Final scan done."), "the status bar says \"Final scan done.\" after a cancel (%s)" % shot)
    # From the click on Cancel until the scanner is back in its home mode and the Scan button
    # is enabled again (and the answer, which the user-interface thread gives), the window's
    # 0.2 s timer never missed a tick: the stop and the home move wait for a scanner that
    # answers at once.
    p.check(live["longest_tick_own_ms"] < 400,
            "after Cancel the window's 0.2 s timer waited up to %d ms between ticks (%s, %s)"
            % (live["longest_tick_own_ms"], live, shot))
    # The next cases scan small again.
    type_into_field(p, p.main_window(), "1009", "300")


def _correlation(shown, picture):
    grid = (16, 16)
    small = [np.asarray(Image.fromarray(a.astype(np.uint8)).resize(grid, Image.BILINEAR), dtype=np.float64)
             for a in (shown, picture)]
    return np.corrcoef(small[0].ravel(), small[1].ravel())[0, 1]


def case_rotate_right_turns_the_previewed_film(p):
    # After the preview of the first case: Image > Rotate Right shows the same film turned a
    # quarter clockwise, not an empty view. The view is fitted first: the zoom to 100 % of an
    # earlier case keeps the view's centre, so the whole film would not be in sight.
    p.menu("View", "Fit to Window")
    p.check(harness.wait_for(lambda: (p.ask("preview") or {}).get("scroll") == [0, 0], 10),
            "Fit to Window left the view scrolled: %s" % p.ask("preview"))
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


def case_a_final_scan_after_rotate_right_writes_the_turned_film(p):
    # The rotation of the case before stays: the scan is turned into its file.
    target = os.path.join(p.home, "Pictures", "turned scan.tif")
    fields = final_scan(p, target)
    written = read_rgb(target)
    turned, unturned = np.ascontiguousarray(np.rot90(film(), k=-1)), film()
    against = (_correlation(written, turned), _correlation(written, unturned))
    p.check(against[0] > 0.8 and against[0] > against[1] + 0.2,
            "the scan after Rotate Right (%d x %d) correlates %.2f with the film turned right, %.2f with it unturned"
            % (fields["width"], fields["length"], against[0], against[1]))


def case_a_final_scan_over_a_symbolic_link_replaces_the_linked_file_and_keeps_the_link(p):
    folder = os.path.join(p.home, "Pictures", "linked")
    os.makedirs(folder, exist_ok=True)
    real = os.path.join(folder, "real scan.tif")
    with open(real, "wb") as old:
        old.write(b"old contents")
    link = os.path.join(p.home, "Pictures", "linked scan.tif")
    if os.path.lexists(link):
        os.unlink(link)
    os.symlink(os.path.join("linked", "real scan.tif"), link)
    before = {w["winid"] for w in p.windows()}
    p.click("2023")  # Scan...
    dialog = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] not in before), None), 15)
    p.check(dialog is not None, "no save dialog opened")
    dialog = p.settled(dialog)
    name = p.find_one("fileNameEdit")
    p.click_rect(name)
    p.key("ctrl+a")
    p.type_text(link)
    p.key("Return")
    # The dialog asks before it names an existing file: the user replaces it. The question's
    # Yes is clicked where the window manager has put the question: under load the program
    # reports the box before it is placed, and a click at its first place lands on the dialog.
    question = harness.wait_for(
        lambda: next((w for w in p.windows() if w["class"] == "QMessageBox" and w["winid"] not in before), None), 10)
    p.check(question is not None, "saving over the link asked nothing (%s)" % p.fail_shot("scan-over-link"))
    question = p.settled(question)
    replace = harness.wait_for(
        lambda: next((b for b in p.find("Yes") if b["enabled"] and b["window"] == question["title"]), None), 10)
    p.check(replace is not None, "the question shows no Yes (%s)" % p.fail_shot("scan-over-link"))
    p.click_rect(replace)
    p.check(harness.wait_for(lambda: all(w["winid"] != dialog["winid"] for w in p.windows()), 15),
            "the save dialog stayed open (%s)" % p.fail_shot("scan-over-link"))

    def written():
        p.dismiss_known_boxes("not found in message file", "issue 144, the English pack")
        if not any(b["enabled"] for b in p.find("2023")):
            return None
        code, fields, _ = tiffinfo(real)
        return fields if code == 0 and "width" in fields else None
    fields = harness.wait_for(written, 120, interval=0.5)
    shot = p.fail_shot("scan-over-link")
    p.check(fields, "the scan over the link wrote no TIFF tiffinfo reads into %s (%s)" % (real, shot))
    p.check(os.path.islink(link) and os.readlink(link) == os.path.join("linked", "real scan.tif"),
            "the scan replaced the link %s by a file" % link)
    p.check(not [n for n in os.listdir(folder) + os.listdir(os.path.dirname(link)) if ".vantrel-partial-" in n],
            "the scan over the link left a temporary")


def _scratchpad(p):
    return os.path.join(p.home, "Scratchpad")


def _raw_files(p):
    return sorted(glob.glob(os.path.join(_scratchpad(p), "*.ruv")))


def _partials(p):
    return sorted(name for name in os.listdir(_scratchpad(p)) if ".vantrel-partial-" in name)


def _raw_scan_progress(p):
    return p.window(cls="CProgressPC", timeout=30)


def _progress_percent(p, progress):
    label = next((w for w in p.find("1070") if w.get("window_class") == progress["class"]), None)
    text = label["text"].strip().rstrip("%") if label else ""
    return int(text) if text.isdigit() else 0


def _raw_scan_idle(p):
    return p.window(cls="CProgressPC", timeout=0) is None and any(b["enabled"] for b in p.find("2142"))


def _previewed(p):
    """A new preview of the film: the frame the raw scan finds."""
    p.main_window()
    p.click("2024")  # Preview
    preview = p.find_one("CPreview")

    def drawn():
        if not any(b["enabled"] for b in p.find("2023")):
            return None
        shot = p.screenshot("raw-preview")
        return shot if p.pixels(shot, preview).std() > 20 else None
    p.check(harness.wait_for(drawn, 60, interval=0.5), "the preview shows no film (%s)" % p.fail_shot("raw-preview"))


def _start_large_raw_scan(p, percent, shot):
    """Make RUVO scan at `percent` of the frame's largest resolution, followed until it is at
    least 10 % through: the files of the folder before it and its progress window."""
    _previewed(p)
    window = scan_to_file_window(p)
    type_into_field(p, window, "1007", percent)
    before = _raw_files(p)
    # The driver hook answers on the user-interface thread, between the scan's lines.
    p.connection.settimeout(150)
    p.click("2142")  # Make RUVO scan
    progress = _raw_scan_progress(p)
    p.check(progress is not None, "the raw scan shows no progress window (%s)" % p.fail_shot(shot))
    p.check(harness.wait_for(lambda: _progress_percent(p, progress) >= 10, 90),
            "the raw scan made no progress (%s)" % p.fail_shot(shot))
    # While it runs no new file stands under a final name: the scan goes into a hidden file
    # beside its name.
    p.check(_raw_files(p) == before, "the raw scan's file stands under its name before the scan has ended: %s"
            % sorted(set(_raw_files(p)) - set(before)))
    p.check(len(_partials(p)) == 1 and _partials(p)[0].startswith(".") and ".ruv.vantrel-partial-" in _partials(p)[0],
            "the raw scan is not written beside its name: %s" % os.listdir(_scratchpad(p)))
    return before, progress


def case_a_large_raw_scan_keeps_the_window_live_to_its_end_and_takes_its_name_whole(p):
    _previewed(p)
    before = _raw_files(p)
    mode = field(p, "1006")
    window = scan_to_file_window(p)
    type_into_field(p, window, "1007", "60")
    p.connection.settimeout(150)
    p.click("2142")  # Make RUVO scan
    progress = _raw_scan_progress(p)
    p.check(progress is not None, "the raw scan shows no progress window (%s)" % p.fail_shot("large-raw"))
    p.ask("live start")
    done = harness.wait_for(lambda: _raw_scan_idle(p) and len(_raw_files(p)) > len(before), 180, interval=0.5)
    live = p.ask("live")
    p.connection.settimeout(30)
    shot = p.fail_shot("large-raw-done")
    p.check(done, "the raw scan did not end within 180 s (%s)" % shot)
    # Up to the file under its name, listed and selected, the window's 0.2 s timer never
    # missed a tick: the file's previews, records and clone are written while events run.
    p.check(live["ticks"] > 0 and live["longest_tick_own_ms"] < 400,
            "during the raw scan the window's 0.2 s timer waited up to %d ms between ticks (%s)"
            % (live["longest_tick_own_ms"], live))
    new = sorted(set(_raw_files(p)) - set(before))
    p.check(len(new) == 1 and not _partials(p), "the raw scan left %s" % os.listdir(_scratchpad(p)))
    _, fields, error = tiffinfo(new[0])
    p.check(fields.get("width", 0) > 2000 and fields.get("bits") == 16 and fields.get("samples") == 3,
            "tiffinfo reads the raw scan's file as %s (%s)" % (fields, error.strip()))
    p.check(harness.wait_for(lambda: p.find("Scan to raw file done."), 5),
            "the status bar does not say the raw scan was done (%s)" % shot)
    # The colour mode is the person's choice: the raw scan (16-bit RGB in its file) keeps it.
    p.check(harness.wait_for(lambda: field(p, "1006") == mode, 5),
            "the colour mode was %s before the raw scan and is %s after it (%s)" % (mode, field(p, "1006"), shot))
    print("       the large raw scan: %s %s" % (fields, live))
    os.unlink(new[0])


def case_after_a_raw_scan_a_final_scan_is_written_in_the_colour_mode_the_window_shows(p):
    """The raw scan's file is 16-bit RGB; the person's colour mode stays theirs for what follows."""
    _previewed(p)
    mode = field(p, "1006")
    p.check(mode == "RGB", "the colour mode is %s" % mode)
    target = os.path.join(p.home, "Pictures", "after raw scan.tif")
    fields = final_scan(p, target)
    p.check(fields.get("samples") == 3 and fields.get("bits") == 8,
            "after a raw scan the final scan holds %s samples of %s bits, the window shows %s (%s)"
            % (fields.get("samples"), fields.get("bits"), field(p, "1006"), p.fail_shot("after-raw-final")))
    os.unlink(target)


def _uncovered_columns(p, view, others):
    """The columns of the view that no window in `others` covers."""
    free = np.ones(view["w"], dtype=bool)
    for w in others:
        if w is None or w["y"] >= view["y"] + view["h"] or view["y"] >= w["y"] + w["h"]:
            continue
        free[max(0, w["x"] - view["x"]):max(0, w["x"] + w["w"] - view["x"])] = False
    return free


def _coarse(area):
    return np.asarray(Image.fromarray(area.astype(np.uint8)).resize((8, 4), Image.BILINEAR), dtype=np.float64)


def _bands(area, free, side):
    """The band of the picture `area` near one side (2 to 12 % in) and its far half (50 to 98 %
    in), where a picture drawn line by line from that side is drawn first and last: their
    columns that `free` marks; None when a band has too few of them."""
    n = area.shape[0] if side in ("top", "bottom") else area.shape[1]
    near, far = slice(n * 2 // 100, n * 12 // 100), slice(n * 50 // 100, n * 98 // 100)
    if side in ("bottom", "right"):
        near, far = slice(n - near.stop, n - near.start), slice(n - far.stop, n - far.start)
    if side in ("top", "bottom"):
        return area[near][:, free], area[far][:, free]
    columns = np.arange(area.shape[1])
    near, far = columns[near][free[near]], columns[far][free[far]]
    return (area[:, near], area[:, far]) if len(near) >= 5 and len(far) >= 5 else None


def _one_colour(band):
    """The band's median colour and the share of its pixels that have it (within 12)."""
    colour = np.median(band.reshape(-1, 3), axis=0)
    return (np.abs(band - colour).sum(axis=2) < 12).mean(), colour


def case_a_raw_scan_draws_its_corrected_preview_into_the_view_as_its_lines_come(p):
    """Lines come from the picture's top, or from the side the film's turn puts it at (an
    earlier case turned the film right)."""
    _previewed(p)
    view = p.find_one("CPreview")
    before_shot = p.screenshot("before-raw-drawing")
    window = scan_to_file_window(p)
    type_into_field(p, window, "1007", "100")
    p.connection.settimeout(150)
    p.click("2142")  # Make RUVO scan
    progress = _raw_scan_progress(p)
    p.check(progress is not None, "the raw scan shows no progress window (%s)" % p.fail_shot("raw-drawing"))
    # The film's picture (not the view's background beside it) and its columns that the
    # scan's windows leave free.
    shown = p.pixels(before_shot, view)
    differs = np.abs(shown - shown[-2, -2]).sum(axis=2) > 30
    rows, columns = np.where(differs.any(axis=1))[0], np.where(differs.any(axis=0))[0]
    p.check(len(rows) > 40 and len(columns) > 40, "the preview shows no picture (%s)" % before_shot)
    picture = (slice(rows[0], rows[-1] + 1), slice(columns[0], columns[-1] + 1))
    free = _uncovered_columns(p, view, [p.window(title="RUVO Scan", timeout=1), progress])[picture[1]]
    p.check(free.sum() > 40, "the scan's windows cover the preview's picture (%s)" % p.fail_shot("raw-drawing"))
    before = shown[picture]
    seen = []

    def drawing():
        percent = _progress_percent(p, progress)
        if not 20 <= percent <= 45:
            return None
        shot = p.screenshot("raw-drawing")
        area = p.pixels(shot, view)[picture]
        for side in ("top", "right", "bottom", "left"):
            if _bands(area, free, side) is None:
                continue
            drawn, waiting = _bands(area, free, side)
            drawn_before, waiting_before = _bands(before, free, side)
            correlation = np.corrcoef(_coarse(drawn).ravel(), _coarse(drawn_before).ravel())[0, 1]
            share, colour = _one_colour(waiting)
            _, colour_before = _one_colour(waiting_before)
            seen.append((percent, side, round(float(drawn.std()), 1), round(float(correlation), 2),
                         round(float(share), 2), list(colour), list(colour_before)))
            # The lines scanned so far are the film's picture where they start; those still to
            # come the view's cleared picture, not the preview it showed.
            if drawn.std() > 20 and correlation > 0.8 and share > 0.9 and np.abs(colour - colour_before).sum() > 30:
                return shot
        return None
    shot = harness.wait_for(drawing, 120, interval=0.3)
    p.check(shot, "while the raw scan ran the view did not show its lines coming: %s" % seen[-8:])
    p.click_rect(next(w for w in p.find("2") if w.get("window_class") == progress["class"]))  # Cancel
    p.check(harness.wait_for(lambda: _raw_scan_idle(p), 60, interval=0.2),
            "the raw scan went on after Cancel (%s)" % p.fail_shot("raw-drawing-cancel"))
    p.connection.settimeout(30)
    p.screenshot("raw-drawing-cancelled")


def case_a_cancelled_raw_scan_leaves_nothing_under_its_name_and_says_so(p):
    before, progress = _start_large_raw_scan(p, "100", "cancel-raw")
    p.click_rect(next(w for w in p.find("2") if w.get("window_class") == progress["class"]))  # Cancel
    ended = harness.wait_for(lambda: _raw_scan_idle(p), 60, interval=0.2)
    p.connection.settimeout(30)
    shot = p.fail_shot("cancelled-raw")
    p.check(ended, "the raw scan went on after Cancel (%s)" % shot)
    p.check(_raw_files(p) == before, "the cancelled raw scan left %s" % sorted(set(_raw_files(p)) - set(before)))
    p.check(not _partials(p), "the cancelled raw scan left %s" % _partials(p))
    p.check(harness.wait_for(lambda: p.find("Cancelled"), 5),
            "the status bar does not say the raw scan was cancelled (%s)" % shot)
    p.check(not p.find("Scan to raw file done."), "the status bar says the raw scan was done after a cancel (%s)" % shot)


def case_a_killed_raw_scan_leaves_only_a_temporary_that_the_next_start_removes(p):
    """Last: it kills the program."""
    before, _ = _start_large_raw_scan(p, "100", "kill-raw")
    partial = os.path.join(_scratchpad(p), _partials(p)[0])
    p.process.kill()
    p.check(p.wait_exit(30) is not None, "kill -9 did not end the program")
    p.check(_raw_files(p) == before, "the killed raw scan left %s under a final name"
            % sorted(set(_raw_files(p)) - set(before)))
    p.check(os.path.isfile(partial), "the killed raw scan left no temporary: %s" % os.listdir(_scratchpad(p)))
    p.restart()
    p.main_window()
    p.check(harness.wait_for(lambda: not os.path.exists(partial), 20, interval=0.2),
            "the next start left %s" % os.listdir(_scratchpad(p)))
    p.check(_raw_files(p) == before, "the next start left %s" % _raw_files(p))
    p.screenshot("restarted-after-raw-kill")
