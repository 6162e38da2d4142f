"""The batch scan window on the simulated film scanner, as a person works it: Add names each
entry's target in the save dialog, which offers a numbered name that goes on counting; Start
scans the entries one after another into TIFFs that tiffinfo reads; the list is saved as a
named preset, emptied, and loaded back from the preset box; re-adding a finished entry's
target after OK removes the old entry and its file; a target that cannot be opened (a folder
now stands at its path) is renamed in a save dialog before the run, and the scan goes there.
Clicks in the run's pause wait until it has ended, and a cancelled entry with one after it asks
whether to go on: Stop leaves both pending. With the Preview toggle on, the entry chosen in the
list becomes the main window's setup."""

import os

import harness
from cases._scan import save_through_dialog, tiffinfo, type_into_field

PROGRAM = {"devices": "scanner"}

TITLE = "Batch scan"


def _batch_window(p):
    window = p.window(title=TITLE, timeout=1)
    if window is None:
        p.menu("Tools", "Batch Scan")
        window = p.window(title=TITLE)
    p.check(window is not None, "Tools > Batch Scan opened no batch scan window")
    return window


def _control(p, id, enabled=None):
    """The batch window's control with this id (ids repeat between windows)."""
    def found():
        return next((w for w in p.find(id) if w["window"] == TITLE and (enabled is None or w["enabled"] == enabled)),
                    None)
    control = harness.wait_for(found, 10)
    if control is None:
        p.fail("the batch scan window shows no %scontrol %s (%s)"
               % ("enabled " if enabled else "", id, p.screenshot("batch-no-" + id)))
    return control


def _rows(p):
    lists = [w for w in p.ask("walk") if w["window"] == TITLE and w["id"] == "1043"]
    return lists[0]["texts"] if lists else []


def _add(p, target, offered=None):
    before = len(_rows(p))
    save_through_dialog(p, target, lambda: p.click_rect(_control(p, "57602", enabled=True)))
    if not harness.wait_for(lambda: len(_rows(p)) == before + 1, 10):
        p.fail("Add with %s left the list at %s (%s)" % (target, _rows(p), p.screenshot("batch-added")))


def _offered_name(p):
    """The name the save dialog opened by Add offers; the dialog is cancelled."""
    before = {w["winid"] for w in p.windows()}
    p.click_rect(_control(p, "57602", enabled=True))
    dialog = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] not in before), None), 15)
    p.check(dialog is not None, "Add opened no save dialog")
    name = p.find_one("fileNameEdit")["text"]
    p.key("Escape")
    p.check(harness.wait_for(lambda: all(w["winid"] != dialog["winid"] for w in p.windows()), 10),
            "Escape left the save dialog open")
    return name


def _answer(p, text, button):
    """Clicks the button of the message box that shows text."""
    box = harness.wait_for(lambda: next((b for b in p.message_boxes() if text in b["text"]), None), 10)
    if box is None:
        p.fail("no message box says %r (%s)" % (text, p.screenshot("batch-no-box")))
    target = next((w for w in p.find(button) if w["window"] == box["title"]), None) or \
        next((w for w in p.find("&" + button) if w["window"] == box["title"]), None)
    p.check(target is not None, "the box %r has no button %s" % (box["text"], button))
    p.click_rect(target)
    p.check(harness.wait_for(lambda: all(b["winid"] != box["winid"] for b in p.message_boxes()), 10),
            "the box %r stayed open" % box["text"])


def _targets(p):
    return [os.path.join(p.home, "Pictures", "batch", name) for name in ("roll.tif", "roll001.tif")]


def case_add_offers_a_counted_name_and_start_scans_every_entry_into_its_tiff(p):
    p.main_window()
    p.wait_out_splash()
    p.preview_film()
    _batch_window(p)
    start = _control(p, "407")
    p.check(not start["enabled"], "Start is enabled on an empty list")
    first, second = _targets(p)
    os.makedirs(os.path.dirname(first), exist_ok=True)
    proposal = _offered_name(p)
    p.check(proposal.endswith("000"), "the first entry's offered name %r does not end in 000" % proposal)
    # A name of the user's own becomes the base: the next proposal counts on from it.
    _add(p, first)
    offered = _offered_name(p)
    p.check(offered == "roll001", "after roll.tif the save dialog offers %r, not roll001" % offered)
    _add(p, second)
    rows = _rows(p)
    p.check(len(rows) == 2 and "roll.tif" in rows[0] and "roll001.tif" in rows[1],
            "the list shows %s, not the two targets" % rows)
    total = _control(p, "1091")["text"]
    p.check(total.endswith(" MB") and float(total.split()[0]) > 0, "the total size field shows %r" % total)
    p.screenshot("batch-two-entries")

    p.click_rect(_control(p, "407", enabled=True))

    def written():
        p.dismiss_known_boxes("not found in message file", "issue 144, the English pack")
        if not all(os.path.exists(t) for t in (first, second)):
            return None
        # The run is over when Start takes a click again (it runs inside its click).
        if not _control(p, "407")["enabled"] or not any(b["enabled"] for b in p.find("2023")):
            return None
        readings = [tiffinfo(t) for t in (first, second)]
        return readings if all(code == 0 and "width" in fields for code, fields, _ in readings) else None
    readings = harness.wait_for(written, 180, interval=0.5)
    shot = p.fail_shot("batch-scanned")
    p.check(readings, "the batch run did not write both TIFFs within 180 s (%s)" % shot)
    (_, a, _), (_, b, _) = readings
    p.check(a["width"] > 100 and a["samples"] == 3 and (a["width"], a["length"]) == (b["width"], b["length"]),
            "the two entries of one setup were written as %s and %s" % (a, b))
    p.check(_control(p, "1093")["text"] == "0.00 MB",
            "after the run the remaining size shows %r, not 0.00 MB (%s)" % (_control(p, "1093")["text"], shot))


def case_the_list_saved_as_a_preset_is_loaded_back_from_the_preset_box(p):
    _batch_window(p)
    p.check(len(_rows(p)) == 2, "the list does not hold the two entries of the run: %s" % _rows(p))
    before = {w["winid"] for w in p.windows()}
    p.click_rect(_control(p, "1042", enabled=True))
    dialog = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] not in before), None), 10)
    p.check(dialog is not None, "Save as... opened no dialog for the preset's name")
    p.activate(dialog)
    p.key("ctrl+a")
    p.type_text("Two frames")
    p.key("Return")
    if not harness.wait_for(lambda: all(w["winid"] != dialog["winid"] for w in p.windows()), 10):
        p.fail("the name dialog stayed open (%s)" % p.screenshot("batch-preset-name"))
    preset = os.path.join(p.data, "Vantrel", "Batch Presets", "User defined", "Two frames.xml")
    p.check(harness.wait_for(lambda: os.path.exists(preset), 10), "saving the preset wrote no %s" % preset)
    with open(preset, encoding="utf-8", errors="replace") as f:
        text = f.read()
    p.check("roll.tif" in text and "roll001.tif" in text, "the preset file does not hold the two targets")
    combo = _control(p, "1038")
    p.check(combo["text"] == "Two frames", "the preset box shows %r after the save" % combo["text"])

    # Both entries removed, then the preset chosen in its box brings them back.
    p.click_rect(_control(p, "1043"))
    p.key("ctrl+a")
    p.click_rect(_control(p, "57606", enabled=True))
    p.check(harness.wait_for(lambda: _rows(p) == [], 10), "Remove left %s in the list" % _rows(p))
    p.click_rect(_control(p, "1040", enabled=True))
    rows = harness.wait_for(lambda: _rows(p) if len(_rows(p)) == 2 else None, 10)
    shot = p.fail_shot("batch-preset-loaded")
    p.check(rows and "roll.tif" in rows[0] and "roll001.tif" in rows[1],
            "loading the preset gave the list %s (%s)" % (_rows(p), shot))


def case_re_adding_a_finished_target_replaces_the_entry_and_its_file_only_after_ok(p):
    _batch_window(p)
    # Start again on the loaded list: the files are written anew.
    first, second = _targets(p)
    for target in (first, second):
        os.unlink(target)
    p.click_rect(_control(p, "407", enabled=True))
    p.check(harness.wait_for(lambda: all(os.path.exists(t) for t in (first, second)) and _control(p, "407")["enabled"],
                             180, interval=0.5), "the second run did not write both files")

    before = {w["winid"] for w in p.windows()}
    p.click_rect(_control(p, "57602", enabled=True))
    dialog = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] not in before), None), 15)
    p.check(dialog is not None, "Add opened no save dialog")
    p.enter_in_file_dialog(dialog, first)
    # The save dialog asks before it names an existing file; then the window asks about the
    # listed entry, with the path. The file stays until that question is answered with OK.
    _answer(p, "already exists", "Yes")
    p.check(os.path.exists(first), "%s went before the window's question was answered" % first)
    _answer(p, first, "OK")
    rows = harness.wait_for(lambda: _rows(p) if len(_rows(p)) == 2 and "roll.tif" in _rows(p)[1] else None, 10)
    shot = p.fail_shot("batch-replaced")
    p.check(rows, "after OK the list is %s, not roll001 then the new roll (%s)" % (_rows(p), shot))
    p.check(not os.path.exists(first), "the replaced finished entry's file %s is still there" % first)
    p.check(os.path.exists(second), "the other entry's file went too")


def case_a_target_that_cannot_be_opened_is_named_anew_before_the_run(p):
    _batch_window(p)
    p.click_rect(_control(p, "1043"))
    p.key("ctrl+a")
    p.click_rect(_control(p, "57606", enabled=True))
    p.check(harness.wait_for(lambda: _rows(p) == [], 10), "Remove left %s in the list" % _rows(p))
    folder = os.path.join(p.home, "Pictures", "batch")
    blocked = os.path.join(folder, "blocked.tif")
    renamed = os.path.join(folder, "renamed.tif")
    _add(p, blocked)
    # A folder takes the target's place: no scan can be written there.
    os.makedirs(blocked)
    before = {w["winid"] for w in p.windows()}
    p.click_rect(_control(p, "407", enabled=True))
    dialog = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] not in before
                                            and any(f["window"] == w["title"] for f in p.find("fileNameEdit"))),
                                           None), 15)
    shot = p.screenshot("batch-new-target")
    p.check(dialog is not None, "Start with a folder at the target's path asked for no other file (%s)" % shot)
    p.enter_in_file_dialog(dialog, renamed)

    def written():
        p.dismiss_known_boxes("not found in message file", "issue 144, the English pack")
        if not os.path.exists(renamed) or not _control(p, "407")["enabled"]:
            return None
        code, fields, _ = tiffinfo(renamed)
        return fields if code == 0 and "width" in fields else None
    fields = harness.wait_for(written, 180, interval=0.5)
    shot = p.screenshot("batch-renamed-scanned")
    p.check(fields, "the run wrote no readable %s within 180 s (%s)" % (renamed, shot))
    rows = _rows(p)
    p.check(len(rows) == 1 and "renamed.tif" in rows[0], "the list shows %s, not the new target (%s)" % (rows, shot))
    p.check(os.path.isdir(blocked) and not os.listdir(blocked), "the folder at the old target was written into")


def case_clicks_during_the_runs_pause_do_not_change_the_list_under_it(p):
    """The run holds the user interface between its entries: a Remove clicked in the pause
    after the first entry leaves the run its list, and the second entry is written."""
    window = _batch_window(p)
    p.click_rect(_control(p, "1043"))
    p.key("ctrl+a")
    p.click_rect(_control(p, "57606", enabled=True))
    p.check(harness.wait_for(lambda: _rows(p) == [], 10), "Remove left %s in the list" % _rows(p))
    targets = [os.path.join(p.home, "Pictures", "batch", name) for name in ("held.tif", "held001.tif")]
    for target in targets:
        _add(p, target)
    p.click_rect(_control(p, "407", enabled=True))
    p.check(harness.wait_for(lambda: os.path.exists(targets[0]), 60, interval=0.05), "the first entry was not written")
    p.activate(window)
    p.click_rect(_control(p, "1043"))
    p.key("ctrl+a")
    p.click_rect(_control(p, "57606"))
    written = harness.wait_for(lambda: not p.running() or os.path.exists(targets[1]), 60, interval=0.2)
    shot = p.fail_shot("batch-held")
    p.check(p.running(), "the program ended after Remove was clicked during the run")
    p.check(written, "the second entry was not written after a Remove clicked in the run's pause (%s)" % shot)
    code, fields, _ = tiffinfo(targets[1])
    p.check(code == 0 and fields.get("width", 0) > 100, "the second entry's file is no readable TIFF: %s" % fields)
    p.check(harness.wait_for(lambda: _control(p, "407")["enabled"], 30), "the run did not end")


def _megabytes(text):
    return float(text.split()[0])


def case_a_cancelled_entry_asks_before_the_next_and_stop_leaves_both_pending(p):
    window = _batch_window(p)
    p.click_rect(_control(p, "1043"))
    p.key("ctrl+a")
    p.click_rect(_control(p, "57606", enabled=True))
    p.check(harness.wait_for(lambda: _rows(p) == [], 10), "Remove left %s in the list" % _rows(p))
    # Large scans, so that the first is still running when Cancel is clicked.
    type_into_field(p, p.main_window(), "1009", "2480")
    p.activate(window)
    targets = [os.path.join(p.home, "Pictures", "batch", name) for name in ("large.tif", "large001.tif")]
    for target in targets:
        _add(p, target)
    total = _megabytes(_control(p, "1091")["text"])
    # The driver hook answers on the user-interface thread, which the run holds between its
    # scans' progress updates.
    p.connection.settimeout(150)
    p.click_rect(_control(p, "407", enabled=True))
    progress = p.window(cls="CProgressPC", timeout=60)
    p.check(progress is not None, "the batch run shows no progress window (%s)" % p.fail_shot("batch-large"))

    def percent():
        label = next((w for w in p.find("1070") if w.get("window_class") == progress["class"]), None)
        text = label["text"].strip().rstrip("%") if label else ""
        return int(text) if text.isdigit() else 0
    p.check(harness.wait_for(lambda: percent() >= 10, 90), "the first entry's scan made no progress")
    # The progress of the scan counts off the remaining size while it runs.
    remaining = harness.wait_for(lambda: _megabytes(_control(p, "1093")["text"]) < total - 0.01 or None, 30)
    shot = p.screenshot("batch-large-progress")
    p.check(remaining, "during the scan the remaining size stayed %s of %.2f MB (%s)"
            % (_control(p, "1093")["text"], total, shot))
    p.click_rect(next(w for w in p.find("2") if w.get("window_class") == progress["class"]))  # Cancel
    stop = harness.wait_for(lambda: next((w for w in p.find("Stop") if w["window"] != TITLE), None), 60)
    shot = p.screenshot("batch-cancel-question")
    p.check(stop is not None, "a cancelled entry with one after it asked nothing (%s)" % shot)
    texts = " ".join(" ".join(w.get("texts", [])) for w in p.ask("walk") if w["window"] == stop["window"])
    p.check(targets[0] in texts.replace("\n", ""), "the cancel question does not name %s: %r" % (targets[0], texts))
    p.click_rect(stop)
    ended = harness.wait_for(lambda: _control(p, "407")["enabled"], 60)
    p.connection.settimeout(30)
    shot = p.screenshot("batch-stopped")
    p.check(ended, "Stop did not end the run (%s)" % shot)
    p.check(not any(os.path.exists(t) for t in targets), "a stopped run left %s" % [t for t in targets if os.path.exists(t)])
    # Both entries are still pending: the remaining size after the run is the whole list's.
    p.check(_control(p, "1093")["text"] == _control(p, "1091")["text"],
            "after Stop the remaining size is %s of %s: an entry is no longer pending (%s)"
            % (_control(p, "1093")["text"], _control(p, "1091")["text"], shot))
    type_into_field(p, p.main_window(), "1009", "300")


def case_with_the_preview_toggle_on_a_chosen_entry_becomes_the_shown_setup(p):
    window = _batch_window(p)
    p.click_rect(_control(p, "1043"))
    p.key("ctrl+a")
    p.click_rect(_control(p, "57606", enabled=True))
    p.check(harness.wait_for(lambda: _rows(p) == [], 10), "Remove left %s in the list" % _rows(p))
    folder = os.path.join(p.home, "Pictures", "batch")
    for dpi in ("300", "600"):
        type_into_field(p, p.main_window(), "1009", dpi)
        p.activate(window)
        _add(p, os.path.join(folder, "at%s.tif" % dpi))
    p.click_rect(_control(p, "1044", enabled=True))  # Preview
    resolution = lambda: next(w["text"] for w in p.find("1009") if w["window"] != TITLE)
    rows = _control(p, "1043")
    # The first row, then the next one with the arrow key.
    p.click_at(rows["x"] + 60, rows["y"] + 6)
    if not harness.wait_for(lambda: resolution() == "300", 10):
        p.fail("choosing the 300 dpi entry left the resolution at %s (%s)"
               % (resolution(), p.screenshot("batch-preview-first")))
    p.key("Down")
    shown = harness.wait_for(lambda: resolution() == "600", 10)
    shot = p.fail_shot("batch-preview-second")
    p.check(shown, "choosing the 600 dpi entry left the resolution at %s (%s)" % (resolution(), shot))
    p.click_rect(_control(p, "1044", enabled=True))
    type_into_field(p, p.main_window(), "1009", "300")


def case_an_entry_too_long_for_its_row_shows_its_whole_text_in_a_tip(p):
    _batch_window(p)
    rows = _rows(p)
    p.check(rows, "the batch list is empty")
    lists = [w for w in p.ask("walk") if w["window"] == TITLE and w["id"] == "1043"]
    box = lists[0]
    # A click below the entries makes the window the active one, where tips show.
    p.click_at(box["x"] + 40, box["y"] + box["h"] - 10)
    p.xdotool("mousemove", "--sync", box["x"] + 40, box["y"] + 6)
    p.xdotool("mousemove", "--sync", box["x"] + 44, box["y"] + 7)
    tip = harness.wait_for(lambda: next((w for w in p.windows() if w["class"] == "QTipLabel"), None), 10)
    shot = p.fail_shot("batch-entry-tip")
    p.check(tip is not None, "hovering the first entry showed no tip (%s; windows %s)"
            % (shot, [w["class"] for w in p.windows()]))
    # The whole text, wider than the list, at the row's corner 24 pixels to the right.
    p.check(abs(tip["x"] - (box["x"] + 24)) <= 4 and abs(tip["y"] - box["y"]) <= 4 and tip["w"] > box["w"],
            "the tip %s is not the whole entry text at the first row's corner of %s (%s)" % (tip, box, shot))
