"""The focus calibration of a film scanner that has calibration points, run from the Service
menu in the program's debug mode (the "Mensur5" marker in the preferences folder) with the
calibration target in the simulated feeder scanner's light path: the first stage calibrates
its four points, each in one sweep, and the program says it finished."""

import glob
import os

import harness

MARKER = ".local/share/Vantrel/Mensur5"
PROGRAM = {"devices": "focustarget", "files": {MARKER: "debug\n"}}


def _calibration_log(p):
    found = glob.glob(os.path.join(p.data, "Vantrel", "Devices", "*", "Calibration"))
    if not found:
        return ""
    with open(found[0]) as f:
        return f.read()


def case_the_first_stage_calibrates_the_four_points_and_says_it_finished(p):
    """The scanner's line has a dialog of two stages, both checked at first; the second stage
    (the strip positions) belongs to scanners of the other optics, so it is cleared. OK runs
    the four points of the first stage at their resolutions, each found in size at once, and
    ends with "Focus calibration was successfully finished" under "Focus Calibration" with the
    warning icon, and no other box."""
    p.main_window(timeout=15)
    p.wait_out_splash()
    before = {w["winid"] for w in p.windows()}
    p.menu("Service", "Focus Calibration")
    dialog = p.new_window(before)
    if dialog is None or not dialog["modal"]:
        p.fail("Service > Focus Calibration opened no modal dialog (%s)" % p.screenshot("no-focus-dialog"))
    shot = p.look_at(dialog, "focus-stages")
    controls = p.controls(dialog)
    first, second = controls.get("1323"), controls.get("1324")
    p.check(first is not None and second is not None, "the dialog has no stage boxes (%s)" % shot)
    p.check((first["texts"], second["texts"]) == (["First stage"], ["Second stage"]),
            "the stage boxes read %r and %r (%s)" % (first["texts"], second["texts"], shot))

    def checked(control):
        # (A dialog owned by a window of the program is found twice.)
        return {w.get("checked") for w in p.find(control) if w.get("winid") == dialog["winid"]}
    p.check(checked("1323") == {True} and checked("1324") == {True},
            "the stages are not both checked at first: %r %r (%s)" % (checked("1323"), checked("1324"), shot))
    p.click_rect(second)
    if not harness.wait_for(lambda: checked("1324") == {False}, 5):
        p.fail("a click left the second stage checked (%s)" % p.screenshot("second-stage-checked"))
    p.click_rect(p.controls(dialog)["1"])

    box = harness.wait_for(lambda: next(iter(p.message_boxes()), None), 120)
    if box is None:
        p.fail("the focus calibration showed no result (%s)" % p.screenshot("no-focus-result"))
    shot = p.look_at(box, "focus-calibration-result")
    p.check(box["text"] == "Focus calibration was successfully finished",
            "the calibration ended with %r (%s)" % (box["text"], shot))
    p.check(box["title"] == "Focus Calibration", "the result is captioned %r (%s)" % (box["title"], shot))

    # The warning icon: its orange triangle, looked for again until the box is painted whole (on
    # a loaded machine the look above may come between the box's first fill and its contents).
    looks = [shot]

    def orange_pixels():
        area = p.pixels(looks[-1], box).astype(int)
        return ((area[..., 0] > 200) & (area[..., 1] > 100) & (area[..., 1] < 200) & (area[..., 2] < 80)).sum()

    def icon_shown():
        if orange_pixels() > 50:
            return True
        looks.append(p.look_at(box, "focus-calibration-result"))
        return orange_pixels() > 50
    harness.wait_for(icon_shown, 10, interval=0.3)
    shot = looks[-1]
    p.check(orange_pixels() > 50, "the result box shows no warning icon (%s)" % shot)
    ok = next((w for w in p.find("OK") if w["window"] == box["title"]), None)
    p.check(ok is not None, "the result box has no OK button (%s)" % shot)
    p.click_rect(ok)
    if not harness.wait_for(lambda: not p.message_boxes(), 10):
        p.fail("a box stays after the result (%s)" % p.screenshot("after-focus-result"))
    p.check(harness.wait_for(lambda: p.main_window()["enabled"], 10), "the main window stayed disabled")

    # The scanner's calibration log: the four points in their order, each sized in its first
    # sweep.
    log = _calibration_log(p)
    formats = [line.split("\t")[1] for line in log.splitlines() if line.startswith("Format:")]
    p.check(formats == ["5760", "2800", "1440", "960"], "the log names the points %r" % formats)
    p.check(log.count("Size OK!\n") == 4 and log.count("Sweep 2\n") == 0,
            "not every point was sized in one sweep:\n%s" % "\n".join(
                line for line in log.splitlines() if line.startswith(("Format", "Sweep", "Best", "Magn", "Size"))))
