"""SIGTERM (as a session's end or a service manager sends it) in camera mode while a modal
dialog is up: the dialog ends, the program exits with status 0, its log holds no fault of the
C library and its preferences are written whole; the same for the device list's dialog after
a restart."""

import os
import signal
import xml.dom.minidom

PROGRAM = {"devices": "camera"}


def ends_cleanly_by_signal_under(p, menu, title):
    window = p.main_window()
    p.activate(window)
    log_before = os.path.getsize(p.log_path)
    p.menu(*menu)
    dialog = p.window(title=title, timeout=10)
    p.check(dialog is not None and dialog["modal"], "%s opened no modal dialog" % " > ".join(menu))
    p.process.send_signal(signal.SIGTERM)
    status = p.wait_exit(30)
    p.check(status == 0, "SIGTERM under %s ended the program with status %s" % (title, status))
    with open(p.log_path, errors="replace") as log:
        log.seek(log_before)
        written = log.read()
    p.check("free()" not in written and "corrupted" not in written and "Segmentation" not in written,
            "the program's log shows a fault at the exit: %r" % written)
    prefs = os.path.join(p.data, "Vantrel", "Pref.xml")
    try:
        root = xml.dom.minidom.parse(prefs).documentElement
    except Exception as error:
        p.fail("the preferences are not whole after SIGTERM: %s" % error)
    p.check(root.tagName == "plist", "the preferences file's root is <%s>" % root.tagName)


def case_sigterm_under_the_preferences_dialog(p):
    ends_cleanly_by_signal_under(p, ("File", "Preferences..."), "Preferences")
    p.restart()
    ends_cleanly_by_signal_under(p, ("Tools", "Devices..."), "Device")
