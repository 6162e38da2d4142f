"""Scans to raw files with Create job folder checked in the Scan to File window: the session's
very first scan goes into a new numbered job folder inside the chosen folder, named after the
job name, and the next scan into the folder numbered one higher."""

import glob
import os
import subprocess

import harness
from cases._scan import scan_to_file_window, type_into_field

PROGRAM = {"devices": "scanner"}


def _job_folders(p):
    return sorted(os.path.basename(path) for path in glob.glob(os.path.join(p.home, "Scratchpad", "Roll *")))


def _scan(p, window):
    p.connection.settimeout(150)
    p.click("2142")  # Make RUVO scan
    count = len(glob.glob(os.path.join(p.home, "Scratchpad", "Roll *", "*.ruv")))

    def written():
        p.dismiss_known_boxes("not found in message file", "issue 144, the English pack")
        files = glob.glob(os.path.join(p.home, "Scratchpad", "Roll *", "*.ruv"))
        return len(files) > count and any(b["enabled"] for b in p.find("2142"))
    p.check(harness.wait_for(written, 240, interval=0.5), "the scan wrote no raw file into a job folder; folders %s (%s)"
            % (_job_folders(p), p.fail_shot("job-scan")))
    p.connection.settimeout(30)


def case_the_first_scan_of_a_session_goes_into_a_new_job_folder_and_the_next_into_the_following(p):
    p.main_window()
    p.click("2024")  # Preview
    p.check(harness.wait_for(lambda: any(b["enabled"] for b in p.find("2023")), 60), "the preview did not end")
    window = scan_to_file_window(p)
    type_into_field(p, window, "1007", "10")
    box = next(w for w in p.find("2066") if w["window"] == window["title"])
    p.click_at(box["x"] + 6, box["y"] + box["h"] // 2)
    # Checking it asks where the job folders go: the Scratchpad folder, typed into the chooser.
    chooser = p.window(title="Choose Location", timeout=10)
    p.check(chooser is not None, "checking Create job folder asked for no location (%s)" % p.fail_shot("job-check"))
    p.activate(chooser)
    p.type_text(os.path.join(p.home, "Scratchpad"))
    p.key("Return")
    p.check(harness.wait_for(lambda: p.window(title="Choose Location", timeout=0.2) is None, 10),
            "the location chooser stayed open (%s)" % p.fail_shot("job-chooser"))
    p.activate(window)
    p.check(harness.wait_for(lambda: any(w["enabled"] for w in p.find("2071") if w["window"] == window["title"]), 5),
            "checking Create job folder left the job name field disabled (%s)" % p.fail_shot("job-checked"))
    type_into_field(p, window, "2071", "Roll")
    p.check(_job_folders(p) == [], "job folders are there before any scan: %s" % _job_folders(p))

    _scan(p, window)
    p.check(_job_folders(p) == ["Roll 001"], "the first scan made the job folders %s, not Roll 001" % _job_folders(p))
    files = glob.glob(os.path.join(p.home, "Scratchpad", "Roll 001", "*.ruv"))
    info = subprocess.run(["tiffinfo", files[0]], capture_output=True, text=True)
    p.check(info.stdout.count("TIFF Directory") >= 2, "the job folder's raw file is no TIFF with its preview: %s"
            % info.stderr)

    _scan(p, scan_to_file_window(p))
    p.check(_job_folders(p) == ["Roll 001", "Roll 002"], "the second scan left the job folders %s, not Roll 001 and "
            "Roll 002" % _job_folders(p))
    p.check(glob.glob(os.path.join(p.home, "Scratchpad", "Roll 002", "*.ruv")), "Roll 002 holds no raw file")
