"""A shot on the simulated camera back through the capture command, as a person takes it on a
fresh home: the program brings the back into use by itself (no body chosen by hand), and the
output fields then describe the capture (the back's 4080 x 4080 active area at the resolution);
the capture type is set to a single shot, the Capture button and then File > Capture take the
shots, each lands as a raw file in the capture folder that an independent reader reads back (its
stored previews are the film's picture, its white bar neutral), the main window then shows that
picture (neutral too) under the file's name with the capture's size in the output fields and
Save... enabled, and the browser shows them; File > Save writes the shot as a TIFF that tiffinfo
reads as the output fields say (with the capture's maker, EXIF version, ISO and time, and its IPTC caption and
date, as exiftool reads them), in the film's colours as PIL reads them (its white bar the
film's white within 3 %, its yellow bar yellow) and no lighter than the window showed it, and
as a DNG whose mosaic LibRaw reads;
the program still idles afterwards; a gradation drag on the shot makes File > Exit ask whether
the changes are saved (Cancel stays, Yes stores them in the shot); in calibration mode 10 the poll
has the back's three black references taken once before the next shot; and the body it took the
back to be on is kept in the preferences."""

import datetime
import glob
import io
import os
import plistlib
import re
import shutil
import struct
import subprocess
import time
import xml.dom.minidom

import numpy as np
from PIL import Image, ImageCms

import harness
from cases._readable import painted_faults
from cases._scan import choose_save_type, save_through_dialog, tiff_tag, tiffinfo, tiffinfo_listing
from cases._startup import back_in_use, ends_with_file_exit, idles

PROGRAM = {"devices": "camera"}

SHOT_SECONDS = 60
CAPTURING = "Capturing image..."
# The camera backs' default setup, which a fresh installation starts with.
SHOT_SETUP = "Std RGB - embed"
# The RGB output profile a fresh account embeds: the machine's Adobe-RGB-compatible profile.
DEFAULT_RGB_PROFILE = "Compatible with Adobe RGB (1998)"
# The support history the first run left at its exit.
SUPPORT_HISTORY = []


def raw_files(p):
    return sorted(glob.glob(os.path.join(p.home, "**", "*.ruv"), recursive=True))


def support_history(p):
    """The records of the camera's support history file as plistlib reads them, or None."""
    path = os.path.join(p.data, "Vantrel", "Support", "Conversion.xml")
    if not os.path.exists(path):
        return None
    with open(path, "rb") as file:
        document = plistlib.load(file)
    records = document.get("Histroy", [])
    return document.get("HistoryCount"), [r.get("Info ID") for r in records]


def shot_records(history):
    return sum(1 for name in history[1] if name == "Camera::MakeShot") if history else 0


def tiff_directories(data):
    """The directories of a TIFF file as {tag: (type, count, value or offset)} dicts."""
    order = {b"MM": ">", b"II": "<"}.get(data[:2])
    if order is None or struct.unpack(order + "H", data[2:4])[0] != 42:
        return None, []
    directories = []
    offset = struct.unpack(order + "I", data[4:8])[0]
    while offset and len(directories) < 16:
        count = struct.unpack(order + "H", data[offset:offset + 2])[0]
        tags = {}
        for i in range(count):
            entry = data[offset + 2 + 12 * i:offset + 14 + 12 * i]
            tag, kind, number = struct.unpack(order + "HHI", entry[:8])
            value = entry[8:12]
            if kind == 3 and number == 1:
                tags[tag] = (kind, number, struct.unpack(order + "H", value[:2])[0])
            else:
                tags[tag] = (kind, number, struct.unpack(order + "I", value)[0])
        directories.append(tags)
        offset = struct.unpack(order + "I", data[offset + 2 + 12 * count:offset + 6 + 12 * count])[0]
    return order, directories


def stored_preview(path):
    """The file's first directory's 8-bit RGB picture, read with no help of the program."""
    data = open(path, "rb").read()
    order, directories = tiff_directories(data)
    if not directories:
        return None, "no TIFF directory"
    first = directories[0]
    width, height = first[256][2], first[257][2]
    if first.get(259, (0, 0, 1))[2] != 1 or first.get(277, (0, 0, 0))[2] != 3:
        return None, "the first directory is no uncompressed RGB picture: %s" % first
    start, length = first[273][2], first[279][2]
    if length != width * height * 3 or start + length > len(data):
        return None, "the first directory's strip does not hold its picture"
    pixels = np.frombuffer(data[start:start + length], np.uint8).reshape(height, width, 3)
    return pixels, order


def stored_preview16(path):
    """The file's 16-bit RGB preview (its third directory) scaled to 0..255, or None."""
    data = open(path, "rb").read()
    order, directories = tiff_directories(data)
    if len(directories) < 3:
        return None
    third = directories[2]
    width, height = third[256][2], third[257][2]
    start, length = third[273][2], third[279][2]
    if length != width * height * 6 or start + length > len(data):
        return None
    samples = np.frombuffer(data[start:start + length], np.dtype(order + "u2")).reshape(height, width, 3)
    return samples.astype(float) * 255.0 / 65535.0


def stored_thumbnail(path):
    """The file's version-3 thumbnail record (tag 50458) as an RGB picture, or None."""
    data = open(path, "rb").read()
    order, directories = tiff_directories(data)
    entry = directories[0].get(50458) if directories else None
    if entry is None:
        return None
    start = entry[2]
    version, width, height = struct.unpack(order + "hHH", data[start:start + 6])
    if version != 3 or start + 6 + width * height * 3 > len(data):
        return None
    return np.frombuffer(data[start + 6:start + 6 + width * height * 3], np.uint8).reshape(height, width, 3)


def white_bar(picture):
    """The mean colour of the film's white bar (the top left of the film's picture)."""
    bar = picture[int(0.05 * picture.shape[0]):int(0.2 * picture.shape[0]), 3:int(picture.shape[1] / 8) - 3]
    return bar.reshape(-1, 3).astype(float).mean(0)


def bar_colour(picture, bar):
    """The mean colour of the film's bar `bar` (0 white, 1 yellow, ... 7 black, left to right)."""
    width = picture.shape[1] / 8
    area = picture[int(0.05 * picture.shape[0]):int(0.2 * picture.shape[0]),
                   int(bar * width + 0.15 * width):int((bar + 1) * width - 0.15 * width)]
    return area.reshape(-1, 3).astype(float).mean(0)


def profile_fields(path):
    """The fields of the ICC profile a file carries, as exiftool reads them."""
    out = subprocess.run(["exiftool", "-s", "-icc_profile:all", path], capture_output=True, text=True).stdout
    return {name.strip(): value.strip() for name, _, value in (line.partition(":") for line in out.splitlines())}


def in_film_colours(path):
    """The saved picture in the film's colours (sRGB), converted from the profile the file
    carries by PIL's colour engine; None when it carries none."""
    image = Image.open(path)
    icc = image.info.get("icc_profile")
    if not icc:
        return None
    converted = ImageCms.profileToProfile(image.convert("RGB"), ImageCms.ImageCmsProfile(io.BytesIO(icc)),
                                          ImageCms.createProfile("sRGB"),
                                          renderingIntent=ImageCms.Intent.RELATIVE_COLORIMETRIC, outputMode="RGB")
    return np.asarray(converted, float)


# The film's eight bars (white, yellow, cyan, green, magenta, red, blue, black) as a shot of
# them is saved in the default setup, in the film's colours (sRGB). The development takes the
# back's colours exactly to the working colours; its own look then moves them, each stage
# measured by leaving it out: the sensor type's variant inverse (without it the magenta's red
# is 7 lower and the blue bar's green 16 higher), the desaturation (4 levels at most), the
# colour table's grid bounds (the blue bar's blue 227 -> 211), film curve B (against a plain
# 2.2 encoding: white 234 -> 228, the blue bar's red 37 -> 0) and the camera setup's levels
# (shadow 1024 of 16383: black 5 -> 0, the blue bar's red 23 -> 0), the conversion into the
# output profile clipping what lies outside it.
FILM_BARS_SAVED = [(229, 229, 229), (227, 233, 0), (0, 230, 229), (0, 234, 0),
                   (246, 0, 231), (242, 0, 0), (0, 0, 212), (0, 0, 0)]


def check_the_film_colours(p, path, shot, tolerance=4):
    """The file carries the default RGB output profile, and in the film's colours its bars are
    the film's as the development's look gives them (FILM_BARS_SAVED), each channel within
    `tolerance` levels: a development without the conversion into the output profile gave the
    cyan bar a red of 136, a back's colour table read another way gave the yellow bar a blue
    of 62, the scanners' levels in the camera setup lifted the cyan's red to 79, and each
    stage of the look but the desaturation, left out, moves some bar by 6 levels or more.
    Gives the picture in the film's colours."""
    fields = profile_fields(path)
    p.check(fields.get("ProfileDescription") == DEFAULT_RGB_PROFILE,
            "exiftool reads the profile of %s as %s, not the default RGB output profile %r (%s)"
            % (os.path.basename(path), fields, DEFAULT_RGB_PROFILE, shot))
    picture = in_film_colours(path)
    if picture is None:
        p.fail("%s carries no ICC profile that PIL reads" % path)
    film = np.asarray(Image.open(harness.FILM).convert("RGB"), float)
    film_white = bar_colour(film, 0)
    white = bar_colour(picture, 0)
    p.check(np.all(np.abs(white - film_white) <= 0.03 * film_white),
            "the film's white bar %s is saved as %s in %s" % (film_white.round(), white.round(), path))
    off = []
    for bar, wanted in enumerate(FILM_BARS_SAVED):
        saved = bar_colour(picture, bar)
        if np.any(np.abs(saved - np.array(wanted, float)) > tolerance):
            off.append((bar, saved.round().tolist(), list(wanted)))
    p.check(not off, "bars saved off the film's colours (bar, saved, wanted) in %s: %s" % (path, off))
    return picture


# What the main window showed of each shot: its picture's white bar and mean colour, for the
# comparison with the file saved from it.
SHOWN = {}


def light_neutral(white):
    """The shot is balanced for the lamp that lights the film: its white bar is a light grey."""
    return white.max() - white.min() < 12 and white.mean() > 100


def stored_bars(path):
    """The eight bars of the file's stored 8-bit preview and of its thumbnail, read without the
    program: {"preview": [8 colours], "thumbnail": [8 colours]}."""
    picture, _ = stored_preview(path)
    thumbnail = stored_thumbnail(path)
    return {name: None if image is None else [bar_colour(image, bar) for bar in range(8)]
            for name, image in (("preview", picture), ("thumbnail", thumbnail))}


def bars_moved(before, after, tolerance=4):
    """The bars (rendering, bar, before, after) whose channels moved more than `tolerance`
    levels between two readings of stored_bars."""
    moved = []
    for name in ("preview", "thumbnail"):
        if before[name] is None or after[name] is None:
            moved.append((name, None, before[name] is not None, after[name] is not None))
            continue
        for bar, (was, now) in enumerate(zip(before[name], after[name])):
            if np.any(np.abs(was - now) > tolerance):
                moved.append((name, bar, was.round().tolist(), now.round().tolist()))
    return moved


def film_correlation(picture):
    film = Image.open(harness.FILM).convert("RGB").resize((picture.shape[1], picture.shape[0]))
    return np.corrcoef(np.asarray(film, float).mean(2).ravel(), picture.astype(float).mean(2).ravel())[0, 1]


def violet_rim(picture):
    """The picture's mean colour where the film's colour wheel is violet with its green at 3 to
    7/255 (its saturated rim; the last greens mix with the ground at the wheel's edge), and
    where the same hues hold a green of 24 to 39: the film's pixels taken to the picture's
    size, kept 4 pixels inside the wheel."""
    film = np.asarray(Image.open(harness.FILM).convert("RGB").resize((picture.shape[1], picture.shape[0]),
                                                                      Image.NEAREST), int)
    r, g, b = film[..., 0], film[..., 1], film[..., 2]
    violet = (b == 255) & (r >= 170) & (r <= 230) & (g < 40)
    inner = violet.copy()
    for dy in range(-4, 5, 2):
        for dx in range(-4, 5, 2):
            inner &= np.roll(np.roll(violet, dy, 0), dx, 1)
    return picture[inner & (g >= 3) & (g < 8)].mean(0), picture[inner & (g >= 24)].mean(0)


# The simulated back's active area.
SENSOR_SIDE = 4080


def output_fields(p):
    """The output height, width (cm) and file size (MB) fields of the main window."""
    title = p.main_window()["title"]
    fields = {w["id"]: w["text"].strip() for w in p.find("COutputEditUpDownArrow") if w["window"] == title}
    return fields.get("1007"), fields.get("1015"), fields.get("1150")


def capture_fields(p):
    """The fields a capture of the whole active area gives at the shown resolution, 8-bit RGB."""
    title = p.main_window()["title"]
    resolution = float(next(w for w in p.find("1009") if w["window"] == title)["text"])
    extent = "%.2f" % (SENSOR_SIDE / resolution * 2.54)
    return extent, extent, "%.2f" % (SENSOR_SIDE * SENSOR_SIDE * 3 / 1048576.0)


def picture_shown(p, shot):
    """The part of the preview view that is not its background."""
    view = p.find_one("CPreview")
    area = p.pixels(shot, view)
    base = area[-2, -2]
    differs = np.abs(area - base).sum(axis=2) > 30
    rows, columns = np.flatnonzero(differs.any(axis=1)), np.flatnonzero(differs.any(axis=0))
    if rows.size < 20 or columns.size < 20:
        return None
    return area[rows[0]:rows[-1] + 1, columns[0]:columns[-1] + 1]


def check_the_shot_is_shown(p, path):
    """The main window names the shot and shows its picture, the fields the capture's size."""
    if not harness.wait_for(lambda: p.main_window()["title"].endswith(path), 20):
        p.fail("the main window's title %r does not name the shot %s" % (p.main_window()["title"], path))

    def drawn():
        shot = p.screenshot("shown-" + os.path.basename(path).replace(" ", "-"))
        picture = picture_shown(p, shot)
        return (shot, picture) if picture is not None and picture.std() > 20 else None
    shown = harness.wait_for(drawn, 20, interval=0.5)
    if not shown:
        p.fail("the preview shows no picture after the shot")
    shot, picture = shown
    stored, _ = stored_preview(path)
    fitted = np.asarray(Image.fromarray(stored).resize((picture.shape[1], picture.shape[0]), Image.BILINEAR), float)
    correlation = np.corrcoef(fitted.mean(2).ravel(), picture.mean(2).ravel())[0, 1]
    p.check(correlation > 0.9, "the preview is not the shot's stored preview (correlation %.2f, %s)" % (correlation, shot))
    p.check(film_correlation(picture) > 0.8, "the preview is not the film's picture (correlation %.2f, %s)"
            % (film_correlation(picture), shot))
    p.check(light_neutral(white_bar(picture)), "the film's white bar is shown as %s, not a light neutral (%s)"
            % (white_bar(picture).round(), shot))
    SHOWN[os.path.basename(path)] = (white_bar(picture), picture.reshape(-1, 3).astype(float).mean(0), shot,
                                     [bar_colour(picture, bar) for bar in range(8)])
    p.check(harness.wait_for(lambda: output_fields(p) == capture_fields(p), 5),
            "after the shot the output fields show %s, not the capture's %s (%s)"
            % (output_fields(p), capture_fields(p), shot))
    # The shot is the open file: it can be saved.
    p.check(harness.wait_for(lambda: any(b["enabled"] for b in p.find("2023")), 5),
            "Save... stays disabled after the shot (%s)" % shot)
    # The setups box lists the setting stored in the shot below the standard setups, and still
    # shows the setup the shot was taken with.
    setups = next(w for w in p.ask("walk") if w["id"] == "1014")
    p.check(setups["texts"][-2:] == ["=== Capture block ===", SHOT_SETUP] and setups["accname"] == SHOT_SETUP,
            "after the shot the setups box lists %s and shows %r (%s)" % (setups["texts"], setups["accname"], shot))


def case_before_a_shot_the_output_fields_describe_the_capture(p):
    p.main_window()
    # Once the poll has brought the back into use (Capture enabled), the fields describe what a
    # capture gives: the sensor less its margins at the resolution.
    p.find_one("2024", timeout=20, enabled=True)
    if not harness.wait_for(lambda: output_fields(p) == capture_fields(p), 10):
        p.fail("before a shot the output fields show %s, not the capture's %s" % (output_fields(p), capture_fields(p)))
    # The status bar's device pane says the back is online, in dark text a person reads.
    bar = p.find_one("CSbEx")
    panes = [w for w in p.find("4") if w["window_class"] == "CMainFrame" and w["y"] >= bar["y"]
             and w["x"] >= bar["x"] and w["x"] + w["w"] <= bar["x"] + bar["w"]]
    p.check(len(panes) == 1, "the status bar has no device pane: %s" % panes)
    pane = panes[0]
    online = harness.wait_for(lambda: next((w["name"] for w in p.find("4") if w["x"] == pane["x"]
                                            and w["name"].startswith("Camera is online.")), None), 10)
    shot = p.screenshot("device-pane")
    p.check(online, "the device pane reads %r, not that the camera is online (%s)"
            % ([w["name"] for w in p.find("4") if w["x"] == pane["x"]], shot))
    text = p.pixels(shot, {"x": pane["x"] + 25, "y": pane["y"], "w": max(1, pane["w"] - 25), "h": pane["h"]})
    p.check((text.max(2) < 80).sum() > 40, "the device pane shows no dark text (%s)" % shot)


def choose_single_shot(p):
    # The capture type combo starts on live video (a shot into a temporary file): a person
    # picks the single shot.
    for _ in range(3):
        p.open_list(p.find_one("1004", enabled=True))
        p.key("Down", "Return")
        if harness.wait_for(lambda: p.find_one("1004")["text"] == "Single shot", 5):
            break
    p.check(p.find_one("1004")["text"] == "Single shot", "the capture type is %r" % p.find_one("1004")["text"])


def shoot(p, how, name):
    before = raw_files(p)
    how()
    new = harness.wait_for(lambda: [f for f in raw_files(p) if f not in before and os.path.basename(f) == name],
                           SHOT_SECONDS)
    shot = p.fail_shot("after-" + name.replace(" ", "-"))
    p.check(new, "%s: no raw file %r appeared (%s); raw files now %s" % (how.__doc__, name, shot, raw_files(p)))
    path = new[0]
    # The file is complete once the program names it as the shot it shows (the capture has
    # ended) and it has stopped growing: a loaded machine can pause a write for longer than
    # the size is watched.
    if not harness.wait_for(lambda: p.main_window()["title"].endswith(path), SHOT_SECONDS):
        p.fail("the main window's title %r does not name the shot %s" % (p.main_window()["title"], path))
    sizes = []

    def settled():
        sizes.append(os.path.getsize(path))
        return len(sizes) > 6 and sizes[-1] == sizes[-7] and sizes[-1] > 0

    p.check(harness.wait_for(settled, SHOT_SECONDS, interval=0.25), "the raw file %s kept growing" % path)
    return path


def at_rest(p, paths=(), timeout=SHOT_SECONDS):
    """Waits until the program has no work under way: none of its tasks waits or runs, no
    progress window shows (work under one runs inside the command that started it), the camera
    is not busy and the preview awaits no full-resolution result; and the files of paths are
    the same size and time at two looks in a row. Fails the case when that does not come."""
    seen = []

    def resting():
        progress = [w["title"] for w in p.windows() if w["class"] != "CMainFrame" and
                    (w["title"] == "Vantrel" or w["class"].startswith("CProgress"))]
        camera = p.ask("camera") or {}
        preview = p.ask("preview") or {}
        files = [(os.path.getsize(f), os.stat(f).st_mtime_ns) for f in paths]
        seen.append((p.tasks_idle(), progress, camera.get("busy"), preview.get("waits_hires"), files))
        return len(seen) > 1 and seen[-1] == seen[-2] and seen[-1][:4] == (True, [], False, False)
    p.check(harness.wait_for(resting, timeout, interval=0.2),
            "the program's work does not end (tasks idle, progress windows, camera busy, preview waiting, "
            "files): %s; tasks %s" % (seen[-1:], p.ask("tasks")))


def case_a_shot_through_the_capture_button(p):
    window = p.main_window()
    p.activate(window)
    choose_single_shot(p)
    # The preview window's poll has brought the back into use by now: Capture is enabled.
    p.find_one("2024", timeout=10, enabled=True)
    # The shot records the exposure time the camera takes from the back's settings, which it
    # reads a moment after the back is in use (Capture is enabled before).
    p.check(harness.wait_for(lambda: (p.ask("camera") or {}).get("shutter_time"), 30),
            "the camera took no exposure time from the back's settings: %s" % p.ask("camera"))

    def click_capture():
        """the Capture button"""
        p.click("2024")

    path = shoot(p, click_capture, "Image 001.ruv")
    p.check(os.path.dirname(path).endswith("Scratchpad"), "the shot went to %s, not the capture folder" % path)
    p.check(os.path.getsize(path) > 4080 * 4080 * 2, "the raw file is %d bytes" % os.path.getsize(path))
    picture, order = stored_preview(path)
    p.check(picture is not None, "the raw file's stored preview cannot be read: %s" % order)
    p.check(order == ">", "the raw file is not big-endian")
    p.check(picture.std() > 20, "the shot's stored preview is flat (std %.1f)" % picture.std())
    correlation = film_correlation(picture)
    p.check(correlation > 0.8, "the shot's stored preview is not the film's picture (correlation %.2f)" % correlation)
    p.check(light_neutral(white_bar(picture)),
            "the stored preview holds the film's white bar as %s, not a light neutral" % white_bar(picture).round())
    preview16 = stored_preview16(path)
    p.check(preview16 is not None and light_neutral(white_bar(preview16)),
            "the stored 16-bit preview holds the film's white bar as %s, not a light neutral"
            % (None if preview16 is None else white_bar(preview16).round()))
    check_the_shot_is_shown(p, path)


def case_a_second_shot_from_the_file_menu(p):
    p.activate(p.main_window())
    during = []

    # While the shot is captured its progress shows in the status bar's progress area: the bar
    # is painted with its caption and percent as the shot goes on.
    def capturing(live):
        return [t for t in live["texts"] if t.startswith(CAPTURING) and t.endswith("%")]

    def file_capture():
        """File > Capture"""
        p.ask("live start")
        p.menu("File", "Capture")
        seen = harness.wait_for(lambda: capturing(p.ask("live")), SHOT_SECONDS, interval=0.1)
        during.append((seen, p.screenshot("during-shot-Image-002")))

    path = shoot(p, file_capture, "Image 002.ruv")
    live = p.ask("live")
    seen, shot = during[0]
    p.check(seen, "the shot showed no %r progress in the status bar (%s; %s)" % (CAPTURING, shot, live))
    percents = [int(t[len(CAPTURING):-1]) for t in capturing(live)]
    p.check(all(0 < n <= 100 for n in percents) and len(set(percents)) >= 2,
            "the shot's progress showed %s" % capturing(live))
    print("       the shot's progress: %s" % live)
    picture, _ = stored_preview(path)
    p.check(picture is not None and film_correlation(picture) > 0.8, "the second shot's preview is not the film")
    check_the_shot_is_shown(p, path)


def case_the_shots_name_the_program(p):
    # The camera hands the program's version text (which ends in " (PC)") to every shot's
    # source information as the software that wrote it.
    for path in raw_files(p):
        data = open(path, "rb").read()
        at = data.find(b" (PC)")
        version = data[max(at - 40, 0):at].split(b"\0")[-1] if at > 0 else b""
        p.check(re.fullmatch(rb"[ -~]{3,}", version) is not None,
                "%s does not name the program as its software (%r)" % (os.path.basename(path), version))


def _approval_level(path):
    """The approval level the shot's raw file keeps, as tiffdump lists it (private tag 46279:
    the record's last 16-bit value, high byte first); None without the tag."""
    data = tiff_tag(path, 46279)
    if data is None:
        return None
    return data[-2] * 256 + data[-1]


def case_the_status_bars_approval_button_steps_the_shown_shots_level(p):
    """The status bar's approval button (pane 1) comes alive on the shown shot; each click
    steps the shot's approval level 0, 1, 2 and back to 0, the raw file keeps each level (read
    back by tiffdump), and the button lights another of its three pictures each time."""
    p.activate(p.main_window())
    path = raw_files(p)[-1]
    bar = p.find_one("CSbEx")
    panes = [w for w in p.find("1") if w["window_class"] == "CMainFrame" and w["y"] >= bar["y"]
             and w["x"] >= bar["x"] and w["x"] + w["w"] <= bar["x"] + bar["w"]]
    p.check(len(panes) == 1, "the status bar has no approval pane: %s" % panes)
    pane = panes[0]
    start = _approval_level(path)
    p.check(start in (0, 1, 2), "the shown shot %s keeps no approval level (%r)" % (path, start))

    def look():
        shot = p.screenshot("approval-pane")
        return shot, p.pixels(shot, pane).astype(int)

    def away():
        # The pointer leaves the pane, so that each look is the button without its hover look.
        p.xdotool("mousemove", "--sync", bar["x"] + bar["w"] // 2, bar["y"] - 60)

    away()
    before_shot, before = look()
    looks = [before]
    for step in range(1, 4):
        want = (start + step) % 3
        p.click_at(pane["x"] + pane["w"] // 2, pane["y"] + pane["h"] // 2)
        p.check(harness.wait_for(lambda: _approval_level(path) == want, 10),
                "click %d on the approval button left the shot at level %r, not %d (%s)"
                % (step, _approval_level(path), want, p.fail_shot("approval-click")))
        away()
        seen = []

        def lit_anew():
            shot, now = look()
            seen.append((shot, now))
            return int((abs(now - looks[-1]).max(axis=2) > 40).sum()) >= 6
        p.check(harness.wait_for(lit_anew, 10), "after click %d the approval button looks as before (%s)"
                % (step, [shot for shot, _ in seen[-1:]]))
        looks.append(seen[-1][1])
    # Three clicks bring the level back and light the same picture as at the start.
    last_shot, last = look()
    differs = int((abs(last - before).max(axis=2) > 40).sum())
    p.check(differs < 6, "back at level %d the button does not look as it did (%s, %s: %d pixels differ)"
            % (start, before_shot, last_shot, differs))
    for a in range(3):
        for b in range(a + 1, 3):
            p.check(int((abs(looks[a] - looks[b]).max(axis=2) > 40).sum()) >= 6,
                    "levels %d and %d light the same picture (%s)" % ((start + a) % 3, (start + b) % 3, last_shot))


def case_the_exposure_window_is_readable_with_the_shot_open(p):
    """With a camera raw file open the exposure window is enabled: each of its buttons draws a
    picture and says what it does, each combo has its label beside it, no text is a key."""
    before = {w["winid"] for w in p.windows()}
    p.menu("Tools", "Exposure")
    window = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] not in before
                                            and w["class"] == "CExposureWindow"), None), 10)
    p.check(window is not None, "Tools > Exposure opened no exposure window: %s" % [w["title"] for w in p.windows()])
    p.check(window["enabled"], "the exposure window is disabled with a camera file open")
    window = p.settled(window)
    p.activate(window)
    shot, faults = painted_faults(p, "exposure-window", {window["winid"]}, timeout=10)
    controls = [c for c in p.ask("walk") if c["winid"] == window["winid"]]
    labels = [c for c in controls if c["kind"] == "label" and any(t.strip() for t in c["texts"])]
    for combo in (c for c in controls if c["kind"] == "combo"):
        if not any(abs(l["y"] + l["h"] / 2 - combo["y"] - combo["h"] / 2) <= 6 and l["x"] + l["w"] <= combo["x"] + 2
                   for l in labels):
            faults.append("Exposure: combo %s (showing %r) has no label beside it" % (combo["id"], combo["texts"][:1]))
    p.check(not faults, "%d unreadable controls (%s):\n  %s" % (len(faults), shot, "\n  ".join(faults)))
    # Its refresh button redraws the preview at once with the picture it holds.
    refresh = next((c for c in controls if str(c["id"]) == "1235"), None)
    p.check(refresh is not None, "the exposure window has no refresh button 1235")
    p.click_rect(refresh)
    looks = []

    def redrawn():
        looks.append(p.screenshot("exposure-refreshed"))
        shown = picture_shown(p, looks[-1])
        return shown is not None and shown.std() > 20
    harness.wait_for(redrawn, 10, interval=0.2)
    refreshed = looks[-1]
    picture = picture_shown(p, refreshed)
    p.check(picture is not None and picture.std() > 20,
            "after the exposure window's refresh the preview shows no picture (%s)" % refreshed)
    # Out of the way of the browser: the menu item shows and hides the window.
    p.menu("Tools", "Exposure")
    p.check(harness.wait_for(lambda: all(w["winid"] != window["winid"] for w in p.windows()), 5),
            "Tools > Exposure does not hide the exposure window again")


def longest_run(indexes):
    """The longest run of consecutive numbers in a sorted index array."""
    if indexes.size == 0:
        return indexes
    return max(np.split(indexes, np.flatnonzero(np.diff(indexes) > 1) + 1), key=len)


def thumbnail_runs(area):
    """The column runs of the thumbnails in a browser view's inside: what is not its
    background, split where three columns or more of background lie between."""
    background = np.median(area.reshape(-1, 3), axis=0)
    columns = np.flatnonzero((np.abs(area - background).sum(2) > 30).any(0))
    return np.split(columns, np.flatnonzero(np.diff(columns) > 3) + 1) if columns.size else []


def open_browser_on_the_shots(p, label):
    """Tools > Browser on the capture folder, once the window manager has placed it and its
    view shows as many thumbnails as there are shots and is the same at two looks in a row (the
    thumbnails are read and drawn after the window shows): the browser's entry, its view and
    the last look, which the cases check."""
    p.menu("Tools", "Browser")
    # The main window's title names the shot in the same folder: the browser by its class.
    browser = p.window(title="Scratchpad", cls="CIconWindow", timeout=10)
    p.check(browser is not None, "Tools > Browser opened no browser on the capture folder: %s"
            % [w["title"] for w in p.windows()])
    browser = p.settled(browser)
    view = next((v for v in p.find("CIconViewer") if v["winid"] == browser["winid"]), None)
    p.check(view is not None, "the browser shows no thumbnail view")
    shots = len(raw_files(p))
    looks = []

    def drawn():
        looks.append(p.screenshot(label))
        area = p.pixels(looks[-1], view)[4:-4, 4:-4]
        same = len(looks) > 1 and np.array_equal(area, p.pixels(looks[-2], view)[4:-4, 4:-4])
        return same and len(thumbnail_runs(area)) == shots
    harness.wait_for(drawn, 20, interval=0.2)
    return browser, view, looks[-1]


def case_the_browser_shows_the_shots(p):
    browser, _, shot = open_browser_on_the_shots(p, "browser")
    views = [v for v in p.find("CIconViewer") if v["winid"] == browser["winid"]]
    p.check(views, "the browser shows no thumbnail view")
    # Inside the view's frame.
    area = p.pixels(shot, views[0]).astype(float)[4:-4, 4:-4]
    # The thumbnails are what is not the view's background: two of them, each the film.
    background = np.median(area.reshape(-1, 3), axis=0)
    marked = np.abs(area - background).sum(2) > 30
    columns = np.flatnonzero(marked.any(0))
    p.check(columns.size > 0, "the browser's view is empty (%s)" % shot)
    runs = np.split(columns, np.flatnonzero(np.diff(columns) > 3) + 1)
    p.check(len(runs) == 2, "the browser shows %d thumbnails, not the two shots (%s)" % (len(runs), shot))
    for run in runs:
        extent = np.flatnonzero(marked[:, run[0]:run[-1] + 1].any(1))
        thumbnail = area[extent[0]:extent[-1] + 1, run[0]:run[-1] + 1]
        # The picture is the rows and columns that are half or more not the thumbnail's light, grey
        # frame, name field and approval lights: coloured or darker than them.
        # The longest stretch of such rows and columns: the thumbnail's outline is one too.
        picture = (thumbnail.max(2) - thumbnail.min(2) > 40) | (thumbnail.max(2) < 200)
        rows = longest_run(np.flatnonzero(picture.mean(1) > 0.5))
        columns = longest_run(np.flatnonzero(picture.mean(0) > 0.5))
        p.check(rows.size > 10 and columns.size > 10, "a thumbnail shows no picture (%s)" % shot)
        correlation = film_correlation(thumbnail[rows[0]:rows[-1] + 1, columns[0]:columns[-1] + 1])
        p.check(correlation > 0.6, "a thumbnail is not the film's picture (correlation %.2f, %s)" % (correlation, shot))
    # The current image (the second shot, which the main window shows) carries the orange arrow
    # of the current-image mark, the first shot none.
    arrow = (np.abs(area[:, :, 0] - 235) < 25) & (np.abs(area[:, :, 1] - 120) < 25) & (np.abs(area[:, :, 2] - 20) < 25)
    def top_band(run):  # the cell's top band, above the picture, where the marks stand
        top = np.flatnonzero(marked[:, run[0]:run[-1] + 1].any(1))[0]
        return arrow[top:top + 14, run[0]:run[-1] + 1]
    marks = [int(top_band(run).sum()) for run in runs]
    p.check(marks[0] < 3 and marks[1] >= 10, "the current-image mark is not on the shown shot alone "
            "(orange pixels per thumbnail %s, %s)" % (marks, shot))
    p.activate(browser)
    p.key("ctrl+w")
    harness.wait_for(lambda: p.window(cls="CIconWindow", timeout=0) is None, 5)


def case_the_shots_properties_show_how_it_was_taken(p):
    """The browser's Open on a shot shows its properties: the camera's text, the exposure time,
    the aperture and the sensitivity the capture record holds, in their short forms."""
    p.menu("Tools", "Browser")
    browser = p.window(title="Scratchpad", cls="CIconWindow", timeout=10)
    p.check(browser is not None, "Tools > Browser opened no browser")
    viewer = next(w for w in p.find("CIconViewer") if w["winid"] == browser["winid"])
    p.xdotool("mousemove", "--sync", viewer["x"] + 40, viewer["y"] + 40)
    p.xdotool("click", 1)
    p.check(harness.wait_for(lambda: next(b for b in p.find("1825") if b["winid"] == browser["winid"])["enabled"], 5),
            "Open is disabled with a shot selected (%s)" % p.fail_shot("shot-properties-open"))
    p.click_rect(next(b for b in p.find("1825") if b["winid"] == browser["winid"]))
    info = harness.wait_for(lambda: next((w for w in p.windows() if w["title"].startswith("Properties - ")), None), 10)
    p.check(info is not None, "Open showed no properties of the shot (%s)" % p.fail_shot("shot-properties"))
    shot = p.fail_shot("shot-properties")
    text = lambda code: next((c["text"] for c in p.find(str(code)) if c["window"] == info["title"]), "")
    # The window fills its fields once it has read the shot's record, after it shows.
    harness.wait_for(lambda: text(1673) and text(1639) and text(1439), 10)
    camera, shutter, aperture, iso = text(1673), text(1639), text(1672), text(1439)
    p.check(" - " in camera, "the camera text %r names no back and body (%s)" % (camera, shot))
    p.check(iso == "50", "the sensitivity reads %r, the shot was taken at 50 (%s)" % (iso, shot))
    # The shot records its exposure time, shown in its short form; it records no f-number
    # (the exposure window shows N/A): none is made up from the record's empty aperture code.
    p.check(re.fullmatch(r"1/\d+|\d+(\.\d)?", shutter) is not None,
            "the exposure time reads %r (%s)" % (shutter, shot))
    p.check(aperture == "", "the properties show the aperture %r of a shot without one (%s)" % (aperture, shot))
    p.activate(info)
    p.check(p.alt_f4(lambda: not any(w["title"] == info["title"] for w in p.windows()), 5),
            "the properties window stayed open (%s)" % p.fail_shot("shot-properties-closing"))
    p.activate(browser)
    p.key("ctrl+w")
    harness.wait_for(lambda: p.window(cls="CIconWindow", timeout=0) is None, 5)


def case_the_main_windows_modify_selected_images_opens_the_dialog_on_the_shot(p):
    """Without an active browser the command works on the shot the main window shows, through
    the capture folder's list: the same dialog as the browser's Modify button."""
    main = p.main_window()
    p.activate(main)
    before = {w["winid"] for w in p.windows()}
    p.menu("Image", "Modify Selected Images...")
    dialog = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] not in before
                                            and w["class"] == "CNewModifySelectedDialog"), None), 10)
    p.check(dialog is not None, "Image > Modify Selected Images... opened no dialog (%s)" % p.fail_shot("modify"))
    shot = p.fail_shot("modify-dialog")
    p.check(dialog["title"] == "Modify Selected Images", "the dialog is titled %r (%s)" % (dialog["title"], shot))
    # On the one shot the dialog names the file where the selection box would be, hides the
    # approval buttons, and every text it shows fits its control.
    shown = [w for w in p.ask("walk") if w.get("winid") == dialog["winid"]]
    ids = {w["id"] for w in shown}
    p.check("2067" not in ids, "the selection box shows over the file's name (%s)" % shot)
    p.check(not ids & {"2182", "2183", "2184"}, "the approval buttons show for one file (%s)" % shot)
    names = [w["texts"] for w in shown if w["id"] == "2074"]
    p.check(names and names[0][0].endswith(".ruv"), "the dialog names no shot: %s (%s)" % (names, shot))
    clipped = [w["texts"] for w in shown if w.get("clipped")]
    p.check(not clipped, "the dialog cuts these texts: %s (%s)" % (clipped, shot))
    p.activate(dialog)
    p.key("Escape")
    p.check(harness.wait_for(lambda: all(w["winid"] != dialog["winid"] for w in p.windows()), 10),
            "Escape left the Modify Selected Images dialog open (%s)" % p.fail_shot("modify-cancelled"))


def case_the_main_windows_delete_images_asks_before_it_deletes(p):
    """Image > Delete Images deletes the capture folder's selected images as its browser view
    does: it first asks with the recycle-files dialog, and Escape there keeps every shot."""
    main = p.main_window()
    p.activate(main)
    before = {w["winid"] for w in p.windows()}
    files = raw_files(p)
    p.menu("Image", "Delete Images")
    dialog = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] not in before
                                            and w["class"] == "CRecycleFilesDialog"), None), 10)
    shot = p.fail_shot("delete-images")
    p.check(dialog is not None, "Image > Delete Images asked nothing (%s)" % shot)
    p.activate(dialog)
    # The list's first column holds a sixth of its width: its title, wider than that, ends in an
    # ellipsis (the last inked columns of the title are dots on its baseline) instead of being
    # cut off at the column's edges. The header is the first line inside the list's frame.
    table = harness.wait_for(lambda: next((w for w in p.find("2013") if w["winid"] == dialog["winid"]), None), 5)
    p.check(table is not None, "the deletion question shows no file list")
    shot = p.screenshot("delete-images-header")
    section = (table["w"] - 2) * 20 // 120
    title = p.pixels(shot, {"x": table["x"] + 1, "y": table["y"] + 3, "w": section, "h": 16}).max(2) < 110
    columns = np.flatnonzero(title.any(0))
    p.check(columns.size > 0, "the first column of the deletion question has no title (%s)" % shot)
    rows = np.flatnonzero(title.any(1))
    last = np.flatnonzero(title[:, columns[-1] - 1:columns[-1] + 1].any(1)) if columns.size > 1 else rows
    p.check(rows.size > 0 and last.min() >= rows.max() - 2,
            "the first column's title is cut off at its edge, not shortened with an ellipsis (%s)" % shot)
    p.key("Escape")
    p.check(harness.wait_for(lambda: all(w["winid"] != dialog["winid"] for w in p.windows()), 10),
            "Escape left the deletion question open (%s)" % p.fail_shot("delete-cancelled"))
    at_rest(p)
    p.check(raw_files(p) == files, "a cancelled deletion removed shots: %s, before %s" % (raw_files(p), files))


def _above_left_of(point):
    """The patch above and left of a point that a drag picture taken 30 pixels right of and
    20 below a thumbnail's corner covers."""
    return {"x": point[0] - 25, "y": point[1] - 15, "w": 20, "h": 10}


def _covered(p, before, shot, box):
    """The share of the box's pixels that differ between two looks."""
    return float((np.abs(p.pixels(shot, box) - p.pixels(before, box)).sum(2) > 30).mean())


def _drag_picture_hangs(p, before, over, label):
    """Waits until the drag picture hangs from the pointer at over (it covers the patch above
    and left of it, against the look before the drag); the last look."""
    looks = []

    def hangs():
        looks.append(p.screenshot(label))
        return _covered(p, before, looks[-1], _above_left_of(over)) > 0.5
    harness.wait_for(hangs, 10, interval=0.2)
    return looks[-1]


def case_a_thumbnail_dragged_over_the_preview_hangs_where_it_was_taken(p):
    browser, view, before = open_browser_on_the_shots(p, "before-thumbnail-drag")
    area = p.pixels(before, view)[4:-4, 4:-4]
    background = np.median(area.reshape(-1, 3), axis=0)
    marked = np.abs(area - background).sum(2) > 30
    columns = np.flatnonzero(marked.any(0))
    rows = np.flatnonzero(marked[:, columns[0]:columns[0] + 20].any(1))
    # Taken 30 pixels right of and 20 below the first thumbnail's top left corner.
    press = (view["x"] + 4 + columns[0] + 30, view["y"] + 4 + rows[0] + 20)
    # Over the part of the preview that the browser window leaves free on its right.
    preview = p.find_one("CPreview")
    free = preview["x"] + preview["w"] - (browser["x"] + browser["w"])
    p.check(free > 100, "the browser covers the preview (%d pixels free, %s)" % (free, before))
    over = (preview["x"] + preview["w"] - 50, preview["y"] + preview["h"] // 2)
    # The moves reach the program in the order they are made, so the drag that starts on one
    # of them takes the others and the release after them.
    p.xdotool("mousemove", "--sync", *press)
    p.xdotool("mousedown", 1)
    for step in range(1, 11):
        x = press[0] + (over[0] - press[0]) * step // 10
        y = press[1] + (over[1] - press[1]) * step // 10
        p.xdotool("mousemove", "--sync", x, y)
    dragging = _drag_picture_hangs(p, before, over, "thumbnail-dragged-over-the-preview")
    # The drag ends without a drop.
    p.key("Escape")
    p.xdotool("mouseup", 1)
    # The drag has ended once its picture has gone; should the release still drop the shot on
    # the preview, the question shows with the picture still up, and it is cancelled.
    harness.wait_for(lambda: p.window(title="Dropped Image", timeout=0) is not None or
                     _covered(p, before, p.screenshot("thumbnail-drag-ended"), _above_left_of(over)) < 0.1,
                     10, interval=0.2)
    asked = p.window(title="Dropped Image", timeout=0)
    if asked is not None:
        p.activate(asked)
        p.key("Escape")
        harness.wait_for(lambda: p.window(title="Dropped Image", timeout=0) is None, 10)
    # The picture hangs from the pointer where the press took it: it covers the pixels above
    # and left of the pointer, not only those below and right of it.
    covered = _covered(p, before, dragging, _above_left_of(over))
    p.check(covered > 0.5, "no drag picture above and left of the pointer (%.2f of it, %s)" % (covered, dragging))
    # The drag's end leaves the main window in front: the browser is raised again to be closed.
    p.activate(browser)
    p.key("ctrl+w")
    closed = harness.wait_for(lambda: p.window(cls="CIconWindow", timeout=0) is None, 5)
    p.check(closed, "the browser did not close after the drag")


def _drag_first_thumbnail_onto_the_preview(p, browser):
    """Presses on the browser's first thumbnail, moves over the free part of the preview in
    steps as a hand does and lets go there."""
    shot = p.screenshot("before-thumbnail-drop")
    view = [v for v in p.find("CIconViewer") if v["winid"] == browser["winid"]][0]
    area = p.pixels(shot, view)[4:-4, 4:-4]
    background = np.median(area.reshape(-1, 3), axis=0)
    marked = np.abs(area - background).sum(2) > 30
    columns = np.flatnonzero(marked.any(0))
    rows = np.flatnonzero(marked[:, columns[0]:columns[0] + 20].any(1))
    press = (view["x"] + 4 + columns[0] + 30, view["y"] + 4 + rows[0] + 20)
    preview = p.find_one("CPreview")
    over = (preview["x"] + preview["w"] - 50, preview["y"] + preview["h"] // 2)
    p.xdotool("mousemove", "--sync", *press)
    p.xdotool("mousedown", 1)
    for step in range(1, 11):
        x = press[0] + (over[0] - press[0]) * step // 10
        y = press[1] + (over[1] - press[1]) * step // 10
        p.xdotool("mousemove", "--sync", x, y)
    # Let go once the drag runs over the preview.
    _drag_picture_hangs(p, shot, over, "thumbnail-over-the-preview")
    p.xdotool("mouseup", 1)


def case_a_thumbnail_dropped_on_the_preview_asks_what_to_do(p):
    """A shot's thumbnail dropped on the preview brings up the Dropped Image question: Cancel
    leaves the open shot as it was, OK opens the dropped shot."""
    browser, _, _ = open_browser_on_the_shots(p, "browser-for-drop")
    shown = p.main_window()["title"]
    _drag_first_thumbnail_onto_the_preview(p, browser)
    dialog = p.window(title="Dropped Image", timeout=10)
    asked = p.fail_shot("thumbnail-dropped-on-the-preview")
    p.check(dialog is not None, "the drop on the preview asked nothing (%s)" % asked)
    p.activate(dialog)
    p.key("Escape")
    p.check(harness.wait_for(lambda: p.window(title="Dropped Image", timeout=0) is None, 10),
            "Escape left the Dropped Image question open (%s)" % p.fail_shot("drop-cancelled"))
    at_rest(p)
    p.check(p.main_window()["title"] == shown, "a cancelled drop changed the open file to %r"
            % p.main_window()["title"])
    browser = p.window(title="Scratchpad", cls="CIconWindow", timeout=10)
    p.activate(browser)
    _drag_first_thumbnail_onto_the_preview(p, browser)
    dialog = p.window(title="Dropped Image", timeout=10)
    p.check(dialog is not None, "the second drop asked nothing (%s)" % p.fail_shot("second-drop"))
    p.activate(dialog)
    p.key("Return")
    p.check(harness.wait_for(lambda: p.window(title="Dropped Image", timeout=0) is None, 10),
            "OK left the Dropped Image question open (%s)" % p.fail_shot("drop-confirmed"))
    opened = harness.wait_for(lambda: next((f for f in raw_files(p) if p.main_window()["title"].endswith(f)),
                                           None), 20)
    p.check(opened is not None, "OK opened no shot: the main window is titled %r (%s)"
            % (p.main_window()["title"], p.fail_shot("drop-opened")))
    # The shot shown before opens again from the browser (a double click on its thumbnail, the
    # last), for the cases after this one, which work on the shot last taken.
    browser = p.window(title="Scratchpad", cls="CIconWindow", timeout=10)
    p.activate(browser)
    viewer = next(v for v in p.find("CIconViewer") if v["winid"] == browser["winid"])
    area = p.pixels(p.screenshot("browser-after-drop"), viewer)[4:-4, 4:-4]
    marked = np.abs(area - np.median(area.reshape(-1, 3), axis=0)).sum(2) > 30
    columns = np.flatnonzero(marked.any(0))
    last = np.split(columns, np.flatnonzero(np.diff(columns) > 3) + 1)[-1]
    rows = np.flatnonzero(marked[:, last[0]:last[-1] + 1].any(1))
    p.xdotool("mousemove", "--sync", viewer["x"] + 4 + int(last.mean()), viewer["y"] + 4 + int(rows.mean()))
    p.xdotool("click", "--repeat", 2, "--delay", 80, 1)
    p.check(harness.wait_for(lambda: p.main_window()["title"] == shown, 20),
            "the last thumbnail did not open the shot shown before: %r (%s)"
            % (p.main_window()["title"], p.fail_shot("drop-back")))
    p.activate(p.window(title="Scratchpad", cls="CIconWindow", timeout=10))
    p.key("ctrl+w")
    p.check(harness.wait_for(lambda: p.window(cls="CIconWindow", timeout=0) is None, 5),
            "the browser did not close after the drop")


def case_the_shot_saves_to_a_tiff(p):
    """File > Save writes the open shot as a TIFF: tiffinfo reads the size, resolution and
    depth the output fields show, and its picture is the film's."""
    p.activate(p.main_window())
    height_cm, width_cm, _ = output_fields(p)
    title = p.main_window()["title"]
    resolution = float(next(w for w in p.find("1009") if w["window"] == title)["text"])
    scale = float(next(w for w in p.find("1008") if w["window"] == title)["text"])
    expected = [round(float(cm) / 2.54 * resolution * scale / 100) for cm in (width_cm, height_cm)]
    target = os.path.join(p.home, "Pictures", "saved shot.tif")
    os.makedirs(os.path.dirname(target), exist_ok=True)
    # The dialog offers the open shot's name (the main window's title names it) without its
    # raw file's extension.
    offered = os.path.splitext(os.path.basename(title.partition(" - ")[2]))[0]
    p.check(offered.startswith("Image "), "the main window's title %r names no shot" % title)
    save_through_dialog(p, target, lambda: p.menu("File", "Save"), offered=offered)

    def written():
        p.dismiss_known_boxes("not found in message file", "issue 144, the English pack")
        if not os.path.exists(target) or not any(b["enabled"] for b in p.find("2023")):
            return None
        code, fields, _ = tiffinfo(target)
        return fields if code == 0 and "width" in fields else None
    fields = harness.wait_for(written, 120, interval=0.5)
    shot = p.screenshot("after-save")
    p.check(fields, "Save... wrote no readable TIFF %s within 120 s (%s)" % (target, shot))
    p.check([fields["width"], fields["length"]] == expected,
            "tiffinfo reads %d x %d, the output fields give %s (%s)" % (fields["width"], fields["length"], expected, shot))
    p.check(fields.get("resolution", "").startswith("%d, %d" % (resolution, resolution)),
            "tiffinfo reads the resolution %r, the field shows %g" % (fields.get("resolution"), resolution))
    p.check((fields.get("bits"), fields.get("samples")) == (8, 3),
            "tiffinfo reads %s bits and %s samples, the fields give 8-bit RGB" % (fields.get("bits"), fields.get("samples")))
    # The capture's facts travel as EXIF, as exiftool reads them: the maker, the EXIF version,
    # the sensitivity (the exposure window's ISO on a fresh home, 50) and the shot's time.
    exif = subprocess.run(["exiftool", "-s", "-s", "-Make", "-ExifVersion", "-ISO", "-DateTimeOriginal", target],
                          capture_output=True, text=True)
    tags = dict(line.split(": ", 1) for line in exif.stdout.splitlines() if ": " in line)
    p.check(tags.get("Make") == "Torvenmark" and tags.get("ExifVersion") == "0210",
            "exiftool reads Make %r and ExifVersion %r from %s" % (tags.get("Make"), tags.get("ExifVersion"), target))
    p.check(tags.get("ISO") == "50", "exiftool reads the ISO %r from %s, the shot was taken at 50" % (tags.get("ISO"), target))
    # The shot was taken during this run: its time lies within a day of now, whichever zone
    # the back's clock keeps.
    try:
        taken = datetime.datetime.strptime(tags.get("DateTimeOriginal", ""), "%Y:%m:%d %H:%M:%S")
    except ValueError:
        taken = None
    p.check(taken is not None and abs(taken - datetime.datetime.now()) < datetime.timedelta(days=1),
            "exiftool reads the shot's time as %r" % tags.get("DateTimeOriginal"))
    # The shot's IPTC datasets travel too: the capture names itself in its caption and dates
    # itself on the day it was taken.
    iptc = subprocess.run(["exiftool", "-s", "-s", "-IPTC:Caption-Abstract", "-IPTC:DateCreated", target],
                          capture_output=True, text=True)
    datasets = dict(line.split(": ", 1) for line in iptc.stdout.splitlines() if ": " in line)
    p.check(datasets.get("Caption-Abstract") == offered,
            "exiftool reads the IPTC caption %r from %s, the shot is %r" % (datasets.get("Caption-Abstract"), target, offered))
    try:
        dated = datetime.datetime.strptime(datasets.get("DateCreated", ""), "%Y:%m:%d")
    except ValueError:
        dated = None
    p.check(dated is not None and abs(dated - datetime.datetime.now()) < datetime.timedelta(days=2),
            "exiftool reads the IPTC date %r from %s" % (datasets.get("DateCreated"), target))
    picture = np.asarray(Image.open(target).convert("RGB"), float)
    p.check(film_correlation(picture) > 0.8, "the saved TIFF is not the film's picture (correlation %.2f)"
            % film_correlation(picture))
    # The full-resolution development balances the shot as its preview does, and the setup
    # converts it into its output profile and embeds that: in the film's colours the bars are
    # the film's.
    p.check(light_neutral(white_bar(picture)),
            "the film's white bar is saved as %s, not a light neutral" % white_bar(picture).round())
    picture = check_the_film_colours(p, target, shot)
    saved_white = white_bar(picture)
    # The window showed the shot no darker than it is saved: the screen (sRGB, no monitor
    # profile) shows the file's colours, so 3 % is all it may lose.
    shown = SHOWN.get(os.path.basename(title.partition(" - ")[2]))
    p.check(shown is not None, "the saved shot %r was not seen in the main window" % title)
    shown_white, shown_mean, shown_shot, shown_bars = shown
    p.check(np.all(shown_white >= 0.97 * saved_white) and np.all(shown_mean >= 0.97 * picture.reshape(-1, 3).mean(0)),
            "the window showed the shot darker than it is saved: white bar %s and mean %s on the screen (%s), "
            "%s and %s in the file" % (shown_white.round(), shown_mean.round(), shown_shot, saved_white.round(),
                                       picture.reshape(-1, 3).mean(0).round()))
    # Nor in other colours: the window takes the setting and the conversion over the shot's
    # development once, as the save does (once taken over a picture that had them already, it
    # showed the cyan bar 0/245/241 where the file holds 79/236/235).
    unlike = [(bar, seen.round().tolist(), bar_colour(picture, bar).round().tolist())
              for bar, seen in enumerate(shown_bars) if np.any(np.abs(seen - bar_colour(picture, bar)) > 6)]
    p.check(not unlike, "the window showed bars other than the file holds (bar, screen, file; %s): %s"
            % (shown_shot, unlike))
    # Where the film's green fades to black at the wheel's violet rim the colour stays as it
    # was a little inside (a darker, greyer band once showed there).
    rim, inside = violet_rim(picture)
    p.check(rim[2] > inside[2] - 10 and rim[1] < inside[1] + 5,
            "the wheel's violet rim is saved as %s, inside it %s" % (rim.round(), inside.round()))


def _edges(grey):
    """Where the picture changes from one pixel to the next (|dx| + |dy|)."""
    return np.abs(np.diff(grey, axis=1))[:-1, :] + np.abs(np.diff(grey, axis=0))[:, :-1]


def _correlation_at(a, b):
    a, b = a - a.mean(), b - b.mean()
    return float((a * b).sum() / np.sqrt((a * a).sum() * (b * b).sum() + 1e-9))


def _fast_length(n):
    """The least length from n up whose only prime factors are 2, 3 and 5: the FFT of such a
    length is several times faster than one of a length with a large prime factor."""
    while True:
        m = n
        for factor in (2, 3, 5):
            while m % factor == 0:
                m //= factor
        if m == 1:
            return n
        n += 1


class _EdgeMatch:
    """Finds where a patch's edges lie in a picture's (the top left of the best place, by the
    cross-correlation of both edge maps through the FFT) and how well they agree there."""

    def __init__(self, picture):
        self.edges = _edges(picture)
        self.spectra = {}

    def find(self, patch):
        a = _edges(patch)
        a = a - a.mean()
        b = self.edges
        # The FFT's correlation is circular, but at the places the patch fits inside the picture
        # (the only ones read) no product wraps round: the picture's own size (made a fast
        # length) is enough.
        if a.shape[0] > b.shape[0] or a.shape[1] > b.shape[1]:
            raise ValueError("a patch of %s is larger than the picture's %s" % (a.shape, b.shape))
        shape = (_fast_length(b.shape[0]), _fast_length(b.shape[1]))
        if shape not in self.spectra:
            self.spectra[shape] = np.fft.rfft2(b, shape)
        scores = np.fft.irfft2(self.spectra[shape] * np.conj(np.fft.rfft2(a, shape)), shape)
        scores = scores[:b.shape[0] - a.shape[0] + 1, :b.shape[1] - a.shape[1] + 1]
        y, x = np.unravel_index(int(np.argmax(scores)), scores.shape)
        return (int(x), int(y)), _correlation_at(a, b[y:y + a.shape[0], x:x + a.shape[1]])


# The edge match of the saved shot unturned, by its path and time: three looks of the turning
# case and the zoomed case's look for the same picture, whose spectrum takes a while.
_UNTURNED_MATCH = {}


def _saved_shot_match(target, saved, transpose):
    """The _EdgeMatch of the saved shot (a PIL image of target) turned by transpose (None:
    as it is)."""
    if transpose is not None:
        return _EdgeMatch(np.asarray(saved.transpose(transpose), float))
    key = (target, os.stat(target).st_mtime_ns)
    if key not in _UNTURNED_MATCH:
        _UNTURNED_MATCH.clear()
        _UNTURNED_MATCH[key] = _EdgeMatch(np.asarray(saved, float))
    return _UNTURNED_MATCH[key]


def case_zoomed_to_100_percent_the_view_shows_the_shots_own_pixels(p):
    """The shot opened from the browser and zoomed in step by step to 100 % (View > Zoom In):
    the view then shows the capture pixel for pixel as the full-resolution renderer draws it,
    not its low-resolution picture enlarged. The view's edges (the film's bars, circle and
    wheel) lie where they lie in the TIFF saved from the shot at its full size, one to one,
    which an enlargement of the low-resolution picture does not give."""
    target = os.path.join(p.home, "Pictures", "saved shot.tif")
    p.check(os.path.exists(target), "no saved TIFF of the shot to compare with")
    saved = Image.open(target).convert("L")
    p.check(saved.size == (SENSOR_SIDE, SENSOR_SIDE), "the saved TIFF is %s, not the capture's size" % (saved.size,))
    match = _saved_shot_match(target, saved, None)
    # Opened from the browser (a double click on its thumbnail, the last one), the shown shot
    # is shown again as a camera file.
    title = p.main_window()["title"]
    browser, viewer, look = open_browser_on_the_shots(p, "browser-for-100")
    area = p.pixels(look, viewer)[4:-4, 4:-4]
    marked = np.abs(area - np.median(area.reshape(-1, 3), axis=0)).sum(2) > 30
    columns = np.flatnonzero(marked.any(0))
    p.check(columns.size > 0, "the browser's view is empty")
    last = np.split(columns, np.flatnonzero(np.diff(columns) > 3) + 1)[-1]
    rows = np.flatnonzero(marked[:, last[0]:last[-1] + 1].any(1))
    p.xdotool("mousemove", "--sync", viewer["x"] + 4 + int(last.mean()), viewer["y"] + 4 + int(rows.mean()))
    p.xdotool("click", "--repeat", 2, "--delay", 80, 1)
    p.check(harness.wait_for(lambda: (p.ask("preview") or {}).get("hires_mode"), 20),
            "the shot opened from the browser is not shown in full-resolution mode: %s (%s)"
            % (p.ask("preview"), p.fail_shot("opened-shot")))
    p.activate(browser)
    p.key("ctrl+w")
    harness.wait_for(lambda: p.window(cls="CIconWindow", timeout=0) is None, 5)
    # The task window out of the view's way.
    for task in [w for w in p.windows() if w["title"] == "Task list"]:
        p.xdotool("windowmove", task["winid"], 1320, 560)
    for _ in range(12):
        if (p.ask("preview") or {}).get("zoom", 0) >= 100:
            break
        p.menu("View", "Zoom In")
    state = p.ask("preview")
    p.check(p.main_window()["title"] == title, "the browser opened %r, not the shown shot %r"
            % (p.main_window()["title"], title))
    p.check(state["zoom"] == 100 and any(w["window"] == title for w in p.find("100%")),
            "View > Zoom In does not reach 100 %%: %s (%s)" % (state, p.fail_shot("zoomed-in")))
    view = p.find_one("CPreview")
    # The low-resolution picture the view would enlarge without the renderer: the shot at
    # the size of the view's off-screen picture, enlarged again.
    low = state["offscreen"][2] - state["offscreen"][0]
    enlarged = np.asarray(saved.resize((low, low), Image.BILINEAR).resize(saved.size, Image.BILINEAR), float)
    seen = []

    def drawn():
        shot = p.screenshot("zoomed-100")
        grey = p.pixels(shot, view).mean(axis=2)
        # Clear of the view's scroll bars and the crop frame's lines along its edges.
        h, w = grey.shape
        patch = grey[24:h - 24, 24:w - 24]
        (x, y), agreement = match.find(patch)
        control = _correlation_at(_edges(patch), _edges(enlarged[y:y + patch.shape[0], x:x + patch.shape[1]]))
        seen.append((shot, (x, y), round(agreement, 3), round(control, 3), p.ask("preview")))
        # Seen: 0.93 with the shot, 0.50 with the enlargement (0.28 enlarged without smoothing).
        return (shot, (x, y), agreement, control) if agreement > 0.8 and agreement > control + 0.2 else None
    found = harness.wait_for(drawn, 60, interval=1)
    p.check(found, "at 100 %% the view's edges are not the shot's own (shot, place in the TIFF, agreement with "
            "the shot, with its low-resolution picture enlarged, the view's state): %s" % seen[-2:])
    shot, (x, y), _, _ = found
    # Zoom In kept the centre of the fitted view: the middle of the shot.
    p.check(abs(x + view["w"] / 2 - SENSOR_SIDE / 2) < SENSOR_SIDE / 8 and
            abs(y + view["h"] / 2 - SENSOR_SIDE / 2) < SENSOR_SIDE / 8,
            "at 100 %% the view shows the shot from (%d, %d), not round its middle (%s)" % (x, y, shot))
    p.menu("View", "Fit to Window")
    p.check(harness.wait_for(lambda: (p.ask("preview") or {}).get("zoom", 100) < 100, 10),
            "Fit to Window does not fit the shot again: %s" % p.ask("preview"))


def case_turned_at_100_percent_the_view_still_shows_the_shot(p):
    """At 100 % on the full-resolution path, Image > Rotate Right turns the shot and the view
    goes on showing a picture (it was left blank, waiting for the renderer); Rotate Left turns
    it back and Fit to Window fits it again."""
    for _ in range(12):
        if (p.ask("preview") or {}).get("zoom", 0) >= 100:
            break
        p.menu("View", "Zoom In")
    p.check((p.ask("preview") or {}).get("zoom") == 100, "View > Zoom In does not reach 100 %%: %s"
            % p.ask("preview"))
    view = p.find_one("CPreview")
    seen = []

    def painted(name):
        def check():
            shot = p.screenshot(name)
            area = p.pixels(shot, view)[24:-24, 24:-24]
            seen.append((shot, round(float(area.std()), 1), p.ask("preview")))
            return area.std() > 20
        return check
    try:
        p.menu("Image", "Rotate Right")
        p.check(harness.wait_for(painted("turned-100"), 20, interval=1),
                "turned at 100 %% the view shows no picture (shot, spread of its pixels, view state): %s"
                % seen[-1:])
    finally:
        p.menu("Image", "Rotate Left")
        p.menu("View", "Fit to Window")
    p.check(harness.wait_for(lambda: (p.ask("preview") or {}).get("zoom", 100) < 100, 10),
            "Fit to Window does not fit the shot again: %s" % p.ask("preview"))


def case_turned_at_100_percent_the_view_shows_the_turned_shots_own_pixels(p):
    """At 100 % on the full-resolution path, Image > Rotate Right turns the shot a quarter
    clockwise, Image > Rotate Left a quarter the other way and Image > Mirror mirrors it, and
    after each the view shows the turned capture pixel for pixel again: its edges lie where they
    lie in the saved TIFF turned the same way, not in an enlargement of the turned
    low-resolution picture (nor in the picture as it was before the turn)."""
    target = os.path.join(p.home, "Pictures", "saved shot.tif")
    saved = Image.open(target).convert("L")
    for _ in range(12):
        if (p.ask("preview") or {}).get("zoom", 0) >= 100:
            break
        p.menu("View", "Zoom In")
    p.check((p.ask("preview") or {}).get("zoom") == 100, "View > Zoom In does not reach 100 %%: %s"
            % p.ask("preview"))
    view = p.find_one("CPreview")
    # Each turn and the shot as it then stands; the last two turn it back to how it was.
    turns = [("Rotate Right", Image.Transpose.ROTATE_270), ("Rotate Left", None),
             ("Rotate Left", Image.Transpose.ROTATE_90), ("Rotate Right", None),
             ("Mirror", Image.Transpose.FLIP_LEFT_RIGHT), ("Mirror", None)]
    for command, transpose in turns:
        shown = saved.transpose(transpose) if transpose is not None else saved
        match = _saved_shot_match(target, saved, transpose)
        p.menu("Image", command)
        seen = []

        def drawn():
            state = p.ask("preview") or {}
            low = state["offscreen"][2] - state["offscreen"][0]
            lowh = state["offscreen"][3] - state["offscreen"][1]
            enlarged = np.asarray(shown.resize((low, lowh), Image.BILINEAR).resize(shown.size, Image.BILINEAR),
                                  float)
            shot = p.screenshot("turned-100")
            grey = p.pixels(shot, view).mean(axis=2)
            h, w = grey.shape
            patch = grey[24:h - 24, 24:w - 24]
            (x, y), agreement = match.find(patch)
            control = _correlation_at(_edges(patch), _edges(enlarged[y:y + patch.shape[0], x:x + patch.shape[1]]))
            seen.append((shot, (x, y), round(agreement, 3), round(control, 3), state))
            return agreement > 0.8 and agreement > control + 0.2 and state.get("zoom") == 100
        p.check(harness.wait_for(drawn, 60, interval=1),
                "after Image > %s at 100 %% the view's edges are not the %s shot's own (shot, place, agreement "
                "with the shot, with its low-resolution picture enlarged, the view's state): %s"
                % (command, "turned" if transpose is not None else "unturned", seen[-2:]))
    p.menu("View", "Fit to Window")
    p.check(harness.wait_for(lambda: (p.ask("preview") or {}).get("zoom", 100) < 100, 10),
            "Fit to Window does not fit the shot again: %s" % p.ask("preview"))


def case_the_shot_saves_to_a_jpeg_in_its_output_profile(p):
    """File > Save as a JPEG (the save dialog's JPEG type, then the quality question) writes
    the shot with the same output profile as the TIFF, in the film's colours."""
    p.activate(p.main_window())
    target = os.path.join(p.home, "Pictures", "saved shot.jpg")

    def choose_jpeg():
        p.menu("File", "Save")
        choose_save_type(p, "JPEG Files (*.jpg)")
    save_through_dialog(p, target, choose_jpeg)

    def written():
        p.answer("JPEG Quality")
        p.dismiss_known_boxes("not found in message file", "issue 144, the English pack")
        if not os.path.exists(target) or not any(b["enabled"] for b in p.find("2023")):
            return None
        return subprocess.run(["exiftool", "-s3", "-FileType", target], capture_output=True,
                              text=True).stdout.strip() == "JPEG"
    shot = p.fail_shot("after-jpeg")
    p.check(harness.wait_for(written, 120, interval=0.5), "Save... wrote no JPEG %s (%s)" % (target, shot))
    # The JPEG's compression moves a bar by a few levels more.
    check_the_film_colours(p, target, p.screenshot("jpeg-written"), tolerance=7)


def case_the_shot_saves_to_a_dng_that_libraw_reads(p):
    """File > Save with a .dng name writes the shot's mosaic as a DNG: LibRaw reads it as a DNG
    of the active area, the mosaic sites its colour pattern names hold the film's colours
    (the yellow bar dark only at the blue sites, the blue bar bright only there), and LibRaw
    develops it with the film's colours."""
    p.activate(p.main_window())
    target = os.path.join(p.home, "Pictures", "saved shot.dng")
    save_through_dialog(p, target, lambda: p.menu("File", "Save"))
    identified = harness.wait_for(lambda: os.path.exists(target) and subprocess.run(
        ["raw-identify", "-v", target], capture_output=True, text=True).stdout, 120, interval=0.5)
    shot = p.fail_shot("after-dng")
    p.check(identified and "DNG Version" in identified,
            "Save... wrote no DNG that LibRaw reads: %s (%s)" % (identified, shot))
    # The task window shows each of the ended saves (the TIFF, the JPEG, the DNG) with its
    # state icon, a green tick at the row's left: none of the earlier rows is left blank.
    saves = [t for t in (p.ask("tasks") or {}).get("tasks", []) if t["server"] == 4]

    def ticks():
        window = next((w for w in p.windows() if w["title"] == "Task list"), None)
        if window is None or not saves or any(t["state"] != "done" for t in saves):
            return None
        strip = p.pixels(p.screenshot("task-rows"), window)[:, 2:44]
        green = ((strip[..., 1] > 110) & (strip[..., 1] > strip[..., 0] + 40) &
                 (strip[..., 1] > strip[..., 2] + 40)).sum(axis=1) >= 3
        edges = np.flatnonzero(np.diff(np.concatenate(([0], green.astype(int), [0]))))
        runs = [end - start for start, end in zip(edges[::2], edges[1::2])]
        return sum(1 for run in runs if run >= 8) == len(saves) or None
    p.check(harness.wait_for(ticks, 20, interval=0.5),
            "the task window does not show each of the %d ended saves with its state icon: %s (%s)"
            % (len(saves), saves, p.fail_shot("task-rows")))
    size = re.search(r"Output size:\s*(\d+)\s*x\s*(\d+)", identified)
    p.check(size and (int(size.group(1)), int(size.group(2))) == (4080, 4080),
            "LibRaw reads the DNG as %s, not the back's 4080 x 4080 active area" % (size and size.group(0)))
    pattern = re.search(r"Filter pattern:\s*([RGB]{4})", identified)
    p.check(pattern, "LibRaw finds no colour filter pattern in the DNG: %s" % identified)
    folder = os.path.join(p.root, "dng")
    os.makedirs(folder, exist_ok=True)
    copy = os.path.join(folder, "shot.dng")
    shutil.copyfile(target, copy)
    subprocess.run(["unprocessed_raw", "-T", copy], check=True, capture_output=True)
    mosaic = np.asarray(Image.open(copy + ".tiff"), float)
    height, width = mosaic.shape
    # The film's bars across the top of the picture: yellow second, blue seventh of eight.
    sites = {}
    for name, bar in (("yellow", 1), ("blue", 6)):
        y, x = int(height * 0.15) // 2 * 2, int(width * (bar + 0.5) / 8) // 2 * 2
        block = mosaic[y:y + 2, x:x + 2].ravel()
        sites[name] = {colour: max(block[i] for i in range(4) if pattern.group(1)[i] == colour) for colour in "RGB"}
    yellow, blue = sites["yellow"], sites["blue"]
    p.check(yellow["B"] * 10 < min(yellow["R"], yellow["G"]) and blue["B"] > 10 * max(blue["R"], blue["G"]),
            "the DNG's %s sites do not hold the film's colours: yellow bar %s, blue bar %s"
            % (pattern.group(1), yellow, blue))
    # Developed by LibRaw with the DNG's own colour tags (its matrix and neutral), the film's
    # eight bars keep their colours: each channel either well lit or nearly dark.
    developed = copy + ".developed.tiff"
    subprocess.run(["dcraw_emu", "-w", "-h", "-T", "-Z", developed, copy], check=True, capture_output=True)
    picture = np.asarray(Image.open(developed).convert("RGB"), float)
    height, width, _ = picture.shape
    bars = [picture[int(height * 0.1), int(width * (bar + 0.5) / 8)] for bar in range(8)]
    wanted = [(1, 1, 1), (1, 1, 0), (0, 1, 1), (0, 1, 0), (1, 0, 1), (1, 0, 0), (0, 0, 1), (0, 0, 0)]
    wrong = [(bar.round().tolist(), lit) for bar, lit in zip(bars, wanted)
             if any((value > 150) != bool(on) or 40 < value < 150 for value, on in zip(bar, lit))]
    p.check(not wrong, "LibRaw develops the DNG's bars with other colours (seen, wanted): %s" % wrong)
    # And exactly: the film's bars are made of two levels, and so is LibRaw's picture of them,
    # each lit channel at the white bar's level and each dark one at the black bar's (a colour
    # table that takes the film's colours elsewhere gave the cyan bar a red of 78).
    lit, dark = bars[0].mean(), bars[7].mean()
    inexact = [(bar.round().tolist(), on) for bar, on in zip(bars, wanted)
               if any(abs(value - (lit if channel else dark)) > 3 for value, channel in zip(bar, on))]
    p.check(not inexact, "LibRaw's bars are not the film's two levels %.0f and %.0f (seen, wanted): %s"
            % (lit, dark, inexact))


PRESET = "Daylight shot"


def case_a_save_cancelled_in_the_task_window_leaves_no_file(p):
    """File > Save of the shot while the driver hook holds the exports' development lock: the
    save starts and waits for the lock; a click on its row and the task window's Cancel mark it
    "Cancelling..."; once the lock is let go the save ends cancelled, with no file under the
    target's name and no partial file beside it."""
    pictures = os.path.join(p.home, "Pictures")
    target = os.path.join(pictures, "cancelled shot.tif")
    p.activate(p.main_window())

    def saves():
        return [t for t in (p.ask("tasks") or {}).get("tasks", []) if t["server"] == 4]
    before = len(saves())
    p.check(p.ask("tasks lock")["locked"], "the driver hook did not take the development lock")
    try:
        save_through_dialog(p, target, lambda: p.menu("File", "Save"))
        started = harness.wait_for(lambda: len(saves()) == before + 1 and saves()[-1]["state"] == "active", 30,
                                   interval=0.2)
        p.check(started, "the save did not start and wait for the development: %s" % p.ask("tasks"))

        def task_window():
            return next((w for w in p.windows() if w["title"].startswith("Task list")), None)
        if not task_window():
            p.menu("Tools", "Task Window")
        window = harness.wait_for(task_window, 5)
        p.check(window is not None, "Tools > Task Window opened no window")
        # On the screen (an earlier case moved it to the right edge) and tall enough for
        # every row.
        p.xdotool("windowmove", "--sync", window["winid"], 1100, 400)
        p.xdotool("windowsize", "--sync", window["winid"], 320, 120 + 36 * (before + 1))
        p.activate(window)
        rows = harness.wait_for(lambda: next((w for w in p.find("1043") if w["window_class"] == "CTaskWindow"), None),
                                5)
        p.click_at(rows["x"] + 60, rows["y"] + 36 * before + 18)
        cancel = harness.wait_for(lambda: next((w for w in p.find("1992") if w["window_class"] == "CTaskWindow"
                                                and w["enabled"]), None), 5)
        p.check(cancel is not None, "a click on the running save's row left Cancel disabled (%s)"
                % p.fail_shot("save-row-clicked"))
        p.click_rect(cancel)

        def row():
            lists = [w for w in p.ask("walk") if w["winid"] == window["winid"] and w["kind"] == "list"]
            return lists[0]["texts"][before] if lists and len(lists[0]["texts"]) > before else None
        marked = harness.wait_for(lambda: "Cancelling..." in (row() or ""), 5, interval=0.2)
        shot = p.screenshot("save-cancelling")
        p.check(marked, "after Cancel the save's row reads %r (%s)" % (row(), shot))
    finally:
        p.ask("tasks unlock")
    ended = harness.wait_for(lambda: saves()[before]["state"] != "active" or None, 60, interval=0.2)
    shot = p.screenshot("save-cancelled")
    task = saves()[before]
    p.check(ended and task["state"] == "aborted" and task["status"] == "Cancelled",
            "the cancelled save ended %s (%s)" % (task, shot))
    p.check(harness.wait_for(lambda: "Cancelled" in (row() or ""), 5, interval=0.2),
            "the cancelled save's row reads %r (%s)" % (row(), shot))
    p.check(not os.path.exists(target), "the cancelled save left %s (%s)" % (target, shot))
    partials = [name for name in os.listdir(pictures) if ".vantrel-partial-" in name]
    p.check(not partials, "the cancelled save left %s beside its target" % partials)
    p.activate(task_window())
    p.key("ctrl+w")


def case_a_neutralization_preset_made_from_the_shot_neutralises_the_browsers_shots(p):
    """Image > Neutralization > Add Neutralization... asks for the preset's name in the text
    dialog ("Neutralization Preset based on " and the shot's name, initial text "Untitled");
    the named preset then shows in the main window's and the browser's presets menus, and
    applied in the browser it develops the selected shots again: their stored previews are
    rewritten and still hold the film, each bar of the preview and of the thumbnail in the
    colours the shot stored (the preset is the shot's own neutral)."""
    main = p.main_window()
    p.activate(main)
    before = {w["winid"] for w in p.windows()}
    p.menu("Image", "Neutralization", "Add Neutralization...")
    dialog = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] not in before
                                            and w["class"] == "CGetText"), None), 10)
    shot = p.screenshot("preset-name")
    p.check(dialog is not None, "Add Neutralization... asked for no name (%s)" % shot)
    p.check(dialog["title"] == "Create", "the name dialog is titled %r (%s)" % (dialog["title"], shot))
    shown = [w for w in p.ask("walk") if w.get("winid") == dialog["winid"]]
    texts = [t for w in shown for t in w.get("texts", [])]
    p.check(any(t.startswith("Neutralization Preset based on Image 00") for t in texts),
            "the name dialog's prompt does not name the shot: %s (%s)" % (texts, shot))
    p.check("Untitled" in texts, "the name field does not start as Untitled: %s (%s)" % (texts, shot))
    p.activate(dialog)
    p.type_text(PRESET)
    p.key("Return")
    p.check(harness.wait_for(lambda: all(w["winid"] != dialog["winid"] for w in p.windows()), 10),
            "the name dialog stayed open (%s)" % p.fail_shot("preset-name-stays"))

    p.menu("Image", "Neutralization")
    entry = harness.wait_for(lambda: p.ask("popup " + PRESET), 10)
    shot = p.screenshot("presets-menu")
    p.key("Escape", "Escape")
    p.check(entry and entry["enabled"], "the presets menu shows no enabled %r (%s)" % (PRESET, shot))

    files = raw_files(p)
    stamps = {f: os.stat(f).st_mtime_ns for f in files}
    shot_bars = {f: stored_bars(f) for f in files}
    browser, view, _ = open_browser_on_the_shots(p, "browser-to-neutralize")
    p.activate(browser)
    # The click, the keys and the menu's clicks reach the program in the order they are made:
    # every shot is selected before the menu opens.
    p.click_rect(view)
    p.key("ctrl+a")
    p.menu("Image", "Neutralization", PRESET, window=browser)
    rewritten = harness.wait_for(lambda: all(os.stat(f).st_mtime_ns != stamps[f] for f in files), SHOT_SECONDS)
    shot = p.screenshot("browser-neutralized")
    p.check(rewritten, "the preset rewrote %s of %s (%s)" %
            ([f for f in files if os.stat(f).st_mtime_ns != stamps[f]], files, shot))
    # The neutralisation runs under its progress window, which closes once the last shot is
    # written whole.
    at_rest(p, files)
    for path in files:
        picture, order = stored_preview(path)
        p.check(picture is not None, "%s: the stored preview cannot be read after the preset: %s" % (path, order))
        p.check(film_correlation(picture) > 0.8, "%s: the stored preview is no longer the film" % path)
        # The preset is the shot's own neutral: the film's white bar stays a light neutral, as
        # the shot stored it (it was balanced a second time, bluish, about 171, 193, 210).
        p.check(light_neutral(white_bar(picture)), "%s: after the preset the stored preview's white bar is %s, not a "
                "light neutral" % (os.path.basename(path), white_bar(picture).round()))
        # The browsers' thumbnail is made from the same rendering.
        thumbnail = stored_thumbnail(path)
        p.check(thumbnail is not None and light_neutral(white_bar(thumbnail)),
                "%s: after the preset the thumbnail's white bar is %s, not a light neutral"
                % (os.path.basename(path), None if thumbnail is None else white_bar(thumbnail).round()))
        # Developed again with the neutral it was shot with, the shot keeps its colours: every
        # bar of its stored preview and thumbnail as the shot stored them (a second colour
        # conversion of the rendering made the yellow's blue 27 where the shot has 62).
        moved = bars_moved(shot_bars[path], stored_bars(path))
        p.check(not moved, "%s: after the preset these bars changed (rendering, bar, before, after): %s"
                % (os.path.basename(path), moved))
    # The browser closes from its File menu.
    p.menu("File", "Close", window=browser)
    p.check(harness.wait_for(lambda: p.window(cls="CIconWindow", timeout=0) is None, 10),
            "the browser stayed open (%s)" % p.fail_shot("browser-stays"))


def case_the_preset_on_an_opened_shot_develops_it_again_with_its_own_neutral(p):
    """The previous-image button opens the first shot again (its stored preview, which no gains
    of this run developed): the preset applied in the main window first has the shot developed
    again with the file's own neutral, which rewrites the file's stored preview (still the film,
    its white bar neutral, as read without the program). Applied a second time, the picture has
    its gains and nothing is developed. The next-image button goes back to the second shot."""
    first, second = raw_files(p)[:2]
    main = p.main_window()
    p.activate(main)
    p.click("32925")
    if not harness.wait_for(lambda: p.main_window()["title"].endswith(first), 20):
        p.fail("the previous-image button did not open %s (title %r, %s)"
               % (first, p.main_window()["title"], p.screenshot("previous-image")))
    # The shot is opened and developed before the preset is applied to it.
    at_rest(p, [first])
    stamp = os.stat(first).st_mtime_ns
    shot_bars = stored_bars(first)
    p.menu("Image", "Neutralization", PRESET)
    rewritten = harness.wait_for(lambda: os.stat(first).st_mtime_ns != stamp, SHOT_SECONDS)
    shot = p.fail_shot("opened-shot-neutralized")
    p.check(rewritten, "the preset on the opened shot developed nothing into %s (%s)" % (first, shot))
    at_rest(p, [first])
    picture, order = stored_preview(first)
    p.check(picture is not None, "the stored preview cannot be read after the redevelopment: %s" % order)
    p.check(film_correlation(picture) > 0.8, "after the redevelopment the stored preview is no longer the film")
    p.check(light_neutral(white_bar(picture)), "after the redevelopment the stored preview's white bar is %s, not a "
            "light neutral" % white_bar(picture).round())
    moved = bars_moved(shot_bars, stored_bars(first))
    p.check(not moved, "after the redevelopment these bars changed (rendering, bar, before, after): %s" % moved)
    stamp = os.stat(first).st_mtime_ns
    p.menu("Image", "Neutralization", PRESET)
    # The command has run once its menu has closed (the click that chose it is taken), and the
    # development it would start has ended once the program is at rest.
    p.check(harness.wait_for(lambda: not p.ask("popup " + PRESET), 10), "the presets menu stayed open")
    at_rest(p, [first])
    p.check(os.stat(first).st_mtime_ns == stamp, "the second preset developed the shot again (%s)"
            % p.fail_shot("opened-shot-neutralized-twice"))
    p.activate(p.main_window())
    p.click("32924")
    box = harness.wait_for(lambda: p.message_boxes() or p.main_window()["title"].endswith(second), 20)
    if isinstance(box, list) and box:
        p.fail("going back to the second shot asked %r (%s)" % (box[0]["text"], p.screenshot("next-image-box")))
    p.check(p.main_window()["title"].endswith(second), "the next-image button did not open %s (%s)"
            % (second, p.fail_shot("next-image")))
    check_the_shot_is_shown(p, second)


def case_idles_after_the_shots(p):
    idles(p)


def _white_balance_panel(p, control):
    """The colour temperature panel's field of that id (the main window's other controls reuse
    the numbers)."""
    title = p.main_window()["title"]
    return next((w for w in p.find(control) if w["window"] == title and "Edit" in w["class"]), None)


def _white_balance_choice(p):
    """The item the panel's white balance box shows, as a person reads it."""
    title = p.main_window()["title"]
    box = next((c for c in p.ask("walk") if c["id"] == "2144" and c.get("window") == title and c["kind"] == "combo"),
               None)
    return box and box["accname"]


def case_a_temperature_stepped_with_the_arrow_key_is_applied_after_the_typing_pause(p):
    """The Up key in the colour temperature field of the shown shot steps the temperature by one
    kelvin; while the field keeps the focus the new value is applied once typing has paused, as
    a typed one is: the white balance choice then reads Custom (placed behind the preset made
    from the shot in the Neutralization menu)."""
    p.activate(p.main_window())
    field = _white_balance_panel(p, "1006")
    p.check(field is not None, "the main window shows no colour temperature field")
    choice = _white_balance_choice(p)
    p.check(choice and choice != "Custom", "before the step the white balance reads %r" % choice)
    before = field["text"]
    p.click_rect(field)
    p.key("End", "Up")
    stepped = harness.wait_for(lambda: _white_balance_panel(p, "1006")["text"] != before, 5)
    p.check(stepped, "the Up key left the temperature at %s" % before)
    applied = harness.wait_for(lambda: _white_balance_choice(p) == "Custom", 10)
    shot = p.fail_shot("temperature-stepped")
    focus = p.ask("focus") or {}
    p.check(applied, "the stepped temperature %s was not applied: the white balance still reads %r (%s)"
            % (_white_balance_panel(p, "1006")["text"], _white_balance_choice(p), shot))
    p.check(focus.get("id") == "1006", "the temperature field lost the focus to %r (%s)" % (focus, shot))
    p.key("Tab")

def _exit_question(p, number):
    """File > Exit from the keyboard while the edited shot is shown: the question box."""
    p.activate(p.main_window())
    p.key("alt+f")
    p.check(harness.wait_for(lambda: p.ask("popup Exit"), 10), "Alt+F opened no File menu with Exit")
    p.key("x")
    box = harness.wait_for(lambda: p.message_boxes() or not p.running(), 30)
    shot = p.fail_shot("exit-question-%d" % number)
    p.check(p.running(), "File > Exit ended the program without asking about the edited shot (%s)" % shot)
    p.check(box and "Save changes to Image 002.ruv?" in box[0]["text"], "Exit asked %r (%s)" %
            (box and box[0]["text"], shot))
    return box[0]


def _answer(p, box, text):
    button = next(w for w in p.ask("walk") if w["winid"] == box["winid"] and w["kind"] == "button"
                  and w["texts"] and w["texts"][0].replace("&", "") == text)
    p.click_rect(button)


def case_an_edited_shot_asks_before_exit(p):
    """A gradation point dragged on the shown shot: File > Exit asks whether the changes are
    saved; Cancel keeps the program, Yes stores them in the shot's raw file (which tiffinfo
    still reads) and ends the program. The next start goes on without the question."""
    path = raw_files(p)[-1]
    before = {w["winid"] for w in p.windows()}
    p.menu("Tools", "Gradation")
    window = harness.wait_for(
        lambda: next((w for w in p.windows() if w["winid"] not in before and "Gradation" in w["title"]), None), 10)
    p.check(window is not None, "Tools > Gradation opened no window")
    view = p.find_one("CGradationView")
    left, top = view["x"] + 2, view["y"] + 2
    width, height = view["w"] - 4, view["h"] - 4
    x = left + 128 * (width - 1) // 255
    p.xdotool("mousemove", "--sync", x, top + height - 1 - 128 * (height - 1) // 255)
    p.xdotool("mousedown", 1)
    for step in range(1, 9):
        p.xdotool("mousemove", "--sync", x, top + height - 1 - (128 - 8 * step) * (height - 1) // 255)
    p.xdotool("mouseup", 1)
    p.screenshot("shot-curve")
    written = os.stat(path).st_mtime_ns

    box = _exit_question(p, 1)
    _answer(p, box, "Cancel")
    p.check(harness.wait_for(lambda: not p.message_boxes(), 5), "the question stayed after Cancel")
    p.check(p.running() and harness.wait_for(lambda: p.main_window()["enabled"], 5),
            "the program did not go on after Cancel (%s)" % p.fail_shot("after-cancel"))
    p.check(os.stat(path).st_mtime_ns == written, "Cancel wrote the shot's raw file")

    box = _exit_question(p, 2)
    _answer(p, box, "Yes")
    p.check(p.wait_exit(60) == 0, "Yes did not end the program with status 0")
    p.check(os.stat(path).st_mtime_ns != written, "Yes did not store the changes in %s" % path)
    info = tiffinfo_listing(path)
    p.check(info.returncode == 0 and "Image Width" in info.stdout, "tiffinfo cannot read the saved shot:\n%s"
            % info.stderr)
    # The camera went with the program and left its support history beside the preferences:
    # a record of each of the two shots.
    history = support_history(p)
    p.check(history is not None and history[0] == len(history[1]) and shot_records(history) == 2,
            "after two shots the support history holds %s" % (history,))
    SUPPORT_HISTORY.append(history)
    p.restart()
    p.main_window(timeout=20)
    back_in_use(p)
    # The new run's own background work (its task list) has ended before the last exit.
    p.check(harness.wait_for(lambda: all(t["state"] == "done" for t in (p.ask("tasks") or {}).get("tasks", [])),
                             60, interval=0.5),
            "the restarted program's tasks do not end: %s" % p.ask("tasks"))


def case_calibration_mode_ten_takes_three_black_references_before_the_next_shot(p):
    """A type-3 back in calibration mode 10 without a valid black reference: the preview
    window's poll has the three black references taken (three exposures on the back, the
    black reference then valid) and then answers ready, so that no further reference follows;
    the next Capture is one exposure more and lands as a raw file that tiffinfo reads."""
    camera = p.ask("camera calibration 10")
    p.check(camera and camera["calibration_mode"] == 10 and not camera["state_flags"] & 0x8,
            "the camera was not put into calibration mode 10: %s" % camera)
    before = camera["back_exposures"]
    done = harness.wait_for(lambda: (lambda c: c if c["state_flags"] & 0x8 and not c["busy"] else None)(
        p.ask("camera")), 30)
    p.check(done, "no black reference was taken in calibration mode 10: %s" % p.ask("camera"))
    # Some more polls of the preview window's camera timer: none takes the references again.
    # The program counts no polls where the test could read them: the pause spans several.
    time.sleep(2)
    camera = p.ask("camera")
    p.check(camera["back_exposures"] - before == 3, "the references took %d exposures, not 3"
            % (camera["back_exposures"] - before))
    p.activate(p.main_window())
    p.find_one("2024", timeout=10, enabled=True)

    def click_capture():
        """the Capture button"""
        p.click("2024")

    # The gradation window the restart brought back would cover the preview.
    if any("Gradation" in w["title"] for w in p.windows()):
        p.menu("Tools", "Gradation")
    path = shoot(p, click_capture, "Image 003.ruv")
    p.check(p.ask("camera")["back_exposures"] - before == 4, "the shot after the references took %d exposures"
            % (p.ask("camera")["back_exposures"] - before - 3))
    info = tiffinfo_listing(path)
    p.check(info.returncode == 0 and "Image Width" in info.stdout, "tiffinfo cannot read the shot:\n%s" % info.stderr)
    check_the_shot_is_shown(p, path)


def case_ends_with_the_body_kept(p):
    ends_with_file_exit(p)
    # The restarted program's camera took up the history of the first run and added the third
    # shot to it: its file holds the first run's records (the oldest, last) and one shot more.
    if SUPPORT_HISTORY:
        before = SUPPORT_HISTORY[0]
        history = support_history(p)
        p.check(history is not None and history[1][len(history[1]) - len(before[1]):] == before[1] and shot_records(history) == 3,
                "the last run left the support history %s after the first run's %s" % (history, before))
    prefs = xml.dom.minidom.parse(os.path.join(p.data, "Vantrel", "Pref.xml"))
    keys = prefs.getElementsByTagName("key")
    values = {k.firstChild.data: k.nextSibling.nextSibling if k.nextSibling and k.nextSibling.nodeType == 3
              else k.nextSibling for k in keys if k.firstChild}
    body = values.get("CameraType")
    p.check(body is not None and body.firstChild is not None and body.firstChild.data == "100",
            "the preferences keep CameraType %s, not the generic body 100"
            % (body.toxml() if body is not None else None))
