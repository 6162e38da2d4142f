"""The batch scan window on a scanner with a frame feeder: its Feeder group opens to the feeder
position row (1 for a fresh setup, the controls below moved down by the row) and closes again,
the field takes a typed position, and the open groups are kept in UserLinks.ini at the exit
and open again at the next start, though the window is made before the scanner has told its
feeder."""

import configparser
import glob
import os

import harness
from cases.batch_scan import TITLE, _batch_window, _control

PROGRAM = {"devices": "feeder"}


def _shown(p, id):
    return any(w["window"] == TITLE for w in p.find(id))


def _links(p):
    files = glob.glob(os.path.join(p.data, "**", "UserLinks.ini"), recursive=True)
    p.check(files, "no UserLinks.ini under %s" % p.data)
    ini = configparser.ConfigParser(interpolation=None)
    ini.optionxform = str
    ini.read(files[0])
    return ini


def case_the_feeder_group_opens_to_the_position_row_on_a_feeder_scanner(p):
    p.main_window()
    p.wait_out_splash()
    _batch_window(p)
    p.check(not _shown(p, "1468"), "the feeder position field shows while the Feeder group is closed")
    list_top = _control(p, "1043")["y"]
    p.click_rect(_control(p, "1686", enabled=True))
    field = harness.wait_for(lambda: next((w for w in p.find("1468") if w["window"] == TITLE), None), 10)
    shot = p.fail_shot("feeder-open")
    p.check(field is not None and field["enabled"], "opening the Feeder group shows no usable position field (%s)"
            % shot)
    p.check(field["text"] == "1", "the position field of a fresh setup shows %r, not 1" % field["text"])
    p.check(_control(p, "1043")["y"] - list_top == 28, "the list moved by %d, not 28, when the group opened (%s)"
            % (_control(p, "1043")["y"] - list_top, shot))
    # A position typed in the field.
    p.click_rect(field)
    p.key("ctrl+a")
    p.type_text("7")
    p.check(harness.wait_for(lambda: _control(p, "1468")["text"] == "7", 5), "the position field did not take 7")
    # Closed again: the row goes and the controls below move back up; opened, it holds the 7.
    p.click_rect(_control(p, "1686", enabled=True))
    closed = harness.wait_for(lambda: not _shown(p, "1468") and _control(p, "1043")["y"] == list_top, 10)
    p.check(closed, "closing the Feeder group left the row or the list moved (%s)" % p.fail_shot("feeder-closed"))
    p.click_rect(_control(p, "1686", enabled=True))
    p.check(harness.wait_for(lambda: _shown(p, "1468") and _control(p, "1468")["text"] == "7", 10),
            "the Feeder group opened again without its position 7 (%s)" % p.fail_shot("feeder-reopened"))


def case_the_open_groups_are_kept_at_the_exit_and_open_again(p):
    p.exit_and_restart()
    links = _links(p)
    p.check(links.has_section("BatchScan"), "UserLinks.ini has no BatchScan section: %s" % links.sections())
    states = {k: links.get("BatchScan", k, fallback=None) for k in ("Disclosure0", "Disclosure1")}
    p.check(states == {"Disclosure0": "1", "Disclosure1": "1"},
            "the batch window's open groups were kept as %s, not both 1" % states)
    p.main_window()
    p.wait_out_splash()
    _batch_window(p)
    shown = harness.wait_for(lambda: _shown(p, "1468"), 10)
    p.check(shown, "the Feeder group kept open did not open again (%s)" % p.fail_shot("feeder-restart"))
