"""What a new user meets in the program's own small windows: a modal dialog tells the window
manager (its Motif hints) that it offers neither minimise nor maximise, only move, size and
close, and while it is open the main window and the browser take no input but the gradation
window is left alone; Help > Documentation hands the user guide the program ships to the desktop's opener as
one argument; and the progress window of a preview is captioned with the program's name."""

import os
import subprocess

import harness

PROGRAM = {"devices": "scanner"}

# Bits of the Motif window manager hints (flags, functions, decorations, ...).
MWM_HINTS_FUNCTIONS = 1
MWM_FUNC_RESIZE, MWM_FUNC_MOVE, MWM_FUNC_MINIMIZE, MWM_FUNC_MAXIMIZE, MWM_FUNC_CLOSE = 2, 4, 8, 16, 32


def _xprop(p, winid, name):
    return subprocess.run(["xprop", "-id", str(winid), name], env=p.env, capture_output=True, text=True).stdout.strip()


def case_the_focus_calibration_dialog_has_only_a_close_button(p):
    p.main_window(timeout=15)
    harness.wait_for(lambda: all(w["class"] != "CFadingSplash" for w in p.windows()), 10)
    before = {w["winid"] for w in p.windows()}
    p.menu("Service", "Focus Calibration")
    dialog = p.new_window(before)
    p.check(dialog is not None and dialog["modal"], "Service > Focus Calibration opened no modal dialog")
    shot = p.fail_shot("focus-calibration")
    # The scanner's line takes the dialog with both stage switches, both on at the start.
    stages = {c["id"]: c.get("checked") for c in p.ask("controls") if c["id"] in ("1323", "1324")}
    p.check(stages == {"1323": True, "1324": True}, "the focus dialog's stage switches start as %s (%s)" % (stages, shot))
    hints = _xprop(p, dialog["winid"], "_MOTIF_WM_HINTS")
    fields = [int(v.strip(), 0) for v in hints.partition("=")[2].split(",") if v.strip()]
    p.check(len(fields) >= 3 and fields[0] & MWM_HINTS_FUNCTIONS, "the dialog sets no window functions: %r" % hints)
    functions = fields[1]
    p.check(not functions & (MWM_FUNC_MINIMIZE | MWM_FUNC_MAXIMIZE),
            "the dialog's frame offers minimise or maximise (%r, %s)" % (hints, shot))
    p.check(functions & MWM_FUNC_CLOSE and functions & MWM_FUNC_MOVE,
            "the dialog's frame cannot be closed or moved (%r, %s)" % (hints, shot))
    p.key("Escape")
    p.check(harness.wait_for(lambda: all(w["winid"] != dialog["winid"] for w in p.windows()), 10),
            "the dialog did not close")


def case_a_modal_dialog_switches_off_the_main_window_and_the_browser_but_not_the_gradation_window(p):
    before = {w["winid"] for w in p.windows()}
    p.menu("Tools", "Gradation")
    gradation = harness.wait_for(
        lambda: next((w for w in p.windows() if w["winid"] not in before and "Gradation" in w["title"]), None), 10)
    p.check(gradation is not None, "Tools > Gradation opened no window")
    p.menu("Tools", "Browser")
    browser = p.window(cls="CIconWindow", timeout=10)
    p.check(browser is not None, "Tools > Browser opened no browser")
    before = {w["winid"] for w in p.windows()}
    p.menu("File", "Preferences...")
    dialog = p.new_window(before)
    p.check(dialog is not None and dialog["modal"], "File > Preferences opened no modal dialog")
    states = {w["winid"]: w["enabled"] for w in p.windows()}
    shot = p.fail_shot("dialog-over-tool-windows")
    p.check(states.get(dialog["winid"]), "the dialog itself takes no input (%s)" % shot)
    p.check(not states.get(p.main_window()["winid"], True), "the main window stays enabled under the dialog (%s)" % shot)
    p.check(not states.get(browser["winid"], True), "the browser stays enabled under the dialog (%s)" % shot)
    p.check(states.get(gradation["winid"]), "the gradation window was switched off under the dialog (%s)" % shot)
    p.key("Escape")
    p.check(harness.wait_for(lambda: all(w["winid"] != dialog["winid"] for w in p.windows()), 10),
            "the dialog did not close")
    p.check(harness.wait_for(lambda: p.main_window()["enabled"] and p.window(cls="CIconWindow")["enabled"], 10),
            "the main window and the browser did not come back after the dialog")


def case_help_documentation_opens_the_shipped_user_guide(p):
    guide = os.path.join(os.path.dirname(harness.PROGRAM), "Misc", "Vantrel.rtf")
    with open(guide, "rb") as f:
        p.check(f.read(6) == b"{\\rtf1", "the user guide beside the program is no RTF document")
    p.menu("Help", "Documentation")
    calls = harness.wait_for(p.opened, 10)
    p.check(calls == [[guide]], "Help > Documentation asked the desktop's opener for %r, not %r" % (calls, guide))


def case_the_preview_progress_window_carries_the_programs_name(p):
    p.click("2024")  # Preview
    progress = harness.wait_for(lambda: next((w for w in p.windows() if w["class"] == "CProgressPC"), None), 30)
    if progress is not None:
        shot = p.fail_shot("progress")
        name = _xprop(p, progress["winid"], "_NET_WM_NAME")
        p.check(name.partition("=")[2].strip().startswith('"Vantrel'),
                "the progress window's title bar reads %r (%s)" % (name, shot))
    p.check(harness.wait_for(lambda: any(b["enabled"] for b in p.find("2023")), 60), "the preview did not end")
    p.check(progress is not None, "a preview showed no progress window")
