"""The sensitivity a person picks in the exposure window, with a shot open, reaches the simulated
camera back (a type-3 back, firmware 150): its display setup page then holds the ISO, the camera
delay and the marked post delay, and its capture page the delays worked out from the shot delay
(exposure time = the shot delay from firmware 119 on, pre delay = the camera delay, post delay
(s - 500) x 450 / 1500 + 50 limited to 50..500, sequence type and shot index 0, the crop row end
4108 of the back's CCD type 4)."""

import struct
import time

import harness
from cases._startup import back_in_use
from cases.camera_shot import choose_single_shot, shoot

PROGRAM = {"devices": "camera"}

ISO_COMBO = "1302"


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
    p.click_rect(combo)
    time.sleep(0.5)
    p.key(*(["Down"] * steps), "Return")
    display = harness.wait_for(lambda: (lambda d: d if len(d) >= 43 and word(d, 9) == 200 else None)(
        page(p, "display_page")), 10)
    shot = p.screenshot("iso-200")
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
