"""Start-up, idling and File > Exit with the simulated camera back alone."""

import configparser
import os
import plistlib
import re
import time

import harness
from cases.camera_shot import at_rest, choose_single_shot
from cases.dialog_frames import (MWM_FUNC_CLOSE, MWM_FUNC_MAXIMIZE, MWM_FUNC_MINIMIZE,
                                 MWM_HINTS_FUNCTIONS, _xprop)
from cases._readable import unreadable_controls
from cases.startup_scanner import rebuilds_the_user_interface
from cases._startup import (BACK_IN_USE_SECONDS, START_UP_SECONDS, back_in_use, ends_with_file_exit, idles,
                            shows_the_standard_setups, starts_to_an_idle_main_window)

PROGRAM = {"devices": "camera"}


def case_starts_to_an_idle_main_window(p):
    """The capture-type box lists the capture types from the start, while the back is still
    being brought into use (it stayed empty until then). The window's liveness is watched from
    its showing on (the next case reads it)."""
    p.window(title="Vantrel", cls="CMainFrame", timeout=START_UP_SECONDS)
    p.ask("live start")
    starts_to_an_idle_main_window(p, "2024")
    combo = next(c for c in p.ask("walk") if c["id"] == "1004")
    p.check(combo["texts"] == ["Live video", "Single shot", "Four shot", "Sixteen shot"] and combo["accname"],
            "at start-up the capture-type box shows %r of %s (back: %s)" % (combo["accname"], combo["texts"],
                                                                            p.ask("camera")))


def case_answers_while_the_back_is_brought_into_use(p):
    """From the main window's showing until the back is in use (its calibration phase: the shot
    buffers made for its sensor, the calibration files, the first black reference with its
    5-s exposure, its read-out and analysis) the user-interface thread keeps answering: a
    0.2-s timer on it never waits more than 0.15 s beyond its tick, less the time a loaded
    machine keeps the thread from a processor or the disk. The back's waits serve the windows,
    the long steps between them give the windows their turn, and the simulated back makes its
    dark frame on its own thread (the timer waited half a second at the start of the update)."""
    slowest = [0.0, None]

    def in_use():
        asked = time.monotonic()
        camera = p.ask("camera")
        took = time.monotonic() - asked
        if took > slowest[0]:
            slowest[:] = [took, camera]
        return camera if camera and camera["update_flags"] & 0x2 and not camera["updating"] \
            and not camera["busy"] else None
    camera = harness.wait_for(in_use, BACK_IN_USE_SECONDS)
    live = p.ask("live")
    p.check(camera, "the back is not in use %d s after the start: %s" % (BACK_IN_USE_SECONDS, p.ask("camera")))
    p.check(live["ticks"] > 0 and live["longest_tick_own_ms"] < 350,
            "while the back was brought into use the window's 0.2 s timer waited up to %d ms between ticks "
            "(the slowest answer of the hook took %.0f ms, the camera then %s; %s)"
            % (live["longest_tick_own_ms"], slowest[0] * 1000, slowest[1], live))


def case_the_capture_folder_toggle_sits_beside_the_image_browser_toggle(p):
    """For the camera the reconfiguration puts the capture-folder toggle in the cell beside the
    image browser toggle, where the scanner's batch scan toggle sits: it is not left behind a
    hidden button's empty cell."""
    p.main_window()
    browser = p.find_one("32936")

    def beside():
        return [w for w in p.find("2143")
                if abs(w["y"] - browser["y"]) <= 1 and 0 <= w["x"] - (browser["x"] + browser["w"]) <= 4]
    placed = harness.wait_for(beside, 10)
    shot = p.fail_shot("capture-folder-toggle")
    p.check(placed, "the capture-folder toggle is not beside the image browser toggle at %s (%s)"
            % ([(w["x"], w["y"]) for w in p.find("2143")], shot))


def case_offers_the_remote_control_server_from_the_start(p):
    """On a fresh start Tools lists Remote Control Server, and it is enabled as soon as the
    back's identification has been read (the simulated back is real, not virtual)."""
    def state():
        p.menu("Tools")
        entry = harness.wait_for(lambda: p.ask("popup Remote Control Server"), 5)
        p.key("Escape")
        return entry
    first = state()
    shot = p.fail_shot("tools-menu-at-start")
    p.check(first is not None and first["command"] == 32993,
            "Tools does not list Remote Control Server at start-up (%s)" % shot)
    enabled = harness.wait_for(lambda: (state() or {}).get("enabled"), 10)
    p.check(enabled, "Remote Control Server stays disabled after start-up (camera: %s)" % p.ask("camera"))


def case_shows_the_standard_setups(p):
    shows_the_standard_setups(p, "Std RGB - embed", ["Std RGB - embed"])


def case_idles(p):
    """Once the back is in use (the program takes its first black reference after start-up,
    while the windows stay served) the program idles."""
    back_in_use(p)
    idles(p)


def case_one_arrow_step_of_the_cropped_width_before_a_shot_moves_it_one_hundredth(p):
    """Before a shot the output fields describe the capture; Up in the cropped width makes it a
    hundredth of a centimetre wider and Down takes it back, with no zoom message on the way
    (the field once jumped to the zoom that a crop of another extent needed)."""
    from cases._scan import field
    p.activate(p.main_window())
    width = float(field(p, "1015"))
    p.check(width > 1, "before a shot the cropped width reads %s" % field(p, "1015"))
    p.click("1015")
    p.check(harness.wait_for(lambda: (p.ask("focus") or {}).get("id") == "1015", 5),
            "a click on the cropped width left the focus on %s" % p.ask("focus"))
    for key, wanted in (("Up", width + 0.01), ("Down", width)):
        p.key(key)
        stepped = harness.wait_for(lambda: abs(float(field(p, "1015")) - wanted) < 0.006, 5)
        shot = p.screenshot("width-" + key.lower())
        boxes = p.message_boxes()
        for box in boxes:
            p.activate(box)
            p.key("Return")
        p.check(stepped and not boxes, "%s in the cropped width at %.2f cm took it to %s cm at zoom %s, not %.2f%s (%s)"
                % (key, width, field(p, "1015"), field(p, "1008"), wanted,
                   "".join("; message: " + box["text"] for box in boxes), shot))


def _capture_type(p):
    return p.find_one("1004")["text"]


def case_the_capture_type_survives_a_restart(p):
    """The capture type a person picks comes back at the next start (the program started on
    Live video every time); Live video picked again is kept too."""
    p.check(_capture_type(p) == "Live video", "a first start shows the capture type %r" % _capture_type(p))
    choose_single_shot(p)
    p.exit_and_restart()
    p.main_window(timeout=20)
    back_in_use(p)
    shown = harness.wait_for(lambda: _capture_type(p) == "Single shot", 10)
    # And it stays once the start-up's work has ended.
    at_rest(p)
    shot = p.screenshot("restarted-single-shot")
    p.check(shown and _capture_type(p) == "Single shot", "after a restart the capture type is %r, not Single shot (%s)" %
            (_capture_type(p), shot))
    for _ in range(3):
        p.open_list(p.find_one("1004", enabled=True))
        p.key("Up", "Return")
        if harness.wait_for(lambda: _capture_type(p) == "Live video", 5):
            break
    p.exit_and_restart()
    p.main_window(timeout=20)
    back_in_use(p)
    shown = harness.wait_for(lambda: _capture_type(p) == "Live video", 10)
    at_rest(p)
    shot = p.screenshot("restarted-live-video")
    p.check(shown and _capture_type(p) == "Live video", "after a restart the capture type is %r, not Live video (%s)" %
            (_capture_type(p), shot))


def case_the_links_file_names_the_program_folders_settings(p):
    """Each shut-down writes the default links into UserLinks.ini (a run has ended by now): the
    setups root is the program's own Settings folder, where the standard setups it lists live,
    not one in the user's preferences folder; the preferences, device and batch preset roots
    lie in the preferences folder. Read with configparser."""
    parser = configparser.ConfigParser(interpolation=None, strict=False)
    parser.optionxform = str
    path = os.path.join(p.data, "Vantrel", "UserLinks.ini")
    p.check(parser.read(path, encoding="utf-8"), "no %s" % path)
    links = dict(parser.items("Links")) if parser.has_section("Links") else {}
    prefs = os.path.join(p.data, "Vantrel") + "/"
    settings = os.path.join(os.path.dirname(harness.PROGRAM), "Settings") + "/"
    expected = {"BatchPresetsRootFolder": prefs + "Batch Presets/", "DeviceRootFolder": prefs + "Devices/",
                "SettingsRootFolder": settings, "PrefsRootFolder": prefs}
    p.check(links == expected, "UserLinks.ini links %r, not %r" % (links, expected))
    p.check(os.path.isdir(os.path.join(settings, "Gantrel", "Standard")),
            "the program folder's Settings holds no Gantrel/Standard folder")


def case_the_camera_main_window_is_readable(p):
    """The capture controls of camera mode are readable too (the walk of the readable group,
    on the main window as camera mode lays it out)."""
    window = p.main_window()
    p.activate(window)
    shot = p.screenshot("camera-main-window")
    faults = unreadable_controls(p, shot, {window["winid"]})
    p.check(not faults, "%d unreadable controls (%s):\n  %s" % (len(faults), shot, "\n  ".join(faults)))


def case_the_texture_window_shows_its_lens_controls_whole(p):
    """In camera mode the texture window shows the lens rows: each lens option's text whole,
    the options side by side without covering one another, inside the window, and the
    vignetting slider named."""
    before = {w["winid"] for w in p.windows()}
    p.menu("Tools", "Unsharp Mask")
    window = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] not in before
                                            and w["class"] == "CTextureWindow"), None), 10)
    p.check(window is not None, "Tools > Unsharp Mask opened no texture window")
    p.activate(window)
    window = p.settled(window)
    shot = p.screenshot("texture-camera")
    controls = [c for c in p.ask("walk") if c["winid"] == window["winid"]]
    boxes = [c for c in controls if c["id"] in ("2254", "2255", "2256")]
    p.check(len(boxes) == 3, "the texture window shows %d of the three lens options (%s)" % (len(boxes), shot))
    faults = [f for f in unreadable_controls(p, shot, {window["winid"]})
              if " 2254" in f or " 2255" in f or " 2256" in f or " 2259" in f]
    for a in boxes:
        if not (window["x"] <= a["x"] and a["x"] + a["w"] <= window["x"] + window["w"]
                and a["y"] + a["h"] <= window["y"] + window["h"]):
            faults.append("lens option %r reaches outside the window" % a["texts"][0])
        for b in boxes:
            if a["id"] < b["id"] and a["x"] < b["x"] + b["w"] and b["x"] < a["x"] + a["w"] \
                    and a["y"] < b["y"] + b["h"] and b["y"] < a["y"] + a["h"]:
                faults.append("lens options %r and %r cover each other" % (a["texts"][0], b["texts"][0]))
    p.check(not faults, "%d faults (%s):\n  %s" % (len(faults), shot, "\n  ".join(faults)))
    p.menu("Tools", "Unsharp Mask")


def case_idles_with_the_browser_open(p):
    """The browser and the preview window do not keep each other busy: with the browser on
    the capture folder the program still idles."""
    p.menu("Tools", "Browser")
    # The browser's title names the folder it shows: the capture folder.
    browser = p.window(title=" - ", timeout=10)
    p.check(browser is not None, "Tools > Browser opened no browser: %s" % [w["title"] for w in p.windows()])
    p.screenshot("browser")
    idles(p)


def case_the_remote_control_server_window_is_readable(p):
    before = {w["winid"] for w in p.windows()}
    p.menu("Tools", "Remote Control Server")
    window = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] not in before), None), 10)
    p.check(window is not None, "Tools > Remote Control Server opened no window")
    p.activate(window)
    shot = p.screenshot("server-window")
    faults = unreadable_controls(p, shot, {window["winid"]})
    p.check(not faults, "%d unreadable controls (%s):\n  %s" % (len(faults), shot, "\n  ".join(faults)))
    p.key("Escape")
    p.check(harness.wait_for(lambda: all(w["winid"] != window["winid"] for w in p.windows()), 5),
            "Escape does not close the server window")




def _choose_with_shift_ctrl(p, menu, item, opened, what):
    """Chooses menu > item while Shift and Ctrl are held, as a service person does, and
    returns the window `opened` finds then (`what` names it in a failure)."""
    p.activate(p.main_window())
    title = harness.wait_for(lambda: p.ask("menubar " + menu), 10)
    p.check(title, "the menu bar has no %s menu" % menu)
    p.click_rect(title)
    entry = harness.wait_for(lambda: p.ask("popup " + item), 10)
    p.check(entry and entry["enabled"], "the %s menu has no enabled %s item" % (menu, item))
    p.xdotool("keydown", "ctrl+shift")
    try:
        p.click_rect(entry)
        window = harness.wait_for(opened, 10)
    finally:
        p.xdotool("keyup", "ctrl+shift")
    if window is None:
        p.fail("Shift+Ctrl with %s > %s opened no %s: %s (%s)"
               % (menu, item, what, [w["title"] for w in p.windows()], p.screenshot("no-" + what.replace(" ", "-"))))
    return window


def _debug_sheet(p):
    return next((w for w in p.windows() if w["title"] == "Debug reference"), None)


def _sheet_control(p, control):
    return next((w for w in p.find(control) if w["window"] == "Debug reference" and w["id"] == control), None)


def _open_debug_sheet(p):
    """Image > Setup... chosen while Shift and Ctrl are held, as a service person does; the
    sheet is left on its Color page."""
    sheet = _choose_with_shift_ctrl(p, "Image", "Setup...", lambda: _debug_sheet(p), "debug sheet")
    p.check(sheet["modal"], "the debug sheet is not modal")
    tabs = harness.wait_for(lambda: next((w for w in p.ask("walk") if w["window"] == "Debug reference"
                                          and w["class"] == "QTabBar"), None), 5)
    p.check(tabs and tabs["texts"] == ["Identification", "Color", "Calibration"],
            "the debug sheet's pages are %s" % (tabs and tabs["texts"]))
    # The Color page, from the tab bar with the keyboard.
    p.click_at(tabs["x"] + 20, tabs["y"] + tabs["h"] // 2)
    p.key("Right")
    if not harness.wait_for(lambda: _sheet_control(p, "26003"), 5):
        p.fail("the Color page did not open (%s)" % p.screenshot("debug-sheet-tabs"))
    return sheet


def case_shift_ctrl_setup_opens_the_debug_sheet_whose_method_sets_the_fields(p):
    """With the service code typed in the main window, Image > Setup... with Shift and Ctrl held
    opens the debug settings library's sheet on the camera's settings (not the setup sheet),
    framed as a modal dialog with only a close button. Picking "No Color Correction" switches
    the film curve fields and presets off at once and leaves "Reuse UGain" on; after OK the
    sheet opened again shows the method kept. The back's colour correction has been set up by
    then, and its tone builder left its film values in the settings: the gamma fields show
    0, 0 and 75, not the defaults 0.76, 4.1 and 48."""
    back_in_use(p)
    p.activate(p.main_window())
    # The code's keys reach the program before the menu's clicks that follow them.
    p.type_text("tqmx")
    sheet = _open_debug_sheet(p)
    hints = _xprop(p, sheet["winid"], "_MOTIF_WM_HINTS")
    fields = [int(v.strip(), 0) for v in hints.partition("=")[2].split(",") if v.strip()]
    if not (len(fields) >= 3 and fields[0] & MWM_HINTS_FUNCTIONS and
            not fields[1] & (MWM_FUNC_MINIMIZE | MWM_FUNC_MAXIMIZE) and fields[1] & MWM_FUNC_CLOSE):
        p.fail("the debug sheet's frame offers %r (%s)" % (hints, p.screenshot("debug-sheet-frame")))
    film = {c: _sheet_control(p, c)["text"] for c in ("26022", "26023", "26024")}
    p.check(film == {"26022": "0", "26023": "0", "26024": "75"},
            "the film curve fields show %s (%s)" % (film, p.fail_shot("debug-sheet-film-values")))
    method = _sheet_control(p, "26003")
    p.check(method["text"] != "No Color Correction", "the method is already %r" % method["text"])
    p.open_list(method)
    p.type_text("No")
    p.key("Return")
    if not harness.wait_for(lambda: _sheet_control(p, "26003")["text"] == "No Color Correction", 5):
        p.fail("the method list shows %r (%s)" % (_sheet_control(p, "26003")["text"], p.screenshot("method")))
    shot = p.screenshot("debug-sheet-no-correction")
    states = {c: _sheet_control(p, c)["enabled"] for c in ("26022", "26023", "26024", "26029", "26026", "26027",
                                                            "26000")}
    expected = {"26022": False, "26023": False, "26024": False, "26029": False, "26026": False, "26027": False,
                "26000": True}
    p.check(states == expected, "with No Color Correction the controls' states are %s (%s)" % (states, shot))
    p.click_rect(_sheet_control(p, "1"))
    p.check(harness.wait_for(lambda: _debug_sheet(p) is None, 10), "OK left the debug sheet open")
    p.check(not p.window(title="Setup", timeout=0.5), "the setup sheet opened as well")
    _open_debug_sheet(p)
    kept = _sheet_control(p, "26003")["text"]
    shot = p.screenshot("debug-sheet-again")
    p.click_rect(_sheet_control(p, "2"))
    p.check(harness.wait_for(lambda: _debug_sheet(p) is None, 10), "Cancel left the debug sheet open")
    p.check(kept == "No Color Correction", "the sheet opened again shows the method %r (%s)" % (kept, shot))

def _console(p):
    return next((w for w in p.windows() if w["class"] == "CDebugWindow"), None)


def _console_control(p, window, control):
    return next((c for c in p.ask("walk") if c.get("winid") == window["winid"] and c["id"] == control), None)


def case_shift_ctrl_preferences_opens_the_debug_console_which_runs_a_typed_line(p):
    """File > Preferences... with Shift and Ctrl held opens the debug console, not the sheet. A
    line typed after two extra prompts is logged as typed, runs lower-cased (the interpreter
    names the lower-cased words), leaves the prompt alone in the field, and Up brings it back
    as typed."""
    console = _choose_with_shift_ctrl(p, "File", "Preferences...", lambda: _console(p), "debug console")
    p.check(not any(w["class"] == "CPrefsWindow" for w in p.windows()), "the preferences sheet opened as well")
    p.activate(console)
    field = harness.wait_for(lambda: _console_control(p, console, "2252"), 5)
    p.check(field is not None, "the console shows no command field")
    # An empty log first: Clear leaves only the manager's own note.
    p.click_rect(_console_control(p, console, "2251"))
    p.check(harness.wait_for(lambda: len((_console_control(p, console, "1043") or {}).get("texts") or []) <= 1, 5),
            "Clear left %r" % (_console_control(p, console, "1043") or {}).get("texts"))
    p.click_rect(field)
    p.key("End")
    p.type_text(">>Frobnicate Xy")
    p.key("Return")

    def ran():
        rows = (_console_control(p, console, "1043") or {}).get("texts") or []
        return rows if any(r.strip() == "Frobnicate Xy" for r in rows) and \
            any(r.strip().endswith(": frobnicate xy") for r in rows) else None
    rows = harness.wait_for(ran, 10)
    if rows is None:
        p.fail("the console's log shows %r (%s)" % ((_console_control(p, console, "1043") or {}).get("texts"),
                                                      p.screenshot("debug-console-log")))
    shot = p.fail_shot("debug-console")
    p.check(_console_control(p, console, "2252")["texts"][0] == ">",
            "after Enter the command field holds %r (%s)" % (_console_control(p, console, "2252"), shot))
    p.key("Up")
    p.check(harness.wait_for(lambda: _console_control(p, console, "2252")["texts"][0] == ">Frobnicate Xy", 5),
            "Up brought back %r" % _console_control(p, console, "2252")["texts"][0])
    _console_keys_and_values(p, console)
    p.check(p.alt_f4(lambda: _console(p) is None, 30), "Alt+F4 left the debug console open")


def _console_run(p, console, line, wanted):
    """Types a line into the console's field and waits for a log row equal to `wanted`."""
    field = _console_control(p, console, "2252")
    p.click_rect(field)
    p.key("End", "shift+Home")
    p.type_text(">" + line)
    p.key("Return")

    def shown():
        rows = (_console_control(p, console, "1043") or {}).get("texts") or []
        return rows if any(r == wanted or r.strip() == wanted for r in rows) else None
    rows = harness.wait_for(shown, 10)
    if rows is None:
        p.fail("after %r the console's log shows %r, not %r (%s)" % (
            line, (_console_control(p, console, "1043") or {}).get("texts"), wanted,
            p.screenshot("debug-console-" + line.split()[0])))


def _console_keys_and_values(p, console):
    """A key set at the console is listed with its value in the console's number form, saved
    into DebugKeys.xml of the preferences folder (read back as a property list), and the numbered
    switches are set and listed by gdebugvalue."""
    _console_run(p, console, "set Foo 1,5", "     foo" + " " * 27 + "1,5")
    _console_run(p, console, "set " + "k" * 26, "     " + "k" * 26 + " " * 5 + "0")
    _console_run(p, console, "savekeys", "Keys saved in: DebugKeys.xml")
    keys_file = os.path.join(p.data, "Vantrel", "DebugKeys.xml")
    with open(keys_file, "rb") as f:
        keys = plistlib.load(f)
    p.check(keys == {"foo": 1.5, "k" * 26: 0.0}, "DebugKeys.xml holds %r" % keys)
    _console_run(p, console, "unset -a", "     All keys removed!")
    # The second pair's index is out of range; without a listing nothing is shown.
    _console_run(p, console, "gdebugvalue 3=2,60=1", "gdebugvalue 3=2,60=1")
    _console_run(p, console, "gdebugvalue", "     debugValue[3]=2")
    rows = (_console_control(p, console, "1043") or {}).get("texts") or []
    p.check("     debugValue[36]=1" in rows, "gdebugvalue did not list switch 36: %r" % rows[-6:])
    _console_run(p, console, "gdebugvalue 3=0", "gdebugvalue 3=0")
    _console_run(p, console, "frob", "     Invalid command! : frob")
    # The log file holds every row so far, each as UTF-8 with CR LF, ending with the typed
    # command itself (the manager's own note about the saving comes after the file is written).
    _console_run(p, console, "savelog", "Log saved in: DebugLog.txt")
    with open(os.path.join(p.data, "Vantrel", "DebugLog.txt"), "rb") as f:
        saved = f.read()
    p.check(("     foo" + " " * 27 + "1,5\r\n").encode() in saved and saved.endswith(b"\r\nsavelog\r\n")
            and b"\n" not in saved.replace(b"\r\n", b""),
            "DebugLog.txt ends %r" % saved[-120:])
    p.screenshot("debug-console-keys")

def case_a_rebuild_of_the_user_interface_after_live_video_keeps_the_camera(p):
    """Capture with Live video chosen runs the view's updates on the image data; the rebuild
    for a new locale makes that image data anew, and the camera is in use again afterwards."""
    back_in_use(p)
    p.click("2024")  # Capture
    drawn = harness.wait_for(lambda: ((p.ask("preview") or {}).get("image") or [0, 0, 0, 0])[2] > 0, 30)
    p.check(drawn, "Capture with Live video drew no picture in the view: %s (%s)" % (p.ask("preview"),
                                                                                  p.fail_shot("live-before-rebuild")))
    back_in_use(p)
    rebuilds_the_user_interface(p)
    back_in_use(p)


def _diagnostics_progress(window_class):
    """The progress window of the camera diagnosis (a progress window of its own kind)."""
    return window_class.endswith("CCameraDiagnosticsProgress")


def case_the_camera_diagnostics_file_holds_the_backs_hardware_test(p):
    """Service > Camera Diagnostics File runs the back's whole hardware test under the progress
    window and writes it into "CameraDiagnostics.txt" of the program's Firmware folder: the
    title and host date, the debug and log texts, the back rebooted, the page list, the
    EEPROMs and flash sectors, the calibration copies compared, the memory and data path tests
    passed, the self-tests and the status page, every line ended by CR LF. The back is in use
    again afterwards."""
    back_in_use(p)
    path = os.path.join(p.data, "Vantrel", "Firmware", "CameraDiagnostics.txt")
    if os.path.exists(path):
        os.remove(path)
    p.activate(p.main_window())
    p.menu("Service", "Camera Diagnostics File")
    progress = harness.wait_for(lambda: next((w for w in p.windows() if _diagnostics_progress(w["class"])), None), 30)
    shot = p.fail_shot("diagnostics-progress")
    p.check(progress is not None, "the diagnosis showed no progress window (%s)" % shot)
    p.ask("live start")
    ended = harness.wait_for(lambda: not any(_diagnostics_progress(w["class"]) for w in p.windows()), 240,
                             interval=0.5)
    live = p.ask("live")
    if not ended:
        p.fail("the diagnosis did not end (%s)" % p.screenshot("diagnostics-stuck"))
    # The bar follows the run's phases.
    p.check(live["progress_moves"] >= 3, "the progress bar moved %d times during the diagnosis (%s)"
            % (live["progress_moves"], live))
    p.check(os.path.exists(path), "no %s after the diagnosis" % path)
    with open(path, "rb") as f:
        data = f.read()
    p.check(b"\n" not in data.replace(b"\r\n", b""), "the diagnostics file has bare line feeds")
    text = data.decode("latin-1").replace("\r\n", "\n")
    p.check(re.match(r"CameraDiagnostics\nHost Date: \d+/\d+/\d+ \d+:\d\d:\d\d\nDebug Info\n", text),
            "the file begins %r" % text[:120])
    at = 0
    for part in ("\n\n\nLog Info\n", "\n\nReboot...\n", "\n\nDebug Info\n", "List Mode Pages:",
                 "\n\nSDRAM EEPROM\n", "\n\nBack EEPROM\n", "\n\nFlash sector 19\n",
                 "\n\nChecking calibration data\n", "Read NAND Flash 1\n", "\n\nSDRAM Data Flow\n",
                 "SDRAM: Passed\n", "\n\nDisk Data Flow\n", "DiskDataflow: Passed\n", "GigaDataflow: Passed\n",
                 "\n\nBackPowerDiagnostics\n", "\n\nEEPromDiagnostics\n", "\n\nStatusModePage\n"):
        found = text.find(part, at)
        p.check(found >= 0, "the diagnostics file lacks %r after byte %d" % (part, at))
        at = max(at, found + 1)
    p.check(text.count("\n\nReboot...\n") == 2, "the back was not rebooted twice: %d" % text.count("Reboot..."))
    back_in_use(p)


def case_an_exit_after_cancelling_the_camera_diagnostics_waits_for_its_end(p):
    """Cancel in the diagnosis's progress window gives the main window back while the run
    finishes its step; File > Exit chosen then waits for the run to end and ends the program
    with status 0 (it crashed: the exit deleted the windows the run was still using). The file
    is whole: what was written up to the cancel, no status page at the end, and the closing
    reboot only when the memory test had begun. The program starts again with the back."""
    back_in_use(p)
    path = os.path.join(p.data, "Vantrel", "Firmware", "CameraDiagnostics.txt")
    if os.path.exists(path):
        os.remove(path)
    p.activate(p.main_window())
    p.menu("Service", "Camera Diagnostics File")
    cancel = harness.wait_for(lambda: next((w for w in p.find("2") if _diagnostics_progress(w.get("window_class", ""))),
                                           None), 30)
    if cancel is None:
        p.fail("the diagnosis showed no progress window with Cancel (%s)" % p.screenshot("diagnostics-cancel"))
    p.click_rect(cancel)
    p.menu("File", "Exit")
    status = p.wait_exit(240)
    p.check(status == 0, "File > Exit after the cancelled diagnosis ended the program with status %s" % status)
    with open(path, "rb") as f:
        text = f.read().decode("latin-1").replace("\r\n", "\n")
    p.check(text.startswith("CameraDiagnostics\n") and "\nDebug Info\n" in text,
            "the cancelled diagnosis file begins %r" % text[:120])
    p.check("\n\nStatusModePage\n" not in text, "the cancelled diagnosis ran to its end")
    # The closing reboot comes only once the memory test has begun (the first one follows the
    # log text).
    memory = "\n\nSDRAM Data Flow\n" in text
    reboots = text.count("\n\nReboot...\n")
    p.check(reboots == 2 if memory else reboots <= 1,
            "the cancelled diagnosis wrote %d reboots with the memory test %s: it ends %r"
            % (reboots, "begun" if memory else "not begun", text[-80:]))
    p.restart()
    back_in_use(p)


def case_ends_with_file_exit(p):
    ends_with_file_exit(p)
