"""A crash appends its report to the crash log "qvbomblog.txt" in the log folder: the crash
filter the program installs at start-up writes the separator line, the time, the system, the
program's version and folder, the hardware and memory lines and the fault, register and stack
sections, with CR LF line ends. The next start finds the log and shows the crash report dialog
before the main window. Closing it with remarks keeps the log and appends the user's name and
remarks to it; the start after that offers it again, and Delete removes it."""

import os
import signal

import harness

PROGRAM = {"devices": "scanner"}

SEPARATOR = b"\r\n" + b"*" * 50 + b"\r\n"


def _crash_log(p):
    return os.path.join(p.data, "Vantrel", "QVLogs", "qvbomblog.txt")


def case_a_crash_writes_the_report(p):
    p.main_window(timeout=60)
    log = _crash_log(p)
    p.check(not os.path.exists(log), "a crash log exists before any crash: %s" % log)
    p.process.send_signal(signal.SIGSEGV)
    status = p.wait_exit(30)
    p.check(status is not None and status != 0, "SIGSEGV did not end the program (status %s)" % status)
    p.check(os.path.exists(log), "the crash left no crash log at %s" % log)
    with open(log, "rb") as f:
        report = f.read()
    p.check(report.startswith(SEPARATOR), "the report does not begin with the separator line: %r" % report[:80])
    lines = report.split(b"\r\n")
    p.check(b"\n" not in report.replace(b"\r\n", b""), "the report has a line end without CR: %r" % report[:400])
    for start in (b"Time: ", b"OS Platform: ", b"Application version: ", b"Application Path: ",
                  b"Hardware information:", b"OEM ID: ", b"Page size: ", b"Memory footprint info:",
                  b"Fault reason:", b"Register Infomation:", b"Stack trace:"):
        p.check(any(line.startswith(start) for line in lines), "the report has no line %r: %r" % (start, report))
    time_line = next(line for line in lines if line.startswith(b"Time: "))
    clock = time_line[len(b"Time: "):]
    p.check(len(clock) == 8 and clock[2:3] == b":" and clock[5:6] == b":" and clock.replace(b":", b"").isdigit(),
            "the time line is %r" % time_line)
    version = next(line for line in lines if line.startswith(b"Application version: "))
    p.check(len(version) > len(b"Application version: "), "the report names no program version: %r" % version)
    order = [report.find(b"Fault reason:"), report.find(b"Register Infomation:"), report.find(b"Stack trace:")]
    p.check(order == sorted(order), "the fault, register and stack sections are out of order: %s" % order)


def case_closing_the_dialog_keeps_the_log_with_the_users_notes(p):
    p.restart()
    dialog = p.window(title="bomblog notification", timeout=60)
    p.check(dialog is not None, "the start after a crash showed no crash report dialog (%s)" % p.fail_shot("no-dialog"))
    # Its controls' places once the window manager has placed it.
    dialog = p.settled(dialog)
    controls = {c["id"]: c for c in p.ask("walk") if c.get("winid") == dialog["winid"] and c["id"]}
    user = controls["1006"]["texts"][0] if controls["1006"]["texts"] else ""
    p.check(user != "", "the user name field starts empty")
    def remarks():
        return next((w for w in p.find("1485") if w["window"] == dialog["title"]), None)
    p.check(p.type_into(remarks, "scanning a strip"), "the remarks field holds %r" % (remarks() or {}).get("text"))
    p.click_rect(controls["1"])
    p.main_window(timeout=60)
    with open(_crash_log(p), "rb") as f:
        report = f.read()
    # "\nUser: " and the name as one line; "\nReport Information:\n", the remarks and "\n", each a line.
    notes = ("\r\nUser: %s\r\n" % user).encode() + b"\r\nReport Information:\r\n\r\nscanning a strip\r\n\r\n\r\n"
    p.check(report.endswith(notes), "the log does not end with the user's notes: %r" % report[-200:])
    # The start's own background work (the folder read, the back's calibrations) ends first:
    # File > Exit over a running task asks whether to cancel it.
    running = lambda: [t for t in (p.ask("tasks") or {"tasks": []})["tasks"] if t["state"] in ("waiting", "active")]
    p.check(harness.wait_for(lambda: not running(), 60, interval=0.2),
            "the start's tasks did not end: %s" % running())
    p.menu("File", "Exit")
    p.check(p.wait_exit(30) == 0, "File > Exit did not end the program with status 0")


# It starts the program again itself: the crash above ended it.
case_closing_the_dialog_keeps_the_log_with_the_users_notes.needs_program = False


def case_the_next_start_offers_the_log_and_deletes_it(p):
    p.restart()
    dialog = p.window(title="bomblog notification", timeout=60)
    shot = p.fail_shot("crash-report-dialog")
    p.check(dialog is not None, "the start after a crash showed no crash report dialog (%s)" % shot)
    p.check(dialog["title"] == "Vantrel bomblog notification", "the dialog's caption is %r" % dialog["title"])
    p.check(dialog["modal"], "the crash report dialog is not modal")
    p.check(p.window(cls="CMainFrame", timeout=0) is None, "the main window shows beside the crash report dialog")
    p.check(os.path.exists(_crash_log(p)), "the crash log is gone while the dialog is open")
    delete = next(w for w in p.find("1486") if w["window"] == dialog["title"])
    p.click_rect(delete)
    gone = harness.wait_for(lambda: not os.path.exists(_crash_log(p)), 10)
    p.check(gone, "Delete left the crash log in place")
    p.main_window(timeout=60)
    p.check(p.window(title="bomblog notification", timeout=0) is None, "the crash report dialog is still open")


# It starts the program again itself: the crash above ended it.
case_the_next_start_offers_the_log_and_deletes_it.needs_program = False
