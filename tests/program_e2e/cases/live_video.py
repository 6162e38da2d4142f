"""Live video of the simulated camera back, as a person starts it on a fresh home: Tools > Live
Video is enabled once the program has the back in use, the window shows the back's picture
(the film it sees) and keeps fetching frames while it is the active window, every control is
readable; in colour it keeps the film's colours; a click on the picture opens the detail window with a sharp crop of the film around
the click and its focus meter, every control of it readable; the same menu item closes both.
Ctrl+Tab offers the closed live video window first and opens it where it was moved to before
it closed. With live video the capture
type (as a fresh home starts), Capture takes the shot into the program's temporary capture file:
the main window names it and shows the film, the capture folder gains no file, and the
temporary file is a raw file that tiffinfo and PIL read as the back's shot of the film."""

import glob
import os
import subprocess

import numpy as np
from PIL import Image

import harness
from cases._readable import unreadable_controls
from cases._scan import tiffinfo
from cases.camera_shot import film_correlation, light_neutral, picture_shown, raw_files, stored_preview, white_bar
from cases._startup import back_in_use

PROGRAM = {"devices": "camera"}


def _live_item(p):
    tools = next((m for m in p.ask("menus") or [] if m["text"] == "Tools"), None)
    return next((i for i in (tools or {}).get("items", []) if i["text"] == "Live Video"), None)


def _window(p, cls):
    return next((w for w in p.windows() if w["class"] == cls), None)


def _view(p, window):
    return next((c for c in p.ask("walk") if c["class"] == "CLiveVideoView" and c["winid"] == window["winid"]), None)


def _film_correlation(picture, box=None):
    """How well a grey picture follows the film (or the film's box left, top, right, bottom,
    in fractions of its size)."""
    film = Image.open(harness.FILM).convert("L")
    if box is not None:
        w, h = film.size
        film = film.crop((int(box[0] * w), int(box[1] * h), int(box[2] * w), int(box[3] * h)))
    film = film.resize((32, 32), Image.BILINEAR)
    shown = Image.fromarray(picture.astype(np.uint8)).convert("L").resize((32, 32), Image.BILINEAR)
    return np.corrcoef(np.asarray(film, float).ravel(), np.asarray(shown, float).ravel())[0, 1]


def case_live_video_is_offered_once_the_back_is_in_use(p):
    p.main_window()
    back_in_use(p)
    item = harness.wait_for(lambda: (_live_item(p) or {}).get("enabled") and _live_item(p), 60, interval=0.5)
    p.check(item, "Tools > Live Video stays disabled with the back in use (%s, %s)" % (
        _live_item(p), p.fail_shot("tools-menu")))


def _detail_correlation(area, box):
    """How well the detail view's picture follows the film's box: the view's one-pixel frame
    and the marker's pure green dots are left out. The detail shows a small part of the film's
    light bars, whose step the live exposure can bring down to a few grey levels: the frame
    and the marker would outweigh it."""
    inside = area[1:-1, 1:-1, :3]
    film = Image.open(harness.FILM).convert("L")
    w, h = film.size
    film = film.crop((int(box[0] * w), int(box[1] * h), int(box[2] * w), int(box[3] * h)))
    film = np.asarray(film.resize((inside.shape[1], inside.shape[0]), Image.BILINEAR), float)
    shown = np.asarray(Image.fromarray(inside.astype(np.uint8)).convert("L"), float)
    keep = ~((inside[:, :, 0] == 0) & (inside[:, :, 1] == 255) & (inside[:, :, 2] == 0))
    if shown[keep].std() == 0:
        return 0.0
    return np.corrcoef(film[keep], shown[keep])[0, 1]


def case_the_window_shows_the_backs_picture(p):
    p.menu("Tools", "Live Video")
    window = harness.wait_for(lambda: _window(p, "CLiveVideoWindow"), 15)
    p.check(window and window["enabled"], "Tools > Live Video opened %s (%s)" % (window, p.fail_shot("opened")))
    p.activate(window)

    def showing():
        shot = p.screenshot("live-video")
        view = _view(p, window)
        if view is None:
            return None
        area = p.pixels(shot, view)
        # The grey checkerboard stands in until the first frame: a frame is anything else.
        return (shot, area, view) if area.std() > 20 and _film_correlation(area) > 0.8 else None
    found = harness.wait_for(showing, 30, interval=1)
    last = p.fail_shot("live-video-last")
    p.check(found, "the live video view does not show the film (%s)" % last)
    shot, area, view = found
    # Frames keep coming while the window is active: the program works between them.
    before = p.cpu_seconds()
    p.check(harness.wait_for(lambda: p.cpu_seconds() - before > 0.05, 10, interval=0.2),
            "the live video window fetches no frames while active")
    faults = unreadable_controls(p, shot, windows={window["winid"]})
    p.check(not faults, "the live video window: %s (%s)" % ("; ".join(faults), shot))


def _patch(area, box):
    """The mean red, green and blue of the film's box (fractions of its size) in a picture."""
    h, w = area.shape[:2]
    part = area[int(box[1] * h):int(box[3] * h), int(box[0] * w):int(box[2] * w), :3]
    return part.reshape(-1, 3).mean(axis=0)


def case_the_colour_picture_keeps_the_films_colours(p):
    """In colour the film's white bar shows the lamp's light (no balance: red strongest, blue
    weakest) and the red and blue bars their own colours: a readout that took the filter at
    another place would swap or mix them."""
    window = _window(p, "CLiveVideoWindow")
    p.check(window is not None, "the live video window is not open")
    p.activate(window)
    button = next((c for c in p.ask("walk") if c["winid"] == window["winid"] and c["id"] == "1007"), None)
    p.check(button is not None, "the live video window has no colour button")
    p.click_rect(button)

    def coloured():
        shot = p.screenshot("live-video-colour")
        view = _view(p, window)
        if view is None:
            return None
        area = p.pixels(shot, view).astype(float)
        white = _patch(area, (0.02, 0.05, 0.10, 0.25))
        return (shot, area, white) if white[0] - white[2] > 8 else None
    found = harness.wait_for(coloured, 20, interval=1)
    last = p.fail_shot("live-video-colour-last")
    p.check(found, "the live picture shows no colour after the colour button (%s)" % last)
    shot, area, white = found
    red = _patch(area, (0.645, 0.05, 0.735, 0.25))
    blue = _patch(area, (0.77, 0.05, 0.86, 0.25))
    p.check(white[0] > white[1] > white[2], "the white bar reads %s, not the lamp's red over green over blue (%s)"
            % (white.round(), shot))
    p.check(red[0] > 1.5 * max(red[1], red[2]), "the red bar reads %s (%s)" % (red.round(), shot))
    p.check(blue[2] > 1.5 * max(blue[0], blue[1]), "the blue bar reads %s (%s)" % (blue.round(), shot))
    p.click_rect(button)


def case_a_click_on_the_picture_opens_the_detail_window(p):
    window = _window(p, "CLiveVideoWindow")
    p.check(window is not None, "the live video window is not open")
    p.activate(window)
    view = _view(p, window)
    # The detail tool is the one chosen when the window opens: a click picks the detail's
    # place, here the middle of the picture's upper left quarter.
    p.click_at(view["x"] + view["w"] // 4, view["y"] + view["h"] // 4)
    detail = harness.wait_for(lambda: _window(p, "CLiveVideoDetailWindow"), 10)
    p.check(detail is not None, "a click on the live picture opened no detail window (%s)" % p.fail_shot("no-detail"))
    # Read where the window manager put it, not where the program first laid it out.
    detail = p.settled(detail)
    p.activate(detail)
    # The detail is the sensor's own pixels around the click: a 256-pixel crop of the
    # 4080-pixel sensor, about a sixteenth of the film across, centred on the film's point
    # a quarter in from the left and the top. Until the back's first detail frame is in, the
    # view shows its grey or the live picture's stand-in: the look waits for the crop.
    side = 256 / 4080
    box = (0.25 - side / 2, 0.25 - side / 2, 0.25 + side / 2, 0.25 + side / 2)
    looked = []

    def showing():
        shot = p.screenshot("live-video-detail")
        picture = _view(p, detail)
        if picture is None:
            return None
        area = p.pixels(shot, picture)
        looked[:] = [shot, _detail_correlation(area, box) if area.std() > 10 else None]
        return (shot, area, picture) if looked[1] is not None and looked[1] > 0.85 else None
    found = harness.wait_for(showing, 20, interval=0.5)
    p.check(found, "the detail view does not show the film around the click (correlation %s, %s)" % (
        "%.2f" % looked[1] if looked and looked[1] is not None else "none: no picture", looked and looked[0]))
    shot, area, picture = found
    p.check((picture["w"], picture["h"]) == (256, 256),
            "the detail view is %d x %d, not 256 x 256 (%s)" % (picture["w"], picture["h"], shot))
    # The focusing marker at the view's centre: circles of radius 30 and 48 drawn with 2 x 2
    # dots, so their tops are two rows of pure green, and the right segment two rows thick.
    green = (0, 255, 0)
    for dx, dy in ((0, -30), (0, -29), (1, -30), (0, -48), (0, -47), (47, 0), (47, 1), (30, 1)):
        got = tuple(int(v) for v in area[128 + dy, 128 + dx][:3])
        p.check(got == green, "the detail marker's pixel %+d,%+d from the centre is %s, not green (%s)"
                % (dx, dy, got, shot))
    faults = unreadable_controls(p, shot, windows={detail["winid"]})
    p.check(not faults, "the live video detail window: %s (%s)" % ("; ".join(faults), shot))


def case_the_item_closes_the_windows_again(p):
    # Moved first, as a person moves it, away from where the window manager put it: opened
    # again from the switcher it comes back where it was moved to.
    window = _window(p, "CLiveVideoWindow")
    if window:
        p.xdotool("windowmove", window["winid"], window["x"] + 60, window["y"] + 40)

        def moved():
            now = _window(p, "CLiveVideoWindow")
            now = now and p.settled(now, 10)
            return now if now and abs(now["y"] - window["y"]) >= 20 else None
        p.live_video_place = harness.wait_for(moved, 10)
        p.check(p.live_video_place, "the live video window did not move (%s)" % p.fail_shot("moved"))
    p.menu("Tools", "Live Video")
    p.check(harness.wait_for(lambda: _window(p, "CLiveVideoWindow") is None, 15),
            "Tools > Live Video left the window open (%s)" % p.fail_shot("closed"))
    p.check(harness.wait_for(lambda: _window(p, "CLiveVideoDetailWindow") is None, 5),
            "closing live video left the detail window open (%s)" % p.fail_shot("detail-left"))


# The hidden windows of camera mode in the order Ctrl+Tab's switcher lists them (by their menu
# commands: live video, the remote server window, then the navigator and the tool windows, the
# card browser among them).
CAMERA_SWITCHER_ORDER = ["Live video", "TQRP Server", "Navigator", "Color info", "Color correction", "Gradation",
                         "Histogram", "Texture", "Task list", "Detail views", "Thumbnails", "Import", "Exposure"]


def case_ctrl_tab_offers_live_video_first_and_opens_it(p):
    """In camera mode Ctrl+Tab's switcher lists the closed live video window first among the
    hidden windows, in the camera's order, and neither the batch scan window nor the scanner's
    custom frames and setup menu entries; choosing the live video row opens live video through
    its menu command, with the window where it stood when it closed."""
    main = p.main_window()
    p.activate(main)
    harness.wait_for(lambda: p.main_window()["active"], 5)
    p.xdotool("keydown", "ctrl", "key", "Tab")
    try:
        rows = harness.wait_for(p.switcher_rows, 5)
        shot = p.fail_shot("switcher")
        p.check(rows is not None, "Ctrl+Tab showed no window switcher (%s)" % shot)
        closed = [i for i, row in enumerate(rows) if row.endswith("  (Closed)")]
        p.check(closed, "the switcher lists no hidden window: %s (%s)" % (rows, shot))
        listed = [next((t for t in CAMERA_SWITCHER_ORDER if rows[i].startswith(t)), rows[i]) for i in closed]
        p.check(listed == CAMERA_SWITCHER_ORDER, "the camera's switcher lists the hidden windows as %s (%s)" % (
            [rows[i] for i in closed], shot))
        for _ in range(closed[0]):
            p.xdotool("key", "Tab")  # Ctrl stays down
    finally:
        p.xdotool("keyup", "ctrl")
    window = harness.wait_for(lambda: _window(p, "CLiveVideoWindow"), 15)
    p.check(window is not None, "choosing the first hidden row (%r) opened no live video (%s)" % (
        rows[closed[0]], p.fail_shot("switcher-chose")))
    # Mapped anew, it is placed by the window manager unless it asks for its place: a busy one
    # put it at the screen's corner, over the main window's menu bar.
    stood, misplaced = getattr(p, "live_video_place", None), None
    if stood:
        def back():
            now = _window(p, "CLiveVideoWindow")
            now = now and p.settled(now, 10)
            return now if now and abs(now["x"] - stood["x"]) <= 2 and abs(now["y"] - stood["y"]) <= 2 else None
        again = harness.wait_for(back, 10)
        now = _window(p, "CLiveVideoWindow") or window
        misplaced = None if again else "opened again the live video window stands at %s, %s; it was closed at " \
            "%d, %d (%s)" % (now["x"], now["y"], stood["x"], stood["y"], p.screenshot("switcher-place"))
        window = now
    # Should it stand over the main window's menu bar (it is kept above the main window), it
    # is moved down, as a person would move it, before the click on Tools.
    tools = p.ask("menubar Tools")
    if tools and window["y"] <= tools["y"] + tools["h"] and window["x"] <= tools["x"] + tools["w"]:
        p.xdotool("windowmove", window["winid"], window["x"], tools["y"] + tools["h"] + 60)
        harness.wait_for(lambda: (_window(p, "CLiveVideoWindow") or {}).get("y", 0) > tools["y"] + tools["h"], 5)
    p.menu("Tools", "Live Video")
    p.check(harness.wait_for(lambda: _window(p, "CLiveVideoWindow") is None, 15),
            "Tools > Live Video left the window open (%s)" % p.fail_shot("closed-again"))
    p.check(not misplaced, misplaced)


def _temporary_files(p):
    """The regular files of the program's own temporary folder, largest first."""
    found = [f for f in glob.glob(os.path.join(p.tmp, "vantrel-*", "*"), recursive=False) if os.path.isfile(f)]
    return sorted(found, key=os.path.getsize, reverse=True)


def case_a_capture_with_live_video_selected_shoots_into_the_temporary_file(p):
    main = p.main_window()
    p.activate(main)
    p.check(harness.wait_for(lambda: p.find_one("1004")["text"] == "Live video", 10),
            "the capture type is %r, not live video" % p.find_one("1004")["text"])
    p.find_one("2024", timeout=10, enabled=True)
    before = raw_files(p)
    p.click("2024")
    # The temporary capture is named as the preview it is.
    named = harness.wait_for(lambda: p.main_window()["title"] == "Vantrel - Preview", 60)
    shot = p.screenshot("live-video-capture")
    p.check(named, "the main window's title %r does not name the temporary capture as the preview (%s)"
            % (p.main_window()["title"], shot))

    def drawn():
        shot = p.screenshot("live-video-capture-shown")
        picture = picture_shown(p, shot)
        return (shot, picture) if picture is not None and film_correlation(picture) > 0.8 else None
    shown = harness.wait_for(drawn, 20, interval=0.5)
    p.check(shown, "the preview does not show the film after the capture (%s)" % p.fail_shot("live-video-capture-last"))
    shot, picture = shown
    p.check(light_neutral(white_bar(picture)), "the shown film's white bar is %s, not a light neutral (%s)"
            % (white_bar(picture).round(), shot))
    p.check(raw_files(p) == before, "the capture into the temporary file left %s in the home"
            % [f for f in raw_files(p) if f not in before])

    files = _temporary_files(p)
    p.check(files and os.path.getsize(files[0]) > 4080 * 4080 * 2,
            "the program's temporary folder holds no shot: %s" % [(f, os.path.getsize(f)) for f in files])
    rc, fields, errors = tiffinfo(files[0])
    p.check(rc == 0 and fields.get("samples") == 3 and fields.get("bits") == 8,
            "tiffinfo reads the temporary capture as %s (%s)" % (fields, errors.strip()))
    stored, order = stored_preview(files[0])
    p.check(stored is not None, "the temporary capture's stored preview cannot be read: %s" % order)
    p.check(film_correlation(stored) > 0.8, "the temporary capture's stored preview is not the film (correlation %.2f)"
            % film_correlation(stored))
    p.check(light_neutral(white_bar(stored)), "the temporary capture's stored preview holds the white bar as %s"
            % white_bar(stored).round())


def _blue_share(area):
    """The share of pixels whose blue stands well above red and green."""
    area = area.astype(int)
    return ((area[:, :, 2] - np.maximum(area[:, :, 0], area[:, :, 1])) > 40).mean()


def case_a_picture_handed_to_the_running_program_is_laid_over_the_live_picture_too(p):
    """With the live video window open, the program started again with a blue TIFF on its command
    line hands it to the running program: the preview lays it over its image, and the live video
    view lays the same picture over the back's picture."""
    p.menu("Tools", "Live Video")
    window = harness.wait_for(lambda: _window(p, "CLiveVideoWindow"), 15)
    p.check(window is not None, "Tools > Live Video opened no window (%s)" % p.fail_shot("handed-live-open"))

    def live_area():
        view = _view(p, _window(p, "CLiveVideoWindow") or window)
        return p.pixels(p.screenshot("handed-live"), view) if view else None
    first = harness.wait_for(lambda: (lambda a: (a,) if a is not None and a.std() > 20 else None)(live_area()), 30,
                             interval=1)
    p.check(first is not None, "the live video view shows no picture (%s)" % p.fail_shot("handed-live-none"))
    live_before = _blue_share(first[0])

    def preview_area(name):
        # The part of the preview that the live video window (kept above it) leaves in sight.
        control, live = p.find_one("CPreview"), _window(p, "CLiveVideoWindow") or window
        area = p.pixels(p.screenshot(name), control)
        left = max(0, min(area.shape[1], live["x"] - control["x"]))
        return area[:, :left] if left >= 4 else area
    preview_before = _blue_share(preview_area("handed-preview-before"))
    # Beside the group's output, not in the run's own folders, which must be left as the program left them.
    folder = os.path.join(harness.OUTPUT, "handed-live-file")
    os.makedirs(folder, exist_ok=True)
    picture = os.path.join(folder, "handed.tif")
    Image.new("RGB", (600, 400), (0, 0, 255)).save(picture)
    environment = dict(p.env, VANTREL_DRIVER_SOCKET=os.path.join(folder, "second-hook.sock"))
    second = subprocess.run([harness.PROGRAM, "--simulated", picture], env=environment, cwd=p.home,
                            capture_output=True, text=True, timeout=120)
    p.check(p.running(), "the second start ended the running program")
    p.check(second.returncode != 0, "the second start ran as a program of its own (status 0): %s" % second.stdout[-500:])
    preview = harness.wait_for(
        lambda: _blue_share(preview_area("handed-preview")) > preview_before + 0.2,
        20, interval=1)
    shot = p.screenshot("handed-preview-shown")
    p.check(preview, "the preview did not lay the handed picture over its image (%s)" % shot)
    live = harness.wait_for(lambda: (lambda a: a is not None and _blue_share(a) > live_before + 0.2)(live_area()), 20,
                            interval=1)
    shot = p.screenshot("handed-live-shown")
    p.check(live, "the live video view did not lay the handed picture over the back's picture (%s)" % shot)
    p.check(not p.message_boxes(), "the hand-over left %s" % p.message_boxes())
