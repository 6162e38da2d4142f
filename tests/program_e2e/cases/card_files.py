"""A type-5 back whose card holds TIFF shot files: once the back is connected its card browser
("Import") lists the shot files, each with its own thumbnail of the film's picture, and not the
card's text file; Transfer imports them into the capture folder; the browser's Preprocess Small
Raw Images on an imported (small) shot reports the capture flow's refusal."""

import glob
import os
import struct
import subprocess

import numpy

import harness
from cases._scan import tiffinfo_listing
from cases.card_browser import import_window, open_load_images, preview_bars, saturated_runs

PROGRAM = {"devices": "card5"}

# The simulated card's shot files (testing/SimulatedHardware.cpp): R0000001.TIF on, a text file
# NOTES.TXT between the first two. Only the first carries an image number: the other two take
# their ids from the back's clock and are read within one tick of it, and each is still its own
# shot in the list.
CARD_SHOTS = 3


def case_the_card_browser_lists_the_cards_shot_files(p):
    p.main_window()
    browser = p.window(title="Import", timeout=15)
    p.check(browser is not None, "no card browser opened: %s" % [w["title"] for w in p.windows()])
    # The browser may open under the start-up picture: the thumbnails are judged once it closed.
    p.wait_out_splash()

    def thumbnails():
        shot = p.screenshot("card-files")
        window = import_window(p)
        runs = saturated_runs(p.pixels(shot, window)) if window else []
        return (shot, runs) if len(runs) == CARD_SHOTS else None

    # The wait ends as soon as they show; on a loaded machine the card's files took over 15 s.
    found = harness.wait_for(thumbnails, 60, interval=0.5)
    p.check(found, "the card browser does not show %d thumbnails (%s)" % (CARD_SHOTS, p.fail_shot("card-files")))
    shot, runs = found
    # Each thumbnail is the file's own: the film's picture as it stands, a light neutral white
    # bar, then yellow, cyan, green, magenta, red and blue bars.
    area = p.pixels(shot, import_window(p))
    lit = [(0, 1), (1, 2), (1,), (0, 2), (0,), (2,)]
    for run in runs:
        white, *bars = preview_bars(area, run)
        p.check(white.max() - white.min() < 16 and white.min() > 200,
                "a thumbnail's white bar is %s, not the film's white (%s)" % (white.round(), shot))
        for bar, channels in zip(bars, lit):
            dark = [c for c in range(3) if c not in channels]
            p.check(min(bar[c] for c in channels) > 150 and max(bar[c] for c in dark) < 80,
                    "a thumbnail's bars read %s, not the film's (%s)" % ([b.round().tolist() for b in bars], shot))
    # The list counts the shot files alone.
    p.find_one(str(CARD_SHOTS), timeout=2)


def case_the_cards_shot_files_are_imported_into_the_capture_folder(p):
    """Import > Transfer > OK: each shot file of the type-5 card becomes a raw file of the
    capture folder ("R 000n.ruv") that tiffinfo reads, with the file's raw samples."""
    dialog = open_load_images(p)
    p.click_rect(next(c for c in p.find("1") if c["window"] == "Load Images" and c["class"] == "QPushButton"))
    capture = os.path.join(p.home, "Scratchpad")
    expected = ["R %04d.ruv" % n for n in range(1, CARD_SHOTS + 1)]
    names = lambda: sorted(os.path.basename(f) for f in glob.glob(os.path.join(capture, "*.ruv")))
    done = harness.wait_for(lambda: len(names()) >= CARD_SHOTS and not any(w["title"] == "Load Images"
                                                                          for w in p.windows()), 60, interval=0.5)
    shot = p.fail_shot("imported")
    failed = [w["title"] for w in p.windows() if w["title"] == "Vantrel message"]
    p.check(done and not failed, "the import wrote %s, messages %s (%s)" % (names(), failed, shot))
    p.check(names() == expected, "the imported files are named %r, not %r (%s)" % (names(), expected, shot))
    for path in glob.glob(os.path.join(capture, "*.ruv")):
        info = tiffinfo_listing(path)
        p.check(info.returncode == 0 and "Image Width" in info.stdout, "tiffinfo cannot read %s:\n%s" %
                (path, info.stderr))
        # The raw samples (private tag 46275) of the 64 x 32 shot: 2 bytes each.
        p.check(raw_sample_bytes(path) == 64 * 32 * 2, "%s holds %s bytes of raw samples, not %d" %
                (path, raw_sample_bytes(path), 64 * 32 * 2))
        # The shot's capture record (in the source information, private tag 46279) names the
        # camera body and the sensor the card file's header gives: the simulated files carry no
        # maker note, so the header's defaults, body 132 and sensor type 7 (the type-5 backs').
        body, sensor = capture_body_and_sensor(path)
        p.check((body, sensor) == (132, 7), "%s records body %s and sensor type %s, not 132 and 7" %
                (path, body, sensor))


def first_entry(path, wanted):
    """(file bytes, byte order, count, value or offset) of the first directory entry `wanted` of
    a TIFF file, or None."""
    data = open(path, "rb").read()
    order = "<" if data[:2] == b"II" else ">"
    offset = struct.unpack(order + "I", data[4:8])[0]
    while 0 < offset < len(data):
        count = struct.unpack(order + "H", data[offset:offset + 2])[0]
        for i in range(count):
            tag, kind, number, value = struct.unpack(order + "HHII", data[offset + 2 + 12 * i:offset + 14 + 12 * i])
            if tag == wanted:
                return data, order, number, value
        offset = struct.unpack(order + "I", data[offset + 2 + 12 * count:offset + 6 + 12 * count])[0]
    return None


def raw_sample_bytes(path):
    """The byte count of the first directory entry 46275 of a TIFF file, or None."""
    entry = first_entry(path, 46275)
    return entry[2] if entry else None


def capture_body_and_sensor(path):
    """The camera body code and the sensor type of the capture record in a raw file's source
    information (entry 46279): its length, version, flag, kind, model, speed, the date-time
    record with its length, then the capture record's length, version and format, body code
    ..., the sensor type after the shot value. (None, None) when the file has none."""
    entry = first_entry(path, 46279)
    if not entry or entry[2] < 69:
        return None, None
    data, order, count, offset = entry
    info = data[offset:offset + count]
    kind = struct.unpack(order + "h", info[6:8])[0]
    dated = 14 + struct.unpack(order + "I", info[14:18])[0] + 4
    capture = dated + 4
    if kind != 1 or len(info) < capture + 37:
        return None, None
    return info[capture + 5], info[capture + 37]


def back_dng(width=64, height=32):
    """A DNG as a back writes it: an 8-bit RGB preview in IFD0 with the make, the colour matrix
    and the EXIF directory, whose maker note names body 133 and sensor type 8; the raw samples (16-bit,
    uncompressed, a ramp) in a SubIFD. Little-endian, every value laid out by hand."""
    out = bytearray(b"II*\0\0\0\0\0")

    def align():
        if len(out) % 2:
            out.append(0)

    def data(raw):
        align()
        at = len(out)
        out.extend(raw)
        return at

    def ifd(fields, next_ifd=0):
        """fields: (tag, type, count, bytes); values above four bytes follow the table."""
        fields = sorted(fields)
        align()
        at = len(out)
        tail_at = at + 2 + 12 * len(fields) + 4
        table, tail = bytearray(struct.pack("<H", len(fields))), bytearray()
        for tag, kind, count, value in fields:
            if len(value) <= 4:
                table += struct.pack("<HHI", tag, kind, count) + value.ljust(4, b"\0")
            else:
                table += struct.pack("<HHII", tag, kind, count, tail_at + len(tail))
                tail += value + (b"\0" if len(value) % 2 else b"")
        out.extend(table + struct.pack("<I", next_ifd) + tail)
        return at

    long_ = lambda tag, *v: (tag, 4, len(v), struct.pack("<%dI" % len(v), *v))
    short = lambda tag, *v: (tag, 3, len(v), struct.pack("<%dH" % len(v), *v))
    # The preview: the film's bars (white, yellow, cyan, green, magenta, red, blue) side by side.
    bars = [(255, 255, 255), (255, 255, 0), (0, 255, 255), (0, 255, 0), (255, 0, 255), (255, 0, 0), (0, 0, 255)]
    preview = bytes(c for y in range(height) for x in range(width) for c in bars[x * len(bars) // width])
    preview_at = data(preview)
    samples = struct.pack("<%dH" % (width * height), *[(x * 1000 + y * 16) & 0xFFFF
                                                       for y in range(height) for x in range(width)])
    raw_at = data(samples)
    maker = [long_(12, 133), long_(17, 8)]
    maker_at = ifd(maker)
    exif_at = ifd([(42016, 2, 33, b"00000000000000000012D68700000042\0"),
                   (37500, 7, 2 + 12 * len(maker) + 4, struct.pack("<I", maker_at))])
    sub_at = ifd([long_(254, 0), long_(256, width), long_(257, height), short(258, 16), short(259, 1),
                  short(262, 32803), long_(273, raw_at), short(277, 1), long_(278, height),
                  long_(279, len(samples))])
    identity = [1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1]
    ifd0 = ifd([long_(254, 1), long_(256, width), long_(257, height), short(258, 8, 8, 8), short(259, 1),
                short(262, 2), long_(273, preview_at), short(277, 3), long_(278, height),
                long_(279, len(preview)), long_(330, sub_at), long_(34665, exif_at),
                (271, 2, 11, b"Torvenmark\0"), (50721, 10, 9, struct.pack("<18i", *identity))])
    out[4:8] = struct.pack("<I", ifd0)
    return bytes(out)


def case_a_backs_dng_in_a_folder_shown_by_the_import_window_is_transferred(p):
    """Import, Ctrl+Shift+L (Choose Location) with a folder holding a back's DNG typed in: the
    window lists the folder's DNG with its own preview as thumbnail (the folder read once kept
    only the program's own raw scans, so a bank never listed a DNG), and Transfer > OK reads the
    DNG from its file without a message (it was read as a file on the back's card, which failed
    with "The capture failed")."""
    folder = os.path.join(p.home, "Back DNG")
    os.makedirs(folder, exist_ok=True)
    dng = back_dng()
    with open(os.path.join(folder, "R0000042.dng"), "wb") as f:
        f.write(dng)
    capture = os.path.join(p.home, "Scratchpad")
    target = os.path.join(capture, "R 0042.ruv")
    browser = p.window(title="Import", timeout=15)
    p.check(browser is not None, "no card browser: %s" % [w["title"] for w in p.windows()])
    before = {w["winid"] for w in p.windows()}
    p.activate(browser)
    harness.wait_for(lambda: any(w["active"] for w in p.windows() if w["winid"] == browser["winid"]), 5)
    p.key("ctrl+shift+l")
    chooser = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] not in before and
                                             w["class"] == "CKSFileDialog"), None), 10)
    p.check(chooser is not None, "Ctrl+Shift+L opened no folder chooser (%s)" % p.fail_shot("choose-dng-folder"))
    p.enter_in_file_dialog(chooser, folder)
    shown = harness.wait_for(lambda: next((w for w in p.windows() if w["title"].startswith("Import - ") and
                                           w["title"].rstrip("/*").endswith(folder)), None), 15)
    p.check(shown, "the import window does not show %s: %s (%s)" %
            (folder, [w["title"] for w in p.windows()], p.fail_shot("dng-folder")))

    # The DNG's own preview as its thumbnail: the seven bars of the file, side by side.
    def thumbnail():
        shot = p.screenshot("dng-folder")
        window = next((w for w in p.windows() if w["winid"] == shown["winid"]), None)
        window = window and (p.placed(window) or window)
        area = p.pixels(shot, window) if window else None
        runs = saturated_runs(area) if window else []
        # The widest run is the picture (the marks above it are small).
        return (shot, area, max(runs, key=lambda r: r[1] - r[0])) if runs else None
    found = harness.wait_for(thumbnail, 30, interval=0.5)
    p.check(found, "the import window shows no thumbnail of the DNG (%s)" % p.fail_shot("dng-folder"))
    shot, area, run = found
    # Each of the preview's six coloured bars shows in the thumbnail, left to right.
    band = area[:, run[0]:run[1] + 1].astype(int)
    firsts = []
    for colour in [(255, 255, 0), (0, 255, 255), (0, 255, 0), (255, 0, 255), (255, 0, 0), (0, 0, 255)]:
        near = (abs(band - numpy.array(colour)).max(axis=2) < 60).sum(axis=0)
        columns = numpy.flatnonzero(near > 3)
        firsts.append(int(columns[0]) if len(columns) else None)
    p.check(None not in firsts and firsts == sorted(firsts),
            "the thumbnail's bars start at columns %s, not the DNG preview's six bars in order (%s)" % (firsts, shot))

    before = {w["winid"] for w in p.windows()}
    shown = next(w for w in p.windows() if w["winid"] == shown["winid"])
    p.activate(shown)
    p.click_rect(next(c for c in p.find("Transfer") if c["window"] == shown["title"]))
    dialog = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] not in before and
                                            w["title"] == "Load Images"), None), 10)
    p.check(dialog is not None, "Transfer opened no Load Images dialog (%s)" % p.fail_shot("dng-load-images"))
    p.click_rect(next(c for c in p.find("1") if c["window"] == "Load Images" and c["class"] == "QPushButton"))
    def written():
        if any(w["title"] in ("Load Images", "Vantrel message") for w in p.windows()):
            return None
        if not os.path.exists(target):
            return None
        return tiffinfo_listing(target)
    info = harness.wait_for(lambda: (lambda i: i if i and i.returncode == 0 else None)(written()), 10, interval=0.5)
    shot = p.screenshot("dng-transferred")
    failed = [w["title"] for w in p.windows() if w["title"] == "Vantrel message"]
    p.check(os.path.exists(target) and not failed, "the transfer wrote %s, messages %s (%s)" %
            (sorted(os.listdir(capture)), failed, shot))
    p.check(info is not None, "%s is no TIFF file tiffinfo reads (%d bytes, header %s)" %
            (target, os.path.getsize(target), open(target, "rb").read(8).hex()))
    p.check(raw_sample_bytes(target) == 64 * 32 * 2, "%s holds %s bytes of raw samples, not %d" %
            (target, raw_sample_bytes(target), 64 * 32 * 2))
    body, sensor = capture_body_and_sensor(target)
    p.check((body, sensor) == (133, 8), "%s records body %s and sensor type %s, not the maker note's 133 and 8"
            % (target, body, sensor))
    # exiftool reads the main image the development wrote from the shot's preview.
    tags = subprocess.run(["exiftool", "-s", "-ImageWidth", "-ImageHeight", target], capture_output=True, text=True)
    p.check(tags.returncode == 0 and "ImageWidth" in tags.stdout and "ImageHeight" in tags.stdout,
            "exiftool reads no image size in %s: %s %s" % (target, tags.stdout, tags.stderr))
    # The DNG itself is only read.
    p.check(open(os.path.join(folder, "R0000042.dng"), "rb").read() == dng, "the transfer changed the DNG")


def case_preprocessing_a_small_imported_shot_in_the_browser_reports_the_flows_refusal(p):
    """Tools > Browser on the capture folder with an imported 64 x 32 shot (a small raw image)
    selected: the browser's Image > Preprocess Small Raw Images is on, and running it shows the
    capture flow's refusal "CCaptureFlow::PreprocessFile is deprecated!" in a message box."""
    p.menu("Tools", "Browser")
    browser = p.window(title="Thumbnails", timeout=10)
    p.check(browser is not None, "Tools > Browser opened no browser: %s" % [w["title"] for w in p.windows()])
    viewer = harness.wait_for(lambda: next((c for c in p.find("CIconViewer") if c["winid"] == browser["winid"]),
                                           None), 10)
    p.check(viewer is not None, "the browser shows no thumbnail view")
    listed = harness.wait_for(lambda: any(c["window"] == browser["title"] and c["text"].strip() not in ("", "0")
                                          for c in p.find("1678")), 20)
    p.check(listed, "the browser lists no imported shot (%s)" % p.fail_shot("browser-empty"))
    p.activate(browser)
    p.xdotool("mousemove", "--sync", viewer["x"] + 40, viewer["y"] + 40)
    p.xdotool("click", 1)
    title = harness.wait_for(lambda: p.ask("windowmenubar %d Image" % browser["winid"]), 10)
    p.check(bool(title), "the browser's menu bar has no Image menu")
    p.click_rect(title)
    item = harness.wait_for(lambda: p.ask("popup Preprocess Small Raw Images"), 10)
    shot = p.screenshot("preprocess-item")
    p.check(item is not None and item["enabled"],
            "Preprocess Small Raw Images is not on with a small shot selected (%s)" % shot)
    p.click_rect(item)
    box = harness.wait_for(lambda: next((b for b in p.message_boxes()
                                         if "CCaptureFlow::PreprocessFile is deprecated!" in b["text"]), None), 10)
    shot = p.screenshot("preprocess-refused")
    p.check(box is not None, "no message box reported the refusal: %s (%s)" % (p.message_boxes(), shot))
    p.key("Return")
    p.check(harness.wait_for(lambda: not p.message_boxes(), 10), "the message box stayed (%s)" % shot)
