"""Automatic approval of fresh shots: with the preferences' default approval level at 3
(automatic, a value an earlier installation leaves in Pref.xml; the preferences page offers
only the fixed levels), a shot on the simulated back lands with approval 0 and, once the
histogram has measured it, the program rates its exposure: a well exposed shot keeps 0, one
taken at +2 EV is flagged with approval 1 in its source record (both read back with tiffinfo),
and the exposure window's scale shows it clipped: a yellow marker above 90 % and the hint to
decrease the exposure."""

import os
import re

import harness
from cases._startup import back_in_use
from cases.camera_shot import SHOT_SECONDS, _answer, choose_single_shot, shoot
from cases.colour_temperature import _type_exposure
from cases.exposure_settings import YELLOW, exposure_reading, exposure_window
from cases.rawfile import _stored_approval

PROGRAM = {"devices": "camera"}


def _set_default_approval(p, level):
    path = os.path.join(p.data, "Vantrel", "Pref.xml")
    with open(path, encoding="utf-8") as prefs:
        text = prefs.read()
    text, count = re.subn(r"(<key>DefaultApprovalLevel</key>\s*)<integer>-?\d+</integer>",
                          r"\g<1><integer>%d</integer>" % level, text)
    p.check(count == 1, "the preferences hold no DefaultApprovalLevel")
    with open(path, "w", encoding="utf-8") as prefs:
        prefs.write(text)


def _exit(p):
    """File > Exit once the program's own work is done; an edit of the shown shot (the typed
    exposure) is not kept."""
    back_in_use(p)
    # The background work (its task list) has ended: Exit asks nothing about it.
    p.check(harness.wait_for(lambda: all(t["state"] == "done" for t in (p.ask("tasks") or {}).get("tasks", [])),
                             60, interval=0.5),
            "the program's tasks do not end: %s" % p.ask("tasks"))
    p.menu("File", "Exit")

    def ended_or_asked():
        if not p.running():
            return "ended"
        try:
            return p.message_boxes() or None
        except OSError:
            return None  # the program went while it was asked

    box = harness.wait_for(ended_or_asked, 30)
    if box != "ended" and box and "Save changes" in box[0]["text"]:
        _answer(p, box[0], "No")
    p.check(p.wait_exit(30) == 0, "File > Exit did not end the program with status 0 (%s)" % p.fail_shot("exit"))


def _exit_with_default_approval(p, level):
    """The program ended, the level written into Pref.xml, and a new start that reads it."""
    _exit(p)
    _set_default_approval(p, level)
    p.restart()
    p.main_window()
    back_in_use(p)


def _choose_single_shot(p):
    """The capture type combo is a single shot once the back is ready for one (the Capture
    button enabled): before that the combo may not take the choice."""
    p.activate(p.main_window())
    p.find_one("2024", timeout=30, enabled=True)
    p.find_one("1004", timeout=30, enabled=True)
    choose_single_shot(p)


def _shoot(p, name):
    def click():
        """the Capture button"""
        p.click("2024")
    p.find_one("2024", timeout=30, enabled=True)
    return shoot(p, click, name)


def case_automatic_approval_from_an_earlier_installation(p):
    p.main_window()
    _exit_with_default_approval(p, 3)


def case_a_well_exposed_shot_keeps_approval_0(p):
    _choose_single_shot(p)
    path = _shoot(p, "Image 001.ruv")
    # Its highest level is 94 % of the scale with nothing in the top bin: a score of 0.846,
    # inside 0.75 to 0.9.
    level = _stored_approval(path)
    p.check(level == 0, "a well exposed shot has approval %d, not 0 (%s)" % (level, p.fail_shot("unrated")))


def case_an_over_exposed_shot_is_flagged(p):
    p.activate(p.main_window())
    _type_exposure(p, "2.00")
    path = _shoot(p, "Image 002.ruv")
    rated = harness.wait_for(lambda: _stored_approval(path) == 1, SHOT_SECONDS)
    shot = p.fail_shot("rated")
    p.check(rated, "the over-exposed shot keeps approval %d, not the flag 1 of its rating (%s)"
            % (_stored_approval(path), shot))
    first = os.path.join(os.path.dirname(path), "Image 001.ruv")
    p.check(_stored_approval(first) == 0, "the earlier shot was flagged too (%d)" % _stored_approval(first))

    window = exposure_window(p)
    p.check(window is not None, "Tools > Exposure opened no exposure window")
    p.activate(window)
    reading = harness.wait_for(lambda: (lambda r: r if r["colour"] == YELLOW else None)(exposure_reading(p, window)), 10)
    p.check(reading and reading["level"] > 90, "the clipped shot's marker is not yellow above 90: %s"
            % (reading or exposure_reading(p, window)))
    p.check(reading["hint"] == "Decrease exposure level" and reading["icon"],
            "the clipped shot's hint is %r (icon %s) (%s)" % (reading["hint"], reading["icon"], reading["shot"]))
    p.menu("Tools", "Exposure")


def case_ends(p):
    _exit(p)
