"""The colour temperature and exposure panel below the main window's output fields, on a camera
shot, as a person uses it: Daylight typed into its white balance box's open list (opening no
tool window on the way) sets the temperature and
tint fields and their sliders to the preset (5500 K, tint 10); 1.00
typed into the exposure field and left moves the exposure slider to 117; the tint slider
dragged with the mouse sets the tint field on release; the panel's buttons
and fields say what they do when the pointer rests on them, the exposure-window button with
the language pack's text; and the panel drawn on the screen shows the chosen values."""

import time

import numpy as np

import harness
from cases.camera_shot import at_rest, choose_single_shot, picture_shown, shoot

PROGRAM = {"devices": "camera"}


def _panel(p, control, kind=None):
    """The panel's control of that id in the main window (its other controls reuse numbers)."""
    title = p.main_window()["title"]
    return next((w for w in p.find(control) if w["window"] == title and (kind is None or kind in w["class"])), None)


def _field(p, control):
    """The text of the panel's field: the one on the exposure field's row."""
    row = _panel(p, "2142", "Edit")
    title = p.main_window()["title"]
    field = next((w for w in p.find(control) if w["window"] == title and "Edit" in w["class"]
                  and row and w["y"] == row["y"]), None)
    return field and field["text"]


def _slider(p, control):
    slider = _panel(p, control, "Slider")
    return slider and slider.get("value")


def case_a_shot_to_work_on(p):
    p.activate(p.main_window())
    choose_single_shot(p)
    p.find_one("2024", timeout=20, enabled=True)

    def click_capture():
        """the Capture button"""
        p.click("2024")

    shoot(p, click_capture, "Image 001.ruv")
    p.check(harness.wait_for(lambda: _field(p, "1006") not in (None, "", "0", "2000"), 20),
            "after the shot the temperature field reads %r (%s)" % (_field(p, "1006"), p.fail_shot("shot")))


def case_daylight_from_the_white_balance_box(p):
    p.activate(p.main_window())
    box = _panel(p, "2144", "ComboBox")
    p.check(box is not None, "the main window shows no white balance box")
    # The box's list opens; the item's name typed into it picks the item, and its letters
    # are no shortcuts of the preview window meanwhile (H would open the histogram).
    p.open_list(box)
    p.type_text("Daylight")
    p.key("Return")
    chosen = harness.wait_for(lambda: _panel(p, "2144", "ComboBox")["text"] == "Daylight", 10)
    p.check(chosen, "the white balance box reads %r after choosing Daylight (%s)"
            % (_panel(p, "2144", "ComboBox")["text"], p.fail_shot("daylight-chosen")))
    opened = [w["title"] for w in p.windows() if "Histogram" in w["title"]]
    p.check(not opened, "typing into the white balance list opened %s (%s)" % (opened, p.fail_shot("daylight-typed")))
    set_ = harness.wait_for(lambda: (_field(p, "1006"), _field(p, "1007")) == ("5500", "10"), 10)
    p.check(set_, "Daylight set the temperature and tint fields to %s" % ((_field(p, "1006"), _field(p, "1007")),))
    # 5500 K sits at position 70 of the temperature scale; the tint slider's positions are tints.
    p.check((_slider(p, "1016"), _slider(p, "1017")) == (70, 10),
            "Daylight moved the temperature and tint sliders to %s" % ((_slider(p, "1016"), _slider(p, "1017")),))


def case_exposure_typed_moves_the_slider(p):
    p.activate(p.main_window())
    field = _panel(p, "2142", "Edit")
    p.check(field is not None, "the main window shows no exposure field")
    p.click_rect(field)
    p.key("ctrl+a")
    p.type_text("1.00")
    p.key("Tab")
    moved = harness.wait_for(lambda: _slider(p, "2143") == 117, 10)
    shot = p.fail_shot("exposure-typed")
    p.check(moved, "1.00 EV left the exposure slider at %s (%s)" % (_slider(p, "2143"), shot))
    p.check(_field(p, "2142") == "1.00", "the exposure field reads %r (%s)" % (_field(p, "2142"), shot))


def case_a_tint_slider_dragged_sets_the_tint(p):
    """The tint slider's thumb dragged with the mouse: on release the tint field reads the
    slider's new position and the white balance choice no longer names a preset."""
    p.activate(p.main_window())
    slider = _panel(p, "1017", "Slider")
    p.check(slider is not None, "the panel shows no tint slider")
    before = _slider(p, "1017")
    x = slider["x"] + 6 + (before + 150) * (slider["w"] - 12) // 300
    y = slider["y"] + slider["h"] // 2
    p.xdotool("mousemove", "--sync", x, y)
    p.xdotool("mousedown", 1)
    for step in range(1, 6):
        p.xdotool("mousemove", "--sync", x + 8 * step, y)
    p.xdotool("mouseup", 1)
    moved = harness.wait_for(lambda: _slider(p, "1017") != before and _field(p, "1007") == str(_slider(p, "1017")), 10)
    shot = p.fail_shot("tint-dragged")
    p.check(moved, "the drag left the tint slider at %s and the field at %r, from %s (%s)"
            % (_slider(p, "1017"), _field(p, "1007"), before, shot))
    p.check(_panel(p, "2144", "ComboBox")["text"] == "Custom",
            "after the drag the white balance reads %r (%s)" % (_panel(p, "2144", "ComboBox")["text"], shot))


def _tip_after_resting_on(p, control, text):
    """The text of the tip that shows once the pointer rests on the control (waiting for the
    wanted one)."""
    def tip():
        tips = [w for w in p.find("QTipLabel") if w["visible"]]
        return tips[0]["text"] if tips else None
    p.xdotool("mousemove", "--sync", 5, 5)
    harness.wait_for(lambda: tip() is None, 10)
    p.xdotool("mousemove", "--sync", control["x"] + control["w"] // 2, control["y"] + control["h"] // 2)
    harness.wait_for(lambda: tip() == text, 5)
    return tip()


def case_the_panels_tips_say_what_its_controls_do(p):
    p.activate(p.main_window())
    cases = [("32939", "Button", "Show or hide the exposure window"),
             ("1735", None, "Switch the white balance mode"),
             ("2142", "Edit", "Change exposure correction"),
             ("1016", "Slider", "Change color temperature value"),
             ("2144", "ComboBox", "Change white balance")]
    for control, kind, text in cases:
        widget = _panel(p, control, kind)
        p.check(widget is not None, "the panel shows no control %s" % control)
        shown = _tip_after_resting_on(p, widget, text)
        shot = p.fail_shot("tip-%s" % control)
        p.check(shown == text, "resting on %s shows the tip %r, not %r (%s)" % (control, shown, text, shot))


# When the last name was typed into the box's list (monotonic seconds).
_last_typed = [float("-inf")]

# The list looks a typed name up as a word of its own only when it comes after its keyboard
# search interval (400 ms) since the keys typed into it before: within it, the two names join
# into one search that finds nothing. The program shows no sign of that interval.
SEARCH_INTERVAL = 0.5


def _choose_white_balance(p, name):
    """The preset picked from the white balance box's open list, as a person types it there."""
    box = _panel(p, "2144", "ComboBox")
    p.check(box is not None, "the main window shows no white balance box")
    p.open_list(box)
    time.sleep(max(0.0, _last_typed[0] + SEARCH_INTERVAL - time.monotonic()))
    p.type_text(name)
    _last_typed[0] = time.monotonic()
    p.key("Return")
    p.check(harness.wait_for(lambda: _panel(p, "2144", "ComboBox")["text"] == name, 10),
            "the white balance box reads %r after choosing %s" % (_panel(p, "2144", "ComboBox")["text"], name))


def _shown_picture(p, name, wanted, timeout=30):
    """The shot as the main window shows it once `wanted` holds for it (the update after a
    change has landed), with its screenshot and whether it held; the last one seen when it
    never does."""
    seen = [None, None]

    def look():
        shot = p.screenshot(name)
        picture = picture_shown(p, shot)
        seen[:] = [shot, picture]
        return picture is not None and wanted(picture)
    held = harness.wait_for(look, timeout, interval=1.0)
    return bool(held), seen[0], seen[1]


def _dark_half(picture):
    """The mean level of the darker half of the picture's pixels: what an exposure change
    moves before it runs into white."""
    levels = np.sort(picture.reshape(-1, 3).astype(float).mean(1))
    return levels[:levels.size // 2].mean()


def _type_exposure(p, text):
    field = _panel(p, "2142", "Edit")
    p.check(field is not None, "the main window shows no exposure field")
    p.click_rect(field)
    p.key("ctrl+a")
    p.type_text(text)
    p.key("Tab")
    p.check(harness.wait_for(lambda: _field(p, "2142") == text, 10),
            "the exposure field reads %r, not %r" % (_field(p, "2142"), text))


def _red_to_blue(picture):
    colour = picture.reshape(-1, 3).astype(float).mean(0)
    return colour[0] / max(colour[2], 1.0)


def case_white_balance_and_exposure_redevelop_the_shown_shot(p):
    """On the shot just taken, a cooler and then a warmer white balance and +2 EV change the
    picture the main window shows, the way each says: Tungsten gives the shot less red against
    its blue than Daylight, Shade more, and +2 EV makes it brighter."""
    p.activate(p.main_window())
    _type_exposure(p, "0.00")
    _choose_white_balance(p, "Daylight")
    # Each change is seen once the picture has moved; a picture that never moves fails. The
    # first is the base: it is read once the program is at rest and the picture the same at
    # two looks in a row, so that the next choice does not come while the shot is developed
    # anew with this one (a choice made then was seen to be lost).
    at_rest(p)
    pictures = []

    def still(picture):
        pictures.append(picture)
        return len(pictures) > 1 and pictures[-2].shape == picture.shape and np.array_equal(pictures[-2], picture)
    _, shot, daylight = _shown_picture(p, "wb-daylight", still)
    p.check(daylight is not None, "the preview shows no picture (%s)" % shot)
    base = _red_to_blue(daylight)
    _choose_white_balance(p, "Tungsten")
    moved, shot, tungsten = _shown_picture(p, "wb-tungsten", lambda picture: _red_to_blue(picture) < base * 0.85)
    p.check(moved, "Tungsten left the shown shot's red to blue at %.3f, from %.3f with Daylight (%s)"
            % (_red_to_blue(tungsten) if tungsten is not None else -1, base, shot))
    cool = _red_to_blue(tungsten)
    _choose_white_balance(p, "Shade")
    moved, shot, shade = _shown_picture(p, "wb-shade", lambda picture: _red_to_blue(picture) > base * 1.05)
    p.check(moved, "Shade left the shown shot's red to blue at %.3f, from %.3f with Daylight and %.3f with "
            "Tungsten (%s)" % (_red_to_blue(shade) if shade is not None else -1, base, cool, shot))
    before = _dark_half(shade)
    _type_exposure(p, "2.00")
    moved, shot, brighter = _shown_picture(p, "ev-plus-2", lambda picture: _dark_half(picture) > before * 1.4)
    p.check(moved, "+2 EV left the darker half of the shown shot at a mean level of %.1f, from %.1f (%s)"
            % (_dark_half(brighter) if brighter is not None else -1, before, shot))



def case_a_pick_made_while_the_shot_is_redeveloped_is_kept(p):
    """Two presets picked one right after the other: the second comes while the shown shot is
    still being developed with the first, and it is the one the box and the fields keep. The
    second is taken with the arrow keys: names typed into the list within the toolkit's
    type-ahead interval join into one search that finds nothing."""
    p.activate(p.main_window())
    at_rest(p)
    _choose_white_balance(p, "Daylight")
    p.open_list(_panel(p, "2144", "ComboBox"))
    for _ in range(3):  # Daylight, Cloudy, Shade, Tungsten
        p.key("Down")
    p.key("Return")
    at_rest(p)
    shot = p.fail_shot("second-pick")
    p.check((_panel(p, "2144", "ComboBox")["text"], _field(p, "1006"), _field(p, "1007")) == ("Tungsten", "2850", "0"),
            "after Daylight and at once Tungsten the box and the fields read %s (%s)"
            % ((_panel(p, "2144", "ComboBox")["text"], _field(p, "1006"), _field(p, "1007")), shot))
