"""Remote control of the program in scanner mode with the simulated film scanner: camera
requests are answered at once with 113 and put no box on the screen (their texts collect in one
notice that does not block), a scan to raw scan files lands as a file that tiffinfo reads, and
the answers are logged with the sizes that were sent."""

import glob
import os
import re
import subprocess

import harness
from cases import _remote as remote
from cases import _tqrp as tqrp

PROGRAM = {"devices": "scanner"}


def scan_folder(p):
    return os.path.join(p.home, "Remote scans")


def point_scans_to_a_folder(p):
    """The scan-to-file job folder and a resolution of 10 % (a small file), as the scan-to-file
    window stores them in the preferences."""
    os.makedirs(scan_folder(p), exist_ok=True)
    path = os.path.join(p.data, "Vantrel", "Pref.xml")
    with open(path, encoding="utf-8") as prefs:
        text = prefs.read()
    text, count = re.subn(r"(<key>JobFolder</key>\s*<dict>.*?<key>Path</key>\s*)<string\s*/>",
                          lambda m: m.group(1) + "<string>%s</string>" % scan_folder(p), text, flags=re.S)
    p.check(count > 0, "the preferences hold no scan-to-file job folder")
    text, count = re.subn(r"(<key>PPIResize</key>\s*)<integer>\d+</integer>", r"\g<1><integer>10</integer>", text)
    p.check(count > 0, "the preferences hold no scan-to-file resolution")
    with open(path, "w", encoding="utf-8") as prefs:
        prefs.write(text)


def case_settings_switch_the_server_on(p):
    remote.switch_server_on(p, point_scans_to_a_folder)


def notices(p):
    return [w for w in p.windows() if w["id"] == "RemoteNotice"]


def case_camera_setup_is_refused_at_once_and_blocks_nothing(p):
    for token in (71, 72, 73):
        answer, took = remote.ask(p, p.client, tqrp.Event(5, token), timeout=5)
        p.check(answer["type"] == 6 and answer["token"] == token and answer["code"] == 113,
                "GetCameraSetup in scanner mode was answered %s" % answer)
        p.check(answer["reason"] == "Vantrel is not in camera mode!.", "reason %r" % answer["reason"])
        p.check(answer["mode"] == 4, "the answer's mode is %d, not scanner (4)" % answer["mode"])
        p.check(took < 1.0, "the answer took %.2f s" % took)
    shown = harness.wait_for(lambda: notices(p), 5)
    p.check(shown and len(shown) == 1, "%d notices are shown" % len(shown or []))
    remote.no_box_blocks(p)
    text = p.find_one("RemoteNoticeText")
    p.check(text["text"].count("Vantrel is not in camera mode!.") == 3, "the notice reads %r" % text["text"])
    # Drawn once the busy program gets to it, where the window manager has put it by then.
    # The X server's place of it: the program's own idea of its size has been read as 1 x 1
    # while the notice showed whole.
    def drawn():
        now = notices(p)
        place = now and p.placed(now[0])
        path = p.screenshot("notice")
        return path if place and p.pixels(path, place).std() > 5 else None
    shot = harness.wait_for(drawn, 5, interval=0.5)
    now = notices(p)
    p.check(shot, "the notice stays one flat colour (the program has it at %s, the X server at %s)"
            % (now and {k: now[0][k] for k in "xywh"}, now and p.placed(now[0])))
    # The operator dismisses it; the program goes on.
    p.activate(shown[0])
    p.click("RemoteNoticeOk")
    p.check(harness.wait_for(lambda: not notices(p), 5), "the notice stays after OK")


def scan_files(p):
    return set(glob.glob(os.path.join(scan_folder(p), "**", "*"), recursive=True))


def case_a_scan_to_file_lands_as_a_file_tiffinfo_reads(p):
    answer, took = remote.ask(p, p.client, tqrp.Event(19, 81, body=tqrp.setup_body()), timeout=120)
    p.check(answer["type"] == 20 and answer["token"] == 81, "the scan was answered %s" % answer)
    remote.no_box_blocks(p)
    p.check(answer["code"] == 0 and not answer["reason"],
            "the scan on the simulated scanner failed: %d %r" % (answer["code"], answer["reason"]))
    new = sorted(f for f in scan_files(p) if os.path.isfile(f))
    p.check(len(new) == 1, "not one file appeared in %s for the scan: %s" % (scan_folder(p), new))
    info = subprocess.run(["tiffinfo", new[0]], capture_output=True, text=True)
    p.check(info.returncode == 0 and "Image Width" in info.stdout, "tiffinfo cannot read %s: %s" % (new[0], info.stderr))


def case_logoff_and_the_log(p):
    answer, _ = remote.ask(p, p.client, tqrp.Event(3, 91))
    p.check(answer["type"] == 4 and answer["code"] == 0, "logoff answered %s" % answer)
    remote.log_is_readable(p, [p.client])
