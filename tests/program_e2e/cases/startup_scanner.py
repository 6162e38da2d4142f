"""Start-up, idling and File > Exit with the simulated film scanner alone. Before any scan, the
Scan to File window's manual mode calibrates the scanner (Manual, then Calibrate) and then
offers its preview and single scan. Closed with Alt+F4 and opened again from Tools, the window
takes typed digits whole."""

import configparser
import os
import subprocess

import numpy as np
from PIL import Image

import harness
from cases._scan import scan_to_file_window, type_into_field
from cases._startup import (ends_with_file_exit, idles, shows_the_standard_setups, starts_to_an_idle_main_window,
                            starts_with_the_crop_tool)

PROGRAM = {"devices": "scanner"}


def case_starts_to_an_idle_main_window(p):
    starts_to_an_idle_main_window(p, "2024")


def case_starts_with_the_crop_tool(p):
    starts_with_the_crop_tool(p)


def case_shows_the_standard_setups(p):
    shows_the_standard_setups(p, "RGB standard", ["RGB standard", "Negative RGB standard"])


def case_idles(p):
    idles(p)


def case_manual_mode_calibrates_the_scanner_for_the_windows_settings(p):
    """Before any scan: Manual, then Calibrate, offers Preview and Single scan and no error."""
    p.main_window(timeout=15)
    window = scan_to_file_window(p)

    def control(id):
        return next((w for w in p.find(id) if w["window"] == window["title"]), None)
    manual = control("2049")
    p.check(manual is not None and manual["enabled"], "the Scan to File window shows no Manual box")
    p.click_rect(manual)
    shot = p.fail_shot("manual")
    p.check(harness.wait_for(lambda: control("2049")["checked"], 10),
            "a click on Manual at %s left it unchecked (the window's inside is at %s) (%s)"
            % (manual, p.placed(window), shot))
    p.check(harness.wait_for(lambda: control("2143")["enabled"], 10), "Manual offers no Calibrate (%s)" % shot)
    p.click_rect(control("2143"))
    calibrated = harness.wait_for(lambda: control("2144")["enabled"] and control("2145")["enabled"], 60, interval=0.5)
    shot = p.fail_shot("manual-calibrated")
    p.check(calibrated, "after Calibrate the window offers no Preview and Single scan (%s)" % shot)
    p.check(not control("2143")["enabled"], "Calibrate stays offered after the calibration (%s)" % shot)
    p.check(not p.find("SetWindow - dpi too low"), "the calibration failed: SetWindow - dpi too low (%s)" % shot)
    p.click_rect(control("2049"))
    p.check(harness.wait_for(lambda: not control("2144")["enabled"], 10),
            "Preview stays offered out of manual mode (%s)" % p.fail_shot("manual-off"))


def case_a_window_closed_with_alt_f4_takes_typed_digits_when_opened_again(p):
    """Alt+F4 hides the window before Alt comes up, so no window of the program sees Alt let go;
    opened again from Tools, the window's Resolution field takes a typed 15 whole (Alt counted as
    held turned the 1 into an Alt shortcut) and the file size follows it."""
    window = scan_to_file_window(p)

    def shown(id):
        return next((w["text"] for w in p.find(id) if w["window"] == window["title"]), None)
    p.activate(window)
    # The key goes to the window the program has active: under load the program learns of the
    # activation later than the X server.
    p.check(harness.wait_for(lambda: any(w["active"] for w in p.windows() if w["winid"] == window["winid"]), 30),
            "the Scan to File window did not become active (%s)" % p.fail_shot("not-active"))
    # The window manager closes the window and the program hides it on its close: both may be
    # slow under load, so the wait is long; a close that never comes still fails.
    p.check(p.alt_f4(lambda: p.window(title="RUVO Scan", timeout=0) is None, 30),
            "Alt+F4 left the Scan to File window open (%s)" % p.fail_shot("alt-f4"))
    window = scan_to_file_window(p)
    size = shown("1008")
    type_into_field(p, window, "1007", "15")
    p.check(harness.wait_for(lambda: shown("1008") != size, 5),
            "the file size stays %s MB at a resolution of 15 %% (%s)" % (size, p.fail_shot("reopened-typed")))


def _preferences_button(p, text):
    return next(w for w in p.ask("walk") if w["window"] == "Preferences" and w["texts"] == [text])


def _feedback_box(p):
    return next((w for w in p.find("1005") if w.get("window") == "Preferences"), None)


def case_preferences_offer_monitor_feedback_after_testing_the_screens_ramp(p):
    """Preferences shows "Monitor feedback": the preview window has its monitor feedback (the
    updater's real-time video). Switched on, the X server's gamma ramp is tested at once and
    passes: the box stays checked and no message comes. This system may not load curves into
    the ramp, so after OK the preference is off again and the box opens unchecked."""
    for attempt in range(2):
        p.menu("File", "Preferences...")
        p.check(p.window(title="Preferences", timeout=10), "File > Preferences... opened no dialog")
        box = harness.wait_for(lambda: _feedback_box(p), 5)
        shot = p.screenshot("preferences-feedback-%d" % attempt)
        p.check(box is not None and box["visible"] and box["enabled"],
                "the sheet shows no monitor feedback box: %s (%s)" % (box, shot))
        p.check(box["text"] == "Monitor feedback" and box["checked"] is False,
                "the monitor feedback box opens as %s (%s)" % (box, shot))
        if attempt == 0:
            p.click_rect(box)
            checked = harness.wait_for(lambda: (_feedback_box(p) or {}).get("checked") is True, 5)
            shot = p.screenshot("preferences-feedback-on")
            p.check(checked and not p.message_boxes(), "switching monitor feedback on left %s with %s (%s)" %
                    (_feedback_box(p), p.message_boxes(), shot))
        p.click_rect(_preferences_button(p, "OK"))
        p.check(harness.wait_for(lambda: not p.window(title="Preferences", timeout=0.2), 10),
                "the preferences stayed open")


def _control(p, window, id):
    return next((w for w in p.ask("walk") if w["window"] == window and w["id"] == id), None)


def _choose_locale(p, button):
    """Opens File > Preferences..., picks "Locale..." in the language list and, in the locale
    dialog, the entry after the one it shows; closes the dialog with `button` and answers the
    entry picked."""
    p.menu("File", "Preferences...")
    p.check(p.window(title="Preferences", timeout=10), "File > Preferences... opened no dialog")
    languages = harness.wait_for(lambda: _control(p, "Preferences", "1013"), 5)
    p.check(languages and languages["enabled"] and languages["texts"][0] == "Locale...",
            "the language list offers no Locale...: %s (%s)" % (languages, p.fail_shot("languages")))
    # Keys pick an item once the list is open with the keyboard in it: typed before, they reach
    # the closed box.
    p.open_list(languages)
    p.key("Home")
    p.key("Return")
    locale = harness.wait_for(lambda: _control(p, "Locale", "2237"), 10)
    shot = p.fail_shot("locale-dialog")
    p.check(locale is not None, "Locale... opened no locale dialog (%s)" % shot)
    texts = locale["texts"]
    p.check(len(texts) == 3 and texts[0].startswith("Application : ") and texts[1].startswith("User profile: ") and
            texts[2].startswith("System      : "), "the locale dialog offers %s (%s)" % (texts, shot))
    shown = texts.index(locale["accname"])
    wanted = texts[(shown + 1) % 3]
    p.open_list(locale)
    p.type_text(wanted[0])
    p.key("Return")
    p.check(harness.wait_for(lambda: _control(p, "Locale", "2237")["accname"] == wanted, 5),
            "%r was not chosen in the locale dialog (%s)" % (wanted, p.fail_shot("locale-choice")))
    p.click_rect(next(w for w in p.ask("walk") if w["window"] == "Locale" and w["texts"] == [button]))
    p.check(harness.wait_for(lambda: p.window(title="Locale", timeout=0.2) is None, 10),
            "%s left the locale dialog open (%s)" % (button, p.fail_shot("locale-open")))
    return wanted


def case_a_second_start_with_a_file_hands_the_file_to_the_running_program(p):
    """The program started again with a TIFF on its command line while it runs ends at once
    without a window of its own; the running program opens the TIFF (over its preview, as a
    TIFF named at the start is)."""
    # Beside the group's output, not in the run's own folders, which must be left as the program left them.
    folder = os.path.join(harness.OUTPUT, "handed-file")
    os.makedirs(folder, exist_ok=True)
    picture = os.path.join(folder, "handed.tif")
    Image.new("RGB", (900, 300), (0, 0, 255)).save(picture)
    environment = dict(p.env, VANTREL_SIMULATED_DEVICES="scanner",
                       VANTREL_DRIVER_SOCKET=os.path.join(folder, "second-hook.sock"))
    second = subprocess.run([harness.PROGRAM, "--simulated", picture], env=environment, cwd=p.home,
                            capture_output=True, text=True, timeout=120)
    p.check(p.running(), "the second start ended the running program")
    frames = [w for w in p.windows() if w["class"] == "CMainFrame"]
    p.check(len(frames) == 1, "a second main window is up: %s" % frames)
    p.check(second.returncode != 0, "the second start ran as a program of its own (status 0): %s" % second.stdout[-500:])

    def blue_share():
        area = p.pixels(p.screenshot("handed-file"), p.find_one("CPreview"))
        return ((area[:, :, 2] - np.maximum(area[:, :, 0], area[:, :, 1])) > 60).mean()
    shown = harness.wait_for(lambda: blue_share() > 0.05, 20, interval=1)
    shot = p.fail_shot("handed-file-shown")
    p.check(shown, "the running program did not open the handed file over its preview (%s)" % shot)
    p.check(not p.message_boxes(), "the hand-over left %s" % p.message_boxes())


def case_a_locale_cancelled_in_its_dialog_changes_nothing(p):
    """Another locale picked in the locale dialog and then cancelled is not the sheet's choice:
    OK on the preferences closes them without asking to rebuild the user interface."""
    _choose_locale(p, "Cancel")
    p.click_rect(_preferences_button(p, "OK"))
    p.check(harness.wait_for(lambda: not p.window(title="Preferences", timeout=0.2), 10),
            "the preferences stayed open (%s)" % p.fail_shot("locale-cancelled"))
    p.check(not p.message_boxes(), "a cancelled locale choice asks %s" % p.message_boxes())


def case_a_locale_chosen_in_its_dialog_asks_to_rebuild_the_user_interface(p):
    """Another locale picked through the language list's "Locale..." entry and taken with OK is
    a change of the sheet: OK on the preferences asks whether the user interface may be rebuilt,
    and No leaves the program as it was."""
    _choose_locale(p, "OK")
    p.click_rect(_preferences_button(p, "OK"))
    question = harness.wait_for(lambda: next((b for b in p.message_boxes() if "reboot the userinterface" in b["text"]),
                                             None), 10)
    shot = p.fail_shot("locale-question")
    p.check(question is not None, "a new locale asks nothing: %s (%s)" % (p.message_boxes(), shot))
    p.check("Vantrel will need to reboot the userinterface. Proceed ?" in question["text"],
            "the question reads %r (%s)" % (question["text"], shot))
    p.activate(question)
    p.key("n")
    p.check(harness.wait_for(lambda: not p.message_boxes() and not p.window(title="Preferences", timeout=0.2), 10),
            "No left %s (%s)" % (p.message_boxes(), p.fail_shot("locale-no")))
    p.main_window(timeout=5)


def case_a_locale_chosen_and_yes_rebuilds_the_user_interface_and_stores_the_choice(p):
    """A preview runs first, so that the rebuild replaces the image data the view worked on."""
    p.click("2024")  # Preview
    p.check(harness.wait_for(lambda: any(b["enabled"] for b in p.find("2023")), 60), "the preview did not end")
    rebuilds_the_user_interface(p)


def rebuilds_the_user_interface(p):
    """Yes to the rebuild question tears the windows down and builds them again in the same
    process: a new main window comes up with the device selected again (its Preview or
    Capture button can be used), UserLinks.ini holds the locale mode picked (1 the
    application's, 2 the user profile's, 3 the system's), and the preferences taken again
    apply the current setup to the new window. Also used by the camera group."""
    wanted = _choose_locale(p, "OK")
    old = p.main_window()
    p.click_rect(_preferences_button(p, "OK"))
    question = harness.wait_for(lambda: next((b for b in p.message_boxes() if "reboot the userinterface" in b["text"]),
                                             None), 10)
    p.check(question is not None, "a new locale asks nothing: %s (%s)" % (p.message_boxes(),
                                                                         p.fail_shot("rebuild-question")))
    p.activate(question)
    p.key("y")
    rebuilt = harness.wait_for(lambda: not p.message_boxes() and (p.window(cls="CMainFrame", timeout=0.2) or {})
                               .get("winid") not in (None, old["winid"]), 60)
    p.check(p.running(), "the rebuild ended the program")
    preview = rebuilt and harness.wait_for(lambda: any(b["enabled"] for b in p.find("2024")), 60)
    shot = p.fail_shot("rebuilt-user-interface")
    p.check(rebuilt, "Yes made no new main window: %s, boxes %s (%s)" % (p.windows(), p.message_boxes(), shot))
    p.check(preview, "the rebuilt main window offers no usable Preview or Capture button (%s)" % shot)
    mode = {"Application : ": "1", "User profile: ": "2", "System      : ": "3"}[wanted[:14]]
    ini = configparser.ConfigParser(interpolation=None, strict=False)
    ini.optionxform = str
    ini.read(os.path.join(p.data, "Vantrel", "UserLinks.ini"), encoding="latin-1")
    stored = ini.get("ApplicationLanguageSection", "kApplicationLanguageLocaleKey", fallback=None)
    p.check(stored == mode, "after choosing %r UserLinks.ini holds the locale mode %r, not %s" % (wanted, stored, mode))
    # The rebuilt window works with setups of its own: the preferences taken again apply the
    # current setup to it.
    p.menu("File", "Preferences...")
    p.check(p.window(title="Preferences", timeout=10), "File > Preferences... opened no dialog after the rebuild")
    p.click_rect(_preferences_button(p, "OK"))
    closed = harness.wait_for(lambda: not p.running() or not p.window(title="Preferences", timeout=0.2), 10)
    p.check(p.running(), "OK on the preferences of the rebuilt window ended the program")
    p.check(closed and not p.message_boxes(), "OK on the preferences of the rebuilt window left %s (%s)" %
            (p.message_boxes(), p.fail_shot("rebuilt-preferences")))


def case_the_rebuilt_window_previews_the_film(p):
    p.click("2024")  # Preview
    done = harness.wait_for(lambda: any(b["enabled"] for b in p.find("2023")), 60)
    image = harness.wait_for(lambda: (lambda r: r if r[2] > r[0] and r[3] > r[1] else None)(
        (p.ask("preview") or {}).get("image") or [0, 0, 0, 0]), 10)
    shot = p.screenshot("rebuilt-preview")
    p.check(done and image, "the rebuilt window's preview ended %s with the picture at %s (%s)" %
            ("" if done else "not", image, shot))
    area = p.pixels(shot, p.find_one("CPreview"))
    p.check(area.std() > 20, "the rebuilt window's preview shows no film picture (%s)" % shot)


def case_ends_with_file_exit(p):
    ends_with_file_exit(p)
