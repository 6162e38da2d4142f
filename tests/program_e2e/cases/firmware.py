"""The camera system update with the simulated back on a Q-series body: the command appears once
the preferences name that body; chosen with Alt held it opens the firmware upload dialog, whose
upload shows the package interpreter's step and messages in its log and whose log state and
place are stored in UserLinks.ini; chosen plainly it runs the package with the standard
progress window."""

import configparser
import os
import re
import select
import struct
import subprocess

import harness
from cases._startup import back_in_use

PROGRAM = {"devices": "qcamera"}

COMMAND = "Camera system update..."
DIALOG = "Firmware Update"
NOT_A_PACKAGE = "The file is not a firmware package for this camera back."


def _preferences_control(p, control):
    return next((w for w in p.find(control) if w["window"] == "Preferences" and w["id"] == control), None)


def _dialog(p):
    return next((w for w in p.windows() if w["class"] == "CQmfFirmwareDialog"), None)


def _dialog_control(p, control):
    return next((w for w in p.find(control) if w["window_class"] == "CQmfFirmwareDialog" and w["id"] == control),
                None)


def _service_entry(p):
    """The command's item in the opened Service menu (None when the menu has none)."""
    p.activate(p.main_window())
    title = harness.wait_for(lambda: p.ask("menubar Service"), 10)
    p.check(title, "the menu bar has no Service menu")
    p.click_rect(title)
    p.check(p.popup_shown(), "a click on Service opened no menu (%s)" % p.fail_shot("no-service-menu"))
    return title, p.ask("popup " + COMMAND)


def _sound_package(p):
    """A format-3 package the back's camera takes: one module test that the camera passes (its
    answer 0, 0, 0 to test 0x21 filtered to the expected 0), then a flash file of a 40-byte
    block, a settings (EEPROM) file of a 10-byte block and a test command file of one
    command, all for the camera (module 0x84)."""
    return _write_package(p, "update.qmf", 0, 0, "module test")


def _write_package(p, file_name, expected, action, test_text):
    """The package of _sound_package with the module test's expected value, its action on a
    failed comparison (0 cancel, 1 ask, 2 retry) and its text."""
    body = bytearray(36)
    body[0:4] = b"KQZT"
    struct.pack_into("<HHBBBBII", body, 4, 3, 2026, 12, 31, 9, 30, 17, 2)

    def append(data):
        at = len(body)
        body.extend(data)
        return at

    def text(value):
        return append(value.encode() + b"\0")

    name, description = text("Body update"), text("New firmware")
    test = bytearray(19)
    test[0], test[1] = 0x84, 0x21
    struct.pack_into("<II", test, 5, expected, 0xFFFFFF)
    test[14] = action
    struct.pack_into("<I", test, 15, text(test_text))
    test_at = append(test)
    files = []
    for kind, title, start, data in ((0, "camera firmware", 0x1000, bytes(range(40))),
                                     (1, "camera settings", 0x0200, bytes(range(100, 110))),
                                     (2, "camera self-test", 0x21, bytes([1, 2, 3]))):
        data_at = append(data)
        block_at = append(struct.pack("<IIII", start, len(data), data_at, 0))
        files.append(struct.pack("<BBIII", 0x84, kind, len(data), text(title), block_at))
    struct.pack_into("<IIII", body, 20, name, description, append(bytes([1, 0]) + struct.pack("<I", test_at)),
                     append(bytes([len(files)]) + b"".join(files)))
    path = os.path.join(p.home, file_name)
    with open(path, "wb") as package:
        package.write(body)
    return path


def _package(p):
    """A file with the package extension that holds no package."""
    path = os.path.join(p.home, "back.qmf")
    with open(path, "wb") as package:
        package.write(b"not a firmware package " * 8)
    return path


def _choose_in_file_dialog(p, before, path):
    chooser = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] not in before and
                                             w["title"] == "Choose a QMF firmware file"), None), 15)
    if chooser is None:
        p.fail("no package file dialog opened: %s (%s)" % ([w["title"] for w in p.windows()],
                                                            p.screenshot("no-file-dialog")))
    p.enter_in_file_dialog(chooser, path)


def _message_box(p):
    return next((w for w in p.windows() if w["class"] == "QMessageBox"), None)


def case_a_q_series_body_in_the_preferences_brings_the_camera_system_update_command(p):
    """The back sits on a Q-series body, but the preferences name another body: no update
    command. With the Q-series body picked on the Camera page the Service menu offers it."""
    back_in_use(p)
    _, entry = _service_entry(p)
    p.key("Escape")
    p.check(entry is None, "the Service menu offers %r before the body is chosen" % COMMAND)
    _choose_the_q_series_body(p)
    _the_service_menu_offers_the_command(p, "service-menu")


def _choose_the_q_series_body(p):
    """Preferences > Camera: the bodies of the attached adapter, the Q-series body, OK."""
    p.menu("File", "Preferences...")
    p.check(p.window(title="Preferences", timeout=10), "File > Preferences... opened no dialog")
    only = harness.wait_for(lambda: next((c for c in p.ask("walk") if c.get("window") == "Preferences" and
                                          "Only bodies of the attached adapter" in (c.get("texts") or [])), None), 10)
    if only is None:
        p.fail("the Camera page shows no adapter choice (%s)" % p.screenshot("preferences"))
    p.click_rect(only)
    for _ in range(40):
        shown = _preferences_control(p, "1238")["text"]
        if shown == "Torvenmark Q Series":
            break
        p.open_list(_preferences_control(p, "1238"))
        p.key("Down", "Return")
        harness.wait_for(lambda: _preferences_control(p, "1238")["text"] != shown and
                         not any(w["class"] == "QComboBoxPrivateContainer" for w in p.windows()), 5)
    shot = p.fail_shot("q-series-body")
    p.check(_preferences_control(p, "1238")["text"] == "Torvenmark Q Series",
            "the body list shows %r (%s)" % (_preferences_control(p, "1238")["text"], shot))
    p.click_rect(_preferences_control(p, "1"))
    p.check(harness.wait_for(lambda: not p.window(title="Preferences", timeout=0.2), 10), "OK left the preferences open")


def _the_service_menu_offers_the_command(p, name):
    for _ in range(10):
        _, entry = _service_entry(p)
        if entry is not None:
            break
        p.key("Escape")
        p.popup_closed()
    shot = p.fail_shot(name)
    p.key("Escape")
    p.check(entry is not None and entry["enabled"] and entry["command"] == 33058,
            "the Service menu offers %r (%s)" % (entry, shot))


def case_a_stored_q_series_body_brings_the_command_back_after_a_restart(p):
    """The body chosen once is stored: at the next start the Service menu offers the update
    again as soon as the back is in use, without a visit to the preferences."""
    back_in_use(p)
    _choose_the_q_series_body(p)
    p.exit_and_restart()
    p.main_window(timeout=20)
    back_in_use(p)
    _the_service_menu_offers_the_command(p, "restarted-service-menu")

def _without_alt_click_bindings(p):
    """The window manager's Alt+click (which moves a window) is switched off, so that a click
    with Alt held reaches the program, as on the system it is made for."""
    with open("/etc/xdg/openbox/rc.xml", encoding="utf-8") as source:
        rc = source.read()
    rc = re.sub(r'<mousebind button="A-Left" action="(Press|Click|Drag)">.*?</mousebind>', "", rc, flags=re.S)
    os.makedirs(os.path.join(p.config, "openbox"), exist_ok=True)
    with open(os.path.join(p.config, "openbox", "rc.xml"), "w", encoding="utf-8") as target:
        target.write(rc)
    # The window manager sets its theme's name on the root window anew once it has read its
    # settings again (its bindings with them): the change of that property is the sign.
    spy = subprocess.Popen(["xprop", "-root", "-spy", "_OB_THEME"], env=p.env, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True)
    try:
        p.check(spy.stdout.readline().startswith("_OB_THEME"), "the window manager names no theme")
        subprocess.run(["openbox", "--reconfigure"], env=p.env, check=True)
        ready, _, _ = select.select([spy.stdout], [], [], 30)
        p.check(ready and spy.stdout.readline().startswith("_OB_THEME"),
                "the window manager did not read its settings again within 30 s")
    finally:
        spy.kill()
        spy.wait()


def case_with_alt_the_command_opens_the_upload_dialog_whose_log_shows_the_packages_messages(p):
    """Alt held through Service > Camera system update... opens the modal upload dialog (Log,
    Cancel, Upload..., OK; the log closed). Upload... runs the chosen file: the caption names
    the interpreter's step while its message box is up, the log takes the step and the
    interpreter's message, and after the failed run the OK button still reads "OK" and the
    caption is the dialog's own again. OK closes it; UserLinks.ini keeps the open log and the
    place."""
    _without_alt_click_bindings(p)
    package = _package(p)
    dialog = _open_upload_dialog_with_alt(p)
    p.check(dialog["modal"] and dialog["title"] == DIALOG, "the dialog is %r" % dialog)
    shot = p.screenshot("firmware-dialog")
    texts = {c: (_dialog_control(p, c) or {}).get("text") for c in ("1187", "2", "2127", "1")}
    p.check(texts == {"1187": "Log", "2": "Cancel", "2127": "Upload...", "1": "OK"},
            "the dialog's buttons read %s (%s)" % (texts, shot))
    log = _dialog_control(p, "1069")
    p.check(log is None or not log["visible"], "the log is open at the first start (%s)" % shot)

    before = {w["winid"] for w in p.windows()}
    p.click_rect(_dialog_control(p, "2127"))
    _choose_in_file_dialog(p, before, package)
    box = harness.wait_for(lambda: _message_box(p), 15)
    shot = p.screenshot("package-message")
    p.check(box is not None and (p.find_one("qt_msgbox_label") or {}).get("text") == NOT_A_PACKAGE,
            "the upload showed %s (%s)" % ([w["title"] for w in p.windows()], shot))
    during = _dialog(p)
    p.check(during["title"] == DIALOG + " (Verifying firmware file please wait...)",
            "during the run the caption reads %r (%s)" % (during["title"], shot))
    p.check(not _dialog_control(p, "2127")["enabled"] and not _dialog_control(p, "1")["enabled"],
            "Upload... and OK stay enabled during the run (%s)" % shot)
    p.activate(box)
    p.key("Return")
    if not harness.wait_for(lambda: _dialog(p) and _dialog(p)["title"] == DIALOG and
                            _dialog_control(p, "2127")["enabled"], 10):
        p.fail("after the run the dialog reads %r (%s)" % (_dialog(p), p.screenshot("after-run")))
    p.check(_dialog_control(p, "1")["text"] == "OK", "after a failed run OK reads %r" % _dialog_control(p, "1")["text"])

    p.click_rect(_dialog_control(p, "1187"))
    shown = harness.wait_for(lambda: (lambda c: c if c and c["visible"] else None)(_dialog_control(p, "1069")), 5)
    shot = p.screenshot("firmware-log")
    p.check(shown is not None and shown["text"] == "Verifying firmware file please wait...\nIncorrect file identifier!\n",
            "the log shows %r (%s)" % (shown and shown["text"], shot))
    place = _dialog(p)
    p.click_rect(_dialog_control(p, "1"))
    p.check(harness.wait_for(lambda: _dialog(p) is None, 10), "OK left the dialog open")

    ini = configparser.ConfigParser()
    ini.optionxform = str
    ini.read(os.path.join(p.data, "Vantrel", "UserLinks.ini"), encoding="utf-8")
    p.check(ini.has_section("QmfFirmware"), "UserLinks.ini has no QmfFirmware section: %s" % ini.sections())
    stored = dict(ini["QmfFirmware"])
    p.check(stored.get("Disclosure") == "1", "the stored log state is %r" % stored)
    width = int(stored["right"]) - int(stored["Left"])
    p.check(abs(width - place["w"]) <= 2 and abs(int(stored["Left"]) - place["x"]) <= 2,
            "the stored place %r is not the dialog's %r" % (stored, place))


def _open_upload_dialog_with_alt(p):
    p.activate(p.main_window())
    title = harness.wait_for(lambda: p.ask("menubar Service"), 10)
    p.xdotool("keydown", "alt")
    try:
        p.click_rect(title)
        entry = harness.wait_for(lambda: p.ask("popup " + COMMAND), 5)
        if entry is None:
            p.fail("with Alt held the Service menu shows no %r (%s)" % (COMMAND, p.screenshot("alt-menu")))
        p.click_rect(entry)
        dialog = harness.wait_for(lambda: _dialog(p), 10)
    finally:
        p.xdotool("keyup", "alt")
    if dialog is None:
        p.fail("Alt with the command opened %s (%s)" % ([w["title"] for w in p.windows()],
                                                         p.screenshot("no-firmware-dialog")))
    return dialog


def _press(p, box, text):
    """Clicks the button of a message box (a windows() entry) that reads text: a box listed
    among the windows lays out its buttons a moment later on a loaded machine."""
    button = harness.wait_for(lambda: next((w for w in p.ask("walk") if w["winid"] == box["winid"]
                                            and w["kind"] == "button" and w["texts"]
                                            and w["texts"][0].replace("&", "") == text), None), 10)
    p.check(button is not None, "the question %r shows no %s button (%s)"
            % (box["title"], text, p.fail_shot("no-" + text)))
    p.click_rect(button)


def _box_text(p):
    """The text of the message box that is up, None without one."""
    return next((w["text"] for w in p.find("qt_msgbox_label")), None)


def case_a_package_the_camera_takes_runs_every_step_on_the_body_and_the_log_tells_each(p):
    """Uploading a sound package from the dialog asks once with the package's name and
    description; on yes the run connects the relay, wakes the camera (normal mode), passes the
    module test, writes the flash file in 16-byte messages, the settings file in 8-byte ones
    and sends the test command, wakes the camera after each file, resets it twice and shows
    the finished message; the back is restarted at the end. The dialog's log holds each
    step's line in that order."""
    package = _sound_package(p)
    _open_upload_dialog_with_alt(p)
    before = {w["winid"] for w in p.windows()}
    p.click_rect(_dialog_control(p, "2127"))
    _choose_in_file_dialog(p, before, package)
    question = harness.wait_for(lambda: _message_box(p) if _box_text(p) else None, 15)
    shot = p.screenshot("package-question")
    p.check(question is not None and _box_text(p) ==
            "Firmware package: 2026-12-31 @ 09:30\nName: Body update\nDescription: New firmware\n\n"
            "Do you want to install this firmware?", "the run asked %r (%s)" % (_box_text(p), shot))
    _press(p, question, "Yes")
    done = harness.wait_for(lambda: _message_box(p) if _box_text(p) not in (None, "") and
                            "Do you want" not in _box_text(p) else None, 90)
    shot = p.screenshot("package-done")
    p.check(done is not None and _box_text(p) == "The firmware update has finished. The camera back is ready.",
            "the run ended with %r (%s)" % (_box_text(p), shot))
    p.activate(done)
    p.key("Return")
    if not harness.wait_for(lambda: _dialog(p) and _dialog(p)["title"] == DIALOG and
                            _dialog_control(p, "2127")["enabled"], 60):
        p.fail("after the run the dialog reads %r (%s)" % (_dialog(p), p.screenshot("after-sound-run")))
    log = _dialog_control(p, "1069")
    if log is None or not log["visible"]:
        p.click_rect(_dialog_control(p, "1187"))
        log = harness.wait_for(lambda: (lambda c: c if c and c["visible"] else None)(_dialog_control(p, "1069")), 5)
    shot = p.screenshot("package-log")
    lines = (log or {}).get("text", "").split("\n")
    expected = ["Correct file identifier!", "Name: Body update", "Description: New firmware", "Normal mode",
                "Number of tests in TestList: 1", "Comparison true.",
                "FlashDownload: camera firmware",
                "Flash block 0: Start=001000, Stop=001027, Size=000028, Next=000000",
                "Normal mode after download entry 0", "EepromDownload: camera settings",
                "Normal mode after download entry 1", "TestCmd: camera self-test",
                "Normal mode after download entry 2", "Normal mode after reset", "Download completed successfully",
                "Camera rebooted successfully!"]
    at = 0
    for line in lines:
        if at < len(expected) and line == expected[at]:
            at += 1
    p.check(at == len(expected), "the log lacks %r after the lines before it: %r (%s)" %
            (expected[at] if at < len(expected) else None, lines, shot))
    p.check(not any(line.startswith("Error") for line in lines), "the run logged an error: %r (%s)" % (lines, shot))
    p.check(_dialog_control(p, "1")["text"] == "Done", "after the run the OK button reads %r (%s)" %
            (_dialog_control(p, "1")["text"], shot))
    p.click_rect(_dialog_control(p, "1"))
    p.check(harness.wait_for(lambda: _dialog(p) is None, 10), "OK left the dialog open")


def case_a_module_test_the_camera_fails_asks_and_no_stops_the_run_before_any_download(p):
    """A package whose module test expects 5 where the camera answers 0, with the ASK action:
    after the install question the run asks the test's text followed by the catalogue's "Do
    you want to go on?"; No ends the run before any file is sent, the back is restarted and
    the dialog's log tells the comparison, the action and the answer."""
    package = _write_package(p, "strict.qmf", 5, 1, "The camera body answers its module test.")
    _open_upload_dialog_with_alt(p)
    before = {w["winid"] for w in p.windows()}
    p.click_rect(_dialog_control(p, "2127"))
    _choose_in_file_dialog(p, before, package)
    install = harness.wait_for(lambda: _message_box(p) if _box_text(p) else None, 15)
    p.check(install is not None and (_box_text(p) or "").endswith("Do you want to install this firmware?"),
            "the run asked %r first (%s)" % (_box_text(p), p.fail_shot("strict-install-question")))

    _press(p, install, "Yes")
    asked = "The camera body answers its module test. Do you want to go on?"
    question = harness.wait_for(lambda: _message_box(p) if _box_text(p) == asked else None, 60)
    shot = p.screenshot("module-test-question")
    p.check(question is not None, "the failed module test asked %r (%s)" % (_box_text(p), shot))
    _press(p, question, "No")
    if not harness.wait_for(lambda: _dialog(p) and _dialog(p)["title"] == DIALOG and
                            _dialog_control(p, "2127")["enabled"], 60):
        p.fail("after the stopped run the dialog reads %r (%s)" % (_dialog(p), p.screenshot("after-stopped-run")))
    p.check(_message_box(p) is None, "the stopped run left a message up (%s)" % p.fail_shot("stopped-message"))
    log = _dialog_control(p, "1069")
    if log is None or not log["visible"]:
        p.click_rect(_dialog_control(p, "1187"))
        log = harness.wait_for(lambda: (lambda c: c if c and c["visible"] else None)(_dialog_control(p, "1069")), 5)
    shot = p.screenshot("stopped-run-log")
    lines = (log or {}).get("text", "").split("\n")
    # This run's lines: from the last file check on.
    run = lines[max(i for i, line in enumerate(lines) if line == "Correct file identifier!"):]
    expected = ["Normal mode", "Value before filtering: 000000", "Value after filtering: 000000",
                "Comparision value: 000005, comparator: 0", "Comparison false. Checking Action: 1",
                "Action ASK. Ask the operator", "Operator answered NO. Return false.",
                "Test 1 failed. Aborting sequence", "Camera rebooted successfully!"]
    at = 0
    for line in run:
        if at < len(expected) and line == expected[at]:
            at += 1
    p.check(at == len(expected), "the log lacks %r after the lines before it: %r (%s)" %
            (expected[at] if at < len(expected) else None, run, shot))
    p.check(not any(line.startswith(("FlashDownload", "EepromDownload", "TestCmd")) for line in run),
            "the stopped run still sent files: %r (%s)" % (run, shot))
    p.check(_dialog_control(p, "1")["text"] == "OK", "after the stopped run OK reads %r" %
            _dialog_control(p, "1")["text"])
    p.click_rect(_dialog_control(p, "1"))
    p.check(harness.wait_for(lambda: _dialog(p) is None, 10), "OK left the dialog open")


def case_chosen_plainly_the_command_runs_the_package_with_the_progress_window(p):
    """Without Alt the command asks for the package at once and runs it with the standard
    progress window, shown with the interpreter's step while its message is up."""
    package = _package(p)
    _, entry = _service_entry(p)
    p.check(entry is not None, "the Service menu offers no %r" % COMMAND)
    before = {w["winid"] for w in p.windows()}
    p.click_rect(entry)
    _choose_in_file_dialog(p, before, package)
    box = harness.wait_for(lambda: _message_box(p), 15)
    harness.wait_for(lambda: (p.find_one("qt_msgbox_label", timeout=0.2) or {}).get("text") == NOT_A_PACKAGE, 10)
    # The progress window takes the interpreter's step as the step's message comes up.
    harness.wait_for(lambda: any(w["text"] == "Verifying firmware file please wait..." for w in p.find("1068")
                                 if w["window_class"] == "CProgressPC"), 10)
    shot = p.fail_shot("plain-run")
    progress = next((w for w in p.windows() if w["class"] == "CProgressPC"), None)
    step = next((w for w in p.find("1068") if w["window_class"] == "CProgressPC"), None)
    p.check(box is not None, "the plain run showed no message (%s)" % shot)
    p.check(progress is not None and step is not None and step["text"] == "Verifying firmware file please wait...",
            "the progress window is %r with step %r (%s)" % (progress, step, shot))
    p.check(_dialog(p) is None, "the upload dialog opened without Alt")
    p.activate(box)
    p.key("Return")
    if not harness.wait_for(lambda: not any(w["class"] in ("CProgressPC", "QMessageBox") for w in p.windows()), 10):
        p.fail("after the run %s stay open (%s)" % ([w["title"] for w in p.windows()], p.screenshot("plain-after")))
