"""The correction tool windows as a person uses them after a preview of the simulated scanner's
colour-bar film: a saturation of -100 typed into the colour correction window turns the shown
preview grey and moves its slider, and 0 gives the colours back; a contrast of 51 typed into the
gradation window is refused with the range message and the field shows the stored value again,
and a contrast of 50 spreads the preview's tones; channel highlights typed into the levels
window pull the master highlight to the largest of them, and Keep highlight cast sets all three
to that largest one; the master highlight marker dragged from 255 to 200 writes 200 into its
field and brightens the preview while it is still held, and the release keeps it so; in the texture window a minus typed into the sharpening radius is
swallowed (a radius has no sign) while the amount takes it as a sign; Show output histogram gives
the levels window's input markers their output pictures, and switching it off gives the input
pictures back; Perform auto corrections sets the levels from the previewed film (its dark bar
becomes the shadow) and the preview spreads to them; a held spin arrow of the colour correction
window counts its value up without rendering, and the preview follows once it is let go."""

import warnings

import numpy as np

import harness
from cases._scan import type_into_field

PROGRAM = {"devices": "scanner"}


def _preview(p):
    p.main_window()
    p.click("2024")  # Preview
    done = harness.wait_for(lambda: any(b["enabled"] for b in p.find("2023")), 60)
    p.check(done, "the preview did not end within 60 s")


def _open_tool(p, item, cls):
    """Opens a tool window from the Tools menu with the others hidden; the settled window."""
    p.menu("Tools", "Hide All Tools")
    p.menu("Tools", item)
    window = harness.wait_for(lambda: next((w for w in p.windows() if w["class"] == cls), None), 10)
    p.check(window is not None, "Tools > %s opened no window" % item)
    return p.settled(window)


def _control(p, window, id):
    return next((c for c in p.find(id) if c["window_class"] == window["class"]), None)


def _preview_pixels(p, window, name):
    """The preview's pixels as floats, with the part the tool window covers left out (NaN)."""
    preview = p.find_one("CPreview")
    shot = p.screenshot(name)
    area = p.pixels(shot, preview).astype(float)
    top, left = window["y"] - preview["y"], window["x"] - preview["x"]
    area[max(top, 0):max(top + window["h"], 0), max(left, 0):max(left + window["w"], 0)] = np.nan
    return area, shot


def _colourfulness(area):
    """The mean spread between the channels of each pixel."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)  # the rows the tool window covers
        return float(np.nanmean(np.nanmax(area, axis=2) - np.nanmin(area, axis=2)))


def _spread_of(area):
    return float(np.nanstd(area))


def _spread(p, window, name):
    return _spread_of(_preview_pixels(p, window, name)[0])


def _opened_section(p, window, button, id):
    """The window with the section of its disclosure button opened when control id is hidden."""
    if _control(p, window, id) is None:
        p.click_rect(_control(p, window, button))
        p.check(harness.wait_for(lambda: _control(p, window, id), 5),
                "button %s of %s did not show control %s (%s)" % (button, window["title"], id, p.fail_shot("section")))
        window = p.settled(next(w for w in p.windows() if w["class"] == window["class"]))
    return window


def _opened(p, window, id):
    """The window with its lower part opened (its disclosure button) when control id lies in it."""
    control = _control(p, window, id)
    if control is None or control["y"] + control["h"] > window["y"] + window["h"]:
        p.click_rect(_control(p, window, "1187"))
        window = p.settled(next(w for w in p.windows() if w["class"] == window["class"]))
        control = _control(p, window, id)
        p.check(control is not None and control["y"] + control["h"] <= window["y"] + window["h"],
                "the disclosure button of %s did not open its lower part (%s)" % (window["title"], p.fail_shot("closed")))
    return window


def _answer_range_message(p, text):
    box = harness.wait_for(lambda: next((b for b in p.message_boxes() if text in b["text"]), None), 10)
    p.check(box is not None, "no message box says %r (%s)" % (text, p.fail_shot("no-range-message")))
    p.activate(box)
    p.key("Return")
    p.check(harness.wait_for(lambda: all(b["winid"] != box["winid"] for b in p.message_boxes()), 10),
            "the range message stayed open")


def case_a_typed_saturation_of_minus_100_turns_the_preview_grey(p):
    _preview(p)
    window = _open_tool(p, "Color Correction", "CColorCorrectionWindow")
    bare, shot = _preview_pixels(p, window, "saturation-before")
    p.check(_colourfulness(bare) > 40, "the preview shows no coloured bars (%s)" % shot)
    type_into_field(p, window, "1059", "-100")
    grey = harness.wait_for(lambda: _colourfulness(_preview_pixels(p, window, "saturation-grey")[0]) < 8 or None, 20)
    now, shot = _preview_pixels(p, window, "saturation-grey-last")
    p.check(grey, "with saturation -100 the preview's channels still spread by %.1f, %.1f before (%s)"
            % (_colourfulness(now), _colourfulness(bare), shot))
    slider = _control(p, window, "1083")
    p.check(slider is not None and slider.get("value") in (None, -100),
            "the saturation slider stands at %s" % (slider and slider.get("value")))
    type_into_field(p, window, "1059", "0")
    back = harness.wait_for(
        lambda: abs(_colourfulness(_preview_pixels(p, window, "saturation-back")[0]) - _colourfulness(bare)) < 3 or None, 20)
    now, shot = _preview_pixels(p, window, "saturation-back-last")
    p.check(back, "with saturation 0 again the channels spread by %.1f, %.1f at first (%s)"
            % (_colourfulness(now), _colourfulness(bare), shot))
    p.menu("Tools", "Color Correction")


def case_a_contrast_of_51_is_refused_and_50_spreads_the_preview(p):
    window = _opened(p, _open_tool(p, "Gradation", "CGradationWindow"), "1005")
    bare, shot = _preview_pixels(p, window, "contrast-before")
    field = _control(p, window, "1005")
    p.check(field is not None and field["text"] == "0", "the contrast field reads %r" % (field and field["text"]))
    p.click_rect(field)
    p.check(harness.wait_for(lambda: (p.ask("focus") or {}).get("id") == "1005", 5), "the contrast field took no focus")
    p.key("ctrl+a")
    p.type_text("51")  # 5 is taken as it is typed, 51 is refused
    _answer_range_message(p, "-50 and 50")
    p.check(harness.wait_for(lambda: _control(p, window, "1005")["text"] == "5", 5),
            "after the refused 51 the contrast field reads %r (%s)"
            % (_control(p, window, "1005")["text"], p.fail_shot("contrast-refused")))
    # A click at the right end of the contrast slider's track takes its thumb there at once
    # (not a page step), and the release renders the preview with it.
    slider = _control(p, window, "1015")
    p.click_at(slider["x"] + slider["w"] - 3, slider["y"] + slider["h"] // 2)
    jumped = harness.wait_for(lambda: int(_control(p, window, "1005")["text"] or 0) >= 45, 5)
    p.check(jumped, "a click at the slider's right end set the contrast to %r (%s)"
            % (_control(p, window, "1005")["text"], p.fail_shot("contrast-slider")))
    spread = harness.wait_for(lambda: _spread(p, window, "contrast-high") > _spread_of(bare) + 3 or None, 20)
    now, shot = _preview_pixels(p, window, "contrast-high-last")
    p.check(spread, "with contrast %s the preview's tones spread by %.1f, %.1f before (%s)"
            % (_control(p, window, "1005")["text"], _spread_of(now), _spread_of(bare), shot))
    type_into_field(p, window, "1005", "0")
    p.menu("Tools", "Gradation")


def case_keep_highlight_cast_sets_the_channel_highlights_to_the_largest(p):
    window = _opened(p, _open_tool(p, "Histogram", "CHistogramWindow"), "1004")
    for id, text in (("1038", "240"), ("1041", "250"), ("1044", "245")):
        type_into_field(p, window, id, text)
    def read(ids):
        return [_control(p, window, id)["text"] for id in ids]
    p.check(harness.wait_for(lambda: read(["1035"]) == ["250"], 10),
            "with channel highlights 240, 250, 245 the master highlight reads %s (%s)"
            % (read(["1035"]), p.fail_shot("highlights-typed")))
    keep = _control(p, window, "1004")
    p.check(keep is not None and keep["enabled"], "the levels window shows no Keep highlight cast button")
    p.click_rect(keep)
    p.check(harness.wait_for(lambda: read(["1038", "1041", "1044"]) == ["250"] * 3, 10),
            "after Keep highlight cast the channel highlights read %s (%s)"
            % (read(["1038", "1041", "1044"]), p.fail_shot("highlight-cast-kept")))
    for id in ("1038", "1041", "1044", "1035"):
        type_into_field(p, window, id, "255")
    p.menu("Tools", "Histogram")


def case_a_dragged_master_highlight_marker_brightens_the_preview(p):
    window = _open_tool(p, "Histogram", "CHistogramWindow")
    view = _control(p, window, "1033")
    p.check(view is not None, "the levels window shows no master histogram")
    bare, shot = _preview_pixels(p, window, "highlight-before")
    # The marker under the plot: the plot is 258 pixels wide in the middle of the view and ends
    # 12 pixels above its bottom; level v lies at plot left + 1 + v.
    origin = view["x"] + (view["w"] - 258) // 2 + 1
    y = view["y"] + view["h"] - 12 + 9
    p.xdotool("mousemove", "--sync", origin + 255, y)
    p.xdotool("mousedown", 1)
    for i in range(1, 12):
        p.xdotool("mousemove", "--sync", origin + 255 - 55 * i // 11, y)
    held_field = harness.wait_for(lambda: _control(p, window, "1035")["text"] == "200", 5)
    brighter = harness.wait_for(
        lambda: np.nanmean(_preview_pixels(p, window, "highlight-held")[0]) > np.nanmean(bare) + 5 or None, 10)
    held, held_shot = _preview_pixels(p, window, "highlight-held-last")
    p.xdotool("mouseup", 1)
    p.check(held_field, "with the marker held at 200 the highlight field reads %r (%s)"
            % (_control(p, window, "1035")["text"], held_shot))
    p.check(brighter, "with the highlight marker held at 200 the preview's mean is %.1f, %.1f before (%s)"
            % (np.nanmean(held), np.nanmean(bare), held_shot))
    kept = harness.wait_for(
        lambda: np.nanmean(_preview_pixels(p, window, "highlight-released")[0]) > np.nanmean(bare) + 5 or None, 20)
    now, shot = _preview_pixels(p, window, "highlight-released-last")
    p.check(kept, "after the release the preview's mean is %.1f, %.1f before (%s)" % (np.nanmean(now), np.nanmean(bare), shot))
    type_into_field(p, window, "1035", "255")
    p.menu("Tools", "Histogram")


def case_a_minus_is_a_sign_in_the_sharpening_amount_and_nothing_in_its_radius(p):
    window = _open_tool(p, "Unsharp Mask", "CTextureWindow")
    window = _opened_section(p, window, "1686", "1067")
    amount, radius = (_control(p, window, id)["text"] for id in ("1063", "1067"))
    field = _control(p, window, "1067")
    p.click_rect(field)
    p.check(harness.wait_for(lambda: (p.ask("focus") or {}).get("id") == "1067", 5), "the radius field took no focus")
    p.key("ctrl+a")
    p.type_text("-1.5")
    typed = harness.wait_for(lambda: _control(p, window, "1067")["text"] == "1.5", 5)
    p.check(typed and not p.message_boxes(), "after -1.5 was typed the radius reads %r and %s (%s)"
            % (_control(p, window, "1067")["text"], [b["text"] for b in p.message_boxes()], p.fail_shot("radius-minus")))
    p.key("Tab")
    type_into_field(p, window, "1063", "-20")
    p.check(not p.message_boxes(), "a typed amount of -20 brought %s" % [b["text"] for b in p.message_boxes()])
    type_into_field(p, window, "1063", amount)
    type_into_field(p, window, "1067", radius)
    p.menu("Tools", "Unsharp Mask")


def case_the_output_histogram_shows_the_input_markers_in_their_output_pictures(p):
    """The midtone marker's grey fill lies one pixel up and left in its output picture."""
    window = _opened(p, _open_tool(p, "Histogram", "CHistogramWindow"), "1935")
    view = _control(p, window, "1033")

    def midtone(name):
        # The grey inside of the midtone marker, in the strip under the plot.
        shot = p.screenshot(name)
        strip = p.pixels(shot, view)[view["h"] - 12:].astype(int)
        ys, xs = np.where((np.abs(strip - 128).sum(axis=2) <= 6))
        return ((round(float(xs.mean()), 1), round(float(ys.mean()), 1)) if len(xs) >= 10 else None), shot
    before, shot = midtone("midtone-input")
    p.check(before is not None, "the master view shows no midtone marker (%s)" % shot)
    expected = (before[0] - 1, before[1] - 1)

    def near(place, target):
        return place is not None and abs(place[0] - target[0]) < 0.15 and abs(place[1] - target[1]) < 0.15
    p.click_rect(_control(p, window, "1935"))
    moved = harness.wait_for(lambda: near(midtone("midtone-output")[0], expected), 5)
    now, shot = midtone("midtone-output-last")
    p.check(moved, "with the output histogram the midtone marker's fill lies at %s, at %s before (%s)" % (now, before, shot))
    button = _control(p, window, "1935")
    # Away from the first click, so that the second is not taken as a double click.
    p.click_at(button["x"] + button["w"] - 4, button["y"] + button["h"] // 2)
    back = harness.wait_for(lambda: near(midtone("midtone-back")[0], before), 5)
    now, shot = midtone("midtone-back-last")
    p.check(back, "with the input histogram again the midtone marker's fill lies at %s, at %s at first (%s)" % (now, before, shot))
    p.menu("Tools", "Histogram")


def case_auto_corrections_set_the_levels_from_the_film_and_render(p):
    window = _opened(p, _open_tool(p, "Histogram", "CHistogramWindow"), "1003")
    bare, _ = _preview_pixels(p, window, "auto-before")
    ids = ["1034", "1035", "1036", "1038", "1039", "1041", "1042", "1044"]

    def levels():
        return [int(_control(p, window, id)["text"]) for id in ids]
    p.check(levels() == [0, 255] * 4, "the levels start at %s" % levels())
    p.click_rect(_control(p, window, "1003"))
    changed = harness.wait_for(lambda: levels() != [0, 255] * 4 or None, 10)
    now = levels()
    p.check(changed, "Perform auto corrections left the levels at %s (%s)" % (now, p.fail_shot("auto-levels")))
    # The master levels take in the channels': the lowest shadow and the highest highlight.
    p.check(now[0] == min(now[2], now[4], now[6]) and now[1] == max(now[3], now[5], now[7]),
            "after the auto corrections the master levels %s do not span the channels' %s" % (now[:2], now[2:]))
    spread = harness.wait_for(lambda: _spread(p, window, "auto-after") > _spread_of(bare) + 1 or None, 20)
    after, shot = _preview_pixels(p, window, "auto-after-last")
    p.check(spread, "after the auto corrections (%s) the preview's tones spread by %.1f, %.1f before (%s)"
            % (now, _spread_of(after), _spread_of(bare), shot))
    for id in ids:
        type_into_field(p, window, id, "0" if ids.index(id) % 2 == 0 else "255")
    p.menu("Tools", "Histogram")


def case_a_held_colour_correction_spin_renders_only_when_let_go(p):
    window = _open_tool(p, "Color Correction", "CColorCorrectionWindow")
    bare, shot = _preview_pixels(p, window, "spin-before")
    p.check(_control(p, window, "1049")["text"] == "0", "the red row's green value reads %r" % _control(p, window, "1049")["text"])
    spin = _control(p, window, "1050")
    p.xdotool("mousemove", "--sync", spin["x"] + spin["w"] // 2, spin["y"] + spin["h"] // 4)
    p.xdotool("mousedown", 1)
    counted = harness.wait_for(lambda: int(_control(p, window, "1049")["text"] or 0) >= 40, 20)
    held, held_shot = _preview_pixels(p, window, "spin-held")
    p.xdotool("mouseup", 1)
    value = _control(p, window, "1049")["text"]
    p.check(counted, "the held spin arrow counted the value only to %s" % value)
    same = np.nanmax(np.abs(held - bare)) if np.isfinite(held).any() else 0
    p.check(same <= 2, "the preview changed by %s while the spin arrow was held (%s)" % (same, held_shot))
    changed = harness.wait_for(
        lambda: np.nanmax(np.abs(_preview_pixels(p, window, "spin-released")[0] - bare)) > 30 or None, 20)
    now, shot = _preview_pixels(p, window, "spin-released-last")
    p.check(changed, "after the spin arrow was let go at %s the preview changed by %.1f at most (%s)"
            % (value, np.nanmax(np.abs(now - bare)), shot))
    type_into_field(p, window, "1049", "0")
    p.menu("Tools", "Color Correction")
