"""Live video of the simulated camera back, as a person starts it on a fresh home: Tools > Live
Video is enabled once the program has the back in use, its window opens with every control
readable, and the same item closes it again. (Its frames need the camera preferences, which
start-up does not make yet.)"""

import time

import harness
from cases._readable import unreadable_controls

PROGRAM = {"devices": "camera"}


def _live_item(p):
    tools = next((m for m in p.ask("menus") or [] if m["text"] == "Tools"), None)
    return next((i for i in (tools or {}).get("items", []) if i["text"] == "Live Video"), None)


def _live_window(p):
    return next((w for w in p.windows() if w["class"] == "CLiveVideoWindow"), None)


def case_live_video_is_offered_once_the_back_is_in_use(p):
    p.main_window()
    item = harness.wait_for(lambda: (_live_item(p) or {}).get("enabled") and _live_item(p), 60, interval=0.5)
    p.check(item, "Tools > Live Video stays disabled with the back in use (%s, %s)" % (
        _live_item(p), p.screenshot("tools-menu")))


def case_the_window_opens_readable(p):
    p.menu("Tools", "Live Video")
    window = harness.wait_for(lambda: _live_window(p), 15)
    p.check(window and window["enabled"], "Tools > Live Video opened %s (%s)" % (window, p.screenshot("opened")))
    p.activate(window)
    time.sleep(1)
    shot = p.screenshot("live-video")
    # The picture is the view's own drawing, blank until frames come: it needs only its name.
    faults = unreadable_controls(p, shot, windows={window["winid"]}, swatches=("CLiveVideoView",))
    p.check(not faults, "the live video window: %s (%s)" % ("; ".join(faults), shot))


def case_the_item_closes_the_window_again(p):
    p.menu("Tools", "Live Video")
    p.check(harness.wait_for(lambda: _live_window(p) is None, 15),
            "Tools > Live Video left the window open (%s)" % p.screenshot("closed"))
