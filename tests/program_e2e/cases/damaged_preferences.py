"""A Pref.xml cut off in the middle, as a full disk leaves it: the start shows "Loading XML file
m_sXMLFilePath:<path> failed!" in a message box before the main window, goes on with the default
preferences once the box is answered, and File > Exit writes the preferences whole again; the
damaged file's companion copy "Pref.xml-TEMP.xml" lives only until the new file is written."""

import os

import harness
from cases._startup import ends_with_file_exit

DAMAGED = ('<?xml version="1.0" encoding="UTF-8"?>\n<plist version="1.0">\n  <dict>\n'
           '    <key>streamableVersion</key>\n    <integer>37</integer>\n    <key>AutoFoc')

PROGRAM = {"devices": "scanner", "files": {".local/share/Vantrel/Pref.xml": DAMAGED}}


def _prefs(p):
    return os.path.join(p.data, "Vantrel", "Pref.xml")


def case_the_start_reports_the_damaged_preferences_file(p):
    expected = "Loading XML file m_sXMLFilePath:%s failed!" % _prefs(p)
    box = harness.wait_for(lambda: next((b for b in p.message_boxes() if "XML" in b["text"]), None), 60)
    p.check(box is not None, "the start showed no box for the damaged Pref.xml (%s)" % p.fail_shot("no-box"))
    shot = p.look_at(box, "damaged-preferences")
    p.check(box["text"] == expected, "the box reads %r, not %r (%s)" % (box["text"], expected, shot))
    p.check(not any(w["class"] == "CMainFrame" for w in p.windows()),
            "the main window is up while the box waits (%s)" % shot)
    area = p.pixels(shot, box)
    p.check(area.std() > 5, "the box is one flat colour (%s)" % shot)
    p.activate(box)
    p.key("Return")
    window = p.main_window(timeout=60)
    p.check(window["enabled"], "the main window is disabled after the box")
    p.check(not p.message_boxes(), "further boxes after the damaged preferences: %s" % p.message_boxes())


def case_the_exit_writes_the_preferences_whole_and_drops_the_copy(p):
    # The start's own background work ends first: File > Exit over a running task asks
    # whether to cancel it.
    running = lambda: [t for t in (p.ask("tasks") or {"tasks": []})["tasks"] if t["state"] in ("waiting", "active")]
    p.check(harness.wait_for(lambda: not running(), 60, interval=0.2),
            "the start's tasks did not end: %s" % running())
    ends_with_file_exit(p)
    with open(_prefs(p), "rb") as f:
        text = f.read()
    p.check(b"AutoFoc\n" not in text and text.rstrip().endswith(b"</plist>"),
            "Pref.xml still holds the damaged text: %r" % text[-200:])
    p.check(not os.path.exists(_prefs(p) + "-TEMP.xml"), "the companion copy of Pref.xml stayed behind")
