"""Live video of the simulated camera back, as a person starts it on a fresh home: Tools > Live
Video is enabled once the program has the back in use, the window shows the back's picture
(the film it sees) and keeps fetching frames while it is the active window, every control is
readable, and the same item closes it again."""

import time

import numpy as np
from PIL import Image

import harness
from cases._readable import unreadable_controls

PROGRAM = {"devices": "camera"}


def _live_item(p):
    tools = next((m for m in p.ask("menus") or [] if m["text"] == "Tools"), None)
    return next((i for i in (tools or {}).get("items", []) if i["text"] == "Live Video"), None)


def _live_window(p):
    return next((w for w in p.windows() if w["class"] == "CLiveVideoWindow"), None)


def _film_correlation(picture):
    film = Image.open(harness.FILM).convert("L").resize((32, 32), Image.BILINEAR)
    shown = Image.fromarray(picture.astype(np.uint8)).convert("L").resize((32, 32), Image.BILINEAR)
    return np.corrcoef(np.asarray(film, float).ravel(), np.asarray(shown, float).ravel())[0, 1]


def case_live_video_is_offered_once_the_back_is_in_use(p):
    p.main_window()
    item = harness.wait_for(lambda: (_live_item(p) or {}).get("enabled") and _live_item(p), 60, interval=0.5)
    p.check(item, "Tools > Live Video stays disabled with the back in use (%s, %s)" % (
        _live_item(p), p.screenshot("tools-menu")))


def case_the_window_shows_the_backs_picture(p):
    p.menu("Tools", "Live Video")
    window = harness.wait_for(lambda: _live_window(p), 15)
    p.check(window and window["enabled"], "Tools > Live Video opened %s (%s)" % (window, p.screenshot("opened")))
    p.activate(window)

    def showing():
        shot = p.screenshot("live-video")
        view = next((c for c in p.find("1410") if c["window"] == window["title"]), None)
        if view is None:
            return None
        area = p.pixels(shot, view)
        # The grey checkerboard stands in until the first frame: a frame is anything else.
        return (shot, area) if area.std() > 20 and _film_correlation(area) > 0.7 else None
    found = harness.wait_for(showing, 30, interval=1)
    last = p.screenshot("live-video-last")
    p.check(found, "the live video view does not show the film (%s)" % last)
    shot, area = found
    # Frames keep coming while the window is active: the program works between them.
    before = p.cpu_seconds()
    time.sleep(2)
    p.check(p.cpu_seconds() - before > 0.05, "the live video window fetches no frames while active")
    faults = unreadable_controls(p, shot, windows={window["winid"]})
    p.check(not faults, "the live video window: %s (%s)" % ("; ".join(faults), shot))


def case_the_item_closes_the_window_again(p):
    p.menu("Tools", "Live Video")
    p.check(harness.wait_for(lambda: _live_window(p) is None, 15),
            "Tools > Live Video left the window open (%s)" % p.screenshot("closed"))
