"""The guide grid over a previewed film: View > Grid draws, with the preferences' eight lines,
square cells of a ninth of the picture's smaller side, one-pixel lines across the whole picture
at the rounded multiples of the cell; View > Grid again takes them away. View > Grid chosen with
Alt held opens the grid options: a spacing in pixels set there is what the grid is drawn with,
and File > Exit keeps it in UserLinks.ini for the next start. The arrow keys in the output fields
step the window's output: the cropped width by a hundredth of a centimetre (ten with Shift), the
zoom percentage by one."""

import configparser
import os

import numpy as np

import harness
from cases._scan import field, type_into_field

PROGRAM = {"devices": "scanner"}

GRID_LINES = 8


def _uniform_lines(area, axis):
    """Offsets of the one-pixel lines of one colour that cross the whole area along axis 0
    (columns) or 1 (rows)."""
    lines = area if axis == 0 else area.transpose(1, 0, 2)
    spread = np.abs(lines - lines[:1, :, :]).max(axis=(0, 2))
    return {int(i) for i in np.where(spread <= 2)[0]}


def _expected(extent, cell):
    positions, p = [], cell
    while p <= extent:
        positions.append(int(np.floor(p + 0.5)))
        p += cell
    return positions


def case_the_grid_divides_the_picture_into_square_cells(p):
    p.main_window()
    p.wait_out_splash()
    p.preview_film()
    state = p.ask("preview")
    width, height = state["image"][2], state["image"][3]
    p.check(state["scroll"] == [0, 0] and width > 100 and height > 100, "the preview is not fitted: %s" % state)
    view = p.find_one("CPreview")
    before = p.pixels(p.screenshot("without-grid"), view)

    p.menu("View", "Grid")
    cell = min(width, height) / (GRID_LINES + 1)
    # Lines at the picture's right or bottom edge are drawn too, but stand outside it.
    columns = [x for x in _expected(width, cell) if x < width]
    rows = [y for y in _expected(height, cell) if y < height]
    found = None
    for _ in range(20):
        shot = p.screenshot("with-grid")
        area = p.pixels(shot, view)
        # The picture's area in the control: the viewport starts after the control's frame.
        frame = next((f for f in range(0, 4) if f + height <= area.shape[0] and f + width <= area.shape[1]
                      and set(x + f for x in columns) <= _uniform_lines(area[f:f + height, :, :], 0)), None)
        if frame is not None:
            found = (frame, area, shot)
            break
    if found is None:
        p.fail("View > Grid drew no lines at the columns %s of the %dx%d picture (%s)" % (columns, width, height, shot))
    frame, area, shot = found
    picture = area[frame:frame + height, frame:frame + width, :]
    p.check(set(rows) <= _uniform_lines(picture, 1), "the grid's rows are not at %s (%s)" % (rows, shot))
    colours = {tuple(picture[rows[0] // 2, x]) for x in columns} | {tuple(picture[y, columns[0] // 2]) for y in rows}
    p.check(len(colours) == 1, "the grid's lines are not of one colour: %s (%s)" % (colours, shot))
    # Between the lines the film shows as before the grid.
    across = [x for x in range(width) if all(abs(x - c) > 1 for c in columns)]
    down = [y for y in range(height) if all(abs(y - r) > 1 for r in rows)]
    old = before[frame:frame + height, frame:frame + width, :]
    p.check(np.abs(picture[np.ix_(down, across)] - old[np.ix_(down, across)]).max() <= 8,
            "the grid changed the picture between its lines (%s)" % shot)

    p.menu("View", "Grid")
    gone = None
    for _ in range(20):
        gone = p.pixels(p.screenshot("grid-off"), view)
        if np.abs(gone - before).max() <= 8:
            break
    p.check(np.abs(gone - before).max() <= 8, "View > Grid again left the grid on the picture")


def _focus_field(p, control):
    p.click(control)
    p.check(harness.wait_for(lambda: (p.ask("focus") or {}).get("id") == control, 5),
            "a click on field %s left the focus on %s" % (control, p.ask("focus")))


def case_the_arrow_keys_step_the_cropped_width_and_the_zoom(p):
    p.activate(p.main_window())
    width, height = float(field(p, "1015")), float(field(p, "1007"))
    p.check(width > 1 and height > 1, "the output fields read %s x %s cm" % (width, height))
    _focus_field(p, "1015")
    # Within the picture's width: the crop narrows.
    for keys, wanted in ((("Down",), width - 0.01), (("shift+Down",), width - 0.11), (("Up",), width - 0.10)):
        p.key(*keys)
        stepped = harness.wait_for(lambda: abs(float(field(p, "1015")) - wanted) < 0.006, 5)
        p.check(stepped, "%s in the cropped width took it to %s cm, not %.2f (%s)"
                % ("+".join(keys), field(p, "1015"), wanted, p.fail_shot("width-step")))
    # The zoom percentage goes to the window as it is: one percent more, a wider output.
    width, zoom = float(field(p, "1015")), int(field(p, "1008"))
    _focus_field(p, "1008")
    p.key("Up")
    p.check(harness.wait_for(lambda: field(p, "1008") == str(zoom + 1), 5),
            "Up in the zoom field at %d shows %r (%s)" % (zoom, field(p, "1008"), p.fail_shot("zoom-step")))
    p.check(harness.wait_for(lambda: float(field(p, "1015")) > width, 5),
            "at %d %% the width still reads %s cm" % (zoom + 1, field(p, "1015")))
    p.key("Down")
    p.check(harness.wait_for(lambda: field(p, "1008") == str(zoom), 5),
            "Down in the zoom field shows %r, not %d" % (field(p, "1008"), zoom))


def _grid_found(p, view, width, height, columns, rows, label):
    """The picture under the view once its lines stand at the columns and rows (None when they
    never do)."""
    for _ in range(20):
        shot = p.screenshot(label)
        area = p.pixels(shot, view)
        for f in range(0, 4):
            if f + height > area.shape[0] or f + width > area.shape[1]:
                continue
            picture = area[f:f + height, f:f + width, :]
            if set(columns) <= _uniform_lines(picture, 0) and set(rows) <= _uniform_lines(picture, 1):
                return picture, shot
    return None, shot


def _open_grid_options(p):
    """View > Grid with Alt held, from the keyboard (the window manager takes Alt with a click):
    Alt+V opens the menu, G reaches Grid (Gather Windows shares the letter), Return chooses it."""
    p.activate(p.main_window())
    p.xdotool("keydown", "alt")
    try:
        p.xdotool("key", "v")
        p.check(harness.wait_for(lambda: p.ask("popup Grid"), 10), "Alt+V opened no View menu")
        p.xdotool("key", "g")
        p.xdotool("key", "Return")
        dialog = harness.wait_for(lambda: next((w for w in p.windows() if w["title"] == "Grid Options"), None), 10)
    finally:
        p.xdotool("keyup", "alt")
    p.check(dialog is not None, "View > Grid with Alt held opened no grid options (%s)" % p.fail_shot("no-options"))
    return dialog


def _user_links(p):
    parser = configparser.ConfigParser(strict=False)
    parser.optionxform = str
    parser.read(os.path.join(p.data, "Vantrel", "UserLinks.ini"))
    return {section: dict(parser[section]) for section in parser.sections()}


def case_a_spacing_in_pixels_from_the_grid_options_is_drawn_and_kept(p):
    state = p.ask("preview")
    width, height = state["image"][2], state["image"][3]
    p.check(width > 100 and height > 100, "the preview shows no picture: %s" % state)
    view = p.find_one("CPreview")
    p.menu("View", "Grid")
    dialog = p.settled(_open_grid_options(p))
    combo = next(w for w in p.find("2108") if w["window"] == "Grid Options")
    p.check(combo["text"] == "Number of lines", "the grid options open in the mode %r" % combo["text"])
    p.click_rect(combo)
    p.key("Escape")
    p.key("Down")
    p.check(harness.wait_for(lambda: next(w for w in p.find("2108") if w["window"] == "Grid Options")["text"]
                             == "Spacing in pixels", 5), "Down on the mode box did not choose the pixel spacing")
    type_into_field(p, dialog, "2110", "40")
    type_into_field(p, dialog, "1006", "30")
    p.screenshot("grid-options")
    p.click_rect(next(w for w in p.ask("walk") if w["window"] == "Grid Options" and w["texts"]
                      and w["texts"][0].replace("&", "") == "OK"))
    p.check(harness.wait_for(lambda: not any(w["title"] == "Grid Options" for w in p.windows()), 10),
            "OK left the grid options open (%s)" % p.fail_shot("options-left-open"))
    columns = list(range(40, width, 40))
    rows = list(range(30, height, 30))
    picture, shot = _grid_found(p, view, width, height, columns, rows, "pixel-grid")
    p.check(picture is not None, "the grid is not drawn every 40 pixels across and every 30 down the %dx%d picture (%s)"
            % (width, height, shot))
    # No line of the eight-line grid is left between them.
    cell = min(width, height) / (GRID_LINES + 1)
    stray = [x for x in _expected(width, cell) if x < width and x % 40 and x % 40 not in (1, 39)]
    p.check(not (set(stray) & _uniform_lines(picture, 0)), "lines of the eight-line grid remain at %s (%s)"
            % (sorted(set(stray) & _uniform_lines(picture, 0)), shot))

    p.exit_and_restart()
    links = _user_links(p)
    p.check(links.get("UseXYGridPixelsKeySection", {}).get("UseXYGridPixelsKey") == "1"
            and links.get("XGridPixelsKeySection", {}).get("XGridPixelsKey") == "40"
            and links.get("YGridPixelsKeySection", {}).get("YGridPixelsKey") == "30",
            "File > Exit left the grid spacing in UserLinks.ini as %s" % {k: v for k, v in links.items() if "Grid" in k})
