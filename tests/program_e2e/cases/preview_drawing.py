"""The guide grid over a previewed film: View > Grid draws, with the preferences' eight lines,
square cells of a ninth of the picture's smaller side, one-pixel lines across the whole picture
at the rounded multiples of the cell; View > Grid again takes them away."""

import numpy as np

import harness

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
