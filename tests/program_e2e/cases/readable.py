"""Every control a person meets is readable, in the real program with its own English pack:
the main window, the browser and the correction windows that had unlabelled controls, the
Preferences pages shown only with Alt held (the Local server page too, which the diagnostics
settings ask for), the scanner page's stop labels, the about box; no text shows a catalogue key, and
every text the run looked up was found. Each window is walked over AT-SPI as well, as a screen
reader meets it, and the File menu reads its items' state of the moment there."""

import os
import re

import numpy as np
from PIL import Image

import harness
from cases._preferences import open_preferences_with_alt
from cases._readable import atspi_nameless, is_key, menu_texts, unreadable_controls

# The diagnostics settings ask for the local server, so that the sheet opened with Alt held
# offers the Local server page.
# The windows are walked over AT-SPI too, as a screen reader meets them.
PROGRAM = {"devices": "scanner", "files": {".local/share/Vantrel/QV.ini": "[Debug]\nRunLocalServer=1\n"},
           "atspi": True}

# Controls that show a colour, not a picture: flat by design, and read by their tip; and a
# detail view, empty until a view is placed on the preview.
SWATCHES = {"CColorPickButton", "CColorView", "TDetailView"}
# Tool windows whose commands are enabled once a preview has run (the scanner's image data is
# complete then): the menu item and the window's title.
SCANNER_TOOLS = [("Detail Window", "Detail views"), ("Task Window", "Task list"), ("Batch Scan", "Batch scan"),
                 ("Scan to File Window", "RUVO Scan"), ("Log Window", "Log")]
# Controls whose meaning nothing gives, so no text can be written for them: reported, not
# failed.
UNNAMED = {("CIconWindow", "1013"): "the browser's check box below the name fields has no known meaning"}


def _version():
    here = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    with open(os.path.join(os.path.dirname(here), "CMakeLists.txt")) as cmake:
        return re.search(r"project\(Vantrel VERSION ([0-9.]+)", cmake.read()).group(1)


def _check_window(p, window, label):
    """Brings the window to the front, looks at it and fails on each unreadable control."""
    p.activate(window)
    # The screenshot and the controls' places count only when the window stood still between
    # them (a window the program moves after showing it is looked at again).
    place = lambda w: (w["x"], w["y"], w["w"], w["h"])
    for _ in range(5):
        before = p.settled(window)
        shot = p.screenshot(label)
        found = unreadable_controls(p, shot, {window["winid"]}, swatches=SWATCHES, with_items=True)
        if place(p.settled(window)) == place(before):
            break
    else:
        p.fail("%s kept moving while it was looked at" % window["title"])
    faults = []
    for fault, item in found:
        known = UNNAMED.get((window["class"], item["id"]))
        if known:
            print("KNOWN FAULT (unnamed control): %s: %s" % (fault, known))
        else:
            faults.append(fault)
    # The screen reader's own walk over AT-SPI agrees: no nameless control there either.
    for fault in atspi_nameless(p, window["title"]):
        known = next((why for (cls, _), why in UNNAMED.items() if cls == window["class"] and
                      ": check box " in fault), None)
        if known:
            print("KNOWN FAULT (unnamed control): %s: %s" % (fault, known))
        else:
            faults.append(fault)
    p.check(not faults, "%d unreadable controls (%s):\n  %s" % (len(faults), shot, "\n  ".join(faults)))


def _tool_window(p, item, title):
    """Opens a tool window from the Tools menu; its window entry."""
    before = {w["winid"] for w in p.windows()}
    p.menu("Tools", item)
    window = harness.wait_for(
        lambda: next((w for w in p.windows() if w["winid"] not in before and title in w["title"]), None), 10)
    p.check(window is not None, "Tools > %s opened no window '%s': %s" % (item, title, [w["title"] for w in p.windows()]))
    return window


def case_the_main_window_is_readable(p):
    window = p.main_window()
    # Its menus too: every item has a text, none a key.
    texts = list(menu_texts(p.ask("menus")))
    p.check(texts and all(t.strip() for t in texts), "a menu item has no text: %s" % texts)
    keys = [t for t in texts if is_key(t)]
    p.check(not keys, "menu items show catalogue keys: %s" % keys)
    _check_window(p, window, "main-window")


def case_the_browser_is_readable(p):
    window = _tool_window(p, "Browser", " - ")
    _check_window(p, window, "browser")
    # The sort direction button shows the direction as its picture.
    sort = p.find_one("1381")
    shot = p.screenshot("browser-sort")
    inside = p.pixels(shot, {"x": sort["x"] + 4, "y": sort["y"] + 4, "w": sort["w"] - 8, "h": sort["h"] - 8})
    p.check(inside.std() > 6, "the sort direction button shows no picture (%s)" % shot)


def case_the_colour_correction_window_labels_its_fields(p):
    window = _tool_window(p, "Color Correction", "Color correction")
    _check_window(p, window, "colour-correction")
    labels = [w["texts"][0] for w in p.ask("walk") if w["winid"] == window["winid"] and w["kind"] == "field"
              and w["id"] in ("1048", "1049", "1051", "1053", "1055", "1057")]
    named = [w["accname"] for w in p.ask("walk") if w["winid"] == window["winid"] and w["kind"] == "field"
             and w["id"] in ("1048", "1049", "1051", "1053", "1055", "1057")]
    p.check(named == ["Red", "Green", "Blue", "Cyan", "Magenta", "Yellow"],
            "the six value fields are labelled %s" % named)


def case_the_texture_window_labels_its_fields(p):
    window = _tool_window(p, "Unsharp Mask", "Texture")
    _check_window(p, window, "texture")
    # The sharpening section opened: its four fields are labelled.
    p.click("1686")

    def sharpening_names():
        fields = {w["id"]: w["accname"] for w in p.ask("walk") if w["winid"] == window["winid"] and w["kind"] == "field"}
        names = [fields.get(i) for i in ("1063", "1067", "1064", "1065")]
        return names if all(names) else None
    names = harness.wait_for(sharpening_names, 5)
    p.check(names == ["USM Amount", "USM radius", "USM dark limit", "USM grain limit"],
            "the sharpening fields are labelled %s" % names)
    _check_window(p, p.window(title="Texture"), "texture-sharpening")


def _field_names(p, window, ids):
    fields = {w["id"]: w["accname"] for w in p.ask("walk") if w["winid"] == window["winid"] and w["kind"] == "field"}
    return [fields.get(i) for i in ids]


def _open_section(p, window, label):
    """Opens the window's folded lower section (folded on a fresh home) and looks at it."""
    disclosure = next(w for w in p.ask("walk") if w["winid"] == window["winid"] and w["id"] == "1187")
    p.click_rect(disclosure)

    def taller():
        now = p.window(title=window["title"])
        return now if now and now["h"] > window["h"] + 40 else None
    opened = harness.wait_for(taller, 5)
    p.check(opened is not None, "the disclosure button does not open the %s window's section" % label)
    _check_window(p, opened, label + "-open")


def case_the_histogram_window_is_readable(p):
    window = _tool_window(p, "Histogram", "Histogram")
    _check_window(p, window, "histogram")
    _open_section(p, window, "histogram")
    # Each channel's shadow, midtone and highlight levels say whose they are.
    names = _field_names(p, window, ("1034", "1046", "1035", "1036", "1037", "1038"))
    p.check(names == ["Master shadow", "Master midtone", "Master highlight", "Red shadow", "Red midtone",
                      "Red highlight"], "the level fields are labelled %s" % names)


def case_the_gradation_window_is_readable(p):
    window = _tool_window(p, "Gradation", "Gradation")
    _check_window(p, window, "gradation")
    _open_section(p, window, "gradation")
    names = _field_names(p, window, ("1005", "1006", "1008"))
    p.check(names == ["Contrast", "Brightness", "Shadow depth"], "the slider fields are labelled %s" % names)


def case_the_colour_info_window_is_readable(p):
    window = _tool_window(p, "Color Info", "Color info")
    _check_window(p, window, "colour-info")


def _check_pages(p, dialog, label):
    """Looks at every page of the dialog's tabs after the first, in turn: the tab bar takes
    the focus with a click on its first tab and Right brings the next page."""
    tabs = next((c for c in p.ask("walk") if c["winid"] == dialog["winid"] and c["kind"] == "tabs"), None)
    p.check(tabs is not None, "the %s dialog has no pages" % label)
    controls = lambda: {(c["class"], c["id"], c["x"], c["y"]) for c in p.ask("walk") if c["winid"] == dialog["winid"]}
    p.click_at(tabs["x"] + 8, tabs["y"] + tabs["h"] // 2)
    for page in tabs["texts"][1:]:
        shown = controls()
        p.key("Right")
        # The page is up once the dialog shows other controls than the page before.
        p.check(harness.wait_for(lambda: controls() != shown, 5), "the %s page of %s did not open (%s)" % (
            page, label, p.fail_shot("no-page")))
        _check_window(p, dialog, "%s-%s" % (label, page.lower().replace(" ", "-")))
    # Back to the first page, which the dialog remembers for its next opening.
    for _ in tabs["texts"][1:]:
        p.key("Left")


def _check_modal_dialog(p, path, label, pages=False):
    """Opens a modal dialog from the menus, looks at it (with pages, at every page of its
    tabs) and closes it with Escape. It opens centred on the main window, as every dialog of
    the program does."""
    before = {w["winid"] for w in p.windows()}
    p.menu(*path)
    dialog = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] not in before), None), 10)
    p.check(dialog is not None, "%s opened no dialog" % " > ".join(path))
    _check_window(p, dialog, label)
    if pages:
        _check_pages(p, dialog, label)
    owner, shown = p.main_window(), p.settled(dialog)
    centre = lambda w: (w["x"] + w["w"] // 2, w["y"] + w["h"] // 2)
    off = [abs(a - b) for a, b in zip(centre(shown), centre(owner))]
    p.check(max(off) <= 30, "the %s dialog opens at %s, not centred on the main window %s" % (label, shown, owner))
    p.key("Escape")
    p.check(harness.wait_for(lambda: all(w["winid"] != dialog["winid"] for w in p.windows()), 10),
            "Escape does not close the %s dialog" % label)
    p.check(harness.wait_for(lambda: p.main_window()["enabled"], 5), "the main window stayed disabled")
    # The keyboard focus comes back to a control a screen reader names.
    focus = harness.wait_for(lambda: p.ask("focus"), 5)
    p.check(focus and focus["accname"].strip(), "after the %s dialog the focus is on %s, which reads no name" % (
        label, focus and (focus["class"], focus["id"])))


def case_the_preferences_dialog_is_readable(p):
    _check_modal_dialog(p, ("File", "Preferences..."), "preferences", pages=True)


LOCAL_SERVER_CHOOSER = "Please select a local server (Hostbridge32.exe)"


def _cancel_server_chooser(p, before, what):
    """The dialog choosing the local server program, opened by `what`, closed with Escape."""
    chooser = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] not in before and
                                             w["title"] == LOCAL_SERVER_CHOOSER), None), 20)
    shot = p.fail_shot("local-server-chooser")
    p.check(chooser, "%s opened no dialog choosing the server program: %s (%s)" % (
        what, [w["title"] for w in p.windows() if w["winid"] not in before], shot))
    p.key("Escape")
    p.check(harness.wait_for(lambda: all(w["winid"] != chooser["winid"] for w in p.windows()), 10),
            "Escape did not close the dialog choosing the server program")


def _close_with_escape(p, dialog):
    """Closes the sheet; its Local server page, closing while no server runs, starts one and so
    asks for the server program, which is cancelled."""
    before = {w["winid"] for w in p.windows()}
    p.key("Escape")
    p.check(harness.wait_for(lambda: all(w["winid"] != dialog["winid"] for w in p.windows()), 10),
            "Escape does not close the preferences opened with Alt")
    _cancel_server_chooser(p, before, "closing the Local server page")
    p.check(harness.wait_for(lambda: p.main_window()["enabled"], 5), "the main window stayed disabled")


def case_the_preferences_pages_shown_with_alt_are_readable(p):
    dialog = open_preferences_with_alt(p)
    tabs = harness.wait_for(lambda: next((c for c in p.ask("walk") if c["winid"] == dialog["winid"] and
                                          c["kind"] == "tabs"), None), 5)
    p.check(tabs and {"Scanner debug", "Tools", "Local server"} <= set(tabs["texts"]),
            "the sheet opened with Alt held has the pages %s" % (tabs and tabs["texts"]))
    _check_window(p, dialog, "preferences-alt")
    _check_pages(p, dialog, "preferences-alt")
    _close_with_escape(p, dialog)


def case_the_local_server_page_asks_for_the_server_program_at_start(p):
    """With no server program known, Start asks for it in a file dialog; cancelled, the page
    still reads Not connected, and Stop and Ping stay disabled. Closed while no server runs, the
    page waits for the server's signal (10 s once the channel is open) and asks again; the
    scanner still answers afterwards (its requests do not go to the server that never came)."""
    dialog = open_preferences_with_alt(p)
    tabs = harness.wait_for(lambda: next((c for c in p.ask("walk") if c["winid"] == dialog["winid"] and
                                          c["kind"] == "tabs"), None), 5)
    p.click_at(tabs["x"] + 8, tabs["y"] + tabs["h"] // 2)
    for _ in range(tabs["texts"].index("Local server")):
        p.key("Right")
    page = lambda: {c["id"]: c for c in p.ask("walk") if c["winid"] == dialog["winid"] and c["id"]}
    start = harness.wait_for(lambda: page().get("2214"), 5)
    opened = start and page()["1024"]["texts"] == ["Not connected"]
    p.check(opened, "the Local server page did not open (%s)" % (None if opened else p.fail_shot("no-page")))
    before = {w["winid"] for w in p.windows()}
    p.click_rect(start)
    _cancel_server_chooser(p, before, "Start")
    after = harness.wait_for(lambda: (lambda c: c if c.get("2223", {}).get("texts") == [""] else None)(page()), 5)
    shot = p.fail_shot("local-server-cancelled")
    p.check(after and after["1024"]["texts"] == ["Not connected"] and not after["2215"]["enabled"] and
            not after["2216"]["enabled"], "after the cancelled start the page reads %s (%s)" % (
                {i: (after or page())[i]["texts"] for i in ("1024", "2223")}, shot))
    _close_with_escape(p, dialog)


def case_the_scanner_preferences_label_their_sliders(p):
    before = {w["winid"] for w in p.windows()}
    p.menu("File", "Preferences...")
    dialog = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] not in before), None), 10)
    p.check(dialog is not None, "File > Preferences... opened no dialog")
    names = harness.wait_for(lambda: [n for n in _field_names(p, dialog, ("1003", "1002")) if n] or None, 5)
    p.check(names == ["Switch the lamp off after", "Switch the scanner off after"],
            "the scanner page's sliders are labelled %s" % names)
    # Each slider has its stop labels in a row right under it; the simulated scanner keeps its
    # own lamp timer, whose stops are relabelled.
    shot = p.fail_shot("scanner-page-stops")
    walk = [c for c in p.ask("walk") if c["winid"] == dialog["winid"]]
    stops = {"1003": ["5 min", "10", "15", "20", "25", "30", "35", "40"],
             "1002": ["30", "40", "50", "60", "70", "80", "90", "Off"]}
    for slider_id, expected in stops.items():
        slider = next(c for c in walk if c["id"] == slider_id)
        under = sorted((c for c in walk if c["kind"] == "label" and slider["x"] - 5 <= c["x"] <= slider["x"] + slider["w"]
                        and slider["y"] + slider["h"] <= c["y"] < slider["y"] + slider["h"] + 12),
                       key=lambda c: c["x"])
        texts = [c["texts"][0] for c in under]
        p.check(texts == expected, "the slider %s has the stop labels %s under it (%s)" % (slider_id, texts, shot))
    p.key("Escape")
    p.check(harness.wait_for(lambda: p.main_window()["enabled"], 5), "the main window stayed disabled")


def case_the_scan_to_file_pages_approval_list_shows_the_first_two_levels_lights(p):
    """The raw scan file page's default approval level list: the red light of level 0 and the
    amber one of level 1 beside their entries, no light beside the third."""
    before = {w["winid"] for w in p.windows()}
    p.menu("File", "Preferences...")
    dialog = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] not in before), None), 10)
    p.check(dialog is not None, "File > Preferences... opened no dialog")
    tabs = next(c for c in p.ask("walk") if c["winid"] == dialog["winid"] and c["kind"] == "tabs")
    p.click_at(tabs["x"] + 8, tabs["y"] + tabs["h"] // 2)
    for _ in range(tabs["texts"].index("Scan to file")):
        p.key("Right")
    box = harness.wait_for(lambda: next((c for c in p.ask("walk") if c["winid"] == dialog["winid"] and
                                         c["id"] == "1239" and c.get("visible", True)), None), 5)
    p.check(box is not None, "the Scan to file page shows no approval list")
    _open_list(p, box)
    shot = p.screenshot("scan-to-file-approval-list")
    popup = next(w for w in p.windows() if w["class"] == "QComboBoxPrivateContainer")
    area = p.pixels(shot, popup)
    rows = np.array_split(area, 3, axis=0)
    def has(row, colour):
        return bool((np.abs(row - np.array(colour)).max(axis=2) < 30).sum() >= 6)
    lights = [(has(row, (220, 50, 40)), has(row, (245, 190, 30))) for row in rows]
    p.check(lights == [(True, False), (False, True), (False, False)],
            "the list's rows show the lights %s (%s)" % (lights, shot))
    p.key("Escape")
    p.key("Escape")
    p.check(harness.wait_for(lambda: p.main_window()["enabled"], 5), "the main window stayed disabled")


def _open_list(p, combo):
    """Clicks the combo box and waits for its list to show."""
    p.click_rect(combo)
    p.check(harness.wait_for(lambda: any(w["class"] == "QComboBoxPrivateContainer" for w in p.windows()), 10),
            "the list %s did not open" % combo["id"])


def _open_locale_dialog(p, sheet, known):
    """Chooses the first entry, "Locale...", of the sheet's language list: the locale dialog."""
    languages = next(c for c in p.ask("walk") if c["winid"] == sheet["winid"] and c["id"] == "1013")
    p.check(languages["enabled"] and languages["texts"][:1] == ["Locale..."],
            "the language list is %s" % languages)
    _open_list(p, languages)
    p.key("Home")
    p.key("Return")
    dialog = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] not in known), None), 10)
    p.check(dialog is not None and dialog["class"] == "CSetLocaleDialog", "Locale... opened %s" % dialog)
    return dialog


def case_the_locale_dialog_offers_three_locales_and_keeps_a_choice_only_after_ok(p):
    before = {w["winid"] for w in p.windows()}
    p.menu("File", "Preferences...")
    sheet = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] not in before), None), 10)
    p.check(sheet is not None, "File > Preferences... opened no dialog")
    known = before | {sheet["winid"]}
    dialog = _open_locale_dialog(p, sheet, known)
    _check_window(p, dialog, "locale")
    controls = {c["id"]: c for c in p.ask("walk") if c["winid"] == dialog["winid"]}
    locales = controls.get("2237", {})
    p.check(locales.get("class") == "CThemeComboBox" and len(locales.get("texts", [])) == 3 and
            locales["texts"][0] == "Application : English (United States)" and
            locales["texts"][1].startswith("User profile: ") and locales["texts"][2].startswith("System      : ")
            and not locales["clipped"], "the locale list is %s" % locales)
    p.check([(controls.get(i, {}).get("class"), controls.get(i, {}).get("texts")) for i in ("1", "2")] ==
            [("CXPStyleButtonST", ["OK"]), ("CXPStyleButtonST", ["Cancel"])],
            "the locale dialog's buttons are %s" % {i: controls.get(i) for i in ("1", "2")})
    first = locales["accname"]
    # The system's entry chosen, then Cancel: the sheet keeps its choice; with OK it takes it.
    for button, shown in (("2", first), ("1", locales["texts"][2])):
        _open_list(p, locales)
        p.key("End")
        p.key("Return")
        p.click_rect(controls[button])
        p.check(harness.wait_for(lambda: all(w["winid"] != dialog["winid"] for w in p.windows()), 10),
                "the locale dialog stayed open after %s" % controls[button]["texts"])
        dialog = _open_locale_dialog(p, sheet, known)
        controls = {c["id"]: c for c in p.ask("walk") if c["winid"] == dialog["winid"]}
        locales = controls["2237"]
        p.check(locales["accname"] == shown, "after %s the locale dialog shows %s" % (
            controls[button]["texts"], locales["accname"]))
    p.click_rect(controls["2"])
    harness.wait_for(lambda: all(w["winid"] != dialog["winid"] for w in p.windows()), 10)
    # The sheet cancelled: nothing asks for a restart.
    p.activate(sheet)
    p.key("Escape")
    p.check(harness.wait_for(lambda: p.main_window()["enabled"], 5), "the main window stayed disabled")
    p.check(not p.message_boxes(), "closing the cancelled sheet asked %s" % p.message_boxes())


def case_the_device_list_is_readable(p):
    _check_modal_dialog(p, ("Tools", "Devices..."), "devices")


def case_the_scsi_monitor_labels_its_fields(p):
    before = {w["winid"] for w in p.windows()}
    p.menu("Service", "SCSI Monitor")
    window = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] not in before), None), 10)
    p.check(window is not None, "Service > SCSI Monitor opened no window")
    _check_window(p, window, "scsi-monitor")
    names = _field_names(p, window, ("1085", "1084", "1083", "1082"))
    p.check(names == ["Command code 1", "Command code 2", "Command code 3", "Status"],
            "the SCSI monitor's fields are labelled %s" % names)
    # Its OK and Cancel close it as a dialog's do; the menu item shows it again.
    buttons = {c["id"]: c for c in p.ask("walk") if c["winid"] == window["winid"] and c["kind"] == "button"}
    p.check([buttons.get(i, {}).get("texts") for i in ("1", "2")] == [["OK"], ["Cancel"]],
            "the SCSI monitor's buttons are %s" % {i: b["texts"] for i, b in buttons.items()})
    p.click_rect(buttons["2"])
    p.check(harness.wait_for(lambda: all(w["winid"] != window["winid"] for w in p.windows()), 10),
            "Cancel does not close the SCSI monitor")
    p.menu("Service", "SCSI Monitor")
    window = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] not in before), None), 10)
    p.check(window is not None, "Service > SCSI Monitor does not show the window again after Cancel")
    p.menu("Service", "SCSI Monitor")
    p.check(harness.wait_for(lambda: all(w["winid"] != window["winid"] for w in p.windows()), 10),
            "Service > SCSI Monitor does not hide the window again")


def case_help_about_shows_the_name_and_version(p):
    before = {w["winid"] for w in p.windows()}
    p.menu("Help", "About Vantrel...")
    about = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] not in before), None), 10)
    shot = p.screenshot("about")
    p.check(about is not None, "Help > About showed nothing (%s)" % shot)
    # A picture with drawn text: what a screen reader reads of it names the program and
    # the version.
    entry = next(w for w in p.ask("walk") if w["winid"] == about["winid"] and w["kind"] == "window")
    p.check(entry["accname"] == "Vantrel", "the about box is named %r" % entry["accname"])
    # The version line names the language in use and the version its pack carries.
    version = " v." + _version()
    p.check(re.match(r"English[^v]* v\.", entry["accdesc"]) is not None and version in entry["accdesc"],
            "the about box does not show the language and version %r: %r" % (version, entry["accdesc"]))
    area = p.pixels(shot, about)
    p.check(area.std() > 20, "the about box shows no picture (%s)" % shot)
    _check_window(p, about, "about")
    # A click on it ends it, as on the start-up picture.
    p.click_rect(about)
    gone = harness.wait_for(lambda: all(w["winid"] != about["winid"] for w in p.windows()), 5)
    if not gone:
        p.fail("a click does not close the about box")


def _file_menu_over_atspi(p):
    """Opens the main window's File menu: its items' enabled states as a screen reader reads them
    over AT-SPI (text before the shortcut: enabled), then closes it."""
    p.menu("File")
    p.check(harness.wait_for(lambda: p.ask("popup Preferences..."), 10), "the File menu did not open")
    items = [i for i in p.atspi("Vantrel") if i["window"] == "Vantrel" and i["role"] == "menu item" and i["parent"] == "popup menu"]
    p.key("Escape")
    return {i["name"].split("\t")[0]: i["enabled"] for i in items}


def case_the_file_menu_reads_its_scan_item_disabled_before_a_preview(p):
    states = _file_menu_over_atspi(p)
    p.check(states.get("Scan") is False and states.get("Preview") is True,
            "before a preview the File menu reads over AT-SPI %s" % states)


def case_the_scanner_tool_windows_are_readable(p):
    p.click("2024")  # Preview
    p.check(harness.wait_for(lambda: any(b["enabled"] for b in p.find("2023")), 60), "the preview did not end within 60 s")
    windows = {}
    for item, title in SCANNER_TOOLS:
        windows[item] = _tool_window(p, item, title)
        _check_window(p, windows[item], item.lower().replace(" ", "-"))
    # The scan-to-file window's fields say what they hold; the folder box is captioned as the
    # place the files go, not as a size.
    scan_to_file = windows["Scan to File Window"]
    names = _field_names(p, scan_to_file, ("2071", "2073", "2076", "1007", "1008", "1012"))
    p.check(names == ["Job folder name", "File name", "Crop bleed", "Resolution", "File size", "Output resolution"],
            "the scan-to-file fields are labelled %s" % names)
    caption = next(w for w in p.ask("walk") if w["winid"] == scan_to_file["winid"] and w["id"] == "1488")
    p.check(caption["texts"] == ["Save in"], "the folder box is captioned %s" % caption["texts"])
    # Its main button is shown: the scan buttons' section is open on a fresh home.
    p.check(any(w["id"] == "2142" for w in p.ask("walk") if w["winid"] == scan_to_file["winid"]),
            "the scan-to-file window does not show its Make RUVO scan button")
    p.menu("Tools", "Hide All Tools")


def case_the_file_menu_reads_its_scan_item_enabled_after_the_preview(p):
    states = _file_menu_over_atspi(p)
    p.check(states.get("Scan") is True, "after the preview the File menu reads over AT-SPI %s" % states)


def _grey(area, size=(32, 32)):
    return np.asarray(Image.fromarray(area.astype(np.uint8)).convert("L").resize(size, Image.BILINEAR), float)


def case_the_detail_view_shows_the_previews_crop_around_a_pick(p):
    """After the preview of the case before: a click on the detail view makes it the pick
    tool, a click on the preview where the view's ghost frame shows places the view there;
    the preview frames the region and the view shows what the preview shows inside that
    frame."""
    window = _tool_window(p, "Detail Window", "Detail views")
    # Beside the preview, so that neither hides the other; the windows the cases before
    # left over the preview are moved below it.
    p.xdotool("windowmove", "--sync", window["winid"], 1320, 120)
    window = p.settled(p.window(title="Detail views"))
    preview = p.find_one("CPreview")
    main = p.main_window()
    for other in p.windows():
        if other["winid"] not in (main["winid"], window["winid"]) and \
                other["x"] < preview["x"] + preview["w"] and preview["x"] < other["x"] + other["w"]:
            p.xdotool("windowmove", "--sync", other["winid"], 1320, 480)
    view = next(c for c in p.ask("walk") if c["winid"] == window["winid"] and c["id"] == "1699")
    # A moved window leaves its old pixels on the preview until the program paints the place
    # again (on a loaded machine that was seen to come after the next look): the picture is
    # read once the program has answered a request since the moves and three looks agree.
    looks = []

    def repainted():
        p.ask("walk")
        looks.append(p.screenshot("detail-before-pick"))
        now = p.pixels(looks[-1], preview)
        return len(looks) > 2 and all(np.array_equal(now, p.pixels(s, preview)) for s in looks[-3:-1])
    p.check(harness.wait_for(repainted, 20, interval=0.3),
            "the preview did not settle after the windows over it were moved (%s)" % looks[-1])
    before = looks[-1]
    area = p.pixels(before, preview)
    empty = p.pixels(before, view)
    # The film's place in the preview control: its rows and columns that differ from the
    # background; the pick goes where the colour bars meet the grey ramp.
    differs = np.abs(area - area[-2, -2]).sum(axis=2) > 30
    rows, columns = np.where(differs.any(axis=1))[0], np.where(differs.any(axis=0))[0]
    x = preview["x"] + columns[0] + int((columns[-1] - columns[0]) * 0.3)
    y = preview["y"] + rows[0] + int((rows[-1] - rows[0]) * 0.3)
    p.click_rect(view)

    def changed(shot):
        return np.abs(p.pixels(shot, preview) - area).sum(axis=2) > 60

    # The ghost frame follows the pointer once the program is idle: the click comes when it shows.
    step = [0]

    def ghost_shows():
        # Each look comes after a move: the frame drawn for the move before shows in it.
        step[0] ^= 1
        p.xdotool("mousemove", "--sync", x - step[0], y)
        return changed(p.screenshot("detail-ghost")).sum() > 1000
    p.check(harness.wait_for(ghost_shows, 15, interval=0.3),
            "the detail view's frame does not follow the pointer over the preview (%s)" % p.fail_shot("no-ghost"))
    p.click_at(x, y)
    p.xdotool("mousemove", "--sync", window["x"] + window["w"] // 2, window["y"] + 8)
    found = {}

    def shows_the_crop():
        shot = found["shot"] = p.screenshot("detail-after-pick")
        shown = p.pixels(shot, view)[3:-3, 3:-3]
        mark = changed(shot)
        rows, columns = np.where(mark.any(axis=1))[0], np.where(mark.any(axis=0))[0]
        if np.abs(shown - empty[3:-3, 3:-3]).mean() < 10 or len(rows) < 20 or len(columns) < 20:
            return False
        # The region's frame on the preview is what the pick changed there.
        found["centre"] = (preview["x"] + (columns[0] + columns[-1]) / 2, preview["y"] + (rows[0] + rows[-1]) / 2)
        region = area[rows[0]:rows[-1] + 1, columns[0]:columns[-1] + 1]
        found["correlation"] = np.corrcoef(_grey(region).ravel(), _grey(shown).ravel())[0, 1]
        return found["correlation"] > 0.8
    harness.wait_for(shows_the_crop, 30, interval=0.5)
    p.check("correlation" in found, "a pick on the preview left the detail view empty or framed nothing (%s)" %
            found["shot"])
    p.check(found["correlation"] > 0.8, "the detail view does not show the preview's crop around the pick "
            "(correlation %.2f, %s)" % (found["correlation"], found["shot"]))
    p.check(abs(found["centre"][0] - x) <= 6 and abs(found["centre"][1] - y) <= 6,
            "the region framed on the preview is centred at %s, the pick was at %s (%s)" %
            (found["centre"], (x, y), found["shot"]))


def _steady_view(p, view, name):
    """The view's pixels inside its frame once three looks agree, and the last screenshot."""
    looks = []

    def still():
        looks.append(p.screenshot(name))
        if len(looks) < 3:
            return False
        now = p.pixels(looks[-1], view)[4:-4, 4:-4]
        return all(np.abs(now - p.pixels(s, view)[4:-4, 4:-4]).max() < 2 for s in looks[-3:-1])
    p.check(harness.wait_for(still, 20, interval=0.3), "the detail view did not settle (%s)" % looks[-1])
    return p.pixels(looks[-1], view)[4:-4, 4:-4], looks[-1]


def case_ctrl_over_the_detail_view_reads_out_its_colour(p):
    """With the view placed by the case before: the pointer resting on the detail window leaves
    the preview window's colour readout row as it is; held Ctrl over the view reads the colour
    under the pointer out into that row."""
    window = p.settled(p.window(title="Detail views"))
    view = next(c for c in p.ask("walk") if c["winid"] == window["winid"] and c["id"] == "1699")
    row = p.find_one("1277")
    p.xdotool("mousemove", "--sync", window["x"] + window["w"] // 2, window["y"] + 8)
    looks = []

    def still():
        looks.append(p.pixels(p.screenshot("readout-before"), row))
        return len(looks) > 2 and np.array_equal(looks[-1], looks[-2]) and np.array_equal(looks[-2], looks[-3])
    p.check(harness.wait_for(still, 10, interval=0.3), "the readout row did not settle")
    before = looks[-1]
    x, y = view["x"] + view["w"] // 4, view["y"] + view["h"] // 4
    step = [0]

    def reads_out():
        step[0] ^= 1
        p.xdotool("keydown", "ctrl", "mousemove", "--sync", x + step[0], y)
        now = p.pixels(p.screenshot("readout-ctrl"), row)
        return np.abs(now.astype(int) - before.astype(int)).sum(axis=2).max() > 60
    try:
        shown = harness.wait_for(reads_out, 10, interval=0.3)
    finally:
        p.xdotool("keyup", "ctrl")
    p.check(shown, "Ctrl over the detail view left the readout row unchanged (%s)" % p.fail_shot("readout-ctrl"))
    p.xdotool("mousemove", "--sync", window["x"] + window["w"] // 2, window["y"] + 8)


def case_zoom_in_shows_the_detail_views_middle_twice_as_large(p):
    """With the view placed by the case before: Zoom In reads 200% and the view then shows the
    middle half of what it showed, magnified twice about its centre; Zoom Out gives the first
    picture back."""
    window = p.window(title="Detail views")
    view = next(c for c in p.ask("walk") if c["winid"] == window["winid"] and c["id"] == "1699")
    first, shot = _steady_view(p, view, "detail-zoom-100")
    p.check(first.std() > 10, "the detail view shows no structure to zoom (%s)" % shot)
    p.click("1704")
    p.check(harness.wait_for(lambda: p.find_one("1706").get("text") == "200%", 10),
            "the zoom label reads %s after Zoom In" % p.find_one("1706").get("text"))
    zoomed, shot = _steady_view(p, view, "detail-zoom-200")
    h, w = first.shape[:2]
    middle = first[h // 4:h - h // 4, w // 4:w - w // 4]
    magnified = _grey(middle).ravel()
    same_as_zoomed = np.corrcoef(magnified, _grey(zoomed).ravel())[0, 1]
    same_as_first = np.corrcoef(_grey(first).ravel(), _grey(zoomed).ravel())[0, 1]
    p.check(same_as_zoomed > 0.9 and same_as_zoomed > same_as_first + 0.05,
            "at 200%% the view does not show its middle half magnified twice: correlation %.2f with it, "
            "%.2f with the picture at 100%% (%s)" % (same_as_zoomed, same_as_first, shot))
    p.click("1705")
    p.check(harness.wait_for(lambda: p.find_one("1706").get("text") == "100%", 10),
            "the zoom label reads %s after Zoom Out" % p.find_one("1706").get("text"))
    back, shot = _steady_view(p, view, "detail-zoom-back")
    p.check(np.abs(back - first).mean() < 3, "at 100%% again the view does not show its first picture (%s)" % shot)
    p.menu("Tools", "Detail Window")


def case_every_text_looked_up_was_found(p):
    lookups = p.ask("lookups")
    p.check(lookups["count"] > 100, "the run recorded only %d text lookups" % lookups["count"])
    p.check(not lookups["misses"], "texts the run looked up and did not find: %s" % lookups["misses"])
