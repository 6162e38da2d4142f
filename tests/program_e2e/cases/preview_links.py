"""The windows the preview window opens for its scanner, reached as a person reaches them, on a
scanner that carries a frame feeder: Service > Feeder Maintenance... runs its window modally,
naming the scanner, its serial number and its feeder, and a slot chosen in it moves the feeder there (the window
opened again reads the slot back from the scanner) and its mount button, reading Unmount
Feeder..., opens the guide at its first step; the frame box's "Customize..." opens the
custom frame window, its texts whole, and leaves the frame chosen before, and its New... makes
a named copy that the frame box offers; the setup box's
"Customize..." opens the setup menu window, where a setup taken off the menu leaves the box on
OK and Default puts it back; a setup made with the Setup sheet's New... joins the setup box at
once and is written, and a frame chosen on its General page, a gamma typed on its Contrast page and a radius on its
Texture page go into the next new setup in their stored forms. The Setup sheet's
Level 3 needs no note on this scanner's variable-width sensor, and its colour management page's
profile box shows the chosen profile's file name in the tip of the hovered box."""

import configparser
import glob
import os
import plistlib
from xml.etree import ElementTree

import harness

PROGRAM = {"devices": "feeder"}


def _open_feeder_maintenance(p):
    before = {w["winid"] for w in p.windows()}
    p.menu("Service", "Feeder Maintenance...")
    window = p.new_window(before)
    p.check(window is not None and window["class"] == "CFeederMaintenanceWindow",
            "Service > Feeder Maintenance... opened %s" % (window and window["class"]))
    return window


def _choose_line(p, combo, text):
    """Opens the combo's list with a click and, once it is open with the keyboard in it, walks
    to the line with the keyboard."""
    lines = combo["texts"]
    steps = lines.index(text) - lines.index(combo["accname"])
    p.open_list(combo)
    p.key(*(["Down"] * steps if steps > 0 else ["Up"] * -steps), "Return")


def case_feeder_maintenance_names_the_feeder_and_moves_it_to_a_chosen_slot(p):
    p.main_window(timeout=15)
    p.check(harness.wait_for(lambda: all(w["class"] != "CFadingSplash" for w in p.windows()), 10),
            "the start-up splash stayed up")
    window = _open_feeder_maintenance(p)
    shot = p.screenshot("feeder-maintenance")
    p.check(window["modal"] and window["enabled"], "the feeder maintenance window is not modal (%s)" % shot)
    p.check(harness.wait_for(lambda: not p.main_window()["enabled"], 5),
            "the main window takes input while the feeder maintenance window runs (%s)" % shot)
    controls = p.controls(window)
    named = controls.get("2124", {}).get("texts", [""])[0]
    p.check(named.split() == ["Sindral", "540", "S540-00611", "Frame", "feeder"],
            "the window names '%s', not the scanner, its serial number and its frame feeder (%s)" % (named, shot))
    slots = controls.get("1004")
    p.check(slots is not None and slots["accname"] == "1", "the slot box reads %s, not slot 1 (%s)" % (
        slots and slots["accname"], shot))
    _choose_line(p, slots, "3")
    moved = harness.wait_for(lambda: p.controls(window)["1004"]["accname"] == "3", 10)
    shot = p.screenshot("feeder-slot-3")
    p.check(moved, "the slot box did not take slot 3 (%s)" % shot)
    p.click_rect(p.controls(window)["1"])
    p.check(harness.wait_for(lambda: all(w["winid"] != window["winid"] for w in p.windows()), 10),
            "OK did not close the feeder maintenance window")
    p.check(harness.wait_for(lambda: p.main_window()["enabled"], 5), "the main window stayed disabled")
    # Opened again, the window reads the feeder's slot from the scanner.
    window = _open_feeder_maintenance(p)
    again = p.controls(window).get("1004", {}).get("accname")
    shot = p.screenshot("feeder-maintenance-again")
    p.check(again == "3", "opened again the slot box reads %s, not the slot the feeder went to (%s)" % (again, shot))
    # With the feeder fitted the mount button offers to take it off, and opens the guide there.
    mount = p.controls(window).get("2121", {})
    p.check(mount.get("texts") == ["Unmount Feeder..."], "the mount button reads %s (%s)" % (mount.get("texts"), shot))
    before = {w["winid"] for w in p.windows()}
    p.click_rect(mount)
    guide = p.new_window(before)
    p.check(guide is not None and guide["class"] == "CFeederMountingWindow",
            "the mount button opened %s" % (guide and guide["class"]))
    step = p.controls(guide)
    shot = p.screenshot("feeder-unmount-guide")
    p.check(step.get("2120", {}).get("texts") == ["Press OK to move the transport to the position for removing the "
                                                  "feeder."],
            "the guide's first step reads %s (%s)" % (step.get("2120", {}).get("texts"), shot))
    p.check(step.get("1", {}).get("texts") == ["OK"], "the guide's next button reads %s (%s)" % (
        step.get("1", {}).get("texts"), shot))
    p.click_rect(step["2"])
    p.check(harness.wait_for(lambda: all(w["winid"] != guide["winid"] for w in p.windows()), 10),
            "Cancel did not close the feeder guide")
    p.key("Escape")
    p.check(harness.wait_for(lambda: all(w["winid"] != window["winid"] for w in p.windows()), 10),
            "Escape did not close the feeder maintenance window")


def _control(p, control_id):
    return next(c for c in p.ask("walk") if c["id"] == control_id and c["window"] == "Vantrel")


def case_choosing_another_frame_refills_the_resolution_list(p):
    """The resolutions offered follow the frame chosen in the frame box (its size sets the
    scanner's steps), and the output fields show the new frame's extent."""
    p.check(harness.wait_for(lambda: p.main_window()["enabled"], 5), "the main window is disabled")
    box = _control(p, "1004")
    frames = [t for t in box["texts"][1:] if t and t != box["accname"] and "<" not in t]
    p.check(frames, "the frame box offers no other frame: %s" % box["texts"])
    before = _control(p, "1009")["texts"]
    width_before = _control(p, "1015")["texts"]
    wanted = frames[-1]
    _choose_line(p, box, wanted)
    p.check(harness.wait_for(lambda: _control(p, "1004")["accname"] == wanted, 10),
            "the frame box does not read %s" % wanted)
    # The lists follow the frame once the frame's size has gone through the scanner's steps.
    after = harness.wait_for(lambda: (lambda texts: texts if texts and texts != before else None)(
        _control(p, "1009")["texts"]), 10) or _control(p, "1009")["texts"]
    harness.wait_for(lambda: _control(p, "1015")["texts"] != width_before, 10)
    shot = p.fail_shot("another-frame")
    p.check(after and after != before, "the resolution list stayed %s after choosing %s (%s)" % (after, wanted, shot))
    p.check(_control(p, "1015")["texts"] != width_before,
            "the output width stayed %s after choosing %s (%s)" % (width_before, wanted, shot))


def case_level_3_on_a_variable_width_sensor_needs_no_note(p):
    """The Setup sheet's resize levels: this scanner's sensor is of variable width, so choosing
    Level 3 on the General page shows no note that the level needs one."""
    p.check(harness.wait_for(lambda: p.main_window()["enabled"], 5), "the main window is disabled")
    p.check(harness.wait_for(lambda: all(w["class"] != "CFadingSplash" for w in p.windows()), 20),
            "the splash window stays up")
    p.menu("Image", "Setup...")
    sheet = p.window(title="Setup", timeout=10)
    p.check(sheet, "the Setup sheet did not open")

    def levels():
        return next((c for c in p.ask("walk") if c["window"] == "Setup" and c["id"] == "1080"), None)

    p.check(harness.wait_for(levels, 5), "the General page shows no resize-level list")
    p.check(levels()["texts"] == ["Normal", "Level 2", "Level 3"], "the resize levels are %s" % levels()["texts"])
    _choose_line(p, levels(), "Level 3")
    p.check(harness.wait_for(lambda: levels()["accname"] == "Level 3", 5),
            "Level 3 was not chosen (%s)" % p.fail_shot("resize-level"))
    # The page shows or hides its note in the same turn as it takes the choice, before the
    # hook answers the walk that reads the choice.
    shot = p.fail_shot("resize-level-3")
    notes = [c for c in p.ask("walk") if c["window"] == "Setup" and c["id"] == "2084"]
    p.check(not notes, "the note %s shows on a variable-width sensor (%s)" % (notes and notes[0]["texts"], shot))
    p.key("Escape")
    p.check(harness.wait_for(lambda: not p.window(title="Setup", timeout=0.2), 10), "the Setup sheet stayed open")


def case_a_hovered_profile_box_names_the_profiles_file_in_its_tip(p):
    """Setup sheet, Colour management: the RGB output profile box's entries carry their file
    names; the tip of the hovered box shows the chosen entry's text, two blanks and the file
    name in brackets on one line, although the text fits into the box."""
    p.menu("Image", "Setup...")
    p.check(p.window(title="Setup", timeout=10), "the Setup sheet did not open")
    try:
        bar = harness.wait_for(lambda: next((c for c in p.ask("walk")
                                             if c["window"] == "Setup" and c["class"] == "QTabBar"), None), 5)
        p.check(bar and bar["texts"][-1] == "Colour management", "the sheet's pages are %s" % (bar and bar["texts"]))
        p.click_at(bar["x"] + bar["w"] - 40, bar["y"] + bar["h"] // 2)

        def rgb_box():
            return next((c for c in p.ask("walk") if c["window"] == "Setup" and c["id"] == "1023"
                         and c["class"] == "CColorProfileComboBox"), None)

        box = harness.wait_for(rgb_box, 5)
        p.check(box, "the Colour management page shows no RGB profile box (%s)" % p.fail_shot("profile-page"))

        def tip():
            # A tip shown again replaces its label, and the old one, emptied, lingers until it is
            # deleted: the label that shows a text.
            return next((c for c in p.ask("walk") if c["class"] == "QTipLabel" and c["texts"] and c["texts"][0]), None)

        # The tip's frame: the kit's own colour (the box is not drawn highlighted), a dark line. A
        # tip window just shown may not be painted yet: look again until it is. On a loaded
        # machine the tip can also be gone again before a look is taken: the pointer then leaves
        # the box and comes back, three times at most.
        found = {}

        def framed():
            shot = found["shot"] = p.screenshot("profile-tip")
            found["frame"] = p.pixels(shot, {"x": label["x"], "y": label["y"] + label["h"] // 2, "w": 1, "h": 1})[0][0]
            return max(found["frame"]) < 100
        for _ in range(3):
            p.xdotool("mousemove", "--sync", box["x"] + 30, box["y"] + box["h"] // 2)
            label = harness.wait_for(tip, 10)
            p.check(label, "no tip shows over the profile box (%s)" % p.fail_shot("profile-tip"))
            if harness.wait_for(framed, 5, interval=0.3):
                break
            p.xdotool("mousemove", "--sync", box["x"] - 200, box["y"] - 100)
            harness.wait_for(lambda: tip() is None, 10)
        shot, frame = found["shot"], found["frame"]
        text = label["texts"][0]
        chosen = box["accname"]
        p.check(chosen and (chosen + "  (") in text and text.rstrip().endswith(".icc)</span></qt></div>"),
                "the tip reads %r for the entry %r (%s)" % (text, chosen, shot))
        p.check(label["h"] < 2 * box["h"], "the tip of %d pixels' height is broken into lines (%s)" % (label["h"], shot))
        p.check(max(frame) < 100, "the tip's frame is %s (%s)" % (frame, shot))
    finally:
        # A failed check leaves no sheet open over the next cases.
        p.xdotool("mousemove", "--sync", 5, 5)
        p.key("Escape")
    p.check(harness.wait_for(lambda: not p.window(title="Setup", timeout=0.2), 10), "the Setup sheet stayed open")


def case_the_service_position_dialog_runs_the_feeder_test_and_the_monitor_window_opens(p):
    """The debug code typed in the main window builds the service menu; Service > Position
    runs the position dialog, whose feeder test button opens the feeder test on this feeder
    scanner; Service > Monitor window opens the scanner monitor with its up-down controls."""
    p.check(harness.wait_for(lambda: p.main_window()["enabled"], 5), "the main window is disabled")
    p.activate(p.main_window())
    p.type_text("pyvk")
    # The code takes effect after the pause that shows its count; it then builds the service
    # items into the Service menu.
    p.check(harness.wait_for(lambda: "Position" in p.menu_items("Service"), 10),
            "the debug code built no Service > Position: %s" % p.menu_items("Service"))
    before = {w["winid"] for w in p.windows()}
    p.menu("Service", "Position")
    dialog = p.new_window(before)
    p.check(dialog is not None and dialog["class"] == "CServicePositionDialog",
            "Service > Position opened %s" % (dialog and dialog["class"]))
    dialog = p.settled(dialog)
    shot = p.screenshot("service-position")
    # The groups stack: on this feeder scanner the batch feeder and slide position groups are
    # open, the others closed; no shown control covers another or leaves the dialog.
    walked = [c for c in p.ask("walk") if c.get("winid") == dialog["winid"]]
    frame = next(c for c in walked if c["kind"] == "window")
    shown = [c for c in walked if c["kind"] != "window"]

    def overlap(a, b):
        return a["x"] < b["x"] + b["w"] and b["x"] < a["x"] + a["w"] and a["y"] < b["y"] + b["h"] and \
            b["y"] < a["y"] + a["h"]

    def inside(c):
        return frame["x"] <= c["x"] and c["x"] + c["w"] <= frame["x"] + frame["w"] and \
            frame["y"] <= c["y"] and c["y"] + c["h"] <= frame["y"] + frame["h"]
    faults = ["%s %s over %s %s" % (a["id"], a["texts"], b["id"], b["texts"])
              for i, a in enumerate(shown) for b in shown[i + 1:] if overlap(a, b)]
    faults += ["%s %s outside" % (c["id"], c["texts"]) for c in shown if not inside(c)]
    p.check(not faults, "the position dialog's controls %s (%s)" % (faults, shot))
    texts = {t for c in shown for t in c["texts"]}
    p.check({"Drum", "Batch Feeder", "Feeder home", "Slide home", "OK", "Cancel"} <= texts and "Home" not in texts,
            "the position dialog shows %s (%s)" % (sorted(texts), shot))
    test = p.controls(dialog).get("1002")
    p.check(test is not None and test["enabled"], "the position dialog's feeder test button is missing or disabled (%s)"
            % shot)
    before = {w["winid"] for w in p.windows()}
    p.click_rect(test)
    feeder = p.new_window(before)
    shot = p.screenshot("feeder-test")
    p.check(feeder is not None and feeder["class"] == "CFeederTestDialog",
            "the feeder test button opened %s (%s)" % (feeder and feeder["class"], shot))
    p.key("Escape")
    p.check(harness.wait_for(lambda: all(w["winid"] != feeder["winid"] for w in p.windows()), 10),
            "Escape did not close the feeder test")
    p.key("Escape")
    p.check(harness.wait_for(lambda: all(w["winid"] != dialog["winid"] for w in p.windows()), 10),
            "Escape did not close the position dialog")
    p.check(harness.wait_for(lambda: p.main_window()["enabled"], 5), "the main window stayed disabled")
    before = {w["winid"] for w in p.windows()}
    p.menu("Service", "Monitor window")
    monitor = p.new_window(before)
    p.check(monitor is not None and monitor["class"] == "CNewMonitorWindow",
            "Service > Monitor window opened %s (%s)" % (monitor and monitor["class"], p.fail_shot("monitor-window")))
    monitor = p.settled(monitor)
    shot = p.screenshot("monitor-window")
    # The window opens whole on the screen, its controls and its line view with it.
    walked = [c for c in p.ask("walk") if c.get("winid") == monitor["winid"]]
    outside = [(c["id"], c["texts"][:1]) for c in walked if c["x"] < 0 or c["y"] < 0 or
               c["x"] + c["w"] > harness.SCREEN[0] or c["y"] + c["h"] > harness.SCREEN[1]]
    p.check(len(walked) > 20 and not outside, "the monitor window leaves the screen with %s (%s)" % (outside, shot))
    # Shading on: the line view is redrawn with the grey shading curve of the line's parts
    # (each redraw measures them for sharpness) and the scale field shows the scale the
    # largest part chose, without any other control touched.
    p.click_rect(p.controls(monitor)["1496"])
    scale = harness.wait_for(lambda: [t for t in (p.controls(monitor).get("1503") or {}).get("texts", [])
                                      if t.strip()], 10)
    shot = p.screenshot("monitor-window-shading")
    p.check(bool(scale) and scale[0].strip().isdigit() and int(scale[0]) > 0,
            "with shading on the monitor window's scale field shows %s (%s)" % (scale, shot))
    walked = [c for c in p.ask("walk") if c.get("winid") == monitor["winid"]]
    frame = next(c for c in walked if c["kind"] == "window")
    left = max(c["x"] + c["w"] for c in walked if c["kind"] != "window")
    found = {"shot": shot}

    def curve_pixels():
        # The line view is repainted a moment after the field shows the scale.
        view = p.pixels(found["shot"], {"x": left, "y": frame["y"], "w": frame["x"] + frame["w"] - left,
                                        "h": frame["h"]})
        found["curve"] = int(((view[:, :, 0] == 159) & (view[:, :, 1] == 159) & (view[:, :, 2] == 159)).sum())
        if found["curve"] > 300:
            return True
        found["shot"] = p.screenshot("monitor-window-shading")
        return False
    harness.wait_for(curve_pixels, 10, interval=0.2)
    shot, curve = found["shot"], found["curve"]
    p.check(curve > 300, "with Shading ticked the line view shows %d pixels of the shading curve (%s)" % (curve, shot))
    # Without the overview the line view scrolls across the whole line (a scroll bar under
    # the curves); with it again the line fits.
    overview = p.controls(monitor)["1491"]
    p.click_rect(overview)
    if "checked" in overview:
        p.check(harness.wait_for(lambda: p.controls(monitor)["1491"]["checked"] != overview["checked"], 10),
                "a click on the overview box left it as it was (%s)" % p.fail_shot("monitor-overview"))
    p.steady_look(monitor, "monitor-window-no-overview", timeout=3)
    p.click_rect(p.controls(monitor)["1491"])
    p.click_rect(p.controls(monitor)["1"])
    p.check(harness.wait_for(lambda: all(w["winid"] != monitor["winid"] for w in p.windows()), 15),
            "OK did not close the monitor window")


def case_service_motor_positions_shows_its_row_labels_and_cancel_closes_it(p):
    """Service > Motor positions (the service menu built above) opens the motor positions
    dialog on the feeder scanner: the position columns with their row labels beside them;
    Escape takes the Cancel road and closes it, writing nothing."""
    p.check(harness.wait_for(lambda: p.main_window()["enabled"], 5), "the main window is disabled")
    before = {w["winid"] for w in p.windows()}
    p.menu("Service", "Motor positions")
    dialog = p.new_window(before)
    shot = p.fail_shot("motor-positions")
    p.check(dialog is not None and dialog["class"] == "CNewMotorPositionsDialog",
            "Service > Motor positions opened %s (%s)" % (dialog and dialog["class"], shot))
    dialog = p.settled(dialog)
    controls = p.controls(dialog)
    # The two last row labels are always shown (the walk lists shown controls only), left of
    # the single DRUM edits of their rows.
    for label_id, edit_id in (("1577", "1034"), ("1578", "1035")):
        label, edit = controls.get(label_id), controls.get(edit_id)
        p.check(label is not None and label["texts"] and label["texts"][0].strip(),
                "the row label %s is missing or empty: %s (%s)" % (label_id, label, shot))
        p.check(edit is not None and label["x"] + label["w"] <= edit["x"] and abs(label["y"] - edit["y"]) < 12,
                "the label %s does not stand beside its edit %s (%s)" % (label["texts"], edit, shot))
    # The serial numbers the scanner's configuration page holds: scanner, main board, CCD.
    serials = {i: (controls.get(i) or {}).get("texts", [""])[0] for i in ("1038", "1039", "1040")}
    p.check(serials == {"1038": "S540-00611", "1039": "MB-4417203", "1040": "CCD-209058"},
            "the motor positions dialog shows the serial numbers %s (%s)" % (serials, shot))
    p.key("Escape")
    p.check(harness.wait_for(lambda: all(w["winid"] != dialog["winid"] for w in p.windows()), 10),
            "Escape did not close the motor positions dialog (%s)" % p.fail_shot("motor-positions-escape"))
    p.check(harness.wait_for(lambda: p.main_window()["enabled"], 5), "the main window stayed disabled")


def case_service_info_opens_the_scanner_information_and_ram_test_reports_the_memory(p):
    """On the feeder scanner (a model with the newer service dialogs) Service > Info opens the
    scanner information dialog, and Service > Ram test sends the memory test and reports the
    scanner's good answer in an error-icon box; after either, the service commands run again."""
    p.check(harness.wait_for(lambda: p.main_window()["enabled"], 5), "the main window is disabled")
    before = {w["winid"] for w in p.windows()}
    p.menu("Service", "Info")
    dialog = p.new_window(before)
    p.check(dialog is not None and dialog["class"] == "CScannerInfoDialog",
            "Service > Info opened %s (%s)" % (dialog and dialog["class"], p.fail_shot("scanner-info")))
    dialog = p.settled(dialog)
    p.look_at(dialog, "scanner-info")
    p.key("Escape")
    p.check(harness.wait_for(lambda: all(w["winid"] != dialog["winid"] for w in p.windows()), 10),
            "Escape did not close the scanner information dialog")
    p.check(harness.wait_for(lambda: p.main_window()["enabled"], 5), "the main window stayed disabled")
    p.menu("Service", "Ram test")
    box = harness.wait_for(lambda: next(iter(p.message_boxes()), None), 20)
    shot = p.screenshot("ram-test")
    # (The box's label may be listed twice by the accessibility walk.)
    p.check(box is not None and "SDRam verified OK" in box["text"] and
            not box["text"].replace("SDRam verified OK", "").strip(),
            "Service > Ram test showed %s (%s)" % (box and box["text"], shot))
    p.activate(box)
    p.key("Return")
    p.check(harness.wait_for(lambda: not p.message_boxes(), 10), "the memory test's box stayed open")
    # The busy flag was cleared: the info dialog opens again.
    before = {w["winid"] for w in p.windows()}
    p.menu("Service", "Info")
    again = p.new_window(before)
    p.check(again is not None and again["class"] == "CScannerInfoDialog",
            "after the memory test Service > Info opened %s" % (again and again["class"]))
    p.key("Escape")
    p.check(harness.wait_for(lambda: all(w["winid"] != again["winid"] for w in p.windows()), 10),
            "Escape did not close the scanner information dialog")


def case_customize_in_the_frame_box_opens_the_custom_frame_window(p):
    p.check(harness.wait_for(lambda: p.main_window()["enabled"], 5), "the main window is disabled")
    box = next(c for c in p.ask("walk") if c["id"] == "1004" and c["window"] == "Vantrel")
    chosen = box["accname"]
    p.check(box["texts"][0] == "Customize...", "the frame box starts with %s" % box["texts"][:1])
    before = {w["winid"] for w in p.windows()}
    _choose_line(p, box, "Customize...")
    window = p.new_window(before)
    p.check(window is not None and window["class"].endswith("CAppFrameWindow"),
            "Customize... opened %s, not the custom frame window (%s)" % (window and window["class"],
                                                                         p.fail_shot("custom-frames")))
    window = p.settled(window)
    shot = p.screenshot("custom-frames")
    p.check(window["w"] > 200 and window["h"] > 100, "the custom frame window is %d x %d (%s)" % (
        window["w"], window["h"], shot))
    clipped = [c["texts"] for c in p.ask("walk") if c.get("winid") == window["winid"] and c.get("clipped")]
    p.check(not clipped, "the custom frame window cuts these texts: %s (%s)" % (clipped, shot))
    after = next(c for c in p.ask("walk") if c["id"] == "1004" and c["window"] == "Vantrel")["accname"]
    p.check(after == chosen, "the frame box went from %s to %s (%s)" % (chosen, after, shot))
    # With the details hidden the disclosure button stays on the window, and it shows them.
    button = p.controls(window).get("1686")
    p.check(button is not None and button["y"] + button["h"] <= window["y"] + window["h"],
            "the details' disclosure button is not on the window (%s, window %s) (%s)" % (button, window, shot))
    p.click_rect(button)
    grown = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] == window["winid"]
                                          and w["h"] > window["h"] + 100), None), 5)
    shot = p.screenshot("custom-frame-details")
    p.check(grown is not None, "the disclosure button left the window %d high (%s)" % (window["h"], shot))
    details = p.controls(window)
    p.check(all(i in details for i in ("1012", "1386", "1007", "1006", "1009", "1008", "1743")),
            "the details show %s (%s)" % (sorted(details), shot))
    clipped = [c["texts"] for c in p.ask("walk") if c.get("winid") == window["winid"] and c.get("clipped")]
    p.check(not clipped, "the custom frame window's details cut these texts: %s (%s)" % (clipped, shot))


def case_a_new_custom_frame_joins_the_frame_box(p):
    """New... in the custom frame window asks for the frame's name and makes the frame a copy
    of the chosen one: its line is in the list and the preview window's frame box offers it."""
    p.check(harness.wait_for(lambda: p.main_window()["enabled"], 5), "the main window is disabled")
    window = harness.wait_for(lambda: next((w for w in p.windows() if "1745" in p.controls(w)), None), 5)
    if window is None:
        box = next(c for c in p.ask("walk") if c["id"] == "1004" and c["window"] == "Vantrel")
        before = {w["winid"] for w in p.windows()}
        _choose_line(p, box, "Customize...")
        window = p.new_window(before)
    p.check(window is not None, "the custom frame window is not open (%s)" % p.fail_shot("no-custom-frames"))
    before = {w["winid"] for w in p.windows()}
    p.click_rect(p.controls(window)["1001"])
    dialog = p.new_window(before)
    shot = p.screenshot("new-custom-frame")
    p.check(dialog is not None and "1737" in p.controls(dialog),
            "New... opened no dialog with a name field (%s)" % shot)
    p.check(dialog["title"] == "Custom frame", "the new frame dialog is titled %r (%s)" % (dialog["title"], shot))
    fields = p.controls(dialog)
    # The first New of a run on a scanner that measures starts with Measure checked: off, so
    # that the new frame is a copy of the chosen one.
    p.check(fields.get("1738", {}).get("enabled"), "the scanner offers no measuring (%s)" % shot)
    p.click_rect(fields["1738"])
    p.click_rect(fields["1737"])
    p.key("ctrl+a")
    p.type_text("Strip 6x4")
    p.key("Return")
    p.check(harness.wait_for(lambda: all(w["winid"] != dialog["winid"] for w in p.windows()), 10),
            "the new frame dialog stayed open (%s)" % p.fail_shot("new-custom-frame-open"))
    offered = harness.wait_for(lambda: "Strip 6x4" in next(
        c for c in p.ask("walk") if c["id"] == "1004" and c["window"] == "Vantrel")["texts"], 10)
    shot = p.screenshot("new-custom-frame-made")
    p.check(offered, "the frame box does not offer the new frame Strip 6x4 (%s)" % shot)
    name = p.controls(window).get("1012", {}).get("texts", [""])
    p.check(name[:1] == ["Strip 6x4"], "the window's name field shows %s, not the new frame (%s)" % (name, shot))


def _menu_icon_pixels(p, shot, lines, row):
    """Pixels of the second mark cell of a frame list line that are not the line's light fill."""
    area = p.pixels(shot, {"x": lines["x"] + 2 + 16, "y": lines["y"] + 2 + 18 * row + 1, "w": 16, "h": 16}).astype(int)
    return int((abs(area[:, :, :3] - [0xED, 0xF3, 0xFE]).sum(axis=2) > 30).sum())


def case_a_double_click_in_the_frame_list_takes_a_frame_off_the_frame_box_and_back(p):
    """A double-click on a line of the custom frame window's list toggles its menu mark: the
    menu icon goes from the line, the line reads without "in menu" and the preview window's
    frame box no longer offers the frame; a second double-click puts all three back."""
    window = harness.wait_for(lambda: next((w for w in p.windows() if "1745" in p.controls(w)), None), 5)
    if window is None:
        box = next(c for c in p.ask("walk") if c["id"] == "1004" and c["window"] == "Vantrel")
        before = {w["winid"] for w in p.windows()}
        _choose_line(p, box, "Customize...")
        window = p.new_window(before)
    p.check(window is not None, "the custom frame window is not open (%s)" % p.fail_shot("no-frame-list"))
    lines = p.controls(window)["1745"]
    top = (lines["x"] + 100, lines["y"] + 2 + 9)
    # The single click goes to the same line 40 pixels aside: the toolkit pairs two clicks at
    # one place within its double-click time into a double-click, whatever came between.
    aside = (top[0] + 40, top[1])

    def first_line_at_top(label, icon_shown):
        # A click in the list, then Home: the first line is at the top. (After a change the
        # window follows the preview's frame, which may scroll the list.)
        p.click_at(*aside)
        p.key("Home")
        # The window shows the chosen line's frame in its name field: Home has been taken once
        # that reads the first line's frame. The list is painted a moment after it reads a
        # change: looked at until the first line's icon shows as the list reads it.
        wanted = p.controls(window)["1745"]["texts"][0].replace(", in menu", "")
        harness.wait_for(lambda: (p.controls(window).get("1012") or {}).get("texts", [""])[:1] == [wanted], 5)
        looks = []
        harness.wait_for(lambda: looks.append(p.screenshot(label)) or
                         (_menu_icon_pixels(p, looks[-1], lines, 0) > 20) == icon_shown, 5, interval=0.2)
        return looks[-1]

    shot = first_line_at_top("frame-list-in-menu", True)
    first = p.controls(window)["1745"]["texts"][0]
    p.check(first.endswith(", in menu"), "the list's first line reads %r, not a frame in the menu" % first)
    name = first[:-len(", in menu")]
    frame_box = lambda: next(c for c in p.ask("walk") if c["id"] == "1004" and c["window"] == "Vantrel")
    p.check(name in frame_box()["texts"], "the frame box does not offer %s: %s" % (name, frame_box()["texts"]))
    p.check(_menu_icon_pixels(p, shot, lines, 0) > 20, "the first line shows no menu icon (%s)" % shot)
    for in_menu in (False, True):
        p.xdotool("mousemove", "--sync", *top)
        p.xdotool("click", "--repeat", 2, "--delay", 60, 1)
        read = harness.wait_for(lambda: p.controls(window)["1745"]["texts"][0] == (first if in_menu else name), 5)
        offered = harness.wait_for(lambda: (name in frame_box()["texts"]) == in_menu, 5)
        shot = first_line_at_top("frame-list-%s" % ("back" if in_menu else "off"), in_menu)
        p.check(read, "after the double-click the first line reads %r (%s)" % (
            p.controls(window)["1745"]["texts"][0], shot))
        p.check(offered, "after the double-click the frame box offers %s: %s (%s)" % (
            name, frame_box()["texts"], shot))
        icon = _menu_icon_pixels(p, shot, lines, 0)
        p.check((icon > 20) == in_menu, "after the double-click the menu icon has %d pixels (%s)" % (icon, shot))


def case_the_scan_to_file_windows_slot_spins_move_the_slot_range(p):
    """On the feeder scanner the Scan to File window's Feeder group, with Array checked, has an
    up-down control beside each slot field: a click on the upper half of the last slot's counts
    the field up one, and the first slot's cannot pass the last slot."""
    p.main_window()
    window = p.window(title="RUVO Scan", timeout=1)
    if window is None:
        p.menu("Tools", "Scan to File Window")
        window = p.window(title="RUVO Scan")
    p.check(window is not None, "Tools > Scan to File Window opened no window")
    if "2051" not in p.controls(window):
        p.click_rect(p.controls(window)["2045"])
        harness.wait_for(lambda: "2051" in p.controls(window), 5)
    controls = p.controls(window)
    shot = p.screenshot("ruvo-feeder-group")
    p.check("2051" in controls and "1006" in controls, "the Feeder group shows no slot fields (%s)" % shot)
    if "2051" in controls and not controls["2051"]["enabled"]:
        p.click_rect(controls["2046"])
        p.check(harness.wait_for(lambda: p.controls(window)["2051"]["enabled"], 5),
                "Array did not enable the slot fields (%s)" % shot)

    def field(control_id):
        return p.controls(window)[control_id]["texts"][0]

    def click_spin(field_id, up):
        # The up-down control sits right of its field, 16 pixels wide.
        box = p.controls(window)[field_id]
        p.click_at(box["x"] + box["w"] + 8, box["y"] + (3 if up else box["h"] - 4))

    first, last = int(field("2051")), int(field("1006"))
    if last >= 10:
        click_spin("1006", False)
        p.check(harness.wait_for(lambda: int(field("1006")) == last - 1, 5),
                "the lower half of the last slot's spin left %s (%s)" % (field("1006"), shot))
        last -= 1
    click_spin("1006", True)
    moved = harness.wait_for(lambda: int(field("1006")) == last + 1, 5)
    shot = p.screenshot("ruvo-last-slot-up")
    p.check(moved, "the last slot's spin left the field at %s, not %d (%s)" % (field("1006"), last + 1, shot))
    last += 1
    for _ in range(last - first + 2):
        click_spin("2051", True)
    harness.wait_for(lambda: int(field("2051")) == last, 5)
    shot = p.screenshot("ruvo-first-slot-capped")
    p.check(int(field("2051")) == last, "the first slot's spin went to %s past the last slot %d (%s)" % (
        field("2051"), last, shot))
    p.key("Escape")


def _setup_box(p):
    return next(c for c in p.ask("walk") if c["id"] == "1014" and c["window"] == "Vantrel")


def _open_setup_menu(p):
    p.check(harness.wait_for(lambda: p.main_window()["enabled"], 5), "the main window is disabled")
    box = _setup_box(p)
    p.check(box["texts"][0] == "Customize...", "the setup box starts with %s" % box["texts"][:1])
    before = {w["winid"] for w in p.windows()}
    _choose_line(p, box, "Customize...")
    window = p.new_window(before)
    p.check(window is not None and window["class"] == "CSetupMenuWindow",
            "Customize... in the setup box opened %s" % (window and window["class"]))
    return p.settled(window)


def _green_mark_pixels(p, shot, lines, line):
    """Green pixels of the listed mark in front of a line of the setup menu's list."""
    area = p.pixels(shot, {"x": lines["x"] + 2, "y": lines["y"] + 2 + 18 * line, "w": 18, "h": 18}).astype(int)
    red, green, blue = area[:, :, 0], area[:, :, 1], area[:, :, 2]
    return int(((green > 100) & (green > red + 40) & (green > blue + 40)).sum())


def case_the_setup_menu_window_takes_a_setup_off_the_setup_box_and_default_puts_it_back(p):
    window = _open_setup_menu(p)
    controls = p.controls(window)
    lines = controls["2246"]
    shot = p.look_at(window, "setup-menu")
    p.check(window["title"] == "Customize Setup Menu", "the setup menu window is titled %r" % window["title"])
    p.check(lines["texts"] == ["=== Standard ===", "RGB standard, listed", "=== Standard Negative ===",
                               "Negative RGB standard, listed"],
            "the setup menu lists %s (%s)" % (lines["texts"], shot))
    p.check(controls["2247"]["texts"] == ["Remove from menu"] and not controls["1289"]["enabled"],
            "with nothing selected: include %s, default enabled %s (%s)" % (
                controls["2247"]["texts"], controls["1289"]["enabled"], shot))
    clipped = [c["texts"] for c in controls.values() if c.get("clipped")]
    p.check(not clipped, "the setup menu window cuts these texts: %s (%s)" % (clipped, shot))
    marks = [_green_mark_pixels(p, shot, lines, line) for line in range(4)]
    p.check(marks[0] == 0 and marks[2] == 0 and marks[1] > 20 and marks[3] > 20,
            "the listed marks' green pixels by line: %s (%s)" % (marks, shot))
    # A click on a category line selects nothing; one on the negative setup selects it, and the
    # include button takes it off the menu.
    # The clicks reach the program in their order, and the list takes a line in the click's
    # own turn: the include button's click comes after the choice.
    p.click_at(lines["x"] + 60, lines["y"] + 2 + 18 * 2 + 9)
    p.click_at(lines["x"] + 60, lines["y"] + 2 + 18 * 3 + 9)
    p.click_rect(controls["2247"])
    harness.wait_for(lambda: (lambda c: c["2246"]["texts"][3] == "Negative RGB standard, not listed"
                              and c["2247"]["texts"] == ["Add to menu"] and c["1289"]["enabled"])(p.controls(window)), 5)
    controls = p.controls(window)
    looks = []
    # The list is repainted a moment after it reads the change.
    harness.wait_for(lambda: looks.append(p.screenshot("setup-menu-removed")) or
                     _green_mark_pixels(p, looks[-1], lines, 3) == 0, 5, interval=0.2)
    shot = looks[-1]
    p.check(controls["2246"]["texts"][3] == "Negative RGB standard, not listed"
            and controls["2247"]["texts"] == ["Add to menu"] and controls["1289"]["enabled"],
            "after the include button: %s, include %s, default enabled %s (%s)" % (
                controls["2246"]["texts"], controls["2247"]["texts"], controls["1289"]["enabled"], shot))
    p.check(_green_mark_pixels(p, shot, lines, 3) == 0, "the removed setup keeps its mark (%s)" % shot)
    p.click_rect(controls["1"])
    p.check(harness.wait_for(lambda: all(w["winid"] != window["winid"] for w in p.windows()), 5),
            "OK did not close the setup menu window (%s)" % p.fail_shot("setup-menu-ok"))
    box = _setup_box(p)
    p.check("Negative RGB standard" not in box["texts"] and box["accname"] == "RGB standard",
            "after OK the setup box lists %s and shows %r" % (box["texts"], box["accname"]))
    # OK stored the window's place in the user links file.
    ini = configparser.ConfigParser()
    ini.read(os.path.join(p.data, "Vantrel", "UserLinks.ini"))
    place = {k: ini.getint("CustomSetupMenuSection", k, fallback=None) for k in (
        "CustomSetupMenuLeft", "CustomSetupMenuTopKey", "CustomSetupMenuRightKey", "CustomSetupMenuBottomKey")}
    p.check(None not in place.values() and place["CustomSetupMenuRightKey"] - place["CustomSetupMenuLeft"] >= window["w"]
            and place["CustomSetupMenuBottomKey"] > place["CustomSetupMenuTopKey"],
            "the user links file keeps the setup menu window at %s" % place)
    # Opened again, Default lists the default setups once more, and OK puts it back in the box.
    window = _open_setup_menu(p)
    controls = p.controls(window)
    p.check(controls["2246"]["texts"][3] == "Negative RGB standard, not listed",
            "opened again the setup menu lists %s" % controls["2246"]["texts"])
    p.click_rect(controls["1289"])
    harness.wait_for(lambda: (lambda c: c["2246"]["texts"][3] == "Negative RGB standard, listed"
                              and not c["1289"]["enabled"])(p.controls(window)), 5)
    controls = p.controls(window)
    p.check(controls["2246"]["texts"][3] == "Negative RGB standard, listed" and not controls["1289"]["enabled"],
            "after Default: %s, default enabled %s (%s)" % (controls["2246"]["texts"], controls["1289"]["enabled"],
                                                            p.fail_shot("setup-menu-default")))
    p.click_rect(controls["1"])
    p.check(harness.wait_for(lambda: all(w["winid"] != window["winid"] for w in p.windows()), 5),
            "OK did not close the setup menu window")
    box = _setup_box(p)
    p.check("Negative RGB standard" in box["texts"], "after Default and OK the setup box lists %s" % box["texts"])


def case_a_setup_made_in_the_setup_sheet_joins_the_setup_box_and_is_written(p):
    """Image > Setup..., New... with a name: the sheet's list shows the new setup with Rename and
    Delete on, the preview window's setup box offers it at once, OK makes it the current setup,
    and its file in the user's setups folder is well-formed XML."""
    p.check(harness.wait_for(lambda: p.main_window()["enabled"], 5), "the main window is disabled")
    p.menu("Image", "Setup...")
    sheet = p.window(title="Setup", timeout=10)
    p.check(sheet is not None, "Image > Setup... opened no sheet (%s)" % p.fail_shot("no-setup-sheet"))
    before = {w["winid"] for w in p.windows()}
    p.click_rect(p.controls(sheet)["1000"])
    ask = p.new_window(before)
    p.check(ask is not None, "New... asked for no name (%s)" % p.fail_shot("setup-new-no-question"))
    p.key("ctrl+a")
    p.type_text("Evening Light")
    p.key("Return")
    p.check(harness.wait_for(lambda: all(w["winid"] != ask["winid"] for w in p.windows()), 10),
            "the name question stayed open (%s)" % p.fail_shot("setup-new-question-open"))
    listed = harness.wait_for(lambda: p.controls(sheet)["1005"]["accname"] == "Evening Light", 5)
    controls = p.controls(sheet)
    shot = p.fail_shot("setup-new-made")
    p.check(listed, "the sheet's list shows %r, not the new setup (%s)" % (controls["1005"]["accname"], shot))
    p.check(controls["1003"]["enabled"] and controls["1004"]["enabled"] and controls["1001"]["enabled"],
            "Save, Rename and Delete are not all on for the new user setup (%s)" % shot)
    p.check("Evening Light" in _setup_box(p)["texts"],
            "the setup box does not offer the new setup: %s (%s)" % (_setup_box(p)["texts"], shot))
    p.click_rect(next(c for c in controls.values() if c["texts"] == ["OK"]))
    p.check(harness.wait_for(lambda: not p.window(title="Setup", timeout=0.2), 10),
            "OK left the setup sheet open (%s)" % p.fail_shot("setup-sheet-open"))
    p.check(harness.wait_for(lambda: _setup_box(p)["accname"] == "Evening Light", 5),
            "after OK the setup box shows %r (%s)" % (_setup_box(p)["accname"], p.fail_shot("setup-box")))
    files = glob.glob(os.path.join(p.data, "Vantrel", "Settings", "**", "Evening Light.xml"), recursive=True)
    p.check(len(files) == 1, "the new setup's file: %s" % files)
    ElementTree.parse(files[0])  # raises on a damaged file


def _new_setup_in_sheet(p, sheet, name):
    before = {w["winid"] for w in p.windows()}
    p.click_rect(p.controls(sheet)["1000"])
    ask = p.new_window(before)
    p.check(ask is not None, "New... asked for no name (%s)" % p.fail_shot("setup-new-no-question"))
    p.key("ctrl+a")
    p.type_text(name)
    p.key("Return")
    p.check(harness.wait_for(lambda: p.controls(sheet)["1005"]["accname"] == name, 10),
            "the sheet's list does not show %s (%s)" % (name, p.fail_shot("setup-new-not-listed")))
    files = glob.glob(os.path.join(p.data, "Vantrel", "Settings", "**", name + ".xml"), recursive=True)
    p.check(len(files) == 1, "the file of %s: %s" % (name, files))
    return files[0]


def case_a_frame_chosen_on_the_general_page_goes_into_the_new_setup(p):
    """Setup sheet, General page: another line of the frame list, then New..., writes a setup
    whose frame is the chosen one (a setup made before the choice keeps the frame it had);
    Cancel closes the sheet with both setups kept."""
    p.check(harness.wait_for(lambda: p.main_window()["enabled"], 5), "the main window is disabled")
    p.menu("Image", "Setup...")
    sheet = p.window(title="Setup", timeout=10)
    p.check(sheet is not None, "Image > Setup... opened no sheet (%s)" % p.fail_shot("no-setup-sheet"))
    bar = harness.wait_for(lambda: next((c for c in p.ask("walk")
                                         if c["window"] == "Setup" and c["class"] == "QTabBar"), None), 5)
    p.check(bar and bar["texts"][0] == "General", "the sheet's pages are %s" % (bar and bar["texts"]))
    p.click_at(bar["x"] + 20, bar["y"] + bar["h"] // 2)

    def frames():
        return next((c for c in p.ask("walk") if c["window"] == "Setup" and c["id"] == "1445"), None)

    p.check(harness.wait_for(frames, 5), "the General page shows no frame list (%s)" % p.fail_shot("general-page"))
    first = _setup_value(_new_setup_in_sheet(p, sheet, "Frame Before"), "Frame")
    box = frames()
    others = [t for t in box["texts"] if t and t != box["accname"] and "<" not in t]
    p.check(others, "the frame list offers no other frame: %s" % box["texts"])
    wanted = others[-1]
    _choose_line(p, box, wanted)
    p.check(harness.wait_for(lambda: frames()["accname"] == wanted, 5),
            "the frame list does not read %s (%s)" % (wanted, p.fail_shot("general-frame")))
    shot = p.fail_shot("general-frame-chosen")
    second = _setup_value(_new_setup_in_sheet(p, sheet, "Frame After"), "Frame")
    p.check(first is not None and second is not None, "the setup files carry no frame: %s, %s" % (first, second))
    p.check(second != first and 0 <= second < 10000,
            "choosing %s wrote frame %s (the setup before it has %s) (%s)" % (wanted, second, first, shot))
    p.key("Escape")
    p.check(harness.wait_for(lambda: not p.window(title="Setup", timeout=0.2), 10), "the Setup sheet stayed open")


def _setup_value(path, key):
    """A value of a setup file by its key, read with an independent plist reader."""
    def find(node):
        if isinstance(node, dict):
            if key in node and not isinstance(node[key], dict):
                return node[key]
            for value in node.values():
                found = find(value)
                if found is not None:
                    return found
        return None
    with open(path, "rb") as f:
        return find(plistlib.load(f))


def _open_sheet_page(p, page, control):
    tabs = next(c for c in p.ask("walk") if c["window"] == "Setup" and c["class"] == "QTabBar")
    p.click_at(tabs["x"] + 20, tabs["y"] + tabs["h"] // 2)
    for _ in range(tabs["texts"].index(page)):
        p.key("Right")
    field = harness.wait_for(lambda: next((c for c in p.ask("walk")
                                           if c["window"] == "Setup" and c["id"] == control), None), 5)
    p.check(field, "the page %r did not open (%s)" % (page, p.fail_shot("setup-page")))
    return field


def _type_into(p, field, text):
    p.click_rect(field)
    p.key("ctrl+a")
    p.type_text(text)


def case_a_gamma_and_a_radius_typed_on_their_pages_are_written_in_their_stored_forms(p):
    """Setup sheet: a gamma of 0.5 typed on the Contrast page and a sharpening radius of 0.25 on
    the Texture page, then New..., write Gamma 1.5 and USMRadius 3 into the new setup; the
    Texture page shows the radius as 0.3 afterwards."""
    p.menu("Image", "Setup...")
    sheet = p.window(title="Setup", timeout=10)
    p.check(sheet is not None, "Image > Setup... opened no sheet (%s)" % p.fail_shot("no-setup-sheet"))
    _type_into(p, _open_sheet_page(p, "Contrast", "1051"), "0.5")
    # On to the next page from the field, as the keyboard does it.
    p.key("ctrl+Tab")
    texture = harness.wait_for(lambda: next((c for c in p.ask("walk")
                                             if c["window"] == "Setup" and c["id"] == "1020"), None), 5)
    p.check(texture, "Ctrl+Tab did not open the Texture page (%s)" % p.fail_shot("setup-page"))
    _type_into(p, texture, "0.25")
    shot = p.fail_shot("texture-radius-typed")
    path = _new_setup_in_sheet(p, sheet, "Half Gamma")
    gamma, radius = _setup_value(path, "Gamma"), _setup_value(path, "USMRadius")
    p.check(gamma is not None and abs(gamma - 1.5) < 1e-6, "the setup's Gamma is %s (%s)" % (gamma, shot))
    p.check(radius == 3, "the setup's USMRadius is %s (%s)" % (radius, shot))
    shown = next(c for c in p.ask("walk") if c["window"] == "Setup" and c["id"] == "1020")
    p.check(shown["texts"][:1] == ["0.3"],
            "the Texture page shows the radius as %s (%s)" % (shown["texts"], p.fail_shot("texture-radius")))
    p.key("Escape")
    p.check(harness.wait_for(lambda: not p.window(title="Setup", timeout=0.2), 10), "the Setup sheet stayed open")
