"""F11 on the preview takes a black reference of the type-3 back at once when QV.ini turns
HardCoreDebugging on: one black exposure more on the back, after which the camera is free again
and the next Capture exposes and ends; the reference's analysis goes into the support
history that the camera leaves beside the preferences at the exit."""

import os
import plistlib

import harness
from cases._startup import back_in_use, ends_with_file_exit

PROGRAM = {"devices": "camera", "files": {".local/share/Vantrel/QV.ini": "[Debug]\nHardCoreDebugging=1\n"}}

SHOT_SECONDS = 60


def exposures(p):
    return p.ask("camera")["back_exposures"]


def black_records(p):
    path = os.path.join(p.data, "Vantrel", "Support", "Conversion.xml")
    if not os.path.exists(path):
        return None
    with open(path, "rb") as file:
        records = plistlib.load(file).get("Histroy", [])
    return sum(1 for r in records if r.get("Info ID") == "CCamera::ProcessBlackShot")


RECORDS = []


def case_f11_takes_one_black_exposure(p):
    main = p.main_window()
    back_in_use(p)
    # The back is ready to capture: the Capture button is enabled.
    p.find_one("2024", timeout=20, enabled=True)
    # The exposures of bringing the back into use are over.
    counts = []
    p.check(harness.wait_for(lambda: counts.append(exposures(p)) or (len(counts) > 4 and counts[-1] == counts[-5]),
                             20, interval=0.25), "the back keeps exposing: %s" % counts)
    before = counts[-1]
    p.activate(main)
    p.key("F11")
    done = harness.wait_for(lambda: (lambda c: c if c["back_exposures"] > before and not c["busy"] else None)(
        p.ask("camera")), 30)
    shot = p.fail_shot("after-f11")
    p.check(done, "F11 started no black exposure on the back: %s (%s)" % (p.ask("camera"), shot))
    p.check(done["back_exposures"] == before + 1, "F11 took %d exposures" % (done["back_exposures"] - before))
    p.check(p.main_window()["enabled"], "the main window is not served after F11 (%s)" % shot)


def case_a_capture_after_the_reference_lands(p):
    """The camera is free for the next capture: Capture (the live-video picture of a fresh
    home) exposes the back again and ends."""
    before = exposures(p)
    p.activate(p.main_window())
    p.click("2024")
    done = harness.wait_for(lambda: (lambda c: c if c["back_exposures"] > before and not c["busy"] else None)(
        p.ask("camera")), SHOT_SECONDS)
    p.check(done, "the Capture after F11 took no exposure: %s (%s)" % (p.ask("camera"), p.fail_shot("capture")))
    p.check(harness.wait_for(lambda: p.find("Capture done."), 20),
            "the status bar does not say the capture is done (%s)" % p.fail_shot("capture-status"))


def case_ends_with_the_reference_in_the_support_history(p):
    ends_with_file_exit(p)
    records = black_records(p)
    p.check(records is not None, "the camera left no support history")
    RECORDS.append(records)
    # A second run without F11 adds only what bringing the back into use adds: the F11
    # reference's record is one the first run had beyond that.
    p.restart()
    p.main_window(timeout=20)
    back_in_use(p)
    ends_with_file_exit(p)
    again = black_records(p)
    p.check(again is not None and again - records < records,
            "the first run (with F11) left %s black-shot records, the second (without) added %s"
            % (records, None if again is None else again - records))
