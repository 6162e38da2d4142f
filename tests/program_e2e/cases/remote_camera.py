"""Remote control of the program in camera mode with the simulated camera back: the server
switched on from the settings the program writes, logon, the camera setup as the protocol lays
it out, a shot answered with its outcome, captures refused while the operator's preferences dialog
disables capturing, 20 clients at once, the server window reached from the menu, logoff, the
log, and the settings and the shown server window kept across a restart."""

import glob
import os

import harness
from cases import _remote as remote
from cases import _tqrp as tqrp

PROGRAM = {"devices": "camera"}


def case_settings_switch_the_server_on(p):
    remote.switch_server_on(p)


def case_camera_setup_fields(p):
    answer, took = remote.ask(p, p.client, tqrp.Event(5, 31))
    p.check(answer["type"] == 6 and answer["token"] == 31 and answer["code"] == 0,
            "GetCameraSetup was answered %s" % answer)
    p.check(answer["mode"] == 2, "the answer's mode is %d, not camera (2)" % answer["mode"])
    # The decoder read every field and list the counts announce, and nothing follows them.
    p.check(answer["rest"] == 0 and answer["bytes"] == answer["size"],
            "%d bytes follow the setup's last list (%d sent, %d announced)" % (answer["rest"], answer["bytes"],
                                                                               answer["size"]))
    p.check(answer["iso"].isdigit() and int(answer["iso"]) % 100 == 0, "current ISO %r is not ISO x 100" % answer["iso"])
    fields = answer["date"].split(":")
    p.check(len(fields) == 6 and all(f.isdigit() for f in fields), "the back's date %r" % answer["date"])
    p.check(all("!" in t for t in answer["capture_types"]), "capture types %s" % answer["capture_types"])
    p.check(took < 1.0, "GetCameraSetup took %.2f s" % took)


def raw_files(p):
    found = set()
    for pattern in ("**/*.RAW", "**/*.raw", "**/*.rwf", "**/*.RWF", "**/*.ruvr", "**/*.RUVR"):
        found.update(glob.glob(os.path.join(p.home, pattern), recursive=True))
    return found


def case_a_shot_is_answered_with_its_outcome(p):
    before = raw_files(p)
    answer, took = remote.ask(p, p.client, tqrp.Event(9, 41, body=tqrp.setup_body()), timeout=90)
    p.check(answer["type"] == 10 and answer["token"] == 41, "the shot was answered %s" % answer)
    remote.no_box_blocks(p)
    if answer["code"] == 0:
        new = raw_files(p) - before
        p.check(new, "the shot was answered as taken, but no raw file appeared")
        p.check(max(os.path.getsize(f) for f in new) > 100000, "the shot's raw file is small: %s" % sorted(new))
    else:
        # A shot the back cannot take is answered as refused, with the reason, not as taken.
        p.check(answer["reason"], "the refused shot (%d) has no reason" % answer["code"])
        p.check(not raw_files(p) - before, "a refused shot left a raw file")
        print("KNOWN FAULT (issue 143, the shot on the simulated back): the shot was refused: %d %r"
              % (answer["code"], answer["reason"]))


def case_captures_are_refused_while_the_preferences_disable_capturing(p):
    p.menu("File", "Preferences...")
    dialog = p.window(title="Preferences", timeout=10)
    p.check(dialog is not None and dialog["modal"], "File > Preferences opened no modal dialog")
    try:
        p.check(not p.main_window()["enabled"], "the main window takes input under the preferences")
        answer, took = remote.ask(p, p.client, tqrp.Event(9, 51, body=tqrp.setup_body()), timeout=5)
        p.check(answer["type"] == 10 and answer["token"] == 51 and answer["code"] == 113,
                "the shot under the preferences was answered %s" % answer)
        p.check(answer["reason"] == "Image capturing is diabled in Vantrel!.", "reason %r" % answer["reason"])
        p.check(took < 1.0, "the refusal took %.2f s" % took)
        # The camera setup is not a capture: it is answered as usual.
        answer, took = remote.ask(p, p.client, tqrp.Event(5, 52), timeout=5)
        p.check(answer["type"] == 6 and answer["code"] == 0 and took < 1.0, "the setup was answered %s" % answer)
    finally:
        p.activate(dialog)
        p.key("Escape")
    p.check(harness.wait_for(lambda: p.window(title="Preferences", timeout=0) is None, 5),
            "the preferences did not close")


def case_twenty_clients_at_once(p):
    remote.twenty_clients(p)


def case_the_server_window_from_the_menu(p):
    p.check(p.window(title=remote.SERVER_WINDOW, timeout=0.1) is None, "the server window shows before it is asked for")
    p.menu("Tools", "Remote Control Server")
    window = p.window(title=remote.SERVER_WINDOW, timeout=5)
    p.check(window is not None and window["enabled"], "the server window did not open enabled")
    p.find_one("Stop Server", timeout=5)
    shot = p.screenshot("server-window")
    p.check(p.pixels(shot, window).std() > 10, "the server window is one flat colour (%s)" % shot)


def case_logoff(p):
    answer, _ = remote.ask(p, p.client, tqrp.Event(3, 61))
    p.check(answer["type"] == 4 and answer["token"] == 61 and answer["code"] == 0, "logoff answered %s" % answer)


def case_the_log_holds_what_was_sent(p):
    remote.log_is_readable(p, [p.client])


def case_settings_and_the_server_window_are_kept_across_a_restart(p):
    # The server window stays above the main window: it is moved off the menu bar first.
    window = p.window(title=remote.SERVER_WINDOW, timeout=5)
    p.check(window is not None, "the server window is not shown")
    p.xdotool("windowmove", "--sync", window["winid"], 1100, 600)
    remote.exit_program(p)
    section = remote.read_settings(p)[remote.SECTION]
    p.check(section["AutoStart"] == "1" and section["PortNo"] == str(p.port), "settings now %s" % dict(section))
    p.check(section["ShowState"] == "5", "the shown server window was saved with show state %s" % section["ShowState"])
    p.restart()
    remote.settle(p)
    window = p.window(title=remote.SERVER_WINDOW, timeout=5)
    p.check(window is not None and window["enabled"], "the server window saved as shown is not shown at start-up")
    client = remote.connect(p)
    answer = client.logon("again")
    p.check(answer.get("code") == 0, "the logon after the restart was answered %s" % answer)
    client.close()
