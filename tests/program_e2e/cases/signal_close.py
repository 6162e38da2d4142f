"""SIGTERM (as a session's end or a service manager sends it) in camera mode: while the program
brings the back into use it breaks the back's black reference off instead of waiting for it; while a modal dialog is up the dialog ends,
the program exits with status 0, its log holds no fault of the C library and its preferences
are written whole; the same for the device list's dialog after a restart."""

import os
import re
import signal
import time
import xml.dom.minidom

import harness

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


# The back's black reference lasts the preferences' flash delay: a long one here, so that an exit
# that waited for it (it would end after about a minute) and one that breaks it off (about a
# second, a few on a busy machine) are told apart whatever the machine's load.
LONG_FLASH_DELAY = 60
PROMPT_EXIT_SECONDS = LONG_FLASH_DELAY / 3


def give_the_back_a_long_flash_delay(p):
    p.process.send_signal(signal.SIGTERM)
    p.check(p.wait_exit(60) == 0, "the program did not end for the restart")
    path = os.path.join(p.data, "Vantrel", "Pref.xml")
    with open(path, encoding="utf-8") as prefs:
        text = prefs.read()
    text, count = re.subn(r"(<key>FlashDelay</key>\s*)<integer>\d+</integer>",
                          r"\g<1><integer>%d</integer>" % LONG_FLASH_DELAY, text)
    p.check(count == 1, "the preferences hold no flash delay")
    with open(path, "w", encoding="utf-8") as prefs:
        prefs.write(text)
    p.restart()


def case_sigterm_while_the_back_is_brought_into_use(p):
    """The back's first black reference (an exposure of the flash delay) is broken off: the
    program does not wait for it to end."""
    p.main_window()
    give_the_back_a_long_flash_delay(p)
    p.main_window()
    updating = harness.wait_for(lambda: (p.ask("camera") or {}).get("updating"), 30, interval=0.02)
    p.check(updating, "the back was never seen being brought into use: %s" % p.ask("camera"))
    sent = time.monotonic()
    p.process.send_signal(signal.SIGTERM)
    status = p.wait_exit(2 * LONG_FLASH_DELAY)
    took = time.monotonic() - sent
    p.check(status == 0, "SIGTERM ended the program with status %s" % status)
    p.check(took <= PROMPT_EXIT_SECONDS, "the program took %.1f s to end after SIGTERM" % took)
    p.restart()


def case_sigterm_under_the_preferences_dialog(p):
    ends_cleanly_by_signal_under(p, ("File", "Preferences..."), "Preferences")
    p.restart()
    ends_cleanly_by_signal_under(p, ("Tools", "Devices..."), "Device")
