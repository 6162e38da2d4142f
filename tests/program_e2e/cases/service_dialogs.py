"""The service technician's dialogs of the Service menu in the program's debug mode (the
"Mensur5" marker in the preferences folder): Info shows what the simulated film scanner reports
about itself (its model in the device text, its log page's counters in the fields) with a Close
button that closes it; Position opens the service position editor with its groups closed, the
Drum group opens on the scanner's drum positions, and OK without a change closes it without a
question. The motor sequence asks before it moves anything, and the focus calibration ends with
its result under its own caption."""

import harness

MARKER = ".local/share/Vantrel/Mensur5"
PROGRAM = {"devices": "scanner", "files": {MARKER: "debug\n"}}


def _ready(p):
    p.main_window(timeout=15)
    p.wait_out_splash()


def _open(p, item):
    before = {w["winid"] for w in p.windows()}
    p.menu("Service", item)
    dialog = p.new_window(before)
    if dialog is None or not dialog["modal"]:
        p.fail("Service > %s opened no modal dialog (%s)" % (item, p.screenshot("no-" + item.lower())))
    return dialog


def _text(fields, control):
    texts = fields.get(control, {}).get("texts") or [""]
    return texts[0]


def _closed(p, dialog):
    return harness.wait_for(lambda: all(w["winid"] != dialog["winid"] for w in p.windows()), 10)


def case_info_shows_the_scanners_report_and_closes_with_its_button(p):
    _ready(p)
    dialog = _open(p, "Info")
    shot = p.look_at(dialog, "scanner-info")
    p.check(dialog["title"] == "Scanner information", "the dialog is titled %r (%s)" % (dialog["title"], shot))
    fields = p.controls(dialog)
    device = _text(fields, "2222")
    p.check(device.startswith("Sindral 530 "), "the device text reads %r (%s)" % (device, shot))
    # The scanner's information log page counts 5120 scans in all and 640 since its reset,
    # as 32-bit little-endian numbers at bytes 12 and 16.
    counts = (_text(fields, "1530"), _text(fields, "1531"))
    p.check(counts == ("5120", "640"), "the scan counters read %r, not 5120 and 640 (%s)" % (counts, shot))
    # The integration time comes from the main board page, where the simulated scanner keeps
    # its 60000.
    p.check(_text(fields, "1514") == "60000", "the integration time reads %r, not 60000 (%s)"
            % (_text(fields, "1514"), shot))
    p.check("2188" not in fields, "the counter reset is offered without its service level (%s)" % shot)
    close = fields.get("2")
    p.check(close is not None and close["enabled"], "the dialog has no Close button (%s)" % shot)
    p.check(p.pixels(shot, close).std() > 5, "the Close button is one flat colour (%s)" % shot)
    p.click_rect(close)
    if not _closed(p, dialog):
        p.fail("Close did not close the dialog (%s)" % p.screenshot("info-after-close"))


def case_position_shows_the_positions_and_ok_without_a_change_asks_nothing(p):
    _ready(p)
    dialog = _open(p, "Position")
    shot = p.look_at(dialog, "service-position")
    p.check(dialog["title"] == "Service positions", "the dialog is titled %r (%s)" % (dialog["title"], shot))
    fields = p.controls(dialog)
    p.check("1539" not in fields, "the drum group opens open without a stored state (%s)" % shot)
    # The Drum group's disclosure button opens it with the scanner's drum positions.
    p.click_rect(fields["2153"])
    fields = harness.wait_for(lambda: (lambda f: f if "1539" in f else None)(p.controls(dialog)), 10) or {}
    shot = p.look_at(dialog, "service-position-drum")
    # Opening writes 0 into every field, then the scanner's page: the simulated scanner's drum
    # positions are unset (-1).
    home = _text(fields, "1539")
    p.check(home == "-1", "the drum home field reads %r, not the page's -1 (%s)" % (home, shot))
    ok = fields.get("1")
    p.check(ok is not None and ok["enabled"], "the dialog has no OK button (%s)" % shot)
    p.click_rect(ok)
    if not _closed(p, dialog):
        p.fail("OK without a change did not close the dialog (%s)" % p.screenshot("position-ok"))
    p.check(not p.message_boxes(), "OK without a change asked %s" % p.message_boxes())


def _choose_with_ctrl_and_alt(p, item):
    """Chooses the Service menu's item with Ctrl and Alt held; the window it opened, or None."""
    _ready(p)
    before = {w["winid"] for w in p.windows()}
    p.xdotool("keydown", "ctrl", "alt")
    try:
        p.menu("Service", item)
        return p.new_window(before)
    finally:
        p.xdotool("keyup", "ctrl", "alt")


def case_white_calibration_with_ctrl_and_alt_asks_how_to_run_it_and_cancel_runs_nothing(p):
    """Service > White Calibration chosen with Ctrl and Alt held asks how the calibration is to
    run: both lists open on their first item; Cancel closes the question and the main window
    takes input again."""
    dialog = _choose_with_ctrl_and_alt(p, "White Calibration")
    if dialog is None or not dialog["modal"]:
        p.fail("Service > White Calibration with Ctrl+Alt opened no modal dialog (%s)" % p.screenshot("no-white"))
    shot = p.look_at(dialog, "white-calibration-choice")
    p.check(dialog["title"] == "White calibration", "the dialog is titled %r (%s)" % (dialog["title"], shot))
    fields = p.controls(dialog)
    shown = [fields.get(box, {}).get("texts") for box in ("1312", "1313")]
    p.check(all(shown), "the dialog has no two lists (%s)" % shot)
    current = [next((c.get("text") for c in p.find(box) if c["window"] == dialog["title"]), None)
               for box in ("1312", "1313")]
    p.check(current == [texts[0] for texts in shown],
            "the lists open on %r, not on their first items of %r (%s)" % (current, shown, shot))
    cancel = fields.get("2")
    p.check(cancel is not None and cancel["enabled"], "the dialog has no Cancel button (%s)" % shot)
    p.click_rect(cancel)
    if not _closed(p, dialog):
        p.fail("Cancel did not close the dialog (%s)" % p.screenshot("white-cancel"))
    p.check(harness.wait_for(lambda: p.main_window()["enabled"], 10), "the main window stayed disabled")


def case_white_calibration_asks_for_the_target_of_the_scanners_line_and_cancel_calibrates_nothing(p):
    """Service > White Calibration without keys asks for the external target: the simulated
    scanner is of the line with the slide target, so its white value is 300; Cancel closes the
    question without a calibration result."""
    _ready(p)
    dialog = _open(p, "White Calibration")
    shot = p.look_at(dialog, "external-white-calibration")
    p.check(dialog["class"] == "CExternWhiteCaliDlg", "White Calibration opened %s (%s)" % (dialog["class"], shot))
    fields = p.controls(dialog)
    title, message = _text(fields, "1315"), _text(fields, "1316")
    p.check(title == "External white calibration", "the dialog's title text reads %r (%s)" % (title, shot))
    p.check("the white calibration slide" in message and "300" in message and "^" not in message,
            "the dialog's message reads %r (%s)" % (message, shot))
    p.click_rect(fields["2"])
    if not _closed(p, dialog):
        p.fail("Cancel did not close the dialog (%s)" % p.screenshot("external-white-cancel"))
    p.check(not p.message_boxes(), "Cancel still showed %s" % p.message_boxes())
    p.check(harness.wait_for(lambda: p.main_window()["enabled"], 10), "the main window stayed disabled")


def case_the_motor_sequence_asks_first_and_no_leaves_the_scanner_alone(p):
    """Service > Service Motor Sequence... runs the preview window's feeder check on the film
    scanner: the scanner asks before it moves anything; No closes the question and the window
    takes input again."""
    _ready(p)
    p.menu("Service", "Service Motor Sequence...")
    box = harness.wait_for(lambda: next(iter(p.message_boxes()), None), 10)
    if box is None:
        p.fail("Service > Service Motor Sequence... asked nothing (%s)" % p.screenshot("no-motor-question"))
    shot = p.look_at(box, "motor-sequence-question")
    p.check("move its motors" in box["text"], "the question reads %r (%s)" % (box["text"], shot))
    no = next((w for w in p.find("&No") if w["window"] == box["title"]), None) or \
        next((w for w in p.find("No") if w["window"] == box["title"]), None)
    p.check(no is not None, "the question %r has no No button (%s)" % (box["text"], shot))
    p.click_rect(no)
    p.check(harness.wait_for(lambda: all(b["winid"] != box["winid"] for b in p.message_boxes()), 10),
            "No left the question %r open" % box["text"])
    p.check(harness.wait_for(lambda: p.main_window()["enabled"], 10), "the main window stayed disabled")


def case_focus_calibration_with_ctrl_and_alt_shows_the_motor_positions_instead(p):
    """Service > Focus Calibration chosen with Ctrl and Alt held opens the motor positions
    dialog of the scanner, not the focus dialog; Escape closes it and the window takes input
    again."""
    dialog = _choose_with_ctrl_and_alt(p, "Focus Calibration")
    if dialog is None or not dialog["modal"]:
        p.fail("Focus Calibration with Ctrl+Alt opened no modal dialog (%s)" % p.screenshot("no-motor-positions"))
    shot = p.look_at(dialog, "focus-ctrl-alt")
    p.check(dialog["class"] == "CNewMotorPositionsDialog",
            "Focus Calibration with Ctrl+Alt opened %s (%s)" % (dialog["class"], shot))
    # The status bar says what runs while the dialog is open, and nothing once it is closed.
    status = "Calibrating the scanner..."
    p.check(any(w["window"] == "Vantrel" for w in p.find(status)), "the status bar does not say %r (%s)" % (status, shot))
    p.key("Escape")
    if not _closed(p, dialog):
        p.fail("Escape did not close the motor positions dialog (%s)" % p.screenshot("motor-positions-open"))
    p.check(harness.wait_for(lambda: p.main_window()["enabled"], 10), "the main window stayed disabled")
    p.check(harness.wait_for(lambda: not p.find(status), 10),
            "the status bar still says %r (%s)" % (status, p.fail_shot("calibration-status-left")))


def case_the_focus_calibration_ends_with_its_result_under_its_caption(p):
    """Service > Focus Calibration and OK in its dialog: the window runs the scanner's focus
    steps and ends with its result, captioned "Focus Calibration" without the menu's dots and
    with the warning icon; after it the main window takes input again. The simulated scanner
    is a Sindral 530, whose focus page holds no entries: its calibration points carry no
    resolution, so the first step's scan window is refused ("SetWindow - dpi too low") and the
    calibration fails, as it does on such a scanner."""
    _ready(p)
    dialog = _open(p, "Focus Calibration")
    p.click_rect(p.controls(dialog)["1"])
    expected = ["SetWindow - dpi too low", "Focus calibration failed!"]
    seen = []
    for _ in expected:
        box = harness.wait_for(lambda: next(iter(p.message_boxes()), None), 30)
        if box is None:
            break
        shot = p.look_at(box, "focus-calibration-box")
        seen.append((box["text"], box["title"], shot))
        ok = next((w for w in p.find("OK") if w["window"] == box["title"]), None)
        p.check(ok is not None, "the box %r has no OK button (%s)" % (box["text"], shot))
        if box["text"] == expected[-1]:
            # The warning icon: its orange triangle, which the error box's red disc lacks.
            area = p.pixels(shot, box).astype(int)
            orange = ((area[..., 0] > 200) & (area[..., 1] > 100) & (area[..., 1] < 200) & (area[..., 2] < 80)).sum()
            p.check(orange > 50, "the result box shows no warning icon (%s)" % shot)
        p.click_rect(ok)
        p.check(harness.wait_for(lambda: all(b["winid"] != box["winid"] for b in p.message_boxes()), 10),
                "OK left the box %r open" % box["text"])
    texts = [text for text, _, _ in seen]
    p.check(texts == expected, "the calibration showed %r, not %r (%s)"
            % (texts, expected, seen[-1][2] if seen else p.fail_shot("no-focus-result")))
    p.check(seen[-1][1] == "Focus Calibration", "the result is captioned %r (%s)" % (seen[-1][1], seen[-1][2]))
    if not harness.wait_for(lambda: not p.message_boxes(), 5):
        p.fail("a box follows the result (%s)" % p.screenshot("after-focus-result"))
    p.check(harness.wait_for(lambda: p.main_window()["enabled"], 10), "the main window stayed disabled")


def case_the_ccd_calibration_dialog_opens_on_the_switch_and_closes_without_a_question(p):
    """Service > CCD calibration... opens the scanner's imprint dialog with the switch on (its
    default) and Restore disabled: the simulated scanner holds no stored calibration to apply
    again. Close and then Escape end it without a question, and the window takes input again."""
    _ready(p)
    for leave in ("1320", "Escape"):
        dialog = _open(p, "CCD calibration...")
        shot = p.look_at(dialog, "imprint-dialog")
        p.check(dialog["class"] == "CCCDImprintCaliDlg", "CCD calibration... opened %s (%s)" % (dialog["class"], shot))
        fields = p.controls(dialog)
        switch = {c["id"]: c.get("checked") for c in p.ask("controls") if c["id"] == "1321"}
        p.check(switch == {"1321": True}, "the switch opens as %s (%s)" % (switch, shot))
        p.check(not fields["1318"]["enabled"] and fields["1319"]["enabled"],
                "Restore or New calibration is not as the scanner's state says (%s)" % shot)
        if leave == "Escape":
            p.key("Escape")
        else:
            p.click_rect(fields[leave])
        if not _closed(p, dialog):
            p.fail("%s did not close the dialog (%s)" % (leave, p.screenshot("imprint-" + leave)))
        p.check(not p.message_boxes(), "%s asked %s" % (leave, p.message_boxes()))
        p.check(harness.wait_for(lambda: p.main_window()["enabled"], 10), "the main window stayed disabled")
