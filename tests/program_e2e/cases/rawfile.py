"""A raw scan file made in the program (Tools > Scan to File Window, Make RUVO scan) and opened
from the browser: the browser cell shows its thumbnail, follows files added and deleted on the
disk, selects all with Ctrl+A and counts the selection, the preview and the navigator show the
file's picture, Save as JPEG writes a JPEG, a permanent deletion takes the file off the disk
and out of the list, and its File > Recent Files item, chosen then, is dropped; a deletion to
the trash puts the job folder's file into the user's trash with its original place recorded."""

import glob
import os
import plistlib
import subprocess

import numpy as np
from PIL import Image, IptcImagePlugin

import harness
from cases._detail import first_view, flat_point, lock_button, open_detail_window, picture_box, place_first_view, \
    pull_master_curve, steady, view_inside
from cases._scan import scan_to_file_window, tiff_tag, tiffinfo, tiffinfo_listing, type_into_field
from cases._rawfiles import open_browser as _browser

PROGRAM = {"devices": "scanner"}


def _raw_files(p):
    return sorted(glob.glob(os.path.join(p.home, "Scratchpad", "*.ruv")))


def _stored_preview(path):
    """The file's own 8-bit preview (its second directory), read without the program."""
    image = Image.open(path)
    image.seek(1)
    return np.asarray(image.convert("RGB"), dtype=np.float64)


def _picture_area(p, shot, control, background=None):
    """The part of a control's area that differs from its background (a corner pixel)."""
    area = p.pixels(shot, control)
    base = area[-2, -2] if background is None else np.array(background, dtype=np.float64)
    differs = np.abs(area - base).sum(axis=2) > 30
    rows = np.where(differs.any(axis=1))[0]
    columns = np.where(differs.any(axis=0))[0]
    p.check(len(rows) > 20 and len(columns) > 20, "no picture is shown in %s (%s)" % (control.get("class"), shot))
    return area[rows[0]:rows[-1] + 1, columns[0]:columns[-1] + 1]


def _resized(picture, size):
    return np.asarray(Image.fromarray(picture.astype(np.uint8)).resize(size, Image.BILINEAR), dtype=np.float64)


def _correlation(a, b, grid=(16, 16)):
    return np.corrcoef(_resized(a, grid).ravel(), _resized(b, grid).ravel())[0, 1]


def _cells(p, shot, browser):
    """The browser's thumbnail cells: the viewer's area of the screenshot and its background."""
    viewer = next(w for w in p.find("CIconViewer") if w["winid"] == browser["winid"])
    return viewer, p.pixels(shot, viewer)


def case_a_scan_to_file_writes_a_raw_file(p):
    p.main_window()
    p.click("2024")  # Preview
    p.check(harness.wait_for(lambda: any(b["enabled"] for b in p.find("2023")), 60), "the preview did not end")
    # The scan's resolution in % of the frame's largest: a small file. Tab goes on to the
    # size field, which the click on the scan button then commits, as a person leaves it.
    window = scan_to_file_window(p)
    type_into_field(p, window, "1007", "10")
    shown = {}
    for control in ("1007", "1008", "1010", "1011", "1012", "2061"):
        shown[control] = next(w for w in p.find(control) if w["window"] == window["title"])["text"].strip()
    p.check(shown["1007"] == "10" and shown["2061"] == "cm", "the Scan to File window shows %s" % shown)
    # The scan runs on the program's own thread: under load the driver hook answers only
    # between its lines, later than its usual 30 s.
    p.connection.settimeout(150)
    p.click("2142")  # Make RUVO scan

    def written():
        p.dismiss_known_boxes("not found in message file", "issue 144, the English pack")
        return _raw_files(p) and any(b["enabled"] for b in p.find("2142"))
    p.check(harness.wait_for(written, 240, interval=0.5), "no raw file was written (%s)" % p.fail_shot("scan-to-file"))
    p.connection.settimeout(30)
    window = p.window(title="RUVO Scan", timeout=2)
    if window:
        p.activate(window)
        p.key("Escape")
    path = _raw_files(p)[0]
    info = tiffinfo_listing(path)
    p.check(info.stdout.count("TIFF Directory") >= 2, "the raw file holds no preview: %s" % info.stderr)
    _check_the_file_is_what_the_window_showed(p, path, shown)


def _check_the_file_is_what_the_window_showed(p, path, shown):
    """The window's width and height (cm at the output resolution) are the file's pixels, its
    size field (MiB of 16-bit RGB) the file's image data; besides that the file holds its
    previews and less than a MiB of records."""
    ppi = float(shown["1012"])
    expected = [float(shown[c]) / 2.54 * ppi for c in ("1010", "1011")]
    _, fields, _ = tiffinfo(path)
    size = [fields.get("width", 0), fields.get("length", 0)]
    # The fields show hundredths of a cm: 1.2 pixels at 300 ppi.
    p.check(all(abs(a - b) <= 2 for a, b in zip(size, expected)),
            "the raw file is %d x %d pixels, the Scan to File window showed %.0f x %.0f (%s)" %
            (size[0], size[1], expected[0], expected[1], shown))
    image = Image.open(path)
    strips = []
    for index in range(8):
        try:
            image.seek(index)
        except EOFError:
            break
        strips.append(sum(image.tag_v2.get(279, (0,))))
    mib = 1048576.0
    p.check(abs(strips[0] / mib - float(shown["1008"])) <= 0.5 + 0.03 * float(shown["1008"]),
            "the raw file's image is %.1f MiB, the Scan to File window showed %s MB" % (strips[0] / mib, shown["1008"]))
    rest = os.path.getsize(path) - sum(strips)
    p.check(0 <= rest < mib, "the raw file holds %d bytes beside its images %s" % (rest, strips))


def case_the_browser_shows_the_files_thumbnail(p):
    path = _raw_files(p)[0]
    browser = _browser(p)
    p.xdotool("windowmove", browser["winid"], 0, 560)
    browser = p.window(cls="CIconWindow")
    harness.wait_for(lambda: p.find("CIconViewer"), 10)
    preview = _stored_preview(path)

    def shown():
        shot = p.screenshot("browser")
        viewer, cells = _cells(p, shot, browser)
        content = (cells.max(axis=2) - cells.min(axis=2) > 60) | (cells.max(axis=2) < 80)
        return (shot, viewer, cells) if (content[4:-4, 4:-4].sum(axis=1) > 3).sum() > 30 else None
    found = harness.wait_for(shown, 20, interval=0.5)
    p.check(found, "the browser shows no thumbnail (%s)" % p.fail_shot("browser-empty"))
    shot, viewer, cells = found
    # The cell's picture is the file's: the tallest band of rows with picture content
    # (strong colour or dark), which leaves the cell frame and its caption out.
    cells = cells[4:-4, 4:-4]  # the viewer's own frame left out
    content = (cells.max(axis=2) - cells.min(axis=2) > 60) | (cells.max(axis=2) < 80)
    rows = content.sum(axis=1) > 3
    # A row where two colour areas of the picture meet is blended by the resampling and may
    # hold little strong colour: a gap of one or two such rows does not end a band.
    rows = [on or any(rows[max(0, y - 2):y]) and any(rows[y + 1:y + 3]) for y, on in enumerate(rows)]
    bands, start = [], None
    for y, on in enumerate(list(rows) + [False]):
        if on and start is None:
            start = y
        elif not on and start is not None:
            bands.append((y - start, start, y))
            start = None
    p.check(bands, "the browser cell holds no picture (%s)" % shot)
    _, top, bottom = max(bands)
    columns = np.where(content[top:bottom].sum(axis=0) > 3)[0]
    thumbnail = cells[top:bottom, columns[0]:columns[-1] + 1]
    p.check(thumbnail.shape[0] > 20 and thumbnail.shape[1] > 20,
            "the browser cell's picture is tiny (%s in %s, bands %s, %s)" % (thumbnail.shape, viewer, bands, shot))
    # The approval lights sit over the picture's top: the rest is compared.
    below_lights = _correlation(thumbnail[int(0.15 * thumbnail.shape[0]):], preview[int(0.15 * preview.shape[0]):])
    p.check(below_lights > 0.6,
            "the browser cell does not show the file's picture (correlation %.2f, %s)" % (below_lights, shot))


def case_alt_held_over_a_thumbnail_shows_the_files_card_and_its_release_hides_it(p):
    path = _raw_files(p)[0]
    browser = _browser(p)
    viewer = next(w for w in p.find("CIconViewer") if w["winid"] == browser["winid"])
    p.xdotool("mousemove", "--sync", viewer["x"] + 40, viewer["y"] + 40)
    p.xdotool("click", 1)
    # The keys go where the window manager has put the focus: the browser, once the click has
    # made it the active window.
    p.check(harness.wait_for(lambda: _browser(p)["active"], 10),
            "a click on the browser's grid did not make it active (%s)" % p.fail_shot("thumbnail-click"))
    p.xdotool("keydown", "alt")

    def card():
        return next((c["accname"] for c in p.ask("walk") if c["class"] == "QTipLabel" and c["accname"]), None)
    try:
        p.xdotool("mousemove", "--sync", viewer["x"] + 45, viewer["y"] + 42)
        text = harness.wait_for(card, 8)
        shot = p.fail_shot("thumbnail-card")
    finally:
        p.xdotool("keyup", "alt")
    p.check(text, "Alt held over the thumbnail shows no card (%s)" % shot)
    _, stored, _ = tiffinfo(path)
    lines = [" ".join(line.split()) for line in text.splitlines() if line.strip()]
    name = os.path.splitext(os.path.basename(path))[0]
    p.check(lines[:1] == [name] and "Device: Sindral 530" in lines and "ICC Profiles:" in lines
            and "Size: %d x %d" % (stored["width"], stored["length"]) in lines,
            "the card of %s (%d x %d) reads %s (%s)" % (name, stored["width"], stored["length"], lines, shot))
    # The program names itself in the file's source record, and the card shows that name.
    software = _source_record_software(path)
    p.check(software.endswith(" (PC)") and len(software) > 5 and "Software: " + software in lines,
            "the file's source record names the software %r, the card reads %s (%s)" % (software, lines, shot))
    p.check(harness.wait_for(lambda: card() is None, 3),
            "the card stays after Alt is released (%s)" % p.fail_shot("thumbnail-card-after-alt"))


def _source_record_software(path):
    """The software text of the file's source record (private tag 46279), from the tag's bytes
    as tiffdump lists them: a 32-bit count, then version 4, the approval flag, kind, model,
    speed factor, the date-time with its own count, (a camera's capture record), resolution,
    frame, a flag byte and the software as a zero-ended text."""
    data = bytes(tiff_tag(path, 46279))
    at = 4 + 1 + 1
    kind = int.from_bytes(data[at:at + 2], "big", signed=True)
    at += 2 + 2 + 4
    at += 4 + int.from_bytes(data[at:at + 4], "big")
    if kind == 1:
        at += 4 + int.from_bytes(data[at:at + 4], "big")
    at += 2 + 2 + 1
    return data[at:data.index(0, at)].decode("latin-1")


def _browser_texts(p, browser):
    return {c["id"]: (c.get("texts") or [""])[0] for c in p.ask("walk") if c.get("winid") == browser["winid"] and c["id"]}


def case_ctrl_a_selects_every_file_the_count_shows_and_a_file_deleted_on_disk_leaves(p):
    """Two copies put into the folder join the list; Ctrl+A, with the focus on a button of the
    browser, selects all three cells (their selection colour on the screen) and the browser
    counts them; a copy deleted on the disk leaves the list and the count."""
    import shutil
    path = _raw_files(p)[0]
    folder = os.path.dirname(path)
    copies = [os.path.join(folder, name) for name in ("Copy one.ruv", "Copy two.ruv")]
    for copy in copies:
        shutil.copy(path, copy)
    browser = _browser(p)
    p.check(harness.wait_for(lambda: _browser_texts(p, browser).get("1678") == "3", 10),
            "the browser does not list the copies: it counts %s (%s)" % (_browser_texts(p, browser).get("1678"),
                                                                     p.fail_shot("copies")))
    p.activate(browser)
    harness.wait_for(lambda: p.window(cls="CIconWindow")["active"], 5)
    refresh = next(w for w in p.find("1008") if w["winid"] == browser["winid"])
    p.click_rect(refresh)  # the focus on a button, not on the grid
    p.key("ctrl+a")
    counted = harness.wait_for(lambda: _browser_texts(p, browser).get("1680") == "3 selected", 5)
    shot = p.screenshot("ctrl-a")
    p.check(counted, "after Ctrl+A the browser shows %r for the selection (%s)" % (
        _browser_texts(p, browser).get("1680"), shot))
    # Three cells in the selection's light blue (an unselected cell is the grid's grey).
    viewer, cells = _cells(p, shot, browser)
    inside = cells[4:-4, 4:-4]
    tinted = (inside[:, :, 2] - inside[:, :, 0] > 20) & (inside.min(axis=2) > 200)
    p.check(tinted.any(axis=0).sum() > 3 * 40, "the selected cells are not drawn selected (%s)" % shot)
    os.remove(copies[1])
    gone = harness.wait_for(lambda: _browser_texts(p, browser).get("1678") == "2", 10)
    shot = p.screenshot("deleted-on-disk")
    p.check(gone, "a file deleted on the disk stays listed: the browser counts %s (%s)" % (
        _browser_texts(p, browser).get("1678"), shot))
    p.check(_browser_texts(p, browser).get("1680") == "2 selected",
            "the count of the selection reads %r after the deletion" % _browser_texts(p, browser).get("1680"))
    os.remove(copies[0])
    p.check(harness.wait_for(lambda: _browser_texts(p, browser).get("1678") == "1", 10),
            "the second copy stays listed")


def _lights(p, browser):
    """A screenshot and the top left of the first cell, where its approval lights sit."""
    shot = p.screenshot("approval-lights")
    _, cells = _cells(p, shot, browser)
    return shot, cells[4:30, 4:70].astype(int)


def _stored_approval(path):
    """The approval level the file's source record keeps (private tag 46279, as tiffdump lists
    its bytes): the record's last 16-bit value, high byte first."""
    data = tiff_tag(path, 46279)
    return data[-2] * 256 + data[-1]


def _changed(a, b):
    return int((abs(a - b).max(axis=2) > 60).sum())


def case_a_digit_typed_on_the_browser_sets_the_approval_and_ctrl_i_hides_the_browser(p):
    """With the focus on a button of the browser, not on the grid, the digit 3 gives the
    selected file approval level 2 (its cell's lights change, the file's source record keeps
    it, read with tiffdump) and the digit 1 takes it back to level 0 (the lights as they
    were); Ctrl+I typed on the browser hides it."""
    browser = _browser(p)
    p.activate(browser)
    harness.wait_for(lambda: p.window(cls="CIconWindow")["active"], 5)
    refresh = next(w for w in p.find("1008") if w["winid"] == browser["winid"])
    p.click_rect(refresh)
    p.key("ctrl+a")
    p.check(harness.wait_for(lambda: _browser_texts(p, browser).get("1680") == "1 selected", 5),
            "Ctrl+A did not select the file (%s)" % p.fail_shot("approval-select"))
    p.check(harness.wait_for(p.tasks_idle, 30), "the refresh's tasks still run: %s" % p.ask("tasks"))
    p.key("1")
    path = _raw_files(p)[0]
    # Level 0 is in the file, and the cell's lights are read once they are painted still.
    p.check(harness.wait_for(lambda: _stored_approval(path) == 0, 10),
            "the file keeps approval level %d after the digit 1" % _stored_approval(path))
    seen = []
    harness.wait_for(lambda: seen.append(_lights(p, browser)[1]) or
                     (len(seen) > 1 and np.array_equal(seen[-1], seen[-2])), 10, interval=0.1)
    level0 = seen[-1]
    p.key("3")
    found = harness.wait_for(lambda: (lambda l: l if _changed(l[1], level0) > 20 else None)(_lights(p, browser)), 10)
    p.check(found, "after the digit 3 the cell's lights did not change (%s)" % p.fail_shot("approval-2"))
    p.check(harness.wait_for(lambda: _stored_approval(path) == 2, 10),
            "the file keeps approval level %d after the digit 3" % _stored_approval(path))
    p.key("1")
    found = harness.wait_for(lambda: (lambda l: l if _changed(l[1], level0) < 5 else None)(_lights(p, browser)), 10)
    p.check(found, "after the digit 1 the cell's lights are not back at level 0 (%s)" % p.fail_shot("approval-0"))
    p.check(harness.wait_for(lambda: _stored_approval(path) == 0, 10),
            "the file keeps approval level %d after the digit 1" % _stored_approval(path))
    p.key("ctrl+i")
    hidden = harness.wait_for(lambda: all(w["winid"] != browser["winid"] for w in p.windows()), 5)
    p.check(hidden, "Ctrl+I left the browser shown (%s)" % p.fail_shot("ctrl-i"))
    _browser(p)


def case_opened_from_the_browser_the_preview_and_navigator_show_the_picture(p):
    path = _raw_files(p)[0]
    browser = _browser(p)
    viewer = next(w for w in p.find("CIconViewer") if w["winid"] == browser["winid"])
    # The first cell sits at the viewer's top left.
    p.xdotool("mousemove", "--sync", viewer["x"] + 40, viewer["y"] + 40)
    p.xdotool("click", "--repeat", 2, "--delay", 80, 1)
    # The scan already left the file's name in the title ("Vantrel - Image 001.ruv") with the
    # scanner's own crop in the fields: the open is done when the title gives the file's path.
    p.check(harness.wait_for(lambda: p.main_window()["title"].endswith(" - " + path), 20),
            "the main window does not name the opened file's path %s but '%s' (%s)" %
            (path, p.main_window()["title"], p.fail_shot("opened")))
    # Opened again the file is the picture with its stored setting: its cropped size at the
    # resolution and zoom the main window shows is the setting's crop of the file's pixels (the
    # whole file without a crop; the batch's crop mode 0 crops the scan's setting to the
    # picture the edge search finds in the scan's preview).
    _, stored, _ = tiffinfo(path)
    expected = _setting_crop_pixels(path, (stored["width"], stored["length"]))
    opened = _opened_size(p)
    p.check(all(abs(a - b) <= 2 for a, b in zip(opened, expected)),
            "the opened file's fields give %.0f x %.0f pixels, its setting's crop of the file's %d x %d is %.0f x %.0f" %
            (opened[0], opened[1], stored["width"], stored["length"], expected[0], expected[1]))
    p.check(all(0 < e <= s + 2 for e, s in zip(expected, (stored["width"], stored["length"]))),
            "the stored crop %.0f x %.0f lies outside the file's %d x %d pixels" %
            (expected[0], expected[1], stored["width"], stored["length"]))
    # The browser out of the way of the preview.
    p.xdotool("windowmove", browser["winid"], 1320, 560)
    harness.wait_for(lambda: p.window(cls="CIconWindow")["x"] >= 1300, 5)
    preview_control = p.find_one("CPreview")

    def drawn():
        shot = p.screenshot("opened-file")
        area = p.pixels(shot, preview_control)
        return shot if area.std() > 20 else None
    shot = harness.wait_for(drawn, 20, interval=0.5)
    p.check(shot, "the preview of the opened file is uniform (%s)" % p.fail_shot("opened-flat"))
    # The status bar says the image is being opened only until its picture is drawn.
    p.check(harness.wait_for(lambda: not p.find("Opening the image..."), 20),
            "the status bar still says the image is being opened (%s)" % p.fail_shot("opened-status"))
    shown = _picture_area(p, shot, preview_control, background=(255, 255, 255))
    stored = _stored_preview(path)
    fitted = _resized(stored, (shown.shape[1], shown.shape[0]))
    # The monitor profile is the standard RGB one: the display conversion leaves the colours.
    p.check(abs(shown.mean() - fitted.mean()) <= 0.02 * fitted.mean(),
            "the preview's mean %.1f is not within 2 %% of the file's preview %.1f (%s)" %
            (shown.mean(), fitted.mean(), shot))
    h, w = shown.shape[:2]

    def sample(picture, fx, fy):
        x, y = int(fx * w), int(fy * h)
        return picture[y - 2:y + 3, x - 2:x + 3].mean(axis=(0, 1))
    # Neutral patches (the white and black bars, the grey wedge) keep their values through the
    # display's colour management: within 2 %.
    for fx, fy in ((1 / 16, 0.1), (15 / 16, 0.1), (0.2, 0.35), (0.5, 0.35), (0.8, 0.35)):
        a, b = sample(shown, fx, fy), sample(fitted, fx, fy)
        p.check(np.abs(a - b).max() <= 0.02 * 255 + 2,
                "the preview at (%.2f, %.2f) shows %s, the file's preview %s (%s)" % (fx, fy, a.round(), b.round(), shot))
    # Coloured patches (six colour bars, the background, the dark circle) keep their hue: the
    # same strongest channel.
    for fx, fy in [((k + 0.5) / 8, 0.1) for k in range(1, 7)] + [(0.05, 0.95), (0.3, 0.68)]:
        a, b = sample(shown, fx, fy), sample(fitted, fx, fy)
        p.check(int(np.argmax(a)) == int(np.argmax(b)) and abs(a.mean() - b.mean()) <= 0.1 * 255,
                "the preview at (%.2f, %.2f) shows %s, the file's preview %s (%s)" % (fx, fy, a.round(), b.round(), shot))

    p.menu("View", "Navigator")
    navigator = p.window(cls="CNavigator", timeout=10)
    p.check(navigator is not None, "the navigator did not open (%s)" % p.fail_shot("no-navigator"))
    _check_navigator_shows(p, navigator, stored)
    p.menu("View", "Navigator")


def case_a_detail_view_on_the_opened_file_shows_its_colour_where_it_was_placed(p):
    """With the file open the first detail view, placed on a flat patch of the preview, shows
    the patch's colour in its middle: its region is read from the file on the view's own worker and handed
    back to the window; no busy picture is left beside it, and the window closes again."""
    window = open_detail_window(p)
    preview = p.find_one("CPreview")
    shot = p.screenshot("detail-file-preview")
    area = p.pixels(shot, preview)
    box = picture_box(area)
    found = box and flat_point(area, box)
    p.check(found, "the opened file's preview has no flat patch to place a view on (%s)" % shot)
    x, y, colour = found
    place_first_view(p, window, preview["x"] + x, preview["y"] + y, "detail-file")
    view = first_view(p, window)
    seen = {}

    def shows_the_colour():
        inside, seen["shot"] = view_inside(p, view, "detail-file-view")
        h, w = inside.shape[:2]
        seen["colour"] = np.median(inside[h // 2 - 8:h // 2 + 9, w // 2 - 8:w // 2 + 9].reshape(-1, 3), axis=0)
        return np.abs(seen["colour"] - colour).max() <= 12
    p.check(harness.wait_for(shows_the_colour, 30, interval=0.5),
            "the detail view shows %s, the preview %s where it was placed (%s)"
            % (seen.get("colour"), colour.round(), seen.get("shot")))
    p.check(harness.wait_for(lambda: not [w for w in p.find("889") if w["window"] == window["title"]], 10),
            "the busy picture still shows beside the view (%s)" % p.fail_shot("detail-file-busy"))
    # Locked, the view keeps its picture while the master curve darkens the preview; unlocked it
    # takes the curve up.
    placed = steady(p, view, "detail-file-placed")
    p.click_rect(lock_button(p, window))
    p.check(harness.wait_for(lambda: lock_button(p, window).get("checked"), 5),
            "the lock button did not stay down (%s)" % p.fail_shot("detail-file-not-locked"))
    bare = p.pixels(p.screenshot("detail-file-bare"), preview).mean()
    pull_master_curve(p, 30)
    p.check(harness.wait_for(lambda: p.pixels(p.screenshot("detail-file-darker"), preview).mean() < bare - 8, 30),
            "the curve did not darken the preview (%s)" % p.fail_shot("detail-file-not-darker"))
    kept = steady(p, view, "detail-file-kept")
    p.check(abs(kept.mean() - placed.mean()) < 2, "the locked view's level went from %.1f to %.1f with the curve (%s)"
            % (placed.mean(), kept.mean(), view_inside(p, view, "detail-file-kept")[1]))
    p.click_rect(lock_button(p, window))
    caught = harness.wait_for(lambda: view_inside(p, view, "detail-file-unlocked")[0].mean() < placed.mean() - 8, 30,
                              interval=0.5)
    now, shot = view_inside(p, view, "detail-file-unlocked")
    p.check(caught, "unlocked, the view's level is %.1f, %.1f before the curve (%s)" % (now.mean(), placed.mean(), shot))
    # The curve back on the diagonal for the cases that follow.
    pull_master_curve(p, 128, 30)
    p.check(harness.wait_for(lambda: abs(p.pixels(p.screenshot("detail-file-back"), preview).mean() - bare) < 2, 30),
            "the curve put back did not give the preview back (%s)" % p.fail_shot("detail-file-not-back"))
    p.menu("Tools", "Detail Window")
    p.check(harness.wait_for(lambda: p.window(title="Detail views", timeout=0.5) is None, 10),
            "Tools > Detail Window did not close the detail window (%s)" % p.fail_shot("detail-file-open"))


def _check_navigator_shows(p, navigator, stored):
    """The navigator shows the whole picture in miniature: inside the frame round it (the red
    frame of the visible part, which is the whole picture here) the file's own preview. Its
    place is read at each look: the window manager may still move a window just shown."""
    def drawn():
        now = p.window(cls="CNavigator", timeout=0) or navigator
        shot = p.screenshot("navigator")
        window = p.pixels(shot, now)
        red = (window[:, :, 0] > 220) & (window[:, :, 1] < 40) & (window[:, :, 2] < 40)
        # The frame's edges: rows and columns that are red along most of the frame.
        rows = np.where(red.sum(axis=1) > 0.6 * red.any(axis=0).sum())[0]
        columns = np.where(red.sum(axis=0) > 0.6 * red.any(axis=1).sum())[0]
        if len(rows) < 2 or len(columns) < 2 or rows[-1] - rows[0] < 20 or columns[-1] - columns[0] < 20:
            return None
        miniature = window[rows[0] + 1:rows[-1], columns[0] + 1:columns[-1]]
        return (shot, miniature) if _correlation(miniature, stored) > 0.9 else None
    found = harness.wait_for(drawn, 10, interval=0.5)
    shot = p.screenshot("navigator-shown")
    p.check(found, "the navigator does not show the file's picture (%s)" % shot)
    shot, miniature = found
    h, w = miniature.shape[:2]
    p.check(abs(w / h - stored.shape[1] / stored.shape[0]) < 0.05,
            "the navigator's picture is %d x %d, the file's preview %d x %d (%s)" %
            (w, h, stored.shape[1], stored.shape[0], shot))
    fitted = _resized(stored, (w, h))
    p.check(abs(miniature.mean() - fitted.mean()) <= 0.03 * fitted.mean(),
            "the navigator's mean %.1f is not within 3 %% of the file's preview %.1f (%s)" %
            (miniature.mean(), fitted.mean(), shot))
    # The grey wedge and the colour bars, each where the file's preview has it.
    for fx, fy in [(0.2, 0.35), (0.5, 0.35), (0.8, 0.35)] + [((k + 0.5) / 8, 0.1) for k in range(8)]:
        x, y = int(fx * w), int(fy * h)
        a = miniature[y - 1:y + 2, x - 1:x + 2].mean(axis=(0, 1))
        b = fitted[y - 1:y + 2, x - 1:x + 2].mean(axis=(0, 1))
        p.check(np.abs(a - b).max() <= 0.1 * 255,
                "the navigator at (%.2f, %.2f) shows %s, the file's preview %s (%s)" % (fx, fy, a.round(), b.round(), shot))


def _field(p, control):
    title = p.main_window()["title"]
    return next(w for w in p.find(control) if w["window"] == title)["text"].strip()


def _opened_size(p):
    """The pixel size the main window's fields give: cropped width and height (cm) at the
    resolution and zoom percentage."""
    resolution = float(_field(p, "1009"))
    scale = float(_field(p, "1008"))
    width_cm, height_cm = float(_field(p, "1015")), float(_field(p, "1007"))
    return [cm / 2.54 * resolution * scale / 100 for cm in (width_cm, height_cm)]


def case_the_image_menus_approval_level_steps_the_opened_file_and_its_browser_cell(p):
    """With the file opened in the preview and the main window active, Image > Approval Level
    steps the file's stored level 0, 1, 2 and back to 0: its browser cell's lights follow and
    are as they were once the level is 0 again."""
    path = _raw_files(p)[0]
    p.check(p.main_window()["title"].endswith(" - " + path),
            "the preview does not show the file %s but '%s'" % (path, p.main_window()["title"]))
    browser = _browser(p)
    start = _stored_approval(path)
    p.check(start == 0, "the file starts at approval level %d" % start)
    _, level0 = _lights(p, browser)
    for expected in (1, 2, 0):
        p.menu("Image", "Approval Level")
        p.check(harness.wait_for(lambda: _stored_approval(path) == expected, 10),
                "after Approval Level the file keeps level %d, not %d (%s)" %
                (_stored_approval(path), expected, p.fail_shot("menu-approval-%d" % expected)))
        if expected == 2:
            found = harness.wait_for(
                lambda: (lambda l: l if _changed(l[1], level0) > 20 else None)(_lights(p, browser)), 10)
            p.check(found, "at level 2 the cell's lights are as at level 0 (%s)" % p.fail_shot("menu-approval-lights"))
    found = harness.wait_for(lambda: (lambda l: l if _changed(l[1], level0) < 5 else None)(_lights(p, browser)), 10)
    p.check(found, "back at level 0 the cell's lights differ from before (%s)" % p.fail_shot("menu-approval-back"))


def case_save_as_jpeg_adds_the_extension_and_writes_a_jpeg_of_the_fields_size(p):
    expected = [round(pixels) for pixels in _opened_size(p)]
    target = os.path.join(p.home, "Pictures", "opened file")
    os.makedirs(os.path.dirname(target), exist_ok=True)
    before = {w["winid"] for w in p.windows()}
    p.click("2023")  # Save...
    dialog = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] not in before), None), 15)
    p.check(dialog is not None, "no save dialog opened")
    types = p.find_one("fileTypeCombo")
    p.open_list(types)
    p.key("Down")  # the second type of a file's save: "JPEG Files (*.jpg)"
    p.key("Return")
    p.check(harness.wait_for(lambda: p.find_one("fileTypeCombo")["text"] == "JPEG Files (*.jpg)", 5),
            "the save dialog did not take the JPEG type (%s)" % p.fail_shot("save-types"))
    name = p.find_one("fileNameEdit")
    p.click_rect(name)
    p.key("ctrl+a")
    p.type_text(target)  # no extension typed
    p.screenshot("save-jpeg")
    p.key("Return")
    p.check(harness.wait_for(lambda: all(w["winid"] != dialog["winid"] for w in p.windows()), 15),
            "the save dialog stayed open (%s)" % p.fail_shot("save-dialog-open"))
    # The quality question: its proposal is taken.
    asked = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] not in before and w["modal"]), None), 10)
    if asked:
        p.activate(asked)
        p.key("Return")
    jpeg = target + ".jpg"

    def written():
        p.dismiss_known_boxes("not found in message file", "issue 144, the English pack")
        if not os.path.exists(jpeg) or not any(b["enabled"] for b in p.find("2023")):
            return None
        info = subprocess.run(["exiftool", "-s", "-FileType", "-ImageWidth", "-ImageHeight", jpeg],
                              capture_output=True, text=True).stdout
        fields = dict(line.split(":", 1) for line in info.splitlines() if ":" in line)
        return {k.strip(): v.strip() for k, v in fields.items()} if "ImageHeight" in info else None
    fields = harness.wait_for(written, 120, interval=0.5)
    p.check(fields, "no JPEG %s was written within 120 s (%s)" % (jpeg, p.fail_shot("after-save")))
    p.check(not os.path.exists(target), "the file was also written without the extension")
    with open(jpeg, "rb") as f:
        p.check(f.read(2) == b"\xff\xd8", "%s does not start with FF D8" % jpeg)
    p.check(fields.get("FileType") == "JPEG", "exiftool reads %s as %s" % (jpeg, fields.get("FileType")))
    size = [int(fields["ImageWidth"]), int(fields["ImageHeight"])]
    p.check(all(abs(a - b) <= 1 for a, b in zip(size, expected)),
            "the JPEG is %d x %d pixels, the fields say %d x %d" % (size[0], size[1], expected[0], expected[1]))
    shown = np.asarray(Image.open(jpeg).convert("RGB"), dtype=np.float64)
    p.check(_correlation(shown, _stored_preview(_raw_files(p)[0])) > 0.8, "the JPEG does not hold the file's picture")


def _setting_crop_pixels(path, whole):
    """The pixel size of the current stored setting's crop (cm at its resolution and zoom), or
    `whole` when the setting holds no crop."""
    document = _stored_settings(path)
    if not document:
        return list(whole)
    setting = document["ImageSettings"][int(document.get("CurrentIx", 0))]
    d = setting["ImageDescription"]
    width_cm = float(d.get("CropRight", 0)) - float(d.get("CropLeft", 0))
    height_cm = float(d.get("CropBottom", 0)) - float(d.get("CropTop", 0))
    if width_cm <= 0 or height_cm <= 0:
        return list(whole)
    scale = float(d["Resolution"]) * float(d.get("Zoom", 100)) / 100 / 2.54
    return [width_cm * scale, height_cm * scale]


def _stored_settings(path):
    """The settings document of a raw scan file (TIFF tag 50457 of its first directory, a
    property list), read without the program; None when the file holds none."""
    with Image.open(path) as image:
        data = image.tag_v2.get(50457)
    if data is None:
        return None
    if isinstance(data, tuple):
        data = bytes(data)
    return plistlib.loads(data.rstrip(b"\0"))


def _setting_names(document):
    return [setting.get("Name") for setting in document.get("ImageSettings", [])]


def _iptc_caption(path):
    """The IPTC caption (record 2, dataset 120) of a TIFF-structured file, read by PIL."""
    info = IptcImagePlugin.getiptcinfo(Image.open(path)) or {}
    caption = info.get((2, 120))
    if isinstance(caption, list):
        caption = caption[0]
    return caption.decode("cp1252") if caption else None


def case_a_save_of_the_opened_file_stores_its_setting_in_the_file_and_the_properties_show_it(p):
    path = _raw_files(p)[0]
    name = os.path.basename(path)
    before = _stored_settings(path)
    p.check(before is not None, "the raw file holds no settings document")
    names_before = _setting_names(before)
    browser = _browser(p)
    p.activate(browser)
    viewer = next(w for w in p.find("CIconViewer") if w["winid"] == browser["winid"])
    p.xdotool("mousemove", "--sync", viewer["x"] + 40, viewer["y"] + 40)
    p.xdotool("click", 1)
    open_button = next(b for b in p.find("1825") if b["winid"] == browser["winid"])
    p.check(harness.wait_for(lambda: next(b for b in p.find("1825") if b["winid"] == browser["winid"])["enabled"], 5),
            "Open is disabled with the file selected (%s)" % p.fail_shot("properties-open"))
    p.click_rect(open_button)
    info = p.window(title="Properties - " + name, timeout=10)
    p.check(info is not None, "Open showed no properties of %s (%s)" % (name, p.fail_shot("properties")))
    page = lambda: next(c for c in p.find("1666") if c["window"] == info["title"])["text"]
    general = page()
    p.xdotool("windowmove", info["winid"], 1320, 60)

    # Another colour mode, then Save... as a TIFF.
    main = p.main_window()
    p.activate(main)
    mode_before = _field(p, "1006")
    p.open_list(next(c for c in p.find("1006") if c["window"] == main["title"]))
    p.key("Down")
    p.key("Return")
    p.check(harness.wait_for(lambda: _field(p, "1006") != mode_before, 5),
            "the colour mode stayed %s (%s)" % (mode_before, p.fail_shot("colour-mode")))
    mode_after = _field(p, "1006")
    target = os.path.join(p.home, "Pictures", "with setting.tif")
    opened = {w["winid"] for w in p.windows()}
    p.click("2023")  # Save...
    dialog = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] not in opened), None), 15)
    p.check(dialog is not None, "no save dialog opened")
    field = p.find_one("fileNameEdit")
    p.click_rect(field)
    p.key("ctrl+a")
    p.type_text(target)
    p.key("Return")

    def stored():
        p.dismiss_known_boxes("not found in message file", "issue 144, the English pack")
        if not os.path.exists(target) or not any(b["enabled"] for b in p.find("2023")):
            return None
        root = _stored_settings(path)
        return root if root is not None and len(_setting_names(root)) > len(names_before) else None
    root = harness.wait_for(stored, 120, interval=0.5)
    p.check(root is not None, "the save stored no setting in %s (%s)" % (name, p.fail_shot("after-setting-save")))
    p.check(tiffinfo(target)[0] == 0, "tiffinfo cannot read %s" % target)
    # The saved TIFF carries the raw file's IPTC datasets: exiftool reads the caption that PIL
    # reads from the raw file.
    caption = _iptc_caption(path)
    p.check(caption, "PIL reads no IPTC caption from %s" % path)
    saved = subprocess.run(["exiftool", "-s", "-s", "-s", "-charset", "iptc=cp1252", "-IPTC:Caption-Abstract", target],
                           capture_output=True, text=True).stdout.strip()
    p.check(saved == caption, "exiftool reads the IPTC caption %r from %s, the raw file's is %r" % (saved, target, caption))
    names = _setting_names(root)
    p.check(names[:len(names_before)] == names_before and names[-1] == "with setting",
            "the file's settings are %s after the save, %s before" % (names, names_before))
    p.check(root.get("CurrentIx") == len(names) - 1,
            "the file's current setting is %s of %s" % (root.get("CurrentIx"), names))
    # The stored setting is the one saved with: its colour mode is the new one.
    modes = [setting["ImageCorrection"].get("Mode") for setting in root["ImageSettings"]]
    previous = before["ImageSettings"][before.get("CurrentIx", 0)]["ImageCorrection"].get("Mode")
    p.check(modes[-1] != previous, "the stored setting keeps the mode %s of the setting before (%s -> %s)"
            % (previous, mode_before, mode_after))
    # The properties window turned to the file's settings, the new one selected last.
    p.check(harness.wait_for(lambda: page() != general, 10),
            "the properties window stayed on its %r page (%s)" % (general, p.fail_shot("properties-after")))
    shot = p.fail_shot("properties-history")
    listed = next((item["texts"] for item in p.ask("walk")
                   if item["winid"] == info["winid"] and item["kind"] == "list" and item.get("id") == "1675"), None)
    # (Its rows are drawn by the list itself: the walk counts them.)
    p.check(listed is not None and len(listed) == len(names),
            "the properties' settings list has %s rows for the settings %s (%s)" % (listed, names, shot))
    # A screen reader reads each row's name, and the current setting (the new one) as such.
    p.check([row.split(", ")[0] for row in listed] == names and
            [i for i, row in enumerate(listed) if row.endswith(", current")] == [len(names) - 1],
            "the settings list reads %s for the settings %s (%s)" % (listed, names, shot))


def _exiftool_iptc(path, *tags):
    """The IPTC items of a file as exiftool reads them: tag -> list of texts."""
    listed = subprocess.run(["exiftool", "-s", "-s", "-charset", "iptc=cp1252", "-sep", "\n", "-j"] +
                            ["-IPTC:%s" % tag for tag in tags] + [path], capture_output=True, text=True).stdout
    import json
    found = json.loads(listed)[0] if listed.strip() else {}
    out = {}
    for tag in tags:
        value = found.get(tag)
        out[tag] = [] if value is None else [str(v) for v in (value if isinstance(value, list) else [value])]
    return out


def case_the_properties_by_line_and_an_added_keyword_are_written_into_the_file(p):
    """The general page of the file's properties: a by-line typed and left, and a keyword
    added through "Add...", are in the raw file's IPTC block as exiftool reads it; the
    keyword list shows the keyword."""
    path = _raw_files(p)[0]
    name = os.path.basename(path)
    info = p.window(title="Properties - " + name, timeout=2)
    if info is None:
        browser = _browser(p)
        p.activate(browser)
        viewer = next(w for w in p.find("CIconViewer") if w["winid"] == browser["winid"])
        p.click_at(viewer["x"] + 40, viewer["y"] + 40)
        p.click_rect(next(b for b in p.find("1825") if b["winid"] == browser["winid"]))
        info = p.window(title="Properties - " + name, timeout=10)
    p.check(info is not None, "no properties window of %s (%s)" % (name, p.fail_shot("iptc-no-properties")))
    p.activate(info)
    control = lambda cid: next((c for c in p.find(cid) if c["window"] == info["title"]), None)
    # The page selector on its first page, the general one.
    p.open_list(control("1666"))
    p.key("Home")
    p.key("Return")
    p.check(harness.wait_for(lambda: control("1662") is not None, 5),
            "the properties show no by-line field (%s)" % p.fail_shot("iptc-general-page"))
    p.click_rect(control("1662"))
    p.key("ctrl+a")
    p.type_text("Vantrel Test Author")
    p.key("Tab")  # leaving the field stores it

    opened = {w["winid"] for w in p.windows()}
    p.click_rect(control("1674"))  # Add... a keyword
    asked = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] not in opened), None), 10)
    p.check(asked is not None, "Add... asked for no keyword (%s)" % p.fail_shot("iptc-no-keyword-dialog"))
    p.activate(asked)
    p.type_text("harbour")
    entry = lambda: next((c for c in p.find("1005") if c["window"] == asked["title"]), None)
    p.check(harness.wait_for(lambda: entry() and entry()["text"] == "harbour", 5),
            "the keyword dialog shows %s (%s)" % (entry(), p.fail_shot("iptc-keyword-typed")))
    p.key("Return")
    p.check(harness.wait_for(lambda: not any(w["winid"] == asked["winid"] for w in p.windows()), 5),
            "Return leaves the keyword dialog open (%s)" % p.fail_shot("iptc-keyword-return"))

    def written():
        items = _exiftool_iptc(path, "By-line", "Keywords")
        return items if items["By-line"] and items["Keywords"] else None
    items = harness.wait_for(written, 10, interval=0.5)
    shot = p.fail_shot("iptc-written")
    p.check(items is not None, "exiftool reads no by-line or keyword from %s: %s (%s)"
            % (name, _exiftool_iptc(path, "By-line", "Keywords"), shot))
    p.check(items["By-line"] == ["Vantrel Test Author"] and items["Keywords"] == ["harbour"],
            "exiftool reads %s from %s (%s)" % (items, name, shot))
    keywords = next((c["texts"] for c in p.ask("walk")
                     if c.get("winid") == info["winid"] and c.get("id") == "1043"), None)
    p.check(keywords == ["harbour"], "the keyword list shows %s (%s)" % (keywords, shot))


def case_alt_f4_elsewhere_leaves_the_properties_open_and_on_them_closes_only_them(p):
    """Alt+F4 on the gradation window closes the tool windows but not the file's properties;
    Alt+F4 on the properties closes only them: the gradation window opened again stays."""
    path = _raw_files(p)[0]
    name = os.path.basename(path)
    title = "Properties - " + name
    if p.window(title=title, timeout=2) is None:
        browser = _browser(p)
        p.activate(browser)
        viewer = next(w for w in p.find("CIconViewer") if w["winid"] == browser["winid"])
        p.click_at(viewer["x"] + 40, viewer["y"] + 40)
        p.click_rect(next(b for b in p.find("1825") if b["winid"] == browser["winid"]))
    p.check(p.window(title=title, timeout=10) is not None,
            "no properties window of %s (%s)" % (name, p.fail_shot("alt-f4-no-properties")))
    titled = lambda text: next((w for w in p.windows() if w["title"] == text), None)

    def alt_f4_on(text, gone):
        p.activate(titled(text))
        p.check(harness.wait_for(lambda: titled(text) and titled(text)["active"], 5),
                "%s did not become active (%s)" % (text, p.fail_shot("alt-f4-inactive")))
        # The window manager closes the active window, Alt held.
        return p.alt_f4(gone, 10)

    def open_gradation():
        if not titled("Gradation"):
            p.menu("Tools", "Gradation")  # the item shows a hidden window and hides a shown one
        p.check(harness.wait_for(lambda: titled("Gradation"), 5), "Tools > Gradation opened no window")

    open_gradation()
    p.check(alt_f4_on("Gradation", lambda: not titled("Gradation") and not p.window(cls="CIconWindow", timeout=0)),
            "Alt+F4 on the gradation window left %s up (%s)" % ([w["title"] for w in p.windows()],
                                                               p.fail_shot("alt-f4-gradation")))
    shot = p.screenshot("alt-f4-gradation-closed")
    p.check(titled(title) is not None, "Alt+F4 on the gradation window closed the properties too (%s)" % shot)

    open_gradation()
    closed = alt_f4_on(title, lambda: not titled(title))
    shot = p.screenshot("alt-f4-properties")
    p.check(closed, "Alt+F4 on the properties left them open (%s)" % shot)
    p.check(titled("Gradation") is not None, "Alt+F4 on the properties closed the gradation window too (%s)" % shot)
    _browser(p)  # back for the cases after this one


def case_alt_f4_on_one_files_properties_closes_every_files_properties(p):
    """Two files selected and opened show a properties window each; Alt+F4 on one of them closes
    both (the browser windows' information windows all go), not only the active one."""
    import shutil
    path = _raw_files(p)[0]
    copy = os.path.join(os.path.dirname(path), "Second copy.ruv")
    shutil.copy(path, copy)
    titles = ["Properties - " + os.path.basename(f) for f in (path, copy)]
    titled = lambda text: next((w for w in p.windows() if w["title"] == text), None)
    try:
        browser = _browser(p)
        p.check(harness.wait_for(lambda: _browser_texts(p, browser).get("1678") == "2", 10),
                "the browser does not list the copy: it counts %s (%s)" % (_browser_texts(p, browser).get("1678"),
                                                                         p.fail_shot("info-copy")))
        opened = False
        # The refresh that puts the focus on a button reads the folder again, and the end of
        # that read may come after Ctrl+A and take the selection: selected and opened again
        # until both windows show.
        for _ in range(3):
            p.activate(browser)
            harness.wait_for(lambda: p.window(cls="CIconWindow")["active"], 5)
            p.click_rect(next(w for w in p.find("1008") if w["winid"] == browser["winid"]))  # focus on a button
            p.key("ctrl+a")
            if not harness.wait_for(lambda: _browser_texts(p, browser).get("1680") == "2 selected", 5):
                continue
            p.click_rect(next(b for b in p.find("1825") if b["winid"] == browser["winid"]))
            opened = harness.wait_for(lambda: all(titled(t) for t in titles), 10)
            if opened:
                break
        p.check(opened, "Open with two files selected showed %s (%s)" % (
            [w["title"] for w in p.windows()], p.fail_shot("info-two")))
        p.activate(titled(titles[1]))
        p.check(harness.wait_for(lambda: titled(titles[1]) and titled(titles[1])["active"], 5),
                "the second properties window did not become active (%s)" % p.fail_shot("info-inactive"))
        # The window manager closes the active window, Alt held.
        closed = p.alt_f4(lambda: not any(titled(t) for t in titles), 10)
        p.check(closed, "Alt+F4 on one file's properties left %s open (%s)" % (
            [t for t in titles if titled(t)], p.screenshot("info-alt-f4")))
    finally:
        os.remove(copy)
        for t in titles:
            if titled(t):
                p.activate(titled(t))
                p.key("Escape")
    _browser(p)


def _delete_first_thumbnail(p, browser):
    """Selects the browser's first thumbnail and clicks its Delete: the window that asks."""
    p.activate(browser)
    viewer = next(w for w in p.find("CIconViewer") if w["winid"] == browser["winid"])
    p.click_at(viewer["x"] + 40, viewer["y"] + 40)
    delete = next(w for w in p.find("Delete") if w["winid"] == browser["winid"])
    before = {w["winid"] for w in p.windows()}
    p.click_rect(delete)
    dialog = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] not in before), None), 10)
    p.check(dialog is not None, "Delete asked nothing (%s)" % p.fail_shot("no-delete-dialog"))
    return dialog


def case_a_permanent_deletion_takes_the_file_off_the_disk_and_out_of_the_browser(p):
    path = _raw_files(p)[0]
    browser = _browser(p)
    p.xdotool("windowmove", browser["winid"], 0, 560)
    browser = p.window(cls="CIconWindow")
    dialog = _delete_first_thumbnail(p, browser)
    # The box (2012) switches between the trash and a permanent deletion; the window's title
    # follows it.
    choice = next(w for w in p.find("2012") if w["window"] == dialog["title"])
    p.click_at(choice["x"] + 8, choice["y"] + choice["h"] // 2)
    dialog = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] == dialog["winid"] and
                                            w["title"] != dialog["title"]), None), 5)
    p.check(dialog is not None, "the dialog did not switch to a permanent deletion (%s)" % p.fail_shot("delete-dialog"))
    p.screenshot("delete-dialog")
    p.click_rect(next(w for w in p.find("OK") if w["window"] == dialog["title"]))
    # The dialog lists the selected file, checked: a permanent deletion of a checked row asks
    # once more (an empty list would ask nothing).
    question = harness.wait_for(lambda: p.window(title="Delete", timeout=0.2), 10)
    p.check(question, "no confirmation was asked: the dialog listed no file (%s)" % p.fail_shot("no-confirmation"))
    p.screenshot("delete-confirmation")
    p.click_rect(next(w for w in p.find("OK") if w["window"] == "Delete"))
    gone = harness.wait_for(lambda: not os.path.exists(path), 10)
    p.check(gone, "the file is still on the disk (%s)" % p.fail_shot("not-deleted"))
    trash = glob.glob(os.path.join(p.data, "Trash", "files", "*"))
    p.check(not trash, "a permanent deletion put %s into the trash" % trash)
    p.check(harness.wait_for(lambda: os.path.basename(path) not in p.main_window()["title"], 10),
            "the main window still names the deleted file")

    def emptied():
        shot = p.screenshot("after-delete")
        _, cells = _cells(p, shot, browser)
        content = (cells.max(axis=2) - cells.min(axis=2) > 60) | (cells.max(axis=2) < 80)
        return shot if (content[4:-4, 4:-4].sum(axis=1) > 3).sum() < 5 else None
    p.check(harness.wait_for(emptied, 10, interval=0.5), "the browser still shows the deleted file's cell (%s)" %
            p.fail_shot("still-listed"))




def case_the_deleted_files_recent_item_is_dropped_when_chosen(p):
    """The file opened earlier is still the File menu's recent file after its deletion; choosing
    it opens nothing, the program goes on, and the menu then offers no recent file."""
    p.menu("File", "Recent Files")
    item = harness.wait_for(lambda: p.ask("popup 57616"), 5)
    shot = p.screenshot("recent-deleted-listed")
    p.check(item and item["text"].endswith(".ruv") and item["enabled"],
            "the deleted file is not the first recent file: %s (%s)" % (item, shot))
    p.click_rect(item)
    p.check(harness.wait_for(lambda: p.process.poll() is None and p.main_window() is not None, 5),
            "choosing the deleted file's recent item ended the program")
    # With no recent file left the File menu's Recent Files entry is off.
    p.menu("File")
    entry = harness.wait_for(lambda: p.ask("popup Recent Files"), 5)
    shot = p.screenshot("recent-deleted-dropped")
    p.key("Escape")
    p.check(entry and not entry["enabled"], "Recent Files after choosing the deleted file: %s (%s)" % (entry, shot))
    p.check(p.process.poll() is None and "Image 001.ruv" not in p.main_window()["title"],
            "the program did not go on after the choice")


def case_after_the_deletion_a_new_preview_and_scan_write_a_raw_file(p):
    """With the opened file gone from the disk, a new Preview shows the film and Make RUVO scan
    writes a new raw file, which tiffinfo reads, and the status bar says the scan was done."""
    p.main_window()
    p.click("2024")  # Preview
    p.check(harness.wait_for(lambda: any(b["enabled"] for b in p.find("2023")), 60),
            "the preview did not end (%s)" % p.fail_shot("second-preview"))
    shot = p.screenshot("second-preview")
    p.check(p.pixels(shot, p.find_one("CPreview")).std() > 20,
            "after the deletion the new preview shows no film (%s)" % shot)
    window = scan_to_file_window(p)
    type_into_field(p, window, "1007", "10")
    p.connection.settimeout(150)
    p.click("2142")  # Make RUVO scan

    def written():
        p.dismiss_known_boxes("not found in message file", "issue 144, the English pack")
        return _raw_files(p) and any(b["enabled"] for b in p.find("2142"))
    done = harness.wait_for(written, 240, interval=0.5)
    p.connection.settimeout(30)
    shot = p.screenshot("second-scan")
    p.check(done, "after the deletion Make RUVO scan wrote no raw file (%s)" % shot)
    path = _raw_files(p)[0]
    info = tiffinfo_listing(path)
    p.check(info.returncode == 0 and info.stdout.count("TIFF Directory") >= 2,
            "tiffinfo does not read the new raw file with its preview: %s" % info.stderr)
    p.check(harness.wait_for(lambda: p.find("Scan to raw file done."), 5),
            "the status bar does not say the raw scan was done (%s)" % shot)


def case_with_a_job_folder_the_scan_goes_into_a_new_numbered_folder_that_the_browser_shows(p):
    """Create job folder ticked: Make RUVO scan writes into "<job name> 001" beside the files
    made before, and the browser, which showed the folder above, now shows the new folder and
    lists the new file."""
    p.main_window()
    browser = _browser(p)
    before = set(_raw_files(p))
    window = scan_to_file_window(p)

    def control(id):
        return next(w for w in p.find(id) if w["window"] == window["title"])
    window = p.settled(window)
    if not control("2066")["checked"]:
        # On the box itself: a check box takes a click on its box and text only.
        box = control("2066")
        p.click_at(box["x"] + 8, box["y"] + box["h"] // 2)
    p.check(harness.wait_for(lambda: control("2066")["checked"], 5),
            "Create job folder does not take the tick (%s)" % p.fail_shot("job-folder-tick"))
    job = control("2071")["text"].strip()
    p.check(job, "the job name field is empty (%s)" % p.fail_shot("job-name"))
    type_into_field(p, window, "1007", "10")
    p.connection.settimeout(150)
    p.click("2142")  # Make RUVO scan
    folder = os.path.join(p.home, "Scratchpad", job + " 001")

    def written():
        p.dismiss_known_boxes("not found in message file", "issue 144, the English pack")
        return glob.glob(os.path.join(folder, "*.ruv")) and any(b["enabled"] for b in p.find("2142"))
    done = harness.wait_for(written, 240, interval=0.5)
    p.connection.settimeout(30)
    shot = p.screenshot("job-folder-scan")
    p.check(done, "no raw file was written into %s (%s; Scratchpad holds %s)"
            % (folder, shot, os.listdir(os.path.join(p.home, "Scratchpad"))))
    p.check(set(_raw_files(p)) == before, "the scan also wrote beside the job folder (%s)" % shot)
    path = glob.glob(os.path.join(folder, "*.ruv"))[0]
    info = tiffinfo_listing(path)
    p.check(info.returncode == 0, "tiffinfo does not read %s: %s" % (path, info.stderr))

    def browser_shows_the_folder():
        shown = p.window(cls="CIconWindow", timeout=2)
        return shown if shown and shown["title"].rstrip("/").endswith("/" + job + " 001") else None
    shown = harness.wait_for(browser_shows_the_folder, 20, interval=0.5)
    shot = p.screenshot("browser-job-folder")
    p.check(shown, "the browser does not show the job folder %s (%s, %s)"
            % (job + " 001", (p.window(cls="CIconWindow", timeout=2) or {}).get("title"), shot))
    texts = _browser_texts(p, shown)
    p.check(texts.get("1002") == os.path.basename(path) and texts.get("1678") == "1",
            "the browser does not list the new file %s alone (%s, %s)" % (os.path.basename(path), texts, shot))


def case_a_deletion_to_the_trash_moves_the_file_there_and_out_of_the_browser(p):
    """The browser's Delete with the box on the trash (the permanent deletion before left it
    on a permanent one): the job folder's file goes into the user's trash, whose info file names
    its original place, and leaves the browser's list and count."""
    import configparser
    browser = p.window(cls="CIconWindow")
    folder = browser["title"].split(" - ", 1)[1].rstrip("/")
    files = glob.glob(os.path.join(folder, "*.ruv"))
    p.check(len(files) == 1, "the browser's folder %s holds %s" % (folder, files))
    path = files[0]
    dialog = _delete_first_thumbnail(p, browser)
    dialog = p.settled(dialog)
    choice = next(w for w in p.find("2012") if w["window"] == dialog["title"])
    if choice.get("checked"):
        p.click_at(choice["x"] + 8, choice["y"] + choice["h"] // 2)
        dialog = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] == dialog["winid"] and
                                                w["title"] != dialog["title"]), None), 5)
        p.check(dialog is not None, "the dialog did not switch to the trash (%s)" % p.fail_shot("trash-dialog"))
    p.check(not next(w for w in p.find("2012") if w["window"] == dialog["title"]).get("checked"),
            "the box still asks for a permanent deletion (%s)" % p.fail_shot("trash-box"))
    p.screenshot("trash-dialog")
    p.click_rect(next(w for w in p.find("OK") if w["window"] == dialog["title"]))
    gone = harness.wait_for(lambda: not os.path.exists(path), 15)
    p.check(gone, "the file is still in its folder (%s)" % p.fail_shot("not-trashed"))
    trash = os.path.join(p.data, "Trash")
    moved = os.path.join(trash, "files", os.path.basename(path))
    p.check(os.path.exists(moved), "the trash holds %s, not %s" % (glob.glob(os.path.join(trash, "files", "*")),
                                                                  os.path.basename(path)))
    with open(moved, "rb") as f:
        p.check(f.read(4) in (b"II*\x00", b"MM\x00*"), "the trashed file is not the raw file")
    info = configparser.ConfigParser(interpolation=None)
    info.read(os.path.join(trash, "info", os.path.basename(path) + ".trashinfo"), encoding="utf-8")
    from urllib.parse import unquote
    p.check(info.has_option("Trash Info", "Path") and unquote(info["Trash Info"]["Path"]) == path,
            "the trash's info names %r, not %s" % (dict(info["Trash Info"]) if info.has_section("Trash Info")
                                                   else None, path))
    p.check(harness.wait_for(lambda: _browser_texts(p, browser).get("1678") == "0", 10),
            "the browser still counts %r (%s)" % (_browser_texts(p, browser).get("1678"), p.fail_shot("trashed")))
