"""File > Exit while the capture flow still has tasks: a scan to a raw scan file with "Save TIFF"
queues the final TIFF's save in the background; Exit then asks the readable English question of
the catalogue, No keeps the program (and lets the save finish), Yes ends it.

The driver hook holds the flow's waiting tasks, so the save is still queued whenever Exit is
given, however fast this machine saves; the case lets it go once it has its answer."""

import glob
import os

import harness
from cases._scan import scan_to_file_window, tiffinfo_listing, type_into_field

PROGRAM = {"devices": "scanner"}

QUESTION = "Tasks are still running. Do you want to quit and cancel them?"
# The scan resolution in percent of the frame's maximum: a small raw file and TIFF.
RESOLUTION = "10"


def _control(p, window, id):
    return next(w for w in p.find(id) if w["window"] == window["title"])


def _pending_saves(p):
    tasks = p.ask("tasks")
    return tasks["pending"] if tasks else 0


def _scan_and_exit(p, number):
    """Starts a scan to a raw scan file with the flow's tasks held, waits until its final TIFF's
    save is queued, and gives File > Exit from the keyboard. The question box shown then."""
    window = scan_to_file_window(p)
    main = p.main_window()
    p.check(p.ask("tasks hold")["held"], "the driver hook did not hold the capture flow's tasks")
    # The scan runs on the program's own thread: under load the driver hook answers only
    # between its lines, later than its usual 30 s.
    p.connection.settimeout(150)
    p.click_rect(_control(p, window, "2142"))  # Make RUVO scan
    queued = harness.wait_for(lambda: _pending_saves(p) >= 1 and any(b["enabled"] for b in p.find("2142")),
                              240, interval=0.5)
    p.connection.settimeout(30)
    p.check(queued, "the scan queued no save of its final TIFF: %s" % p.ask("tasks"))
    p.activate(main)
    p.key("alt+f")
    p.check(harness.wait_for(lambda: p.ask("popup Exit"), 10), "Alt+F opened no File menu with Exit")
    p.key("x")
    box = harness.wait_for(lambda: p.message_boxes() or not p.running(), 30)
    shot = p.fail_shot("exit-question-%d" % number)
    p.check(p.running(), "File > Exit ended the program without asking while a save was queued (%s)" % shot)
    p.check(box and QUESTION in box[0]["text"], "Exit asked %r (%s)" % (box and box[0]["text"], shot))
    return box[0]


def _answer(p, box, text):
    button = next(w for w in p.ask("walk") if w["winid"] == box["winid"] and w["kind"] == "button"
                  and w["texts"] and w["texts"][0].replace("&", "") == text)
    p.click_rect(button)


def case_no_keeps_the_program_and_its_queued_save_runs_after(p):
    p.main_window(timeout=20)
    p.click("2024")  # Preview
    p.check(harness.wait_for(lambda: any(b["enabled"] for b in p.find("2023")), 60), "the preview did not end")
    window = scan_to_file_window(p)
    type_into_field(p, window, "1007", RESOLUTION)
    save_tiff = _control(p, window, "2054")
    if not save_tiff["checked"]:
        p.click_rect(save_tiff)
    box = _scan_and_exit(p, 1)
    _answer(p, box, "No")
    p.check(harness.wait_for(lambda: not p.message_boxes(), 5), "the question stayed after No")
    p.check(p.running() and harness.wait_for(lambda: p.main_window()["enabled"], 5),
            "the program did not go on after No")
    p.check(_pending_saves(p) == 1, "No did not keep the queued save: %s" % p.ask("tasks"))
    p.ask("tasks release")
    tiff = os.path.join(p.home, "Scratchpad", "Final TIFFs", "Image 001.tif")
    p.check(harness.wait_for(lambda: _pending_saves(p) == 0, 60, interval=0.2),
            "the save did not end once let go: %s" % p.ask("tasks"))
    info = tiffinfo_listing(tiff)
    p.check(info.returncode == 0 and "Image Width" in info.stdout,
            "the final TIFF of the scan was not written after No: %s" % glob.glob(os.path.dirname(tiff) + "/*"))
    # Saved with the raw file's own setting, which takes the colour mode of the box ("RGB").
    p.check("Bits/Sample: 8" in info.stdout and "Samples/Pixel: 3" in info.stdout,
            "the final TIFF is not 8-bit RGB:\n%s" % info.stdout)


def case_yes_ends_the_program(p):
    box = _scan_and_exit(p, 2)
    _answer(p, box, "Yes")
    p.check(p.wait_exit(30) == 0, "Yes did not end the program with status 0")
