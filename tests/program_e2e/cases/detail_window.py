"""The detail window's own commands as a person uses them on a previewed film: the add button
grows the window by a view and the next click on the preview places the new view; with the
options button shown (its setting in the user links file), "Snap crop to detail view" makes the
selected view's region the crop frame (a setup change that Edit > Undo knows), "Set
proportions..." refuses a width below the smallest detail size and widens every view by what
was typed, and "Set offset..." proposes the view's place in the preview's pixels and moves the
view to a typed one; the zoom buttons step the views' zoom 100, 200, 400 and back; the selected
view is framed in black and a click on another view moves the frame there; the remove button
takes the last view; the "2x2" layout shows four views and holds add and remove."""


import numpy as np

import harness
from cases._detail import open_detail_window, picture_box, steady, view_inside
from cases._scan import field, type_into_field

PROGRAM = {"devices": "scanner",
           "files": {".local/share/Vantrel/UserLinks.ini": "[DetailWindow]\nkShowResizeButtonDetailViewKey=1\n"}}

TITLE = "Detail views"


def _control(p, id):
    """The detail window's control with this id, or None."""
    return next((c for c in p.find(id) if c["window"] == TITLE), None)


def _extent(p):
    """The output fields: width and height in cm."""
    return float(field(p, "1015")), float(field(p, "1007"))


def _option(p, text):
    """Opens the options button's menu and clicks the item with this text."""
    window = p.window(title=TITLE)
    p.activate(window)
    p.click_rect(_control(p, "1708"))
    entry = harness.wait_for(lambda: p.ask("popup " + text), 10)
    shot = p.fail_shot("options-menu")
    p.check(entry and entry["enabled"], "the options menu shows no enabled %r (%s): %s" % (text, shot, entry))
    p.click_rect(entry)


SEEN = {}


def case_the_add_button_grows_the_window_and_the_next_click_places_the_new_view(p):
    p.main_window()
    p.preview_film()
    window = open_detail_window(p)
    first = _control(p, "1699")
    p.check(first is not None and _control(p, "1700") is None, "the window does not open with one view")
    preview = p.find_one("CPreview")
    box = picture_box(p.pixels(p.screenshot("detail-preview"), preview))
    p.check(box is not None, "the preview shows no film")
    SEEN["whole"] = _extent(p)
    p.click_rect(_control(p, "305"))
    second = harness.wait_for(lambda: _control(p, "1700"), 10)
    grown = p.settled(p.window(title=TITLE))
    shot = p.screenshot("detail-added")
    p.check(second is not None, "the add button showed no second view (%s)" % shot)
    growth = grown["w"] - window["w"]
    # The window manager may move the grown window back onto the screen.
    first = _control(p, "1699")
    # One view and one gap: the second view's place beside the first.
    p.check(abs(growth - (second["x"] - first["x"])) <= 2 and grown["h"] == window["h"],
            "the window went from %d x %d to %d x %d for a second view at %s beside the first at %s (%s)"
            % (window["w"], window["h"], grown["w"], grown["h"], second, first, shot))
    # The new view is the selected one and the preview's tool places it: a click on the film's
    # middle fills it, and the frame is not cropped by the click.
    x, y = preview["x"] + box[0] + box[2] // 2, preview["y"] + box[1] + box[3] // 2
    blank, _ = view_inside(p, first, "detail-first-blank")
    empty, _ = view_inside(p, second, "detail-second-blank")

    def changed(now):
        return (np.abs(now.astype(int) - empty.astype(int)).sum(axis=2) > 60).mean() > 0.2
    p.xdotool("mousemove", "--sync", x - 1, y)
    p.xdotool("mousemove", "--sync", x, y)
    p.click_at(x, y)
    p.xdotool("mousemove", "--sync", grown["x"] + grown["w"] // 2, grown["y"] + 8)
    second = _control(p, "1700")
    filled = harness.wait_for(lambda: changed(view_inside(p, second, "detail-second")[0]), 30, interval=0.5)
    placed, shot = view_inside(p, second, "detail-second")
    p.check(filled, "the click on the preview did not place the new view (%s)" % shot)
    kept, _ = view_inside(p, _control(p, "1699"), "detail-first")
    p.check(np.abs(kept.astype(int) - blank.astype(int)).max() < 30, "the first view took the click, not the new one (%s)" % shot)
    p.check(_extent(p) == SEEN["whole"], "the click cropped the frame to %s (%s)" % (_extent(p), shot))
    SEEN["view"] = steady(p, second, "detail-second-steady")


def case_snap_crop_makes_the_selected_views_region_the_crop_frame(p):
    second = _control(p, "1700")
    whole = SEEN["whole"]
    _option(p, "Snap crop to detail view")
    cropped = harness.wait_for(lambda: _extent(p) != whole and _extent(p), 10)
    shot = p.fail_shot("snap-crop")
    p.check(cropped, "Snap crop left the output fields at %s (%s)" % (whole, shot))
    # The frame is the view's region: the view's proportions, a part of the film.
    inner = (second["w"] - 6) / (second["h"] - 6)
    ratio = cropped[0] / cropped[1]
    p.check(abs(ratio - inner) < 0.15 * inner, "the crop is %.2f x %.2f cm, not the %d x %d view's proportions (%s)"
            % (cropped[0], cropped[1], second["w"], second["h"], shot))
    p.check(cropped[0] < 0.8 * whole[0] and cropped[1] < 0.8 * whole[1],
            "the crop %s is not a part of the frame %s (%s)" % (cropped, whole, shot))
    # The view does not move: it shows what it showed.
    now = steady(p, second, "snap-view")
    p.check(np.abs(now.astype(int) - SEEN["view"].astype(int)).mean() < 4, "the view changed with the snap (%s)" % shot)
    # The snap is a setup change of the preview: after View > Reset Crop, Edit > Undo brings the
    # snapped frame back.
    p.menu("View", "Reset Crop")
    p.check(harness.wait_for(lambda: _extent(p) == whole, 10), "Reset Crop left the crop at %s" % (_extent(p),))
    p.menu("Edit", "Undo")
    p.check(harness.wait_for(lambda: _extent(p) == cropped, 10), "Edit > Undo left the crop at %s, the snap made %s"
            % (_extent(p), cropped))


def case_set_proportions_widens_every_view_by_the_typed_width(p):
    window = p.settled(p.window(title=TITLE))
    first, second = _control(p, "1699"), _control(p, "1700")
    before = {w["winid"] for w in p.windows()}
    _option(p, "Set proportions...")
    dialog = p.new_window(before)
    p.check(dialog is not None, "Set proportions... opened no dialog")
    shown = next((c for c in p.find("1007") if c["window"] == dialog["title"]), None)
    p.check(shown is not None, "the dialog shows no width field")
    size = second["w"], second["h"]
    p.check(abs(int(shown["text"]) - size[0]) <= 6,
            "the dialog proposes the width %s, the view is %d wide" % (shown["text"], size[0]))
    # A width below the smallest detail size (80) is refused with a message, and the dialog
    # stays open for another value.
    type_into_field(p, dialog, "1007", "50")
    p.key("Return")
    box = harness.wait_for(lambda: next(iter(p.message_boxes()), None), 10)
    shot = p.screenshot("proportions-refused")
    p.check(box is not None and "80" in box["text"], "a width of 50 brought no range message (%s): %s" % (shot, box))
    p.key("Return")
    p.check(harness.wait_for(lambda: not p.message_boxes(), 10), "the range message stayed (%s)" % shot)
    p.check(any(w["winid"] == dialog["winid"] for w in p.windows()), "the refused width closed the dialog (%s)" % shot)
    wider = int(shown["text"]) + 40
    type_into_field(p, dialog, "1007", str(wider))
    p.key("Return")
    p.check(harness.wait_for(lambda: all(w["winid"] != dialog["winid"] for w in p.windows()), 10),
            "the dialog stayed open (%s)" % p.fail_shot("proportions-open"))
    grown = harness.wait_for(lambda: p.window(title=TITLE)["w"] > window["w"] and p.settled(p.window(title=TITLE)), 10)
    shot = p.screenshot("proportions")
    p.check(grown and abs(grown["w"] - window["w"] - (2 * 40 + 3)) <= 2,
            "two views 40 pixels wider grew the window from %d to %d pixels (%s)"
            % (window["w"], grown["w"] if grown else window["w"], shot))
    widths = [_control(p, id)["w"] for id in ("1699", "1700")]
    p.check(all(abs(w - first["w"] - 40) <= 2 for w in widths),
            "the views are %s pixels wide, %d before (%s)" % (widths, first["w"], shot))


def case_set_offset_proposes_the_views_place_in_pixels_and_moves_it(p):
    state = p.ask("preview")
    width, height = state["image"][2], state["image"][3]
    second = _control(p, "1700")
    before_view = steady(p, second, "offset-before")
    before = {w["winid"] for w in p.windows()}
    _option(p, "Set offset...")
    dialog = p.new_window(before)
    p.check(dialog is not None, "Set offset... opened no dialog")

    def shown(id):
        return next((c for c in p.find(id) if c["window"] == dialog["title"]), None)
    ranges = [shown("2232"), shown("2233")]
    shot = p.fail_shot("offset-dialog")
    p.check([r and r["text"] for r in ranges] == ["[0:%d]" % width, "[0:%d]" % height],
            "the dialog shows the ranges %s on a %d x %d preview (%s)" % ([r and r["text"] for r in ranges], width,
                                                                          height, shot))
    # The view was placed on the film's middle.
    x, y = int(shown("2230")["text"]), int(shown("2231")["text"])
    p.check(abs(x - width / 2) < width / 8 and abs(y - height / 2) < height / 8,
            "the dialog proposes %d, %d for a view placed in the middle of %d x %d (%s)" % (x, y, width, height, shot))
    type_into_field(p, dialog, "2230", str(width // 4))
    p.key("Return")
    p.check(harness.wait_for(lambda: all(w["winid"] != dialog["winid"] for w in p.windows()), 10),
            "the dialog stayed open (%s)" % p.fail_shot("offset-open"))
    # The view reads its new region: once it is steady it shows film again, but not what it
    # showed before.
    def differs(a, b):
        h, w = min(a.shape[0], b.shape[0]), min(a.shape[1], b.shape[1])
        return (np.abs(a[:h, :w].astype(int) - b[:h, :w].astype(int)).sum(axis=2) > 60).mean() > 0.2

    def moved():
        now = steady(p, second, "offset-moved")
        blank, _ = view_inside(p, _control(p, "1699"), "offset-first")
        return differs(now, before_view) and differs(now, blank)
    p.check(harness.wait_for(moved, 60, interval=0.5), "the view does not show a new region of the film (%s)"
            % view_inside(p, second, "offset-moved")[1])


def case_the_zoom_buttons_double_and_halve_the_views_zoom_between_100_and_400(p):
    second = _control(p, "1700")
    at_100 = steady(p, second, "zoom-100")

    def label():
        return _control(p, "1706")["text"]
    p.check(label() == "100%" and not _control(p, "1705")["enabled"], "the zoom starts at %s" % label())
    for expected in ("200%", "400%"):
        p.click_rect(_control(p, "1704"))
        p.check(harness.wait_for(lambda: label() == expected, 5), "zoom in shows %s, not %s" % (label(), expected))
    shot = p.fail_shot("zoom-400")
    p.check(not _control(p, "1704")["enabled"] and _control(p, "1705")["enabled"],
            "at 400%% zoom in is still enabled or zoom out disabled (%s)" % shot)
    # The view shows its region magnified: a smaller part of the film, so another picture.
    at_400 = steady(p, second, "zoom-400-view")
    h, w = min(at_100.shape[0], at_400.shape[0]), min(at_100.shape[1], at_400.shape[1])
    p.check((np.abs(at_400[:h, :w].astype(int) - at_100[:h, :w].astype(int)).sum(axis=2) > 60).mean() > 0.1,
            "the view shows the same picture at 400%% as at 100%% (%s)" % shot)
    for expected in ("200%", "100%"):
        p.click_rect(_control(p, "1705"))
        p.check(harness.wait_for(lambda: label() == expected, 5), "zoom out shows %s, not %s" % (label(), expected))
    p.check(not _control(p, "1705")["enabled"], "zoom out is enabled at 100%")


def _framed_sides(p, shot, view):
    """The sides of the view that a black line one pixel wide runs along: on the view's edge or
    just outside it, where the selection border lies."""
    area = p.pixels(shot, {"x": view["x"] - 1, "y": view["y"] - 1, "w": view["w"] + 2, "h": view["h"] + 2})
    black = area.max(axis=2) < 40
    lines = {"top": (black[0, 1:-1], black[1, 1:-1]), "bottom": (black[-1, 1:-1], black[-2, 1:-1]),
             "left": (black[1:-1, 0], black[1:-1, 1]), "right": (black[1:-1, -1], black[1:-1, -2])}
    return {side for side, (outer, edge) in lines.items() if outer.mean() > 0.9 or edge.mean() > 0.9}


def case_the_selected_view_is_framed_black_and_a_click_moves_the_frame(p):
    window = p.window(title=TITLE)
    p.activate(window)
    first, second = _control(p, "1699"), _control(p, "1700")
    everywhere = {"top", "bottom", "left", "right"}
    # The second view, added last, is the selected one.
    framed = harness.wait_for(lambda: _framed_sides(p, p.screenshot("border-second"), second) == everywhere, 10)
    shot = p.screenshot("border-second")
    p.check(framed, "the selected second view has black sides %s, not all four (%s)"
            % (sorted(_framed_sides(p, shot, second)), shot))
    p.check(not _framed_sides(p, shot, first), "the unselected first view has black sides %s (%s)"
            % (sorted(_framed_sides(p, shot, first)), shot))
    p.click_rect(first)
    p.xdotool("mousemove", "--sync", window["x"] + window["w"] // 2, window["y"] + 8)
    moved = harness.wait_for(lambda: _framed_sides(p, p.screenshot("border-first"), first) == everywhere, 10)
    shot = p.screenshot("border-first")
    p.check(moved, "after a click the first view has black sides %s, not all four (%s)"
            % (sorted(_framed_sides(p, shot, first)), shot))
    p.check(not _framed_sides(p, shot, second), "the second view keeps black sides %s after the first was clicked (%s)"
            % (sorted(_framed_sides(p, shot, second)), shot))


def case_the_remove_button_takes_the_last_view_and_shrinks_the_window(p):
    window = p.settled(p.window(title=TITLE))
    first, second = _control(p, "1699"), _control(p, "1700")
    pitch = second["x"] - first["x"]
    p.click_rect(_control(p, "304"))
    p.check(harness.wait_for(lambda: _control(p, "1700") is None, 10),
            "the remove button left the second view (%s)" % p.fail_shot("removed"))
    shrunk = harness.wait_for(lambda: p.window(title=TITLE)["w"] < window["w"] and p.settled(p.window(title=TITLE)), 10)
    shot = p.fail_shot("removed")
    p.check(shrunk and abs(window["w"] - shrunk["w"] - pitch) <= 2,
            "removing a view %d pixels apart shrank the window from %d to %s (%s)"
            % (pitch, window["w"], shrunk and shrunk["w"], shot))
    p.check(not _control(p, "304")["enabled"] and _control(p, "305")["enabled"],
            "with one view remove is enabled or add disabled (%s)" % shot)


def case_the_grid_layout_shows_four_views_and_holds_add_and_remove(p):
    window = p.window(title=TITLE)
    p.activate(window)
    combo = next((c for c in p.ask("walk") if c.get("window") == TITLE and c["id"] == "2180"), None)
    p.check(combo["texts"] == ["1x1", "1x1", "2x2"], "the layout box offers %s" % combo["texts"])
    lines = combo["texts"]
    p.open_list(combo)
    p.key(*(["Down"] * (lines.index("2x2") - lines.index(combo["accname"]))), "Return")
    four = harness.wait_for(lambda: all(_control(p, id) for id in ("1699", "1700", "1701", "1702")), 10)
    shot = p.fail_shot("grid")
    p.check(four, "the 2x2 layout shows the views %s (%s)"
            % ([id for id in ("1699", "1700", "1701", "1702") if _control(p, id)], shot))
    views = [_control(p, id) for id in ("1699", "1700", "1701", "1702")]
    p.check(views[0]["y"] == views[1]["y"] and views[2]["y"] == views[3]["y"] and views[2]["y"] > views[0]["y"] and
            views[0]["x"] == views[2]["x"], "the four views are not two rows of two (%s)" % shot)
    p.check(not _control(p, "305")["enabled"] and not _control(p, "304")["enabled"],
            "add or remove is enabled in the 2x2 layout (%s)" % shot)
