"""The crop mask's options as a person sets them: View > Crop Mask with Alt held opens them with
the kept transparency; clearing Transparent enables the colour choice, and OK keeps the choice:
File > Exit writes it to UserLinks.ini, and the next start opens the options with it."""

import configparser
import os

import harness

PROGRAM = {"devices": "scanner"}


def _open_options(p):
    """View > Crop Mask with Alt held, from the keyboard (the window manager takes Alt with a
    click); the options window."""
    p.activate(p.main_window())
    before = {w["winid"] for w in p.windows()}
    p.xdotool("keydown", "alt")
    try:
        p.xdotool("key", "v")
        p.check(harness.wait_for(lambda: p.ask("popup Crop Mask"), 10), "Alt+V opened no View menu with Crop Mask")
        p.xdotool("key", "m")
        if harness.wait_for(lambda: p.ask("popup Crop Mask"), 1):
            p.xdotool("key", "Return")
        dialog = p.new_window(before)
    finally:
        p.xdotool("keyup", "alt")
    p.check(dialog is not None, "View > Crop Mask with Alt held opened no options (%s)" % p.fail_shot("no-options"))
    return p.settled(dialog)


def _controls(p, dialog):
    def named(text):
        return next((c for c in p.find(text) if c.get("winid") == dialog["winid"]), None)
    return named("Transparent"), named("Colour..."), named("OK")


def _transparency(p):
    parser = configparser.ConfigParser(strict=False)
    parser.optionxform = str
    parser.read(os.path.join(p.data, "Vantrel", "UserLinks.ini"))
    return parser.get("Misc", "CropMaskTransperency", fallback=None)


def case_a_cleared_transparency_is_kept_across_a_new_start(p):
    p.main_window()
    dialog = _open_options(p)
    box, colour, ok = _controls(p, dialog)
    shot = p.screenshot("mask-options")
    p.check(box and colour and ok, "the options lack Transparent, Colour... or OK (%s)" % shot)
    p.check(box.get("checked") and not colour["enabled"],
            "the options open with Transparent %s and Colour... %s (%s)"
            % (box.get("checked"), "enabled" if colour["enabled"] else "disabled", shot))
    p.click_rect(box)
    p.check(harness.wait_for(lambda: _controls(p, dialog)[1]["enabled"], 5),
            "clearing Transparent left Colour... disabled (%s)" % p.fail_shot("mask-cleared"))
    p.click_rect(ok)
    p.check(harness.wait_for(lambda: all(w["winid"] != dialog["winid"] for w in p.windows()), 10),
            "OK left the options open (%s)" % p.fail_shot("mask-open"))

    p.exit_and_restart()
    p.check(_transparency(p) == "0", "File > Exit left CropMaskTransperency in UserLinks.ini as %r" % _transparency(p))
    p.main_window()
    dialog = _open_options(p)
    box, colour, _ = _controls(p, dialog)
    shot = p.screenshot("mask-options-again")
    p.check(box and not box.get("checked") and colour["enabled"],
            "after a new start the options open with Transparent %s (%s)" % (box and box.get("checked"), shot))
    p.key("Escape")
