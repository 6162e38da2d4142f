"""The browser's File > Print All... prints a thumbnail sheet of raw scan files made in the
program (Tools > Scan to File Window) through the print dialog's file printer to a PDF:
pdftotext reads the header and every caption whole at the sheet's sizes on paper, pdffonts an
embedded font, and pdftoppm's picture of the page shows the header inside the page and each
file's picture in its cell. Then the folder watch over the same files: the file opened from the
browser and renamed on the disk keeps its cell and the main window's title under the new name,
and a file set aside as damaged leaves the grid."""

import glob
import os
import subprocess

import numpy as np
from PIL import Image

import harness
from cases._scan import scan_to_file_window, type_into_field

PROGRAM = {"devices": "scanner"}

# The sheet's fonts on paper, whatever the printer's resolution: the header 4 points and the
# captions 8 points times the print scale, measured at the screen's 96 dpi.
HEADER_POINTS = 6.4
CAPTION_POINTS = 12.8


def _raw_files(p):
    return sorted(glob.glob(os.path.join(p.home, "Scratchpad", "*.ruv")))


def _in_window(p, text, window):
    return harness.wait_for(lambda: next((w for w in p.find(text) if w["window"] == window["title"]), None), 10)


def _stored_preview(path):
    """The file's own 8-bit preview (its second directory), read without the program."""
    image = Image.open(path)
    image.seek(1)
    return image.convert("RGB")


def _grid(picture, size=(16, 16)):
    return np.asarray(picture.resize(size, Image.BILINEAR), dtype=np.float64).ravel()


def case_two_raw_scan_files_one_turned_a_quarter(p):
    p.main_window()
    p.click("2024")  # Preview
    p.check(harness.wait_for(lambda: any(b["enabled"] for b in p.find("2023")), 60), "the preview did not end")
    # The scans' resolution in % of the frame's largest: small files.
    type_into_field(p, scan_to_file_window(p), "1007", "10")
    # The scan runs on the program's own thread: the driver hook answers between its lines.
    p.connection.settimeout(150)
    for count in (1, 2):
        if count == 2:
            p.click("32921")  # Rotate right: the second file's picture differs from the first's
        p.click("2142")  # Make RUVO scan

        def written():
            p.dismiss_known_boxes("not found in message file", "issue 144, the English pack")
            return len(_raw_files(p)) >= count and any(b["enabled"] for b in p.find("2142"))
        if not harness.wait_for(written, 240, interval=0.5):
            p.fail("raw file %d was not written" % count)
    p.connection.settimeout(30)
    window = p.window(title="RUVO Scan", timeout=2)
    if window:
        p.activate(window)
        p.key("Escape")


def case_print_all_through_the_file_printer_writes_a_pdf(p):
    browser = p.window(cls="CIconWindow", timeout=2)
    if browser is None:
        p.menu("Tools", "Browser")
        browser = p.window(cls="CIconWindow", timeout=10)
    p.check(browser is not None, "the browser did not open")
    viewer = _in_window(p, "CIconViewer", browser)
    # One cell selected: Print All still prints every file.
    p.activate(browser)
    p.click_at(viewer["x"] + 40, viewer["y"] + 40)
    before = {w["winid"] for w in p.windows()}
    p.menu("File", "Print All...", window=browser)
    dialog = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] not in before and w["modal"]), None),
                              15)
    p.check(dialog is not None, "Print All... opened no print dialog")
    # Its controls' places once the window manager has placed it.
    dialog = p.settled(dialog)
    printers = _in_window(p, "printers", dialog)
    p.check(printers and printers["text"] == "Print to File (PDF)",
            "the print dialog offers %s, not the file printer" % (printers or {}).get("text"))
    name = _in_window(p, "filename", dialog)
    # The proposed file lies in a folder that exists (the job's name holds no folder).
    p.check(name is not None and name["text"].endswith(".pdf") and os.path.isdir(os.path.dirname(name["text"])),
            "the file printer proposes %s" % (name or {}).get("text"))
    sheet = os.path.join(p.home, "sheet.pdf")
    p.check(p.type_into(lambda: _in_window(p, "filename", dialog), sheet),
            "the file printer's name field holds %r (%s)" % (_in_window(p, "filename", dialog)["text"],
                                                            p.fail_shot("print-file-name")))
    p.screenshot("print-dialog")
    p.click_rect(next(w for w in p.find("Print") if w["window"] == dialog["title"] and w["class"] == "QPushButton"))
    done = harness.wait_for(lambda: all(w["winid"] != dialog["winid"] for w in p.windows()) and os.path.exists(sheet)
                            and os.path.getsize(sheet) > 0, 60, interval=0.5)
    p.check(done, "no PDF was printed")
    p.check(not p.message_boxes(), "printing reported %s" % [b["text"] for b in p.message_boxes()])
    p.sheet = sheet


def _words(sheet):
    """The words of the sheet's page with their boxes in points: (text, x0, y0, x1, y1)."""
    out = subprocess.run(["pdftotext", "-f", "1", "-l", "1", "-bbox", sheet, "-"], capture_output=True,
                         text=True).stdout
    page = out.split("<page ", 1)[1]
    size = [float(page.split('%s="' % key, 1)[1].split('"', 1)[0]) for key in ("width", "height")]
    words = []
    for chunk in out.split("<word ")[1:]:
        attributes, text = chunk.split(">", 1)
        box = [float(attributes.split('%s="' % key, 1)[1].split('"', 1)[0]) for key in ("xMin", "yMin", "xMax", "yMax")]
        words.append((text.split("</word>", 1)[0], *box))
    return size, words


def _phrase(words, phrase):
    """The box of the first run of words that reads phrase, or None: (x0, y0, x1, y1)."""
    tokens = phrase.split()
    for i in range(len(words) - len(tokens) + 1):
        run = words[i:i + len(tokens)]
        if [w[0] for w in run] == tokens and len({round(w[4], 1) for w in run}) == 1:
            return (run[0][1], min(w[2] for w in run), run[-1][3], max(w[4] for w in run))
    return None


def case_the_sheet_holds_the_header_and_whole_captions_at_their_sizes_on_paper(p):
    sheet = getattr(p, "sheet", None)
    p.check(sheet and os.path.exists(sheet), "no sheet was printed")
    (width, height), words = _words(sheet)
    text = " ".join(w[0] for w in words)
    header_text = "Thumbnails - " + os.path.join(p.home, "Scratchpad") + "/"
    header = _phrase(words, header_text)
    p.check(header is not None, "the sheet's header is not '%s': the page reads '%s'" % (header_text, text))
    names = [os.path.splitext(os.path.basename(f))[0] for f in _raw_files(p)]
    captions = [_phrase(words, name) for name in names]
    p.check(all(captions), "the captions are not %s: the page reads '%s'" % (names, text))
    for word, x0, y0, x1, y1 in words:
        p.check(0 <= x0 and x1 <= width and 0 <= y0 and y1 <= height, "'%s' lies beyond the page" % word)
    # A word's box spans its font's ascent and descent: a little more than the font's size.
    for what, box, points in [("the header", header, HEADER_POINTS)] + [(n, c, CAPTION_POINTS) for n, c in
                                                                        zip(names, captions)]:
        ratio = (box[3] - box[1]) / points
        p.check(1.0 <= ratio <= 1.6, "%s is %.1f points tall on paper, its font %.1f" % (what, box[3] - box[1], points))
    fonts = subprocess.run(["pdffonts", sheet], capture_output=True, text=True).stdout.splitlines()[2:]
    p.check(fonts and all(" yes " in f for f in fonts), "the sheet's fonts are not embedded: %s" % fonts)
    p.captions = captions


def case_the_page_shows_the_header_inside_it_and_each_files_picture(p):
    sheet = getattr(p, "sheet", None)
    p.check(sheet and os.path.exists(sheet), "no sheet was printed")
    prefix = os.path.join(p.root, "sheet")
    subprocess.run(["pdftoppm", "-r", "100", "-f", "1", "-l", "1", "-png", sheet, prefix], check=True)
    page = np.asarray(Image.open(glob.glob(prefix + "*.png")[0]).convert("RGB"), dtype=np.float64)
    w = page.shape[1]
    (width, height), words = _words(sheet)
    scale = w / width
    ink = page.min(axis=2) < 128
    # The header's ink (and the top of the first row's frames, which the header's line
    # reaches): inside the page with white beside it on both sides, the header centred.
    header = _phrase(words, "Thumbnails - " + os.path.join(p.home, "Scratchpad") + "/")
    p.check(header is not None, "the sheet has no header")
    header_bottom = int(header[3] * scale) + 2
    columns = np.where(ink[:header_bottom].any(axis=0))[0]
    p.check(len(columns) and columns[0] > 5 and columns[-1] < w - 5,
            "the header's ink runs from x %s to %s of %d" % (columns[:1], columns[-1:], w))
    p.check(abs((header[0] + header[2]) / 2 - width / 2) < 0.01 * width,
            "the header is not centred on the page: x %.1f to %.1f of %.1f" % (header[0], header[2], width))
    # Each file's picture: the coloured part of its cell, above its caption; the cells are as
    # wide as the distance between two captions.
    captions = getattr(p, "captions", None)
    p.check(captions and len(captions) == 2, "the captions were not found")
    pitch = ((captions[1][0] + captions[1][2]) - (captions[0][0] + captions[0][2])) / 2 * scale
    colour = (page.max(axis=2) - page.min(axis=2)) > 60
    cells = []
    for x0, y0, x1, y1 in captions:
        centre = (x0 + x1) / 2 * scale
        left, right = int(centre - 0.45 * pitch), int(centre + 0.45 * pitch)
        area = colour[header_bottom:int(y0 * scale), left:right]
        rows = np.where(area.sum(axis=1) > 2)[0]
        columns = np.where(area.sum(axis=0) > 2)[0]
        p.check(len(rows) > 20 and len(columns) > 20, "no picture above the caption at x %d" % centre)
        top, left = header_bottom + rows[0], left + columns[0]
        cells.append(page[top:top + rows[-1] - rows[0] + 1, left:left + columns[-1] - columns[0] + 1])
    # The first row's frames start below the header's line, whatever face stands in for the
    # sheet's (Arial) on this system: a face with a taller line moves the cells down.
    centre = (captions[0][0] + captions[0][2]) / 2 * scale
    band = ink[:int(captions[0][1] * scale), int(centre - 0.4 * pitch):int(centre + 0.4 * pitch)]
    p.check(band.mean(axis=1).max() > 0.6, "the first cell has no frame")
    frame_top = int(np.argmax(band.mean(axis=1) > 0.6))
    fonts = subprocess.run(["pdffonts", sheet], capture_output=True, text=True).stdout.splitlines()[2:]
    p.check(header[3] * scale <= frame_top + 1, "the header's line (to y %.1f) crosses the first row's frames (y %d) "
            "in %s" % (header[3] * scale, frame_top, [f.split()[0] for f in fonts]))
    files = _raw_files(p)
    p.check(len(cells) == len(files), "the page shows %d pictures for %d files" % (len(cells), len(files)))
    # The second file was scanned after Rotate right: its picture is its preview turned a
    # quarter clockwise.
    pictures = [_stored_preview(files[0]), _stored_preview(files[1]).transpose(Image.Transpose.ROTATE_270)]
    for i, cell in enumerate(cells):
        printed = _grid(Image.fromarray(cell.astype(np.uint8)))
        own = np.corrcoef(printed, _grid(pictures[i]))[0, 1]
        other = np.corrcoef(printed, _grid(pictures[1 - i]))[0, 1]
        p.check(own > 0.7 and own > other, "printed picture %d matches its file by %.2f, the other file by %.2f" %
                (i + 1, own, other))


def _listed(p, browser):
    """The file names the browser's grid reads out, in grid order (None without the grid)."""
    for control in p.ask("walk"):
        if control.get("winid") == browser["winid"] and control.get("class") == "CIconViewer":
            return control.get("texts") or []
    return None


def _picture_pixels(p, browser, name):
    """How many strongly coloured pixels the browser's grid shows, and the screenshot."""
    shot = p.screenshot(name)
    viewer = _in_window(p, "CIconViewer", browser)
    cells = p.pixels(shot, viewer).astype(np.float64)
    return int(((cells.max(axis=2) - cells.min(axis=2)) > 60).sum()), shot


def case_a_file_renamed_on_the_disk_keeps_its_cell_under_the_new_name_and_a_damaged_one_leaves(p):
    """The folder watch: the scan opened from the browser, renamed on the disk, stays in the grid
    under its new name, shows its picture again and the main window's title follows it; one set
    aside as damaged (.ruv_DAMAGED) leaves the grid."""
    browser = p.window(cls="CIconWindow", timeout=5)
    p.check(browser is not None, "the browser is not open")
    viewer = _in_window(p, "CIconViewer", browser)
    names = _listed(p, browser)
    p.check(names and len(names) == 2, "the grid reads %s" % names)
    # The first cell, at the viewer's top left, opened with a double click.
    p.activate(browser)
    p.xdotool("mousemove", "--sync", viewer["x"] + 40, viewer["y"] + 40)
    p.xdotool("click", "--repeat", 2, "--delay", 80, 1)
    opened = os.path.join(p.home, "Scratchpad", names[0])
    other = os.path.join(p.home, "Scratchpad", names[1])
    p.check(harness.wait_for(lambda: p.main_window()["title"] == "Vantrel - " + opened, 20),
            "the main window does not name the opened file (%s)" % p.fail_shot("opened"))
    harness.wait_for(lambda: not p.find("Opening the image..."), 20)
    before, shot = _picture_pixels(p, browser, "before-rename")
    p.check(before > 400, "the grid shows no pictures before the rename (%s)" % shot)
    os.rename(opened, os.path.join(p.home, "Scratchpad", "Renamed scan.ruv"))
    expected = sorted(["Renamed scan.ruv", names[1]])
    listed = harness.wait_for(lambda: sorted(_listed(p, browser) or []) == expected and _listed(p, browser), 15)
    p.check(listed, "after the rename the grid reads %s, not %s (%s)" % (_listed(p, browser), expected,
                                                                      p.fail_shot("renamed-on-disk")))
    renamed = os.path.join(p.home, "Scratchpad", "Renamed scan.ruv")
    titled = harness.wait_for(lambda: p.main_window()["title"] == "Vantrel - " + renamed, 10)
    p.check(titled, "the main window's title is %r after its file was renamed" % p.main_window()["title"])
    # Both pictures are shown again: the renamed cell's thumbnail is read under its new name.
    shown = harness.wait_for(lambda: _picture_pixels(p, browser, "renamed-on-disk")[0] > 0.8 * before, 15, interval=1)
    p.check(shown, "after the rename the grid shows %d coloured pixels of %d before" % (
        _picture_pixels(p, browser, "renamed-on-disk")[0], before))
    os.rename(other, other + "_DAMAGED")
    gone = harness.wait_for(lambda: _listed(p, browser) == ["Renamed scan.ruv"], 15)
    shot = p.screenshot("damaged-on-disk")
    p.check(gone, "after the damaged rename the grid reads %s (%s)" % (_listed(p, browser), shot))
