"""What the scanner groups share: the film the simulated scanner holds, the picture a preview
shows, the output fields, the save dialog and tiffinfo's reading of a written TIFF."""

import os
import re
import subprocess
import tempfile

import numpy as np
from PIL import Image

import harness

# The values of a tag tiffdump lists (tiff_tag), and the characters of a line of tiffinfo's
# listing kept (tiffinfo_listing).
TAG_VALUES_LISTED = 4096
LISTED_LINE = 8192


def read_rgb(path):
    return np.asarray(Image.open(path).convert("RGB"), dtype=np.float64)


def film():
    return read_rgb(harness.FILM)


def frame_area(p, shot, preview):
    """The part of the preview control that the scanned frame covers: the preview's own
    background (its bottom-right corner) left out around it."""
    area = p.pixels(shot, preview)
    background = area[-2, -2]
    differs = np.abs(area - background).sum(axis=2) > 30
    rows = np.where(differs.any(axis=1))[0]
    columns = np.where(differs.any(axis=0))[0]
    p.check(len(rows) > 20 and len(columns) > 20, "the preview shows no picture (%s)" % shot)
    return area[rows[0]:rows[-1] + 1, columns[0]:columns[-1] + 1]


def check_same_picture(p, shown, film, what):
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


def field(p, control):
    return p.find_one(control)["text"].strip()


def tiffinfo(path):
    """tiffinfo's fields of the file's first directory: name -> text."""
    result = tiffinfo_listing(path)
    fields = {}
    for line in result.stdout.splitlines():
        line = line.strip()
        if line.startswith("TIFF Directory") and fields:
            break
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


def tiff_tag(path, tag):
    """The values of a tag in the file's first directory that holds it, as tiffdump lists them
    (bytes as numbers), or None. tiffinfo lists every value of a raw file's private records,
    some hundred megabytes; tiffdump lists at most the first TAG_VALUES_LISTED of each, and
    the tags read here are shorter."""
    listed = subprocess.run(["tiffdump", "-m", str(TAG_VALUES_LISTED), path], capture_output=True,
                            text=True).stdout
    # A tag libtiff knows is listed by its name and number, another by its number in both forms.
    match = re.search(r"^(?:%d \(0x[0-9a-f]+\)|\w+ \(%d\)) (\w+) \(\d+\) (\d+)<([^>]*)>" % (tag, tag),
                      listed, re.M)
    if match is None:
        return None
    kind, count, values = match.group(1), int(match.group(2)), match.group(3).split()
    if count > TAG_VALUES_LISTED or values[-1:] == ["..."]:
        raise ValueError("tag %d of %s holds %d values, more than tiffdump lists" % (tag, path, count))
    # Bytes are listed in hexadecimal, other numbers in decimal.
    return [int(v, 16 if kind in ("BYTE", "SBYTE", "UNDEFINED") else 10) for v in values]


def tiffinfo_listing(path):
    """tiffinfo's listing of the file: its status, its output with each line cut to
    LISTED_LINE characters and its error output (as subprocess.run gives them). A raw file's
    private records make tiffinfo list some hundred megabytes on a few lines, which are read
    through here and not kept."""
    with tempfile.TemporaryFile() as errors:
        listing = subprocess.Popen(["tiffinfo", path], stdout=subprocess.PIPE, stderr=errors)
        lines, line = [], b""
        while True:
            chunk = listing.stdout.read(1 << 20)
            if not chunk:
                break
            parts = chunk.split(b"\n")
            for part in parts[:-1]:
                lines.append((line + part[:LISTED_LINE])[:LISTED_LINE])
                line = b""
            if len(line) < LISTED_LINE:
                line += parts[-1][:LISTED_LINE]
        if line:
            lines.append(line[:LISTED_LINE])
        listing.stdout.close()
        status = listing.wait()
        errors.seek(0)
        return subprocess.CompletedProcess(listing.args, status, b"\n".join(lines).decode(errors="replace"),
                                           errors.read().decode(errors="replace"))


def choose_save_type(p, wanted):
    """Waits for the save dialog and picks the file type `wanted` in its type box from the
    keyboard (its first letter)."""
    p.check(harness.wait_for(lambda: p.find("fileTypeCombo"), 15), "no save dialog opened")
    types = next(w for w in p.ask("walk") if w["id"] == "fileTypeCombo")
    p.check(wanted in types["texts"], "the save dialog offers no %s: %s" % (wanted, types["texts"]))
    p.open_list(types)
    p.type_text(wanted[0])
    p.key("Return")
    p.check(harness.wait_for(lambda: p.find_one("fileTypeCombo")["text"] == wanted, 5),
            "the save dialog did not take the type %s (%s)" % (wanted, p.fail_shot("save-types")))


def save_through_dialog(p, path, opened_by, offered=None):
    """Names the file in the save dialog that opened_by() opens, and saves. With offered, the
    dialog must first offer that name in its name field."""
    before = {w["winid"] for w in p.windows()}
    opened_by()
    dialog = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] not in before), None), 15)
    p.check(dialog is not None, "no save dialog opened")
    p.check(dialog["enabled"], "the save dialog opened disabled (%s)" % p.fail_shot("save-dialog"))
    name = p.find_one("fileNameEdit")
    if offered is not None:
        p.check(name["text"] == offered, "the save dialog offers the name %r, not %r (%s)"
                % (name["text"], offered, p.fail_shot("save-dialog-offered")))
    # Typed again until the name field holds it: a dialog still settling proposes its name
    # anew over what was typed.
    p.enter_in_file_dialog(dialog, path)
    closed = harness.wait_for(lambda: all(w["winid"] != dialog["winid"] for w in p.windows()), 15)
    p.check(closed, "the save dialog stayed open (%s)" % p.fail_shot("save-dialog-open"))


def final_scan(p, target, opened_by=None):
    """A final scan (Scan..., or what opened_by() does) into the TIFF target named in the save
    dialog; tiffinfo's fields of the written file."""
    os.makedirs(os.path.dirname(target), exist_ok=True)
    if os.path.exists(target):
        os.unlink(target)
    save_through_dialog(p, target, opened_by or (lambda: p.click("2023")))  # Scan...

    def written():
        # A text missing from the catalogue stops the scan behind a message box.
        p.dismiss_known_boxes("not found in message file", "issue 144, the English pack")
        if not os.path.exists(target) or not any(b["enabled"] for b in p.find("2023")):
            return None
        code, fields, _ = tiffinfo(target)
        return fields if code == 0 and "width" in fields else None
    fields = harness.wait_for(written, 120, interval=0.5)
    shot = p.fail_shot("after-scan")
    p.check(fields, "the scan wrote no readable TIFF %s within 120 s (%s)" % (target, shot))
    return fields


def scan_to_file_window(p):
    """The Scan to File window ("RUVO Scan"), opened from the Tools menu when it is not up, once
    the window manager has taken it on and placed it where the program has it. The program
    lists a window as shown before openbox has mapped it: under load a click at one of its
    controls then went to the main window below and the control never saw it."""
    window = p.window(title="RUVO Scan", timeout=1)
    if window is None:
        p.menu("Tools", "Scan to File Window")
        window = p.window(title="RUVO Scan")
    p.check(window is not None, "Tools > Scan to File Window opened no window")
    return p.settled(window)


def _overlaps(a, b):
    return a["x"] < b["x"] + b["w"] and b["x"] < a["x"] + a["w"] and a["y"] < b["y"] + b["h"] and b["y"] < a["y"] + a["h"]


def type_into_field(p, window, id, text):
    """Types text into the window's field with this control id as a person does: clicks it and
    sees the caret there, replaces what it holds, sees the text, leaves it with Tab and sees the
    text kept. (Control ids repeat between windows: the main window has a field 1007 too.)"""
    def shown():
        return next((w for w in p.find(id) if w["window"] == window["title"]), None)

    def focused():
        focus = p.ask("focus")
        return focus is not None and focus["id"] == id and focus["window"] == window["title"]
    # The program's place of a freshly shown window can lag behind the window manager's under
    # load, and the field's place is taken from it.
    window = p.settled(window)
    field = shown()
    p.check(field is not None and field["enabled"], "%s shows no enabled field %s" % (window["title"], id))
    for attempt in (1, 2):
        covered = [w for w in p.windows() if w["class"] == "CFadingSplash" and _overlaps(w, field)]
        p.click_rect(field)
        if harness.wait_for(focused, 5):
            break
        if not covered or attempt == 2:
            p.fail("a click on field %s of %s at %s left the focus on %s (the window's inside is at %s)"
                   % (id, window["title"], field, p.ask("focus"), p.placed(window)))
        print("KNOWN FAULT (the new-user walk): the start-up picture lay over field %s of %s and took the click"
              % (id, window["title"]))
    p.key("ctrl+a")
    p.type_text(text)
    if not harness.wait_for(lambda: shown()["text"] == text, 5):
        p.fail("field %s of %s shows %r after %r was typed" % (id, window["title"], shown()["text"], text))
    p.key("Tab")
    if not harness.wait_for(lambda: not focused() and shown()["text"] == text, 5):
        p.fail("field %s of %s shows %r after Tab, not the typed %r" % (id, window["title"], shown()["text"], text))
