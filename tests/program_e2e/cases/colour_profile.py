"""Colour profiles on a fresh machine: with a scanner profile of the user's own installed, the
Setup sheet's colour management page offers it and the system's free profiles; a scan saved
with Embed profile on carries the chosen RGB output profile, byte for byte, in its TIFF
(tag 34675) and in its JPEG (APP2 markers), and the JPEG is compressed at the asked quality.
Preferences > Output profiles offers the system's profiles and the program's own grey and
CMYK profiles (installed into the user's colour folder at the start); the RGB profile chosen
there is what a setup's default entry embeds, in the TIFF and the JPEG of a final scan, and
the JPEG keeps the TIFF's resolution. The film scanner's factory profile, kept under its model's
family name, is the colour manager's device profile once the scanner is found: the Setup sheet
offers it as the device entry, and a scan from it is converted once, from it to the output."""

import html
import os
import re
import subprocess
import time

import numpy as np
from PIL import Image, ImageCms

import harness
from cases._remote import exit_program, settle
from cases._scan import choose_save_type, final_scan, read_rgb, save_through_dialog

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
    """The profile description among the ICC profile's fields that exiftool reads."""
    for line in _exiftool("-s", "-icc_profile:all", path).decode().splitlines():
        name, _, value = line.partition(":")
        if name.strip() == "ProfileDescription":
            return value.strip()
    return None


def _setup_control(p, control, window="Setup"):
    return next(w for w in p.ask("walk") if w["window"] == window and w["id"] == control)


# When the keys of the last choice were seen taken (monotonic seconds).
_last_choice = [float("-inf")]

# A list looks a typed text up among its entries as one word only when the text comes after its
# keyboard search interval (400 ms) since the keys typed into it before; the program offers no
# sign of that interval, so a choice waits for what is left of it after the last one.
SEARCH_INTERVAL = 0.5


def _choose(p, control, text, window="Setup"):
    combo = _setup_control(p, control, window)
    p.check(text in combo["texts"], "the list %s does not offer %r: %s" % (control, text, combo["texts"]))
    # The text is typed once the list is open: on a loaded machine the popup was seen to open
    # after the typed text had gone.
    p.click_rect(combo)
    p.check(harness.wait_for(lambda: "ComboBoxPrivateContainer" in (p.ask("focus") or {}).get("window_class", ""), 10),
            "a click on list %s did not open it (%s)" % (control, p.fail_shot("profile-list")))
    # The keys of the choice before reached the list before that choice was seen taken: what
    # is left of the search interval since then.
    time.sleep(max(0.0, _last_choice[0] + SEARCH_INTERVAL - time.monotonic()))
    p.type_text(text)
    p.key("Return")
    if harness.wait_for(lambda: _setup_control(p, control, window)["accname"] == text, 5):
        _last_choice[0] = time.monotonic()
        return
    p.fail("%r was not chosen in list %s (%s)" % (text, control, p.screenshot("profile-choice")))


def _open_page(p, window, page, control):
    """Opens the page of a sheet's tab bar with the keyboard, as a person does, and waits for
    one of its controls. The tab bar's place is read once the window manager has placed the
    sheet where the program has it."""
    sheet = p.window(title=window)
    p.check(sheet is not None, "no %s window to open the page %r in" % (window, page))
    p.settled(sheet)
    tabs = next(w for w in p.ask("walk") if w["window"] == window and w["class"] == "QTabBar")
    p.click_at(tabs["x"] + 20, tabs["y"] + tabs["h"] // 2)
    for _ in range(tabs["texts"].index(page)):
        p.key("Right")
    p.check(harness.wait_for(lambda: any(w["window"] == window and w["id"] == control for w in p.ask("walk")), 5),
            "the page %r did not open (%s)" % (page, p.fail_shot(window.lower())))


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
    _open_page(p, "Setup", "Colour management", "1026")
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


def _scan_to_jpeg(p, target):
    """A final scan saved as a JPEG of the quality QUALITY_ITEM, through the save dialog and
    the quality question; waits until the file is written."""

    def choose_jpeg():
        p.click("2023")  # Scan...
        choose_save_type(p, "JPEG Files (*.jpg)")
    save_through_dialog(p, target, choose_jpeg)
    asked = harness.wait_for(lambda: p.window(title="JPEG Quality", timeout=0.2), 15)
    p.check(asked, "no quality was asked (%s)" % p.fail_shot("no-quality-question"))
    # The question is worked once the window manager has placed it, and the item typed once its
    # list is open with the keyboard in it: typed before, the keys reach the closed box.
    p.settled(asked)
    quality = next(w for w in p.ask("walk") if w["window"] == "JPEG Quality" and w["kind"] == "combo")
    p.open_list(quality)
    p.type_text(QUALITY_ITEM)
    p.key("Return")
    p.check(harness.wait_for(lambda: next(w for w in p.ask("walk") if w["window"] == "JPEG Quality" and
                                          w["kind"] == "combo")["accname"] == QUALITY_ITEM, 5),
            "the quality %r was not chosen (%s)" % (QUALITY_ITEM, p.fail_shot("quality")))
    p.screenshot("quality")
    p.click_rect(next(w for w in p.ask("walk") if w["window"] == "JPEG Quality" and w["texts"] == ["OK"]))

    def written():
        p.dismiss_known_boxes("not found in message file", "issue 144, the English pack")
        if not os.path.exists(target) or not any(b["enabled"] for b in p.find("2023")):
            return None
        return _exiftool("-s3", "-FileType", target).decode().strip() == "JPEG"
    p.check(harness.wait_for(written, 120, interval=0.5), "no JPEG %s was written (%s)" % (target, p.fail_shot("after")))


def case_a_scan_to_jpeg_has_the_asked_quality_and_the_profile(p):
    target = os.path.join(p.home, "Pictures", "embedded.jpg")
    before = {w["winid"] for w in p.windows()}
    _scan_to_jpeg(p, target)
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


# The RGB output profile chosen in the preferences: another free profile of the system's folder.
DEFAULT_PROFILE = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc"
DEFAULT_TEXT = "Compatible with Adobe RGB (1998)"


def case_the_output_profile_chosen_in_the_preferences_is_embedded_by_the_default_entry(p):
    p.check(os.path.exists(DEFAULT_PROFILE), "the free profiles are not installed (scripts/setup-deps)")
    p.menu("File", "Preferences...")
    p.check(p.window(title="Preferences", timeout=10), "File > Preferences... opened no dialog")
    _open_page(p, "Preferences", "Output profiles", "1023")
    lists = {control: _setup_control(p, control, "Preferences")["texts"] for control in ("1023", "1024", "1027")}
    p.check({"sRGB", DEFAULT_TEXT} <= set(lists["1023"]), "the RGB list offers %s" % lists["1023"])
    # The program's own profiles, installed from its Profiles folder, are the CMYK and grey
    # defaults and chosen already.
    # The RGB default of a fresh account is the machine's Adobe RGB profile, which Linux installs
    # under the name compatibleWithAdobeRGB1998.icc.
    rgb = _setup_control(p, "1023", "Preferences")
    p.check(rgb["accname"] == DEFAULT_TEXT, "the RGB list shows %r on a fresh account, not %r" % (rgb["accname"], DEFAULT_TEXT))
    for control, own in (("1024", "Torvenmark 330Skel 30K75"), ("1027", "Torvenmark Gray")):
        combo = _setup_control(p, control, "Preferences")
        p.check(own in combo["texts"] and combo["accname"] == own,
                "the list %s offers %s and shows %r, not the program's %r" % (control, combo["texts"], combo["accname"], own))
    _choose(p, "1023", DEFAULT_TEXT, "Preferences")
    p.screenshot("output-profiles")
    p.click_rect(next(w for w in p.ask("walk") if w["window"] == "Preferences" and w["texts"] == ["OK"]))
    p.check(harness.wait_for(lambda: not p.window(title="Preferences", timeout=0.2), 10), "the preferences stayed open")

    # The setup's RGB profile becomes the default entry, which names the chosen profile.
    p.menu("Image", "Setup...")
    p.check(p.window(title="Setup", timeout=10), "the Setup sheet did not open")
    _open_page(p, "Setup", "Colour management", "1026")
    default = next((t for t in _setup_control(p, "1023")["texts"] if t.startswith("Default")), None)
    p.check(default is not None, "the RGB list has no default entry: %s" % _setup_control(p, "1023")["texts"])
    _choose(p, "1023", default)
    embed = next(w for w in p.find("1026") if w["window"] == "Setup")
    if not embed.get("checked"):
        p.click_at(embed["x"] + 8, embed["y"] + embed["h"] // 2)
    p.check(harness.wait_for(lambda: next(w for w in p.find("1026") if w["window"] == "Setup").get("checked"), 5),
            "Embed profile is not checked (%s)" % p.fail_shot("embed"))
    p.screenshot("default-entry")
    p.click_rect(_setup_control(p, "1"))
    p.check(harness.wait_for(lambda: not p.window(title="Setup", timeout=0.2), 10), "the Setup sheet stayed open")

    tiff = os.path.join(p.home, "Pictures", "default entry.tif")
    final_scan(p, tiff)
    with open(DEFAULT_PROFILE, "rb") as f:
        chosen = f.read()
    p.check(_description(tiff) == DEFAULT_TEXT, "exiftool reads the TIFF's profile as %r" % _description(tiff))
    p.check(_embedded_profile(tiff) == chosen, "the TIFF's tag 34675 does not hold the chosen profile's bytes")

    jpeg = os.path.join(p.home, "Pictures", "default entry.jpg")
    _scan_to_jpeg(p, jpeg)
    p.check(_description(jpeg) == DEFAULT_TEXT, "exiftool reads the JPEG's profile as %r" % _description(jpeg))
    p.check(_embedded_profile(jpeg) == chosen, "the JPEG's APP2 markers do not hold the chosen profile's bytes")
    # The JFIF density is the TIFF's resolution, with its unit.
    tiff_density = _exiftool("-s3", "-IFD0:XResolution", "-IFD0:YResolution", "-IFD0:ResolutionUnit", tiff).decode().split()
    jpeg_density = _exiftool("-s3", "-JFIF:XResolution", "-JFIF:YResolution", "-JFIF:ResolutionUnit", jpeg).decode().split()
    p.check(tiff_density == ["300", "300", "inches"], "the TIFF's resolution reads %s" % tiff_density)
    p.check(jpeg_density == tiff_density, "the JPEG's JFIF density reads %s, the TIFF's %s" % (jpeg_density, tiff_density))


# The simulated "Sindral 530" is of the family "Sindral 530 v2", the name its factory profile
# is kept under: here the machine's Adobe RGB profile made an input profile.
FACTORY_PROFILE = "Sindral 530 v2.icc"


def case_the_output_profiles_page_describes_its_lists_in_their_tips(p):
    """Hovering a list of Preferences > Output profiles on its first entry (which shows whole
    and names no file) brings up the list's description: the list's own rich tip, which speaks
    only for a cut entry or one of a profile file, lets the hover go on. The sheet is cancelled."""
    p.menu("File", "Preferences...")
    p.check(p.window(title="Preferences", timeout=10), "File > Preferences... opened no dialog")
    _open_page(p, "Preferences", "Output profiles", "1027")
    sheet = p.settled(p.window(title="Preferences", timeout=10))
    first = _setup_control(p, "1027", "Preferences")["texts"][0]
    _choose(p, "1027", first, "Preferences")
    p.activate(sheet)
    grey = _setup_control(p, "1027", "Preferences")

    def tip():
        return next((c for c in p.ask("walk") if c["class"] == "QTipLabel" and c["texts"] and c["texts"][0]), None)

    label = p.hover(grey["x"] + grey["w"] // 2, grey["y"] + grey["h"] // 2, tip)
    # The tip is painted a moment after it shows: on a loaded machine after the next look.
    shot = p.look_at(label, "grey-list-tip") if label else p.screenshot("grey-list-tip")
    p.check(label is not None, "hovering the grey list shows no tip (%s)" % shot)
    p.check("The default gray output color profile." in label["texts"][0],
            "the grey list's tip reads %r (%s)" % (label["texts"][0], shot))
    # The tip shows on the screen: its label's pixels are not all of one colour.
    pixels = np.asarray(Image.open(shot).convert("RGB"))[label["y"]:label["y"] + label["h"], label["x"]:label["x"] + label["w"]]
    p.check(pixels.size and len(np.unique(pixels.reshape(-1, 3), axis=0)) > 1, "the tip is not drawn (%s)" % shot)
    p.activate(sheet)
    p.key("Escape")
    p.check(harness.wait_for(lambda: not p.window(title="Preferences", timeout=0.2), 10), "the preferences stayed open")


def case_an_output_list_on_a_profile_file_shows_the_entry_with_its_file_in_its_tip(p):
    """Hovering the grey list of Preferences > Output profiles on an entry that names a profile
    file shows the list's own rich tip, even though the name fits: the entry's name followed by
    two spaces and the file in brackets, over the closed list. The toolkit shows one tip at a
    time, so this tip takes the hover from the list's description. The sheet is cancelled."""
    p.menu("File", "Preferences...")
    p.check(p.window(title="Preferences", timeout=10), "File > Preferences... opened no dialog")
    _open_page(p, "Preferences", "Output profiles", "1027")
    sheet = p.settled(p.window(title="Preferences", timeout=10))
    entries = [t for t in _setup_control(p, "1027", "Preferences")["texts"][1:] if t and "<!-!>" not in t]
    p.check(entries, "the grey list offers no profile file")
    _choose(p, "1027", entries[0], "Preferences")
    p.activate(sheet)
    grey = _setup_control(p, "1027", "Preferences")

    def tip():
        return next((c for c in p.ask("walk") if c["class"] == "QTipLabel" and c["texts"] and c["texts"][0]), None)

    label = p.hover(grey["x"] + grey["w"] // 2, grey["y"] + grey["h"] // 2, tip)
    shot = p.fail_shot("grey-list-file-tip")
    p.check(label is not None, "hovering the grey list on %r shows no tip (%s)" % (entries[0], shot))
    text = html.unescape(re.sub(r"<[^>]*>", "", label["texts"][0]))
    p.check(text.startswith(entries[0] + "  (") and text.endswith(")") and len(text) > len(entries[0]) + 4,
            "the tip of %r reads %r (%s)" % (entries[0], text, shot))
    # The tip lies over the closed list, a little inside its top-left corner.
    p.check(abs(label["x"] - grey["x"]) < 30 and abs(label["y"] - grey["y"]) < 30,
            "the tip is at %d,%d, the list at %d,%d (%s)" % (label["x"], label["y"], grey["x"], grey["y"], shot))
    p.activate(sheet)
    p.key("Escape")
    p.check(harness.wait_for(lambda: not p.window(title="Preferences", timeout=0.2), 10), "the preferences stayed open")


def case_the_scanners_factory_profile_is_the_device_entry_a_scan_is_converted_from(p):
    with open(DEFAULT_PROFILE, "rb") as f:
        profile = bytearray(f.read())
    profile[12:16] = b"scnr"
    profile[84:100] = bytes(16)  # the profile id no longer matches: none is given
    with open(os.path.join(p.data, "icc", FACTORY_PROFILE), "wb") as f:
        f.write(profile)
    # The scanner selects its colour device when the start-up's device search finds it.
    exit_program(p)
    p.restart()
    settle(p)
    p.menu("Image", "Setup...")
    p.check(p.window(title="Setup", timeout=10), "the Setup sheet did not open")
    _open_page(p, "Setup", "Colour management", "1026")
    device = "Device: " + DEFAULT_TEXT
    _choose(p, "1022", device)
    default = next((t for t in _setup_control(p, "1023")["texts"] if t.startswith("Default")), None)
    p.check(default is not None, "the RGB list has no default entry: %s" % _setup_control(p, "1023")["texts"])
    _choose(p, "1023", default)
    embed = next(w for w in p.find("1026") if w["window"] == "Setup")
    if not embed.get("checked"):
        p.click_at(embed["x"] + 8, embed["y"] + embed["h"] // 2)
    p.check(harness.wait_for(lambda: next(w for w in p.find("1026") if w["window"] == "Setup").get("checked"), 5),
            "Embed profile is not checked (%s)" % p.fail_shot("embed"))
    p.screenshot("device-entry")
    p.click_rect(_setup_control(p, "1"))
    p.check(harness.wait_for(lambda: not p.window(title="Setup", timeout=0.2), 10), "the Setup sheet stayed open")

    p.click("2024")  # Preview
    p.check(harness.wait_for(lambda: any(b["enabled"] for b in p.find("2023")), 60), "the preview did not end")
    tiff = os.path.join(p.home, "Pictures", "device entry.tif")
    final_scan(p, tiff)
    with open(DEFAULT_PROFILE, "rb") as f:
        p.check(_embedded_profile(tiff) == f.read(), "the TIFF's tag 34675 does not hold the output profile's bytes")
    # From the device profile to the same output profile nothing changes; the scan of the same
    # film from "sRGB built-in" is the colour engine's conversion of it from sRGB.
    ours = read_rgb(tiff)
    earlier = read_rgb(os.path.join(p.home, "Pictures", "default entry.tif"))
    p.check(ours.shape == earlier.shape, "the two scans differ in size: %s, %s" % (ours.shape, earlier.shape))
    converted = ImageCms.applyTransform(
        Image.fromarray(ours.astype(np.uint8)),
        ImageCms.buildTransform(ImageCms.createProfile("sRGB"), ImageCms.ImageCmsProfile(DEFAULT_PROFILE), "RGB", "RGB"))
    converted = np.asarray(converted, dtype=np.float64)
    p.check(np.abs(ours - earlier).mean() > 2, "the scan from the device profile is the scan from sRGB")
    p.check(np.abs(converted - earlier).mean() < 2,
            "the scan from the device profile, converted from sRGB, is %.1f from the scan from sRGB"
            % np.abs(converted - earlier).mean())


def _checked(p, control):
    return next(w for w in p.find(control) if w["window"] == "Setup").get("checked")


def case_the_colour_page_warns_while_the_rgb_output_cannot_be_used(p):
    """With the conversion on, an RGB output of "None" cannot work for an RGB setup: the page
    shows the warning line that says so, and choosing a profile again takes it away. The sheet
    is cancelled: the setup stays as it was."""
    p.menu("Image", "Setup...")
    p.check(p.window(title="Setup", timeout=10), "the Setup sheet did not open")
    _open_page(p, "Setup", "Colour management", "1025")
    if not _checked(p, "1025"):
        convert = _setup_control(p, "1025")
        p.click_at(convert["x"] + 8, convert["y"] + convert["h"] // 2)
    p.check(harness.wait_for(lambda: _checked(p, "1025"), 5), "Convert is not checked (%s)" % p.fail_shot("convert"))
    warning = "The RGB output profile cannot be used. Choose another output profile."

    def shown():
        return [w["texts"] for w in p.ask("walk") if w["window"] == "Setup" and w["id"] == "1189"]
    _choose(p, "1023", "None")
    p.check(harness.wait_for(lambda: shown() == [[warning]], 5),
            "the warning line reads %s with no RGB output (%s)" % (shown(), p.fail_shot("no-rgb-output")))
    p.screenshot("rgb-output-warning")
    _choose(p, "1023", "sRGB")
    p.check(harness.wait_for(lambda: shown() == [], 5),
            "the warning line stays %s with sRGB chosen (%s)" % (shown(), p.fail_shot("rgb-output")))
    p.click_rect(_setup_control(p, "2"))
    p.check(harness.wait_for(lambda: not p.window(title="Setup", timeout=0.2), 10), "the Setup sheet stayed open")
