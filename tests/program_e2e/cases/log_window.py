"""The Log window on the simulated film scanner: opened from the Tools menu it lists nothing and
its Clear button is off; a raw scan made while it is open adds a row for the file it wrote and
turns Clear on; Clear then empties the list."""

import glob
import os

import harness
from cases._scan import scan_to_file_window, type_into_field

PROGRAM = {"devices": "scanner"}


def _log_rows(p):
    """The rows of the Log window's list while it shows, else None."""
    lists = [c for c in p.ask("walk") if c["class"] == "CLogListView" or str(c.get("id")) == "2187"]
    return lists[0]["texts"] if lists else None


def _clear(p):
    return next(w for w in p.find("1906") if w["window"] == "Log")


def case_a_raw_scan_adds_a_row_to_the_open_log_window_and_clear_empties_it(p):
    p.main_window()
    p.click("2024")  # Preview
    p.check(harness.wait_for(lambda: any(b["enabled"] for b in p.find("2023")), 60), "the preview did not end")
    p.menu("Tools", "Log Window")
    p.check(p.window(title="Log", cls="CLogProgressWindow") is not None,
            "Tools > Log Window showed no log window (%s)" % p.fail_shot("no-log-window"))
    p.check(harness.wait_for(lambda: _log_rows(p) is not None, 5) and _log_rows(p) == [],
            "the new log window lists %r (%s)" % (_log_rows(p), p.fail_shot("log-window-new")))
    p.check(not _clear(p)["enabled"], "Clear is on in an empty log window")

    window = scan_to_file_window(p)
    type_into_field(p, window, "1007", "10")
    p.connection.settimeout(150)
    p.click("2142")  # Make RUVO scan

    def written():
        p.dismiss_known_boxes("not found in message file", "issue 144, the English pack")
        return glob.glob(os.path.join(p.home, "Scratchpad", "*.ruv")) and any(b["enabled"] for b in p.find("2142"))
    p.check(harness.wait_for(written, 240, interval=0.5), "no raw file was written (%s)" % p.fail_shot("raw-scan"))
    p.connection.settimeout(30)
    p.check(harness.wait_for(lambda: bool(_log_rows(p)), 10),
            "after a raw scan the log lists %r (%s)" % (_log_rows(p), p.fail_shot("log-after-scan")))
    p.check(harness.wait_for(lambda: _clear(p)["enabled"], 5), "Clear stayed off after an entry")

    # The Scan to File window lies over the Log window: closed, as a person leaves it.
    scan = p.window(title="RUVO Scan", timeout=2)
    if scan:
        p.activate(scan)
        p.key("Escape")
    p.activate(p.window(title="Log", cls="CLogProgressWindow"))
    # The row is drawn: the file's name in the text column and the time of day in the last
    # 56 pixels, both in dark ink on the row's light fill.
    shot = p.screenshot("log-row")
    listed = next(c for c in p.find("2187") if c["window"] == "Log")
    row = p.pixels(shot, listed)[4:34]
    p.check((row[:, 90:-70].min(axis=2) < 100).any(), "the log's row shows no text (%s)" % shot)
    p.check((row[:, -56:-4].min(axis=2) < 100).any(), "the log's row shows no time (%s)" % shot)
    p.click_rect(_clear(p))
    p.check(harness.wait_for(lambda: _log_rows(p) == [], 5),
            "Clear left the rows %r (%s)" % (_log_rows(p), p.fail_shot("log-cleared")))
