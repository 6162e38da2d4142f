"""The program's windows as a person works them: the modal dialogs the menus open take input and
close, tool windows stay above the main window when it is clicked, the File menu's scan items
read as the scan buttons, the places and stacking of the tool windows and the sizes of the sized
ones survive File > Exit and a new start, the preview fits the maximised main window, every Tools item opens its window,
Hide All Tools takes the tool windows away and brings them back,
the detail window opens at a usable size before any preview, the browser's Choose Location
dialog takes input, closes with Escape and Cancel and points the browser at the folder chosen
or typed, and Alt+F4 on a tool window closes the tools, which their item and button bring back.
Ctrl+Tab's switcher lists the hidden tool windows in its order and opens the one chosen.
The preferences' Save now writes the preferences file at once and says so, and a linked
program's path too long for its text shows whole in the text's tip."""

import os
import subprocess
import time
import xml.dom.minidom

import numpy as np

import harness

PROGRAM = {"devices": "scanner"}

# Where the two tool windows are moved to (their frames' top-left corners on the screen).
TOOL_PLACES = {"Gradation": (120, 180), "Histogram": (1180, 260)}
# Dialogs the menus run modally, each with a control it must take a click on (or None).
MODAL_DIALOGS = [
    (("File", "Preferences..."), "1014"),         # the Scanner only check box
    (("Image", "Setup..."), None),
    (("Tools", "Devices..."), None),
    (("Service", "Preventive Maintenance..."), None),
    (("Service", "Focus Calibration"), None),
]


def _stacking(p):
    """The window manager's stacking order, bottom first, as X window ids."""
    line = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], env=p.env,
                          capture_output=True, text=True).stdout
    return [int(word.strip(","), 16) for word in line.split() if word.startswith("0x")]


def _active_window(p):
    """The window the window manager has made active (_NET_ACTIVE_WINDOW), as an X window id."""
    line = subprocess.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"], env=p.env, capture_output=True, text=True).stdout
    words = [word.strip(",") for word in line.split() if word.startswith("0x")]
    return int(words[0], 16) if words else None


def _settled_stacking(p, active):
    """The stacking order once the window manager has made the window `active` (an X id) the
    active one and the order reads the same twice in a row: a click raises the window it
    activates, and the windows kept above it follow."""
    seen = []

    def settled():
        seen.append((_active_window(p), _stacking(p)))
        return len(seen) > 1 and seen[-1][0] == active and seen[-1] == seen[-2]
    harness.wait_for(settled, 10, interval=0.1)
    return seen[-1][1]


def _tool_windows(p):
    return {w["title"]: w for w in p.windows() if w["title"] in TOOL_PLACES}


def _check_tools_above_main(p, what):
    """Clicks an empty spot of the main window's preview area and finds both tool windows
    still above it in the window manager's stacking order."""
    main = p.main_window()
    preview = p.find_one("CPreview")
    p.click_at(preview["x"] + preview["w"] - 20, preview["y"] + preview["h"] - 20)
    harness.wait_for(lambda: p.main_window()["active"], 5)
    order = _settled_stacking(p, main["winid"])
    shot = p.fail_shot("stacking-" + what)
    p.check(main["winid"] in order, "the main window is not in the stacking order (%s)" % shot)
    for title, tool in _tool_windows(p).items():
        p.check(tool["winid"] in order and order.index(tool["winid"]) > order.index(main["winid"]),
                "%s: the %s window is below the main window after a click on it (%s)" % (what, title, shot))


def _wait_for_start_up(p):
    """The main window up and the start-up splash gone."""
    main = p.main_window(timeout=15)
    gone = harness.wait_for(lambda: all(w["class"] != "CFadingSplash" for w in p.windows()), 10)
    p.check(gone, "the start-up splash stayed up")
    return main


def case_scan_menu_items_read_as_the_scan_buttons(p):
    _wait_for_start_up(p)
    preview, scan = p.find_one("2024")["text"], p.find_one("2023")["text"]
    file_menu = next(m for m in p.ask("menus") if m["text"] == "File")
    items = [i["text"] for i in file_menu["items"][:2]]
    p.check(preview == "Preview", "the preview button reads '%s'" % preview)
    p.check(items == [preview.replace("...", ""), scan.replace("...", "")],
            "the File menu's scan items read %s, the buttons %s" % (items, [preview, scan]))


def case_the_hidden_codes_letters_show_as_asterisks_below_the_form(p):
    """Letters of the hidden debug code typed on the main window show one asterisk each in a
    strip below the form; when four letters make no code, the strip empties again."""
    main = _wait_for_start_up(p)
    p.activate(main)
    fields = {w["id"]: w["text"] for w in p.ask("walk") if w["winid"] == main["winid"] and w["kind"] == "edit"}
    p.type_text("pyv")
    strip = harness.wait_for(lambda: next(iter(p.find("***")), None), 5)
    shot = p.screenshot("hidden-code-letters")
    p.check(strip is not None, "three code letters show no '***' strip (%s)" % shot)
    anchor = p.find_one("1444")
    p.check(abs(strip["y"] - (anchor["y"] + anchor["h"])) <= 1 and strip["w"] == anchor["w"],
            "the strip %s is not right below control 1444 %s" % (strip, anchor))
    p.type_text("p")
    p.check(harness.wait_for(lambda: not p.find("****") and not p.find("***"), 5),
            "the strip still shows asterisks after a wrong code")
    # The asterisks are drawn: dark text pixels in the strip's first line.
    line = p.pixels(shot, {"x": strip["x"], "y": strip["y"], "w": 40, "h": 16})
    p.check((line.sum(axis=2) < 200).sum() >= 6, "no asterisks are drawn below the form (%s)" % shot)
    after = {w["id"]: w["text"] for w in p.ask("walk") if w["winid"] == main["winid"] and w["kind"] == "edit"}
    p.check(after == fields, "typing the letters changed the main window's fields: %s -> %s" % (fields, after))


# The hidden tool windows in the order Ctrl+Tab's switcher lists them (by their menu commands:
# batch scan, custom frames, navigator, colour info, colour correction, gradation, histogram,
# unsharp mask, task, detail, browser, exposure, log), then the switcher's own entry for the
# setup menu window.
SWITCHER_ORDER = ["Batch scan", "Custom frame", "Navigator", "Color info", "Color correction", "Gradation",
                  "Histogram", "Texture", "Task list", "Detail views", "Thumbnails", "Exposure", "Log", "Setup Menu"]
CLOSED = "  (Closed)"


def case_ctrl_tab_lists_the_tool_windows_in_order_and_opens_the_chosen_one(p):
    """Ctrl+Tab on the main window shows the window switcher: the main window, then the hidden
    tool windows in the switcher's order, each marked closed. Tab moves to the batch scan row;
    releasing Ctrl hides the switcher and opens the batch scan window through its menu command."""
    main = _wait_for_start_up(p)
    p.activate(main)
    harness.wait_for(lambda: p.main_window()["active"], 5)
    p.xdotool("keydown", "ctrl", "key", "Tab")
    try:
        rows = harness.wait_for(p.switcher_rows, 5)
        shot = p.screenshot("switcher")
        p.check(rows is not None, "Ctrl+Tab showed no window switcher (%s)" % shot)
        p.check(rows[0] == "Vantrel", "the switcher's first row is %r, not the main window (%s)" % (rows[0], shot))
        closed = [row[:-len(CLOSED)] for row in rows if row.endswith(CLOSED)]
        listed = [next((title for title in SWITCHER_ORDER if row.startswith(title)), None) for row in closed]
        p.check(listed == SWITCHER_ORDER, "the switcher lists the hidden windows as %s (%s)" % (closed, shot))
        for _ in range(rows.index("Batch scan" + CLOSED)):
            p.xdotool("key", "Tab")  # Ctrl stays down
    finally:
        p.xdotool("keyup", "ctrl")
    gone = harness.wait_for(lambda: p.switcher_rows() is None, 5)
    batch = harness.wait_for(lambda: next((w for w in p.windows() if w["title"] == "Batch scan"), None), 5)
    shot = p.screenshot("switcher-chose-batch-scan")
    p.check(gone, "releasing Ctrl left the switcher up (%s)" % shot)
    p.check(batch is not None and _viewable(p, batch["winid"]),
            "choosing the batch scan row opened no batch scan window (%s)" % shot)
    p.menu("Tools", "Batch Scan")
    p.check(harness.wait_for(lambda: not any(w["title"] == "Batch scan" for w in p.windows()), 5),
            "Tools > Batch Scan did not hide the batch scan window again")


def case_modal_dialogs_from_the_menus_take_input_and_close(p):
    """Each dialog opens enabled, modal and active with its title bar on the screen, the other
    windows stop taking input while it runs, a click reaches its controls, and Escape (the
    first one: its Cancel button) closes it and gives the other windows back."""
    for path, control in MODAL_DIALOGS:
        what = " > ".join(path)
        before = {w["winid"] for w in p.windows()}
        p.menu(*path)
        dialog = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] not in before), None), 10)
        p.check(dialog is not None, "%s opened no window" % what)
        shot = p.fail_shot("dialog-" + path[-1].strip(".").replace(" ", "-"))
        p.check(dialog["enabled"] and dialog["modal"], "%s opened %s (%s)" % (
            what, "disabled" if not dialog["enabled"] else "not modal", shot))
        p.check(harness.wait_for(lambda: any(w["active"] for w in p.windows() if w["winid"] == dialog["winid"]), 5),
                "%s is not the active window (%s)" % (what, shot))
        # The title bar is brought onto the screen once the window manager has framed it.
        placed = harness.wait_for(lambda: next(
            (w for w in p.windows() if w["winid"] == dialog["winid"] and w["y"] >= 0 and w["x"] + w["w"] > 80), None), 3)
        p.check(placed, "%s opened with its title bar off the screen at %d, %d (%s)" % (what, dialog["x"], dialog["y"], shot))
        others = [(w["class"], w["title"]) for w in p.windows() if w["winid"] != dialog["winid"] and w["enabled"]]
        p.check(not others, "%s left these windows taking input: %s" % (what, others))
        if control:
            box = next(w for w in p.find(control) if w["window"] == dialog["title"])
            p.click_rect(box)
            flipped = harness.wait_for(
                lambda: next(w for w in p.find(control) if w["window"] == dialog["title"])["checked"] != box["checked"], 5)
            p.check(flipped, "a click on '%s' of %s did nothing" % (box["text"], what))
            cancel = next(w for w in p.find("Cancel") if w["window"] == dialog["title"])
            p.click_rect(cancel)
        else:
            p.key("Escape")
        closed = harness.wait_for(lambda: all(w["winid"] != dialog["winid"] for w in p.windows()), 10)
        p.check(closed, "%s did not close" % what)
        p.check(harness.wait_for(lambda: p.main_window()["enabled"], 5),
                "the main window stayed disabled after %s" % what)


def case_save_now_in_the_preferences_stores_them_at_once_and_says_so(p):
    """The preferences sheet's Save now button writes the preferences file while the sheet
    stays open and tells so in a box; xml.dom reads the written file back."""
    prefs = os.path.join(p.data, "Vantrel", "Pref.xml")
    if os.path.exists(prefs):
        os.remove(prefs)
    before = {w["winid"] for w in p.windows()}
    p.menu("File", "Preferences...")
    sheet = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] not in before), None), 10)
    p.check(sheet is not None, "File > Preferences... opened no sheet")
    sheet = p.settled(sheet)
    # Item 1016 of the band (a page may have an item of that number too).
    save = harness.wait_for(lambda: next((c for c in p.find("1016") if c["window"] == sheet["title"] and
                                          c["visible"] and c["text"] == "Save now"), None), 10)
    p.check(save is not None and save["enabled"], "the sheet shows no Save now button (%s)" % p.fail_shot("no-save-now"))
    p.screenshot("preferences-band")
    p.click_rect(save)
    box = harness.wait_for(lambda: next((b for b in p.message_boxes() if "Saving preferences done" in b["text"]), None), 10)
    p.check(box is not None, "Save now said nothing: %s (%s)" % (p.message_boxes(), p.fail_shot("save-now")))
    p.check(os.path.exists(prefs), "Save now wrote no %s" % prefs)
    document = xml.dom.minidom.parse(prefs)
    keys = {k.firstChild.data for k in document.getElementsByTagName("key") if k.firstChild}
    p.check({"MeasureUnit", "UseLink", "AutoAuto"} <= keys, "the saved preferences lack the band's keys: %s" % sorted(keys)[:20])
    p.activate(box)
    p.key("Return")
    p.check(harness.wait_for(lambda: not p.message_boxes(), 10), "the box stayed open")
    p.check(any(w["winid"] == sheet["winid"] for w in p.windows()), "the sheet closed with the box")
    p.activate(sheet)
    p.key("Escape")
    p.check(harness.wait_for(lambda: all(w["winid"] != sheet["winid"] for w in p.windows()), 10),
            "Escape does not close the preferences")
    p.check(harness.wait_for(lambda: p.main_window()["enabled"], 5), "the main window stayed disabled")


def case_a_linked_program_path_too_long_for_its_text_shows_whole_in_its_tip(p):
    """Select... in the preferences links a program through the open dialog; its path, longer
    than the path text, shows shortened in it and whole in the tip that hovering brings up at
    the text's top left corner. The sheet is cancelled, so nothing is kept."""
    folder = os.path.join(p.home, "Programs", "Image viewers of the studio", "Version 12", "bin")
    os.makedirs(folder, exist_ok=True)
    target = os.path.join(folder, "viewer")
    with open(target, "w") as f:
        f.write("#!/bin/sh\n")
    before = {w["winid"] for w in p.windows()}
    p.menu("File", "Preferences...")
    sheet = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] not in before), None), 10)
    p.check(sheet is not None, "File > Preferences... opened no sheet")
    sheet = p.settled(sheet)
    # Items 1003 and 1008 of the band (a page may have items of those numbers too).
    select = next((c for c in p.find("1003") if c["window"] == sheet["title"] and c["visible"] and
                   c["text"].startswith("Select")), None)
    p.check(select is not None, "the sheet shows no Select... button (%s)" % p.fail_shot("no-select"))
    before = {w["winid"] for w in p.windows()}
    p.click_rect(select)
    chooser = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] not in before), None), 10)
    p.check(chooser is not None, "Select... opened no dialog (%s)" % p.fail_shot("select"))
    p.settled(chooser)
    name = harness.wait_for(lambda: next((w for w in p.find("fileNameEdit") if w["visible"]), None), 10)
    p.click_rect(name)
    p.key("ctrl+a")
    p.type_text(target)
    p.key("Return")
    p.check(harness.wait_for(lambda: all(w["winid"] != chooser["winid"] for w in p.windows()), 10),
            "the open dialog stayed open (%s)" % p.fail_shot("chooser-open"))
    path = harness.wait_for(lambda: next((c for c in p.find("1008") if c["window"] == sheet["title"] and
                                          c["text"] == target), None), 10)
    p.check(path is not None, "the path text does not hold %s (%s)" % (target, p.fail_shot("path-text")))
    p.activate(sheet)
    tip = p.hover(path["x"] + path["w"] // 2, path["y"] + path["h"] // 2,
                  lambda: next((w for w in p.windows() if w["class"] == "QTipLabel"), None))
    shot = p.fail_shot("path-tip")
    p.check(tip is not None, "hovering the path text shows no tip (%s)" % shot)
    p.check(abs(tip["x"] - path["x"]) <= 3 and abs(tip["y"] - path["y"]) <= 3 and tip["w"] > path["w"],
            "the tip %s does not lie over the path text %s with the whole path (%s)" % (tip, path, shot))
    p.activate(sheet)
    p.key("Escape")
    p.check(harness.wait_for(lambda: all(w["winid"] != sheet["winid"] for w in p.windows()), 10),
            "Escape does not close the preferences")
    p.check(harness.wait_for(lambda: p.main_window()["enabled"], 5), "the main window stayed disabled")


def case_preventive_maintenance_shows_the_scanners_service_record(p):
    """The window reads the scanner's service memory and information log: the date of the last
    service and the two counts since, beside their captions (the simulated scanner was serviced
    61 days ago; its counters have moved by 1040 and 1000 since)."""
    before = {w["winid"] for w in p.windows()}
    p.menu("Service", "Preventive Maintenance...")
    dialog = p.new_window(before)
    p.check(dialog is not None, "Service > Preventive Maintenance... opened no window")
    shot = p.fail_shot("preventive-maintenance")

    def value(control):
        return next((w["text"] for w in p.find(control) if w["window"] == dialog["title"]), None)
    serviced = time.localtime(time.time() - 61 * 24 * 3600)
    shown = {"date": value("2192"), "first": value("2193"), "second": value("2194")}
    expected = {"date": time.strftime("%Y:%m:%d", serviced), "first": "40", "second": "1000"}
    p.check(shown == expected, "the window shows %s, not %s (%s)" % (shown, expected, shot))
    p.key("Escape")
    p.check(harness.wait_for(lambda: all(w["winid"] != dialog["winid"] for w in p.windows()), 10),
            "the window did not close")


def case_the_detail_window_opens_usable_before_a_preview(p):
    """Before any image the detail window opens with a square view that holds more than a
    thumbnail, and its whole strip of controls and the view's lock button inside it."""
    before = {w["winid"] for w in p.windows()}
    p.menu("Tools", "Detail Window")
    window = p.new_window(before)
    p.check(window is not None, "Tools > Detail Window opened no window")
    window = p.settled(window)
    shot = p.look_at(window, "detail-window")
    controls = {c["id"]: c for c in p.ask("walk") if c.get("winid") == window["winid"] and c["id"]}
    view, combo, lock = controls.get("1699"), controls.get("2180"), controls.get("1713")
    p.check(view and combo and lock, "the detail window lacks its view, layout box or lock button (%s)" % shot)
    p.check(view["w"] >= 200 and view["h"] >= 200 and abs(view["w"] - view["h"]) <= 2,
            "the detail view opened at %d x %d (%s)" % (view["w"], view["h"], shot))
    inside = [c for c in (combo, lock) if c["x"] + c["w"] > window["x"] + window["w"] or
              c["y"] + c["h"] > window["y"] + window["h"]]
    p.check(not inside, "these controls reach beyond the %d x %d window: %s (%s)" % (
        window["w"], window["h"], [c["id"] for c in inside], shot))
    view_pixels = p.pixels(shot, view)
    p.check(view_pixels.shape[0] >= 200, "the view is not on the screenshot (%s)" % shot)
    p.menu("Tools", "Detail Window")
    p.check(harness.wait_for(lambda: all(w["winid"] != window["winid"] for w in p.windows()), 5),
            "Tools > Detail Window did not close it again")


def _browser(p):
    return next((w for w in p.windows() if w["class"] == "CIconWindow"), None)


def case_choose_location_points_the_browser_at_a_folder(p):
    """The browser's Ctrl+Shift+L opens Choose Location enabled, modal and active; Escape and
    its Cancel button close it and leave the folder; a folder picked in its list and taken
    with Select becomes the browser's folder and enters its location list."""
    p.menu("Tools", "Browser")
    browser = harness.wait_for(lambda: _browser(p), 10)
    p.check(browser, "Tools > Browser opened no browser")
    shown = browser["title"]
    # A folder inside the one shown, which the dialog starts in.
    start = shown.split(" - ", 1)[-1]
    p.check(os.path.isdir(start), "the browser's title names no folder: '%s'" % shown)
    folder = os.path.join(start, "Chosen")
    os.makedirs(folder)

    def open_dialog(what):
        p.activate(_browser(p))
        harness.wait_for(lambda: _browser(p)["active"], 5)
        before = {w["winid"] for w in p.windows()}
        p.key("ctrl+shift+l")
        dialog = p.new_window(before, 5)
        shot = p.fail_shot("choose-location-" + what)
        p.check(dialog and dialog["class"] == "CKSFileDialog", "Ctrl+Shift+L opened %s (%s)" % (dialog, shot))
        p.check(dialog["enabled"] and dialog["modal"] and
                harness.wait_for(lambda: any(w["active"] for w in p.windows() if w["winid"] == dialog["winid"]), 5),
                "Choose Location opened disabled, not modal or not active (%s)" % shot)
        p.check(not _browser(p)["enabled"] and not p.main_window()["enabled"],
                "the browser or the main window takes input under Choose Location (%s)" % shot)
        return dialog

    def closed(dialog, what):
        p.check(harness.wait_for(lambda: all(w["winid"] != dialog["winid"] for w in p.windows()), 5),
                "%s did not close Choose Location" % what)
        p.check(harness.wait_for(lambda: _browser(p)["enabled"] and p.main_window()["enabled"], 5),
                "the windows stayed disabled after %s" % what)

    dialog = open_dialog("escape")
    p.key("Escape")
    closed(dialog, "Escape")
    dialog = open_dialog("cancel")
    p.click_rect(next(w for w in p.find("Cancel") if w["window"] == dialog["title"]))
    closed(dialog, "Cancel")
    p.check(_browser(p)["title"] == shown, "Escape or Cancel changed the browser to %s" % _browser(p)["title"])

    dialog = p.settled(open_dialog("folder"))
    # The folder list starts in the folder shown; its one sub-folder is the first row. The list
    # reads the folder in the background: the row is clicked until the name field takes the
    # folder chosen.
    files = next(w for w in p.find("treeView") if w["window"] == dialog["title"])

    def chosen():
        p.click_at(files["x"] + 60, files["y"] + 34)
        return harness.wait_for(lambda: any(w["text"] == "Chosen" for w in p.find("fileNameEdit")
                                            if w["winid"] == dialog["winid"]), 1)
    p.check(harness.wait_for(chosen, 10), "a click on the first row did not choose the folder Chosen (%s)"
            % p.fail_shot("choose-location-row"))
    p.click_rect(next(w for w in p.find("Select") if w["window"] == dialog["title"]))
    closed(dialog, "Select on a folder")
    switched = harness.wait_for(lambda: _browser(p)["title"].rstrip("/").endswith(folder), 10)
    shot = p.screenshot("choose-location-chosen")
    p.check(switched, "after choosing %s the browser reads '%s' (%s)" % (folder, _browser(p)["title"], shot))
    combo = next((c for c in p.ask("walk") if c.get("winid") == browser["winid"] and c["kind"] == "combo" and
                  any(t.rstrip("/") == folder for t in c["texts"])), None)
    p.check(combo, "the browser's location list does not hold %s (%s)" % (folder, shot))
    p.menu("File", "Close", window=_browser(p))
    p.check(harness.wait_for(lambda: _browser(p) is None, 5), "the browser's File > Close left it open")


def case_a_path_typed_into_choose_location_becomes_the_browsers_folder(p):
    """Choose Location has a field for the folder: a path typed into it (not one of the folders
    its list shows) and taken with Enter becomes the browser's folder."""
    p.menu("Tools", "Browser")
    browser = harness.wait_for(lambda: _browser(p), 10)
    p.check(browser, "Tools > Browser opened no browser")
    folder = os.path.join(p.home, "Typed", "Folder")
    os.makedirs(folder)
    p.activate(browser)
    harness.wait_for(lambda: _browser(p)["active"], 5)
    before = {w["winid"] for w in p.windows()}
    p.key("ctrl+shift+l")
    dialog = p.new_window(before, 5)
    p.check(dialog and dialog["class"] == "CKSFileDialog", "Ctrl+Shift+L opened %s" % dialog)
    def shown():
        return next((w for w in p.find("fileNameEdit") if w["window"] == dialog["title"] and w["visible"]), None)
    # The field's place comes from the dialog's, which can lag behind the window manager's under
    # load: the click goes to the settled place, and the typing starts once the field has the focus.
    dialog = p.settled(dialog)
    field = shown()
    shot = p.fail_shot("choose-location-field")
    p.check(field and field["enabled"], "Choose Location has no field to type a folder into (%s)" % shot)
    p.click_rect(field)
    p.check(harness.wait_for(lambda: (p.ask("focus") or {}).get("id") == "fileNameEdit", 5),
            "a click on the folder field left the focus on %s (%s)" % (p.ask("focus"), p.fail_shot("field-focus")))
    p.key("ctrl+a")
    p.type_text(folder)
    p.check(harness.wait_for(lambda: (shown() or {}).get("text") == folder, 5),
            "the folder field shows %r after %r was typed" % ((shown() or {}).get("text"), folder))
    p.key("Return")
    p.check(harness.wait_for(lambda: all(w["winid"] != dialog["winid"] for w in p.windows()), 5),
            "Enter on a typed folder did not close Choose Location (%s)" % p.fail_shot("typed-folder"))
    switched = harness.wait_for(lambda: _browser(p)["title"].rstrip("/").endswith(folder), 10)
    p.check(switched, "after typing %s the browser reads '%s' (%s)" % (folder, _browser(p)["title"],
                                                                    p.fail_shot("typed-folder-browser")))
    p.menu("File", "Close", window=_browser(p))
    p.check(harness.wait_for(lambda: _browser(p) is None, 5), "the browser's File > Close left it open")


def case_tool_windows_stay_above_the_main_window(p):
    for title in TOOL_PLACES:
        p.menu("Tools", title)
    p.check(harness.wait_for(lambda: len(_tool_windows(p)) == len(TOOL_PLACES), 10),
            "Tools opened %s" % [w["title"] for w in p.windows()])
    for title, (x, y) in TOOL_PLACES.items():
        p.xdotool("windowmove", "--sync", _tool_windows(p)[title]["winid"], x, y)
    p.check(harness.wait_for(lambda: all((w["x"], w["y"]) == TOOL_PLACES[t] for t, w in _tool_windows(p).items()), 5),
            "the tool windows did not move: %s" % {t: (w["x"], w["y"]) for t, w in _tool_windows(p).items()})
    _check_tools_above_main(p, "first-run")


# Windows sized from their stored place: each must come back as large as it was left.
SIZED_WINDOWS = [("Browser", "Thumbnails"), ("Detail Window", "Detail views"), ("Color Correction", "Color correction")]


def _sized_windows(p):
    return {t: w for w in p.windows() for _, t in SIZED_WINDOWS if t in w["title"]}


def case_places_and_stacking_survive_exit_and_a_new_start(p):
    for item, title in SIZED_WINDOWS:
        if title not in _sized_windows(p):
            p.menu("Tools", item)
    sized = harness.wait_for(lambda: (lambda s: s if len(s) == len(SIZED_WINDOWS) else None)(_sized_windows(p)), 10)
    p.check(sized, "Tools opened only %s of %s" % (list(_sized_windows(p)), [t for _, t in SIZED_WINDOWS]))
    # The tool windows placed without their stored size keep theirs as well (the gradation
    # window's closed section stays closed).
    sized = {t: p.settled(w) for t, w in list(sized.items()) + list(_tool_windows(p).items())}
    main_before = p.main_window()
    p.exit_and_restart()
    main = _wait_for_start_up(p)
    p.check((main["x"], main["y"], main["w"], main["h"]) ==
            (main_before["x"], main_before["y"], main_before["w"], main_before["h"]),
            "the main window came back at %s, it was left at %s" % (
                (main["x"], main["y"], main["w"], main["h"]),
                (main_before["x"], main_before["y"], main_before["w"], main_before["h"])))
    tools = harness.wait_for(lambda: (lambda t: t if len(t) == len(TOOL_PLACES) else None)(_tool_windows(p)), 10)
    p.check(tools, "the tool windows left open came back closed: %s (%s)" %
            ([w["title"] for w in p.windows()], p.fail_shot("after-restart")))

    # Where they were left; the window manager may settle its frame by a pixel or two. A window
    # shown before the window manager has framed it is put at its place once it is framed.
    def at_their_places():
        now = _tool_windows(p)
        return now if len(now) == len(TOOL_PLACES) and all(
            abs(now[t]["x"] - x) <= 2 and abs(now[t]["y"] - y) <= 2 for t, (x, y) in TOOL_PLACES.items()) else None
    tools = harness.wait_for(at_their_places, 10) or _tool_windows(p)
    shot = p.fail_shot("after-restart")
    for title, (x, y) in TOOL_PLACES.items():
        w = tools[title]
        p.check(abs(w["x"] - x) <= 2 and abs(w["y"] - y) <= 2,
                "the %s window came back at %d, %d, it was left at %d, %d (inside at %s) (%s)" % (
                    title, w["x"], w["y"], x, y, p.placed(w), shot))
    # The sized windows come back as large as they were left: the stored place is the frame's,
    # and a window sized from it before the window manager frames it must not grow by the frame.
    back = harness.wait_for(lambda: (lambda s: s if len(s) == len(SIZED_WINDOWS) else None)(_sized_windows(p)), 10)
    p.check(back, "only %s of the sized windows came back (%s)" % (list(_sized_windows(p)), shot))
    back.update(tools)
    for title, before in sized.items():
        after = p.settled(back[title])
        p.check((after["w"], after["h"]) == (before["w"], before["h"]),
                "the %s window came back %d x %d, it was left %d x %d (%s)" % (
                    title, after["w"], after["h"], before["w"], before["h"], shot))
    # Every control of the colour correction window, its reload buttons among them, lies
    # whole inside it.
    p.activate(back["Color correction"])
    colour = p.settled(back["Color correction"])
    inside = p.placed(colour)
    controls = [c for c in p.ask("walk") if c.get("winid") == colour["winid"] and c.get("kind") != "window" and
                c.get("w", 0) > 0]
    p.check(len(controls) >= 10, "the walk found only %d controls of the colour correction window" % len(controls))
    cut = [c.get("id") or c.get("accname") for c in controls
           if c["x"] + c["w"] > inside["x"] + inside["w"] or c["y"] + c["h"] > inside["y"] + inside["h"]]
    p.check(not cut, "these controls of the colour correction window are cut off: %s (%s)" % (
        cut, p.fail_shot("colour-correction-after-restart")))
    _check_tools_above_main(p, "after-restart")
    # Closed again, as the cases after this one find them.
    p.menu("File", "Close", window=_browser(p))
    p.menu("Tools", "Color Correction")
    p.menu("Tools", "Detail Window")
    p.check(harness.wait_for(lambda: not _sized_windows(p), 5), "%s stayed open" % list(_sized_windows(p)))


def _picture_extent(p, shot, preview):
    """Width and height of what the preview control shows apart from its background (the
    colour of its bottom-right corner)."""
    area = p.pixels(shot, preview)
    differs = np.abs(area - area[-2, -2]).sum(axis=2) > 30
    rows, columns = np.where(differs.any(axis=1))[0], np.where(differs.any(axis=0))[0]
    if len(rows) < 20 or len(columns) < 20:
        p.fail("the preview shows no picture (%s)" % shot)
    return columns[-1] - columns[0] + 1, rows[-1] - rows[0] + 1


def case_the_preview_fits_the_maximised_main_window(p):
    """After a preview, maximising the main window (a double click on its title bar) fits the
    picture to the larger preview area at once, without View > Fit to Window."""
    p.menu("Tools", "Hide All Tools")
    p.check(harness.wait_for(lambda: not _tool_windows(p), 5), "Hide All Tools left %s" % list(_tool_windows(p)))
    p.click("2024")  # Preview
    p.check(harness.wait_for(lambda: any(b["enabled"] for b in p.find("2023")), 60), "the preview did not end within 60 s")
    preview = p.find_one("CPreview")
    before = _picture_extent(p, p.screenshot("preview"), preview)
    main = p.main_window()
    p.click_at(main["x"] + main["w"] // 2, main["y"] + 8)
    p.xdotool("click", "--repeat", 2, "--delay", 80, 1)
    grown = harness.wait_for(lambda: (lambda c: c if c["w"] > preview["w"] + 200 else None)(p.find_one("CPreview")), 10)
    p.check(grown, "a double click on the title bar did not maximise the main window")
    # The fit follows once the size change has settled: the picture is read until it has grown,
    # or for 10 s.
    found = {}

    def fitted():
        found["shot"] = p.screenshot("maximised")
        try:
            return _picture_extent(p, found["shot"], grown)[1] > before[1] * 1.15
        except harness.CaseFailure:
            return False  # the picture is being drawn anew
    harness.wait_for(fitted, 10, interval=0.2)
    shot = found["shot"]
    after = _picture_extent(p, shot, grown)
    p.check(after[1] > before[1] * 1.15,
            "the picture stayed %d x %d pixels in the maximised window (was %d x %d) (%s)" % (after + before + (shot,)))


# Colours of the preview's colour bars and the colour correction row a pick on each selects.
PICKED_BARS = [("Red", lambda r, g, b: (r > 180) & (g < 70) & (b < 70)),
               ("Blue", lambda r, g, b: (b > 180) & (r < 70) & (g < 70)),
               ("Cyan", lambda r, g, b: (g > 180) & (b > 180) & (r < 70))]


def case_a_pick_on_the_preview_selects_the_colour_correction_row_of_the_picked_colour(p):
    """After the preview: the colour correction window's dominant colour picker, clicked on a
    colour bar of the preview, selects the row of that bar's colour."""
    before = {w["winid"] for w in p.windows()}
    p.menu("Tools", "Color Correction")
    window = harness.wait_for(
        lambda: next((w for w in p.windows() if w["winid"] not in before and "Color correction" in w["title"]), None), 10)
    p.check(window is not None, "Tools > Color Correction opened no window")
    window = p.settled(window)
    preview = p.find_one("CPreview")
    for row, is_bar in PICKED_BARS:
        p.click("1073")  # Dominant color picker
        shot = p.screenshot("pick-" + row.lower())
        area = p.pixels(shot, preview).astype(int)
        found = is_bar(area[:, :, 0], area[:, :, 1], area[:, :, 2])
        # Not where the colour correction window lies over the preview.
        top, left = window["y"] - preview["y"], window["x"] - preview["x"]
        found[max(top, 0):max(top + window["h"], 0), max(left, 0):max(left + window["w"], 0)] = False
        ys, xs = np.where(found)
        p.check(len(xs) > 50, "the preview shows no %s bar to pick (%s)" % (row.lower(), shot))
        middle = np.argsort(xs + ys * 100000)[len(xs) // 2]
        p.click_at(preview["x"] + xs[middle], preview["y"] + ys[middle])
        picked = harness.wait_for(lambda: p.find_one("1046")["text"] == row, 10)
        p.check(picked, "a pick on the %s bar selected the row %r (%s)" % (
            row.lower(), p.find_one("1046")["text"], p.fail_shot("picked-" + row.lower())))
    p.menu("Tools", "Color Correction")


def case_every_enabled_tools_item_opens_its_window(p):
    """Each enabled item of the Tools menu opens its window, enabled, with its title bar on the
    screen (the scan-to-file and task windows among them: they are made once the image data
    holds its scanner object)."""
    tools = next(m for m in p.ask("menus") if m["text"] == "Tools")
    skipped = {"Hide All Tools", "Devices..."}  # the device list is one of the modal dialogs above
    opened = []
    for item in tools["items"]:
        if not item["enabled"] or item["text"] in skipped:
            continue
        before = {w["winid"] for w in p.windows()}
        p.menu("Tools", item["text"])
        window = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] not in before), None), 5)
        p.check(window is not None, "Tools > %s opened no window" % item["text"])
        placed = harness.wait_for(lambda: next(
            (w for w in p.windows() if w["winid"] == window["winid"] and w["y"] >= 0), None), 3)
        p.check(window["enabled"] and placed, "Tools > %s opened %s at %d, %d (%s)" % (
            item["text"], window["class"] + (" disabled" if not window["enabled"] else ""), window["x"], window["y"],
            p.fail_shot("tools-" + item["text"].replace(" ", "-"))))
        opened.append(window["class"])
    p.check(len(opened) >= 10, "only %d Tools items opened a window: %s" % (len(opened), opened))
    p.menu("Tools", "Hide All Tools")


# Tools items and their windows' titles: the tool windows Hide All Tools takes away, and the
# windows it leaves (the browser, the task list, Scan to File and the Log window are not tool
# windows of the hiding).
HIDDEN_BY_HIDE_ALL = [("Gradation", "Gradation"), ("Histogram", "Histogram"), ("Color Correction", "Color correction"),
                      ("Unsharp Mask", "Texture"), ("Detail Window", "Detail views"), ("Color Info", "Color info"),
                      ("Batch Scan", "Batch scan")]
LEFT_BY_HIDE_ALL = [("Browser", "Thumbnails"), ("Task Window", "Task list"), ("Scan to File Window", "RUVO Scan"),
                    ("Log Window", "Log")]


def _viewable(p, winid):
    """Whether the X server shows the window (it and its ancestors mapped)."""
    info = subprocess.run(["xwininfo", "-id", str(winid)], env=p.env, capture_output=True, text=True).stdout
    return "Map State: IsViewable" in info


def case_hide_all_tools_hides_the_tool_windows_and_brings_them_back(p):
    """With every window of both lists open, Hide All Tools unmaps the tool windows and leaves
    the others up; chosen again, it brings the tool windows back, enabled."""
    def titled(title):
        return next((w for w in p.windows() if w["title"].startswith(title)), None)
    found = {}
    for item, title in HIDDEN_BY_HIDE_ALL + LEFT_BY_HIDE_ALL:
        if not titled(title):
            p.menu("Tools", item)
        found[title] = harness.wait_for(lambda: titled(title), 5)
        p.check(found[title] is not None, "Tools > %s opened no window '%s'" % (item, title))
    viewable = lambda: {t for _, t in HIDDEN_BY_HIDE_ALL + LEFT_BY_HIDE_ALL if _viewable(p, found[t]["winid"])}
    tools = {t for _, t in HIDDEN_BY_HIDE_ALL}
    p.menu("Tools", "Hide All Tools")
    harness.wait_for(lambda: not viewable() & tools, 5)
    shot, up = p.screenshot("hide-all"), viewable()
    p.check(not up & tools, "Hide All Tools left %s on the screen (%s)" % (sorted(up & tools), shot))
    left = [t for _, t in LEFT_BY_HIDE_ALL if t not in up]
    p.check(not left, "Hide All Tools hid %s too (%s)" % (left, shot))
    p.menu("Tools", "Hide All Tools")
    harness.wait_for(lambda: tools <= viewable(), 5)
    shot, up = p.screenshot("show-all"), viewable()
    p.check(tools <= up, "the second Hide All Tools did not bring back %s (%s)" % (sorted(tools - up), shot))
    disabled = [w["title"] for w in p.windows() if w["title"] in tools and not w["enabled"]]
    p.check(not disabled, "the tool windows came back disabled: %s (%s)" % (disabled, shot))


def case_alt_f4_on_a_tool_window_closes_the_tools_which_their_item_and_button_bring_back(p):
    """Alt+F4 on the gradation window (the window manager's close with Alt held) closes it and
    the other tool windows; Tools > Gradation opens it again, the preview's histogram button the
    histogram window, and a second Alt+F4 closes them again."""
    def titled(title):
        return next((w for w in p.windows() if w["title"] == title), None)
    for item, title in (("Gradation", "Gradation"), ("Histogram", "Histogram")):
        if not titled(title):
            p.menu("Tools", item)
        p.check(harness.wait_for(lambda: titled(title), 5), "Tools > %s opened no window" % item)
    gradation = titled("Gradation")
    p.activate(gradation)
    harness.wait_for(lambda: titled("Gradation")["active"], 5)
    # The window manager closes the active window, Alt held.
    closed = p.alt_f4(lambda: not titled("Gradation") and not titled("Histogram"), 30)
    shot = p.screenshot("alt-f4")
    p.check(closed, "Alt+F4 left %s up (%s)" % ([w["title"] for w in p.windows()], shot))
    p.check(p.main_window() is not None, "Alt+F4 on a tool window took the main window too (%s)" % shot)
    # The button first: the windows, once back, may lie over the preview's button row.
    p.click("2016")  # the preview's histogram button
    back = harness.wait_for(lambda: titled("Histogram"), 5)
    p.check(back and back["enabled"], "after Alt+F4 the histogram button opened no usable window (%s)" %
            p.fail_shot("histogram-again"))
    p.menu("Tools", "Gradation")
    back = harness.wait_for(lambda: titled("Gradation"), 5)
    shot = p.screenshot("gradation-again")
    p.check(back and back["enabled"], "after Alt+F4 Tools > Gradation opened no usable window (%s)" % shot)
    p.check(_viewable(p, back["winid"]) and _viewable(p, titled("Histogram")["winid"]),
            "the windows brought back are not on the screen (%s)" % shot)
    gradation = titled("Gradation")
    p.activate(gradation)
    harness.wait_for(lambda: titled("Gradation")["active"], 5)
    # The window manager closes the active window, Alt held.
    p.check(p.alt_f4(lambda: not titled("Gradation") and not titled("Histogram"), 30),
            "a second Alt+F4 left %s up" % [w["title"] for w in p.windows()])


def case_ctrl_w_in_the_task_window_closes_it_and_raises_the_main_window(p):
    """Ctrl+W, the main menu's Close Window key, pressed in the task window closes that window
    and brings the main window up."""
    def task():
        return next((w for w in p.windows() if w["title"].startswith("Task list")), None)
    if not task() or not _viewable(p, task()["winid"]):
        p.menu("Tools", "Task Window")
    window = harness.wait_for(task, 5)
    p.check(window is not None, "Tools > Task Window opened no window")
    p.activate(window)
    harness.wait_for(lambda: task()["active"], 5)
    p.key("ctrl+w")
    closed = harness.wait_for(lambda: not task() or not _viewable(p, task()["winid"]), 5)
    shot = p.fail_shot("task-window-ctrl-w")
    p.check(closed, "Ctrl+W left the task window up (%s)" % shot)
    p.check(harness.wait_for(lambda: p.main_window()["active"], 5),
            "the main window is not the active window after Ctrl+W (%s)" % shot)
