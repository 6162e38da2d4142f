"""The custom frame window's picture draws the holder of the frame chosen in the preview
window's frame box, with its light apertures and the marker around the frame."""

import math

import harness
from cases.preview_links import _choose_line

PROGRAM = {"devices": "feeder"}


def _frame_box(p):
    return next(c for c in p.ask("walk") if c["id"] == "1004" and c["window"] == "Vantrel")


def _round_away(value):
    return int(math.copysign(math.floor(abs(value) + 0.5), value))


def case_the_letter_frame_shows_its_light_aperture_inside_the_film_area(p):
    """Letter, a flatbed frame whose holder entry gives no physical size, is drawn at its own
    size: a light-grey aperture 0.35 cm below the film area's margin, 0.7 cm shorter than the
    frame and centred across the film, inside the dark film area."""
    p.main_window(timeout=15)
    p.check(harness.wait_for(lambda: p.main_window()["enabled"], 10), "the main window is disabled")
    box = _frame_box(p)
    p.check("Letter" in box["texts"], "the frame box offers no Letter: %s" % box["texts"])
    _choose_line(p, box, "Letter")
    p.check(harness.wait_for(lambda: _frame_box(p)["accname"] == "Letter", 10),
            "the frame box reads %s, not Letter" % _frame_box(p)["accname"])
    before = {w["winid"] for w in p.windows()}
    _choose_line(p, _frame_box(p), "Customize...")
    window = p.new_window(before)
    p.check(window is not None, "Customize... opened no window (%s)" % p.fail_shot("no-frame-window"))
    # The picture is one of the details, shown or hidden by the disclosure button.
    picture = lambda: next((c for c in p.find("1746") if c["class"].endswith("CFramePic")), None)
    if picture() is None:
        p.click_rect(p.controls(window)["1686"])
    picture = harness.wait_for(picture, 5)
    p.check(picture is not None and picture["h"] > 100, "the window shows no frame picture: %s" % picture)
    # The picture is painted once its film area (0x3F3F3F, type 4) shows.
    painted = lambda: next((shot for shot in [p.screenshot("letter-picture")]
                            if (p.pixels(shot, picture).astype(int) == [0x3F, 0x3F, 0x3F]).all(axis=2).any()), None)
    shot = harness.wait_for(painted, 10)
    p.check(shot is not None, "the picture shows no film area")
    area = p.pixels(shot, picture).astype(int)
    # Type 4: a picture 38 cm long and 25 cm wide, a 2 cm margin, no edge. The film area is
    # wider than the view, so that it fills the view's width, and so does the aperture.
    s = picture["h"] / 38.0
    margin = int(math.floor(s * 2 + 0.5))
    film = (area == [0x3F, 0x3F, 0x3F]).all(axis=2)
    p.check(film[:margin - 3].all(), "the film area is not dark above the marker (%s)" % shot)
    light = (area == [0xF3, 0xF3, 0xF3]).all(axis=2)
    rows = light.any(axis=1).nonzero()[0]
    p.check(len(rows) > 0, "the Letter frame's picture shows no light aperture (%s)" % shot)
    top = margin + _round_away(s * 0.35)
    bottom = top + _round_away(s * (30 - 0.7))
    p.check((rows[0], rows[-1] + 1) == (top, bottom),
            "the aperture spans rows %d to %d, not %d to %d (%s)" % (rows[0], rows[-1] + 1, top, bottom, shot))
    # Across, the marker is wider than the view: moved right, then left again into it, its
    # lines fall on the view's last column, the black one drawn last; up to them the aperture
    # is solid from top to bottom.
    p.check(light[top:bottom, :picture["w"] - 3].all(),
            "the aperture is not solid light grey up to the marker's lines (%s)" % shot)
    side = area[top:bottom, picture["w"] - 1]
    p.check((side == 0).all(), "the marker's line at the view's right side is not black (%s)" % shot)


def _menu_paths(menus, path=()):
    """(path of titles, item) for every item of the menu tree."""
    for item in menus or []:
        here = path + (item["text"],)
        yield here, item
        yield from _menu_paths(item.get("items"), here)


def _window_item(p):
    return next(((path, item) for path, item in _menu_paths(p.ask("menus")) if item["text"] == "Custom frame"), None)


def case_the_open_custom_frame_window_has_a_main_menu_item_that_brings_it_back(p):
    """While the custom frame window is open the main menu holds an item named as the window;
    closing the window takes the item away, and Customize... puts it back, once; choosing
    the item brings the window to the front again."""
    p.check(harness.wait_for(lambda: any(w["title"] == "Custom frame" for w in p.windows()), 5),
            "the custom frame window is not open")
    found = harness.wait_for(lambda: _window_item(p), 5)
    p.check(found is not None, "the main menu holds no 'Custom frame' item: %s" % [
        path for path, _ in _menu_paths(p.ask("menus"))])
    path, _ = found
    frames = next(w for w in p.windows() if w["title"] == "Custom frame")
    p.activate(frames)
    p.check(p.alt_f4(lambda: all(w["title"] != "Custom frame" for w in p.windows()), 10),
            "the custom frame window stayed open (%s)" % p.fail_shot("frames-not-closed"))
    p.check(harness.wait_for(lambda: _window_item(p) is None, 5), "closing left the menu item %s" % (path,))
    before = {w["winid"] for w in p.windows()}
    _choose_line(p, _frame_box(p), "Customize...")
    p.check(p.new_window(before) is not None, "Customize... opened no window")
    items = [q for q, _ in _menu_paths(p.ask("menus")) if q[-1] == "Custom frame"]
    p.check(items == [path], "the menu holds %s, not the one item %s" % (items, path))
    # Another window in front, then the item: the custom frame window is active again.
    p.activate(p.main_window())
    p.menu(*path)
    p.check(harness.wait_for(lambda: next((w for w in p.windows() if w["title"] == "Custom frame"), {}).get("active"),
                             10), "the menu item did not bring the window to the front (%s)" % p.fail_shot("item"))


LONG_NAME = "Strip holder for the long panoramic film of the studio"


def case_a_frame_name_wider_than_the_list_shows_whole_in_the_tip_of_its_line(p):
    """A custom frame whose name is wider than the list's column: resting the pointer on its
    line shows the whole name in a tip at the line's corner, 32 pixels in."""
    window = harness.wait_for(lambda: next((w for w in p.windows() if w["title"] == "Custom frame"), None), 5)
    p.check(window is not None, "the custom frame window is not open")
    before = {w["winid"] for w in p.windows()}
    p.click_rect(p.controls(window)["1001"])
    dialog = p.new_window(before)
    p.check(dialog is not None, "New... opened no dialog (%s)" % p.fail_shot("no-new-frame"))
    fields = p.controls(dialog)
    # Measuring off, so that the new frame is a copy of the chosen one.
    measure = lambda: next(c for c in p.find("1738") if c["window"] == dialog["title"])
    if measure()["checked"]:
        p.click_rect(fields["1738"])
    p.check(harness.wait_for(lambda: not measure()["checked"], 5), "Measure stays checked")
    p.click_rect(fields["1737"])
    p.key("ctrl+a")
    p.type_text(LONG_NAME)
    p.key("Return")
    p.check(harness.wait_for(lambda: all(w["winid"] != dialog["winid"] for w in p.windows()), 10),
            "the new frame dialog stayed open (%s)" % p.fail_shot("new-frame-open"))
    lines = harness.wait_for(lambda: next((c for c in [p.controls(window)["1745"]]
                                          if c["texts"][-1].startswith(LONG_NAME)), None), 10)
    p.check(lines is not None, "the list's last line is not the new frame: %s (%s)" % (
        p.controls(window)["1745"]["texts"][-3:], p.fail_shot("no-long-frame")))
    # The custom frame is the list's last line: End shows it at the list's bottom.
    p.click_at(lines["x"] + 100, lines["y"] + 10)
    p.key("End")  # handled before the pointer's move that follows
    line_y = lines["y"] + lines["h"] - 2 - 9
    p.xdotool("mousemove", "--sync", lines["x"] + 120, line_y)

    def tip():
        return next((c for c in p.ask("walk") if c["class"] == "QTipLabel" and c["texts"] and LONG_NAME in c["texts"][0]),
                    None)

    label = harness.wait_for(tip, 10)
    shot = p.fail_shot("long-name-tip")
    p.check(label is not None, "no tip with the whole name shows over its line (%s)" % shot)
    p.check(abs(label["x"] - (lines["x"] + 32)) <= 4 and abs(label["y"] - (line_y - 9)) <= 4,
            "the tip is at %d,%d, not at the line's corner %d,%d moved 32 in (%s)" % (
                label["x"], label["y"], lines["x"], line_y - 9, shot))
    p.xdotool("mousemove", "--sync", lines["x"] - 150, lines["y"] - 100)


def case_a_frame_chosen_in_the_frame_box_becomes_the_open_windows_frame(p):
    """With the custom frame window open, another frame chosen in the preview window's frame
    box is shown by the window at once: its name in the name field and its holder, grey for a
    sheet-film holder, in the picture."""
    window = harness.wait_for(lambda: next((w for w in p.windows() if w["title"] == "Custom frame"), None), 5)
    p.check(window is not None, "the custom frame window is not open")
    _choose_line(p, _frame_box(p), "4 x 5 inch")
    shown = harness.wait_for(lambda: p.controls(window).get("1012", {}).get("texts", [""])[0] == "4 x 5 inch", 10)
    shot = p.screenshot("frame-followed")
    p.check(shown, "the window's name field shows %s, not 4 x 5 inch (%s)" % (
        p.controls(window).get("1012", {}).get("texts"), shot))
    picture = next(c for c in p.find("1746") if c["class"].endswith("CFramePic"))
    area = p.pixels(shot, picture).astype(int)
    holder = (area == [0x7D, 0x7D, 0x7D]).all(axis=2).sum()
    p.check(holder > 100, "the picture shows no grey holder for 4 x 5 inch (%d pixels) (%s)" % (holder, shot))


def _frame_window(p):
    return next((w for w in p.windows() if w["class"].endswith("CAppFrameWindow")), None)


def _list_names(p):
    """The custom frame window's lines by frame name (a line reads "name, in menu" or "name")."""
    return [text.split(", in menu")[0] for text in p.controls(_frame_window(p))["1745"]["texts"]]


def _frame_box_lines(p):
    return _frame_box(p)["texts"]


def _wait_names(p, wanted, present, timeout=10):
    return harness.wait_for(lambda: all((name in _list_names(p) and name in _frame_box_lines(p)) == present
                                        for name in wanted), timeout)


def _dialog_after(p, press, what):
    before = {w["winid"] for w in p.windows()}
    press()
    dialog = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] not in before and w["modal"]),
                                           None), 10)
    if dialog is None:
        p.fail("%s opened no dialog (%s)" % (what, p.screenshot("no-dialog")))
    return dialog


def case_new_split_and_delete_change_the_frames_of_the_preview_frame_box(p):
    """New... in the custom frame window makes a frame that the list and the preview window's
    frame box show at once; the menu button takes it out of the frame box and back; Split...
    makes two numbered parts of it; Delete, confirmed, takes the selected frame and its parts
    out of both again."""
    p.main_window(timeout=15)
    if _frame_window(p) is None:
        before = {w["winid"] for w in p.windows()}
        _choose_line(p, _frame_box(p), "Customize...")
        p.check(p.new_window(before) is not None, "Customize... opened no window")
    window = _frame_window(p)
    p.activate(window)
    dialog = _dialog_after(p, lambda: p.click_rect(p.controls(window)["1001"]), "New...")
    fields = p.controls(dialog)
    p.check(fields["1737"]["texts"][0] == "Untitled", "the new frame's name starts as %s" % fields["1737"]["texts"])
    # The scanner can measure its holders: measuring off, so that the frame is a copy.
    measure = lambda: next(c for c in p.find("1738") if c["window"] == dialog["title"])
    if measure()["checked"]:
        p.click_rect(fields["1738"])
    p.check(harness.wait_for(lambda: not measure()["checked"], 5), "Measure stays checked")
    p.click_rect(fields["1737"])
    p.key("ctrl+a")
    p.type_text("Strip")
    p.click_rect(fields["1"])
    if not _wait_names(p, ["Strip"], True):
        p.fail("the new frame is not in the list and the frame box: %s / %s (%s)"
               % (_list_names(p), _frame_box_lines(p), p.screenshot("new-frame")))
    p.check("Strip 1" not in _list_names(p), "the frame was measured, not copied: %s" % _list_names(p))
    # New... shows the details, with the new frame's name in its field.
    field = lambda id_: p.controls(window).get(id_)
    if not harness.wait_for(lambda: field("1012") and field("1012")["texts"][0] == "Strip", 5):
        p.fail("the details do not show the new frame: %s (%s)" % (field("1012"), p.screenshot("new-details")))
    # Out of the menu and back: the frame box follows, and the frame stays the window's own
    # (its name in the field, the button offering the way back) although the preview's
    # refilled frame box shows another frame.
    for press, (text, in_box) in enumerate([("Add to menu", False), ("Remove from menu", True)]):
        p.click_rect(field("1744"))
        if not harness.wait_for(lambda: ("Strip" in _frame_box_lines(p)) == in_box
                                and field("1744")["texts"][0] == text, 10):
            p.fail("after %d presses of the menu button the frame box reads %s and the button %s (%s)"
                   % (press + 1, _frame_box_lines(p), field("1744")["texts"], p.screenshot("menu-mark")))
        p.check(field("1012")["texts"][0] == "Strip", "after %d presses of the menu button the window shows %s"
                % (press + 1, field("1012")["texts"]))
    split = harness.wait_for(lambda: field("1743") if field("1743") and field("1743")["enabled"] else None, 5)
    if split is None:
        p.fail("Split... is not offered for the new frame (%s)" % p.screenshot("no-split"))
    dialog = _dialog_after(p, lambda: p.click_rect(split), "Split...")
    fields = p.controls(dialog)
    p.check(fields["1736"]["texts"][0] == "2", "the split dialog offers %s parts" % fields["1736"]["texts"])
    p.click_rect(next(c for c in p.ask("walk") if c.get("winid") == dialog["winid"] and c["kind"] == "button"
                      and c["texts"] == ["OK"]))
    if not _wait_names(p, ["Strip 1", "Strip 2"], True):
        p.fail("the parts are not in the list and the frame box: %s / %s (%s)"
               % (_list_names(p), _frame_box_lines(p), p.screenshot("split-frame")))
    names = _list_names(p)
    p.check(names.index("Strip 1") == names.index("Strip 2") - 1, "the parts are not in order: %s" % names)
    shot = p.fail_shot("after-split")
    p.check(field("1012")["texts"][0] == "Strip",
            "the split frame is no longer the current one: %s (%s)" % (field("1012")["texts"], shot))

    # The split selected the frame and its two parts: Delete asks once for all three.
    box = _dialog_after(p, lambda: p.click_rect(p.controls(window)["1004"]), "Delete")
    p.click_rect(next(c for c in p.ask("walk") if c.get("winid") == box["winid"] and c["kind"] == "button"
                      and c["texts"] == ["OK"]))
    if not _wait_names(p, ["Strip", "Strip 1", "Strip 2"], False):
        p.fail("deleted frames stay: %s / %s (%s, before: %s)"
               % (_list_names(p), _frame_box_lines(p), p.screenshot("deleted"), shot))
