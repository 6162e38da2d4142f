"""Colour profiles on a fresh machine: with a scanner profile of the user's own installed, the
Setup sheet's colour management page offers it and the system's free profiles; a scan saved
with Embed profile on carries the chosen RGB output profile, byte for byte, in its TIFF
(tag 34675) and in its JPEG (APP2 markers), and the JPEG is compressed at the asked quality."""

import os
import subprocess

import numpy as np
from PIL import Image, ImageCms

import harness
from cases._scan import final_scan, save_through_dialog

PROGRAM = {"devices": "scanner"}

# The output profile chosen: the free sRGB profile of the system's colour folder.
OUTPUT_PROFILE = "/usr/share/color/icc/sRGB.icc"
SCANNER_PROFILE = "Own film scanner.icc"
# The JPEG quality chosen in the quality question and what it stands for.
QUALITY_ITEM, QUALITY = "Higher", 80
# The baseline luminance and chrominance tables that a JPEG quality scales.
LUMINANCE = [16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55, 14, 13, 16, 24, 40, 57, 69, 56,
             14, 17, 22, 29, 51, 87, 80, 62, 18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
             49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99]
CHROMINANCE = [17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99, 99, 99,
               47, 66, 99, 99, 99, 99, 99, 99] + [99] * 32


def _exiftool(*args):
    return subprocess.run(["exiftool"] + list(args), capture_output=True, check=False).stdout


def _embedded_profile(path):
    return _exiftool("-b", "-ICC_Profile", path)


def _description(path):
    return _exiftool("-s3", "-ProfileDescription", path).decode().strip()


def _setup_control(p, control):
    return next(w for w in p.ask("walk") if w["window"] == "Setup" and w["id"] == control)


def _choose(p, control, text):
    combo = _setup_control(p, control)
    p.check(text in combo["texts"], "the list %s does not offer %r: %s" % (control, text, combo["texts"]))
    p.click_rect(combo)
    p.type_text(text)
    p.key("Return")
    p.check(harness.wait_for(lambda: _setup_control(p, control)["accname"] == text, 5),
            "%r was not chosen in list %s (%s)" % (text, control, p.screenshot("profile-choice")))


def case_the_colour_management_page_offers_the_profiles(p):
    p.check(os.path.exists(OUTPUT_PROFILE), "the free profiles are not installed (scripts/setup-deps)")
    # A scanner profile of the user's own (an input-class sRGB), in the user's colour folder.
    profile = bytearray(ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes())
    profile[12:16] = b"scnr"
    profile[84:100] = bytes(16)  # the profile id no longer matches: none is given
    os.makedirs(os.path.join(p.data, "icc"), exist_ok=True)
    with open(os.path.join(p.data, "icc", SCANNER_PROFILE), "wb") as f:
        f.write(profile)
    p.main_window()
    # The splash fades out on its own; the page's check boxes lie under it until then.
    p.check(harness.wait_for(lambda: all(w["class"] != "CFadingSplash" for w in p.windows()), 20),
            "the splash window stays up")
    p.menu("Image", "Setup...")
    p.check(p.window(title="Setup", timeout=10), "the Setup sheet did not open")
    tabs = next(w for w in p.ask("walk") if w["window"] == "Setup" and w["class"] == "QTabBar")
    p.click_at(tabs["x"] + 20, tabs["y"] + tabs["h"] // 2)
    for _ in range(tabs["texts"].index("Colour management")):
        p.key("Right")
    p.check(harness.wait_for(lambda: any(w["window"] == "Setup" and w["id"] == "1026" for w in p.ask("walk")), 5),
            "the colour management page did not open (%s)" % p.screenshot("setup"))
    rgb = _setup_control(p, "1023")["texts"]
    for offered in ("sRGB", "Compatible with Adobe RGB (1998)", "sRGB built-in"):
        p.check(offered in rgb, "the RGB output list does not offer %r: %s" % (offered, rgb))
    p.check("Gray" in _setup_control(p, "1027")["texts"], "the grey output list offers no grey profile")
    # The scanner profile is listed by its description.
    _choose(p, "1022", "sRGB built-in")
    _choose(p, "1023", "sRGB")
    embed = _setup_control(p, "1026")
    p.click_at(embed["x"] + 8, embed["y"] + embed["h"] // 2)
    shot = p.screenshot("colour-management")
    box = p.pixels(shot, embed)[:, :20]
    p.check((box.max(axis=2) < 80).sum() > 6, "Embed profile is not checked (%s)" % shot)
    p.click_rect(_setup_control(p, "1"))
    p.check(harness.wait_for(lambda: not p.window(title="Setup", timeout=0.2), 10), "the Setup sheet stayed open")


def case_a_scan_to_tiff_embeds_the_chosen_output_profile(p):
    p.click("2024")  # Preview
    p.check(harness.wait_for(lambda: any(b["enabled"] for b in p.find("2023")), 60), "the preview did not end")
    target = os.path.join(p.home, "Pictures", "embedded.tif")
    final_scan(p, target)
    description = _description(target)
    p.check(description == _description(OUTPUT_PROFILE),
            "exiftool reads the TIFF's profile as %r, the chosen one is %r" % (description, _description(OUTPUT_PROFILE)))
    with open(OUTPUT_PROFILE, "rb") as f:
        p.check(_embedded_profile(target) == f.read(), "the TIFF's tag 34675 does not hold the profile file's bytes")


def case_a_scan_to_jpeg_has_the_asked_quality_and_the_profile(p):
    target = os.path.join(p.home, "Pictures", "embedded.jpg")
    before = {w["winid"] for w in p.windows()}

    def choose_jpeg():
        p.click("2023")  # Scan...
        p.check(harness.wait_for(lambda: p.find("fileTypeCombo"), 15), "no save dialog opened")
        types = next(w for w in p.ask("walk") if w["id"] == "fileTypeCombo")
        wanted = "JPEG Files (*.jpg)"
        p.check(wanted in types["texts"], "the save dialog offers no JPEG: %s" % types["texts"])
        p.click_rect(types)
        p.type_text("J")
        p.key("Return")
        p.check(harness.wait_for(lambda: p.find_one("fileTypeCombo")["text"] == wanted, 5),
                "the save dialog did not take the JPEG type (%s)" % p.screenshot("save-types"))
    save_through_dialog(p, target, choose_jpeg)
    asked = harness.wait_for(lambda: p.window(title="JPEG Quality", timeout=0.2), 15)
    p.check(asked, "no quality was asked (%s)" % p.screenshot("no-quality-question"))
    quality = next(w for w in p.ask("walk") if w["window"] == "JPEG Quality" and w["kind"] == "combo")
    p.click_rect(quality)
    p.type_text(QUALITY_ITEM)
    p.key("Return")
    p.check(harness.wait_for(lambda: next(w for w in p.ask("walk") if w["window"] == "JPEG Quality" and
                                          w["kind"] == "combo")["accname"] == QUALITY_ITEM, 5),
            "the quality %r was not chosen (%s)" % (QUALITY_ITEM, p.screenshot("quality")))
    p.screenshot("quality")
    p.click_rect(next(w for w in p.ask("walk") if w["window"] == "JPEG Quality" and w["texts"] == ["OK"]))

    def written():
        p.dismiss_known_boxes("not found in message file", "issue 144, the English pack")
        if not os.path.exists(target) or not any(b["enabled"] for b in p.find("2023")):
            return None
        return _exiftool("-s3", "-FileType", target).decode().strip() == "JPEG"
    p.check(harness.wait_for(written, 120, interval=0.5), "no JPEG %s was written (%s)" % (target, p.screenshot("after")))
    with open(target, "rb") as f:
        p.check(f.read(2) == b"\xff\xd8", "%s does not start with FF D8" % target)
    # The quantisation tables are the baseline ones at the asked quality.
    scale = 5000 // QUALITY if QUALITY < 50 else 200 - 2 * QUALITY
    expected = [[min(255, max(1, (v * scale + 50) // 100)) for v in table] for table in (LUMINANCE, CHROMINANCE)]
    tables = Image.open(target).quantization
    p.check(len(tables) >= 2, "the JPEG holds %d quantisation tables" % len(tables))
    for index, table in enumerate(expected):
        got = list(tables[index])  # in row order
        p.check(got == table, "the JPEG's table %d is not that of quality %d: %s" % (index, QUALITY, got))
    p.check(_description(target) == _description(OUTPUT_PROFILE),
            "exiftool reads the JPEG's profile as %r" % _description(target))
    with open(OUTPUT_PROFILE, "rb") as f:
        p.check(_embedded_profile(target) == f.read(), "the JPEG's APP2 markers do not hold the profile file's bytes")
    picture = np.asarray(Image.open(target).convert("RGB"), dtype=np.float64)
    p.check(picture.std() > 20, "the JPEG is uniform")
    p.check(all(w["winid"] in before or not w["modal"] for w in p.windows()), "a question stayed open")

