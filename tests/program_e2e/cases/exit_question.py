"""File > Exit while the capture flow still has tasks: a scan to a raw scan file with "Save TIFF"
leaves the final TIFF's save running in the background; Exit then asks the readable English
question of the catalogue, No keeps the program (and lets the save finish), Yes ends it."""

import glob
import os
import subprocess
import time

import harness

PROGRAM = {"devices": "scanner"}

QUESTION = "Tasks are still running. Do you want to quit and cancel them?"
# The scan resolution in percent of the frame's maximum: a raw file of about 30 MB, whose final
# TIFF takes long enough to save that the question is asked.
RESOLUTION = "30"


def _control(p, window, id):
    return next(w for w in p.ask("walk") if w["winid"] == window["winid"] and w["id"] == id)


def _scan_to_file_window(p):
    window = p.window(title="RUVO Scan", timeout=1)
    if window:
        return window
    p.menu("Tools", "Scan to File Window")
    window = p.window(title="RUVO Scan")
    p.check(window is not None, "Tools > Scan to File Window opened no window")
    return window


def _scan_and_exit(p, number):
    """Starts a scan to a raw scan file and, while it runs, gives File > Exit from the keyboard:
    the command runs as soon as the scan is over, with the final TIFF's save just started. The
    question box shown then."""
    window = _scan_to_file_window(p)
    main = p.main_window()
    p.click_rect(_control(p, window, "2142"))  # Make RUVO scan
    time.sleep(1.0)
    p.xdotool("windowactivate", main["winid"])
    time.sleep(0.3)
    p.key("alt+f")
    p.key("x")
    box = harness.wait_for(lambda: p.message_boxes() or not p.running(), 90)
    shot = p.screenshot("exit-question-%d" % number)
    p.check(p.running(), "File > Exit ended the program without asking while a save still ran (%s)" % shot)
    p.check(box and QUESTION in box[0]["text"], "Exit asked %r (%s)" % (box and box[0]["text"], shot))
    return box[0]


def _answer(p, box, text):
    button = next(w for w in p.ask("walk") if w["winid"] == box["winid"] and w["kind"] == "button"
                  and w["texts"] and w["texts"][0].replace("&", "") == text)
    p.click_rect(button)


def case_the_first_scan_writes_a_raw_file_and_keeps_its_tiff_task_running(p):
    p.main_window(timeout=20)
    p.click("2024")  # Preview
    p.check(harness.wait_for(lambda: any(b["enabled"] for b in p.find("2023")), 60), "the preview did not end")
    window = _scan_to_file_window(p)
    p.click_rect(_control(p, window, "1007"))
    p.key("ctrl+a")
    p.type_text(RESOLUTION)
    p.key("Tab")
    save_tiff = next(w for w in p.find("2054") if w["window"] == window["title"])
    if not save_tiff["checked"]:
        p.click_rect(save_tiff)
    box = _scan_and_exit(p, 1)
    # No: the program stays and the save goes on to its end.
    _answer(p, box, "No")
    p.check(harness.wait_for(lambda: not p.message_boxes(), 5), "the question stayed after No")
    p.check(p.running() and harness.wait_for(lambda: p.main_window()["enabled"], 5),
            "the program did not go on after No")
    tiff = os.path.join(p.home, "Scratchpad", "Final TIFFs", "Image 001.tif")

    def complete():
        info = subprocess.run(["tiffinfo", tiff], capture_output=True, text=True)
        return info.returncode == 0 and "Image Width" in info.stdout and info
    info = harness.wait_for(complete, 30)
    p.check(info, "the final TIFF of the scan was not written after No: %s" % glob.glob(os.path.dirname(tiff) + "/*"))
    p.check("Bits/Sample: 16" in info.stdout and "Samples/Pixel: 3" in info.stdout,
            "the final TIFF is not 16-bit RGB:\n%s" % info.stdout)


def case_yes_ends_the_program(p):
    box = _scan_and_exit(p, 2)
    _answer(p, box, "Yes")
    p.check(p.wait_exit(30) == 0, "Yes did not end the program with status 0")
