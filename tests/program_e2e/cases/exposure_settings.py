"""The sensitivity a person picks in the exposure window, with a shot open, reaches the simulated
camera back (a type-3 back, firmware 150): its display setup page then holds the ISO, the camera
delay and the marked post delay, and its capture page the delays worked out from the shot delay
(exposure time = the shot delay from firmware 119 on, pre delay = the camera delay, post delay
(s - 500) x 450 / 1500 + 50 limited to 50..500, sequence type and shot index 0, the crop row end
4108 of the back's CCD type 4). Its custom white button computes the camera's white from the
shot and resets it again."""

import struct

import numpy as np

import harness
from cases._startup import back_in_use
from cases.camera_shot import choose_single_shot, shoot

PROGRAM = {"devices": "camera"}

ISO_COMBO = "1302"
CUSTOM_WHITE_BUTTON = "1993"
CUSTOM_WHITE_STATE = "1994"


def exposure_window(p):
    before = {w["winid"] for w in p.windows()}
    p.menu("Tools", "Exposure")
    return harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] not in before
                                          and w["class"] == "CExposureWindow"), None), 10)


def page(p, name):
    return bytes.fromhex((p.ask("camera") or {}).get(name) or "")


def word(data, offset):
    return struct.unpack_from("<H", data, offset)[0]


def case_an_iso_picked_in_the_exposure_window_is_written_to_the_back_with_the_delays(p):
    window = p.main_window()
    back_in_use(p)
    p.activate(window)
    choose_single_shot(p)
    p.find_one("2024", timeout=10, enabled=True)

    def click_capture():
        """the Capture button"""
        p.click("2024")

    shoot(p, click_capture, "Image 001.ruv")
    window = exposure_window(p)
    p.check(window is not None, "Tools > Exposure opened no exposure window")
    p.activate(window)
    combo = harness.wait_for(lambda: next((c for c in p.ask("walk") if c["winid"] == window["winid"]
                                           and c["id"] == ISO_COMBO and c["enabled"]), None), 10)
    p.check(combo is not None and "200" in combo["texts"], "the exposure window offers no ISO 200: %s" % combo)
    p.check(combo["accname"] != "200", "the exposure window already shows ISO 200")
    steps = combo["texts"].index("200") - combo["texts"].index(combo["accname"])
    p.open_list(combo)
    p.key(*(["Down"] * steps), "Return")
    display = harness.wait_for(lambda: (lambda d: d if len(d) >= 43 and word(d, 9) == 200 else None)(
        page(p, "display_page")), 10)
    shot = p.fail_shot("iso-200")
    p.check(display, "picking ISO 200 wrote no display setup page with ISO 200 to the back (%s): %s"
            % (shot, p.ask("camera")))
    p.check(word(display, 41) == 0x7FFF, "the display setup's post delay is %#x, not 0x7fff" % word(display, 41))
    capture = page(p, "capture_page")
    p.check(len(capture) >= 26, "the capture page the back holds is %d bytes" % len(capture))
    exposure = struct.unpack_from("<I", capture, 4)[0]
    post = min(max((exposure - 500) * 450 // 1500 + 50, 50), 500)
    p.check(exposure >= 125, "the capture page's exposure time is %d ms, below the 125 ms least shot delay" % exposure)
    p.check(word(capture, 10) == word(display, 31),
            "the capture page's pre delay %d is not the camera delay %d of the display setup"
            % (word(capture, 10), word(display, 31)))
    p.check(word(capture, 12) == post, "the capture page's post delay is %d, not %d for an exposure time of %d ms"
            % (word(capture, 12), post, exposure))
    p.check(capture[8] == 0 and capture[9] == 0, "sequence type %d and shot index %d" % (capture[8], capture[9]))
    p.check(word(capture, 24) == 4108, "the crop row end is %d, not 4108" % word(capture, 24))


def _custom_white_dialog(p, window):
    """Clicks the exposure window's custom white button; answers the dialog and its buttons."""
    button = next(c for c in p.ask("walk") if c["winid"] == window["winid"] and c["id"] == CUSTOM_WHITE_BUTTON)
    before = {w["winid"] for w in p.windows()}
    p.click_rect(button)
    dialog = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] not in before and w["modal"]),
                                           None), 10)
    if dialog is None:
        p.fail("the custom white button opened no dialog (%s)" % p.screenshot("no-custom-white"))
    buttons = {c["texts"][0]: c for c in p.ask("walk") if c["winid"] == dialog["winid"] and c["kind"] == "button"}
    return dialog, buttons


def _custom_white_state(p, window):
    return next((c for c in p.ask("walk") if c["winid"] == window["winid"] and c["id"] == CUSTOM_WHITE_STATE), None)


def case_the_custom_white_dialog_computes_the_white_from_the_shot_and_resets_it(p):
    """With the shot open, the exposure window's custom white button asks with OK, Cancel and
    Reset: Cancel changes nothing, OK gives the camera white gains from the shot (the smallest
    1) and shows the "Custom white" mark, and Reset takes both away again."""
    window = harness.wait_for(lambda: next((w for w in p.windows() if w["class"] == "CExposureWindow"), None), 2)
    if window is None:
        window = exposure_window(p)
    p.check(window is not None, "Tools > Exposure opened no exposure window")
    p.activate(window)
    p.check((p.ask("camera") or {}).get("custom_white") is None, "the camera has a custom white before any")
    dialog, buttons = _custom_white_dialog(p, window)
    p.check(sorted(buttons) == ["Cancel", "OK", "Reset"], "the dialog's buttons are %s" % sorted(buttons))
    p.check(buttons["Reset"]["enabled"], "the dialog's Reset button is disabled")
    shot = p.fail_shot("custom-white-dialog")
    p.click_rect(buttons["Cancel"])
    p.check(harness.wait_for(lambda: all(w["winid"] != dialog["winid"] for w in p.windows()), 10),
            "Cancel left the dialog open (%s)" % shot)
    p.check((p.ask("camera") or {}).get("custom_white") is None, "Cancel gave the camera a custom white")

    dialog, buttons = _custom_white_dialog(p, window)
    p.click_rect(buttons["OK"])
    gains = harness.wait_for(lambda: (p.ask("camera") or {}).get("custom_white"), 10)
    p.check(gains is not None and len(gains) == 3 and abs(min(gains) - 1.0) < 1e-9 and max(gains) < 16,
            "OK gave the camera the white gains %s" % gains)
    mark = harness.wait_for(lambda: (lambda c: c if c and c["enabled"] else None)(_custom_white_state(p, window)), 5)
    if mark is None:
        p.fail("no enabled custom white mark shows after OK (%s)" % p.screenshot("no-custom-white-mark"))
    p.check(mark["texts"][0] == "Custom white", "the mark reads %s" % mark["texts"])

    dialog, buttons = _custom_white_dialog(p, window)
    p.click_rect(buttons["Reset"])
    p.check(harness.wait_for(lambda: (p.ask("camera") or {}).get("custom_white", 0) is None, 10),
            "Reset left the camera the white gains %s" % (p.ask("camera") or {}).get("custom_white"))
    if not harness.wait_for(lambda: _custom_white_state(p, window) is None, 5):
        p.fail("the custom white mark stays after Reset (%s)" % p.screenshot("custom-white-mark-stays"))



# The scale is drawn, not read by a screen reader: it lies 20 pixels left of and 22 above the
# hint text beside it, 204 x 18 pixels.
SCALE_FROM_HINT = (-20, -22, 204, 18)
WHITE = (255, 255, 255)
YELLOW = (0xFA, 0xE1, 0x05)


def exposure_reading(p, window):
    """What the exposure window shows: the marker's colour and level read from the scale's
    pixels (the band is the scale shrunk by 2, one percent its width / 100), the hint text and
    whether its icon shows; and the screenshot."""
    controls = {str(c["id"]): c for c in p.ask("walk") if c["winid"] == window["winid"]}
    hint = controls.get("1236")
    p.check(hint is not None, "the exposure window shows no hint text 1236")
    dx, dy, w, h = SCALE_FROM_HINT
    scale = {"x": hint["x"] + dx, "y": hint["y"] + dy, "w": w, "h": h}
    shot = p.screenshot("exposure-scale")
    row = p.pixels(shot, scale)[h // 2]
    unit = (w - 4) / 100.0
    for colour in (WHITE, YELLOW):
        columns = np.flatnonzero((np.abs(row - colour) < 2).all(1))
        if columns.size:
            return {"colour": colour, "columns": columns.tolist(), "level": (int(columns[0]) - 2) / unit,
                    "hint": hint["texts"][0] if hint["texts"] else "", "icon": "1270" in controls, "shot": shot}
    return {"colour": None, "columns": [], "level": None, "hint": hint["texts"], "icon": "1270" in controls,
            "shot": shot}


def case_the_exposure_scale_and_hint_follow_the_shot(p):
    """The shot's highest level is 94 % of the scale with nothing clipped: the level is
    94 x 90 / 100 = 84 (not the 85 the scale starts with), in the good range, so the marker is
    white and the hint and its icon stay away."""
    window = harness.wait_for(lambda: next((w for w in p.windows() if w["class"] == "CExposureWindow"), None), 2)
    if window is None:
        window = exposure_window(p)
    p.activate(window)
    reading = exposure_reading(p, window)
    p.check(reading["colour"] == WHITE and reading["level"] == 84 and len(reading["columns"]) == 2,
            "the scale's marker is %s at level %s, not white at 84 (%s)" % (reading["colour"], reading["level"],
                                                                          reading["shot"]))
    p.check(reading["hint"] == "" and not reading["icon"], "a well exposed shot shows the hint %r (icon %s) (%s)"
            % (reading["hint"], reading["icon"], reading["shot"]))
