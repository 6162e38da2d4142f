"""A scanner whose dark levels stay below what its dark calibration accepts (below 3): in the
program's debug mode (the "Mensur5" marker in the preferences folder) the preview's calibration
measures the dark twice and then says "Dark calibration values too low!" in a box, and the
preview goes on with the measured levels once the box is answered; without debug mode the same
scanner previews without a word."""

import os

import harness
from cases._scan import check_same_picture, film, frame_area

MARKER = ".local/share/Vantrel/Mensur5"
PROGRAM = {"devices": "darklow", "files": {MARKER: "debug\n"}}


def _ready(p):
    p.main_window()
    p.wait_out_splash()


def _preview_ended(p):
    return any(b["enabled"] for b in p.find("2023"))


def _dark_boxes(p):
    return [b for b in p.message_boxes() if "Dark calibration" in b["text"]]


def case_debug_mode_says_the_dark_levels_are_too_low_and_the_preview_goes_on(p):
    _ready(p)
    p.click("2024")  # Preview
    boxes = harness.wait_for(lambda: _dark_boxes(p), 60)
    p.check(boxes, "the preview's calibration showed no box about the dark levels (%s)" % p.fail_shot("no-box"))
    box = boxes[0]
    shot = p.look_at(box, "dark-too-low")
    p.check(box["text"] == "Dark calibration values too low!",
            "the box reads %r (%s)" % (box["text"], shot))
    p.check(p.pixels(shot, box).std() > 5, "the box is one flat colour (%s)" % shot)
    # The second measurement marks the progress with "*" before it.
    p.check(any(w["text"] == "*" for w in p.find("*")), "the progress shows no \"*\" for the second dark measurement (%s)" % shot)
    p.activate(box)
    p.key("Return")
    p.check(harness.wait_for(lambda: _preview_ended(p), 60), "the preview did not end after the box")
    p.check(not _dark_boxes(p), "a second box about the dark levels: %s" % _dark_boxes(p))
    shot = p.screenshot("preview-after-box")
    check_same_picture(p, frame_area(p, shot, p.find_one("CPreview")), film(), "the preview (%s)" % shot)


def case_without_debug_mode_the_same_scanner_previews_without_a_word(p):
    os.remove(os.path.join(p.home, MARKER))
    p.exit_and_restart()
    _ready(p)
    p.click("2024")
    p.check(harness.wait_for(lambda: _preview_ended(p) or _dark_boxes(p), 60), "the preview did not end")
    shot = p.screenshot("preview-without-debug-mode")
    p.check(not _dark_boxes(p), "a box about the dark levels outside debug mode: %s (%s)" % (_dark_boxes(p), shot))
    check_same_picture(p, frame_area(p, shot, p.find_one("CPreview")), film(), "the preview (%s)" % shot)
