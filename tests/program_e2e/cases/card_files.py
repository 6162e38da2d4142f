"""A type-5 back whose card holds TIFF shot files: once the back is connected its card browser
("Import") lists the shot files, each with its own thumbnail of the film's picture, and not the
card's text file; Transfer imports them into the capture folder."""

import glob
import os
import struct
import subprocess

import harness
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

    def thumbnails():
        shot = p.screenshot("card-files")
        window = import_window(p)
        runs = saturated_runs(p.pixels(shot, window)) if window else []
        return (shot, runs) if len(runs) == CARD_SHOTS else None

    # The wait ends as soon as they show; on a loaded machine the card's files took over 15 s.
    found = harness.wait_for(thumbnails, 60, interval=0.5)
    p.check(found, "the card browser does not show %d thumbnails (%s)" % (CARD_SHOTS, p.screenshot("card-files")))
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
    shot = p.screenshot("imported")
    failed = [w["title"] for w in p.windows() if w["title"] == "Vantrel message"]
    p.check(done and not failed, "the import wrote %s, messages %s (%s)" % (names(), failed, shot))
    p.check(names() == expected, "the imported files are named %r, not %r (%s)" % (names(), expected, shot))
    for path in glob.glob(os.path.join(capture, "*.ruv")):
        info = subprocess.run(["tiffinfo", path], capture_output=True, text=True)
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
