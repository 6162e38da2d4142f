"""A scanner whose dark levels stay above what its dark calibration accepts (above 800): the
preview's calibration measures the dark a second time (its progress shows "*") and then says "Dark
calibration values too high!" in a box, debug mode or not; once the box is answered the preview
goes on with the measured levels."""

import harness
from cases._scan import check_same_picture, film, frame_area

PROGRAM = {"devices": "darkhigh"}


def case_the_preview_says_the_dark_levels_are_too_high_and_goes_on(p):
    p.main_window()
    p.wait_out_splash()
    p.click("2024")  # Preview
    boxes = harness.wait_for(lambda: [b for b in p.message_boxes() if "Dark calibration" in b["text"]], 60)
    shot = p.screenshot("dark-too-high")
    p.check(boxes, "the preview's calibration showed no box about the dark levels (%s)" % shot)
    p.check(boxes[0]["text"] == "Dark calibration values too high!", "the box reads %r (%s)" % (boxes[0]["text"], shot))
    p.check(any(w["text"] == "*" for w in p.find("*")),
            "the progress shows no \"*\" for the second dark measurement (%s)" % shot)
    p.activate(boxes[0])
    p.key("Return")
    p.check(harness.wait_for(lambda: any(b["enabled"] for b in p.find("2023")), 60), "the preview did not end after the box")
    shot = p.screenshot("preview-after-box")
    p.check(not [b for b in p.message_boxes() if "Dark calibration" in b["text"]], "a second box about the dark levels (%s)" % shot)
    check_same_picture(p, frame_area(p, shot, p.find_one("CPreview")), film(), "the preview (%s)" % shot)
