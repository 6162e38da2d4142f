"""The detail window as a person uses it: opened from the Tools menu beside the preview, its
first view placed on a point of the preview with the preview pick."""

import time

import numpy as np

import harness


def open_detail_window(p):
    """Opens Tools > Detail Window (or takes the open one) and moves it right of the main
    window; its settled windows() entry."""
    window = p.window(title="Detail views", timeout=1)
    if window is None:
        before = {w["winid"] for w in p.windows()}
        p.menu("Tools", "Detail Window")
        window = harness.wait_for(
            lambda: next((w for w in p.windows() if w["winid"] not in before and "Detail views" in w["title"]), None),
            10)
        p.check(window is not None, "Tools > Detail Window opened no window")
        p.xdotool("windowmove", "--sync", window["winid"], 1320, 120)
    return p.settled(p.window(title="Detail views"))


def first_view(p, window):
    """The first detail view (control 1699) of the window."""
    return next(c for c in p.ask("walk") if c["winid"] == window["winid"] and c["id"] == "1699")


def lock_button(p, window):
    """The first view's lock button (control 1713)."""
    return next(c for c in p.find("1713") if c["window"] == window["title"])


def view_inside(p, view, name):
    """The view's pixels without its frame, and the screenshot."""
    shot = p.screenshot(name)
    return p.pixels(shot, view)[4:-4, 4:-4], shot


def place_first_view(p, window, x, y, name):
    """Clicks the first view (the preview pick becomes the tool) and, once the pick's ghost
    frame follows the pointer there, the screen point x, y on the preview, and moves the pointer
    onto the detail window's title."""
    preview = p.find_one("CPreview")
    before = p.pixels(p.screenshot(name + "-before-pick"), preview)
    p.click_rect(first_view(p, window))
    step = [0]

    # Each look follows a move of a pixel to and fro: a look taken before the program has drawn
    # the ghost is followed by another move and look.
    def ghost_at_the_pointer():
        step[0] ^= 1
        p.xdotool("mousemove", "--sync", x - step[0], y)
        changed = np.abs(p.pixels(p.screenshot(name + "-ghost"), preview) - before).sum(axis=2) > 60
        rows, columns = np.flatnonzero(changed.any(axis=1)), np.flatnonzero(changed.any(axis=0))
        return len(rows) >= 10 and len(columns) >= 10 and \
            preview["x"] + columns[0] <= x <= preview["x"] + columns[-1] and \
            preview["y"] + rows[0] <= y <= preview["y"] + rows[-1]
    p.check(harness.wait_for(ghost_at_the_pointer, 15, interval=0.3),
            "the pick's ghost frame does not follow the pointer to %d, %d (%s)" % (x, y, p.fail_shot(name + "-no-ghost")))
    p.xdotool("mousemove", "--sync", x, y)
    p.click_at(x, y)
    p.xdotool("mousemove", "--sync", window["x"] + window["w"] // 2, window["y"] + 8)


def steady(p, view, name, timeout=30):
    """The view's pixels once two looks a second apart agree. A view develops its picture on a
    thread of its own in steps the program tells nothing of (no state the test reads says the
    last step has landed): the second between the looks spans a step."""
    seen = [None]

    def still():
        now, _ = view_inside(p, view, name)
        same = seen[0] is not None and np.abs(now - seen[0]).max() < 2
        seen[0] = now
        if not same:
            time.sleep(1)
        return same
    harness.wait_for(still, timeout, interval=0.2)
    return seen[0]


def flat_point(area, box):
    """The most central point of the picture inside box (left, top, width, height) whose
    21 x 21 neighbourhood is one colour: (x, y, colour), or None."""
    left, top, width, height = box
    best = None
    for fy in np.linspace(0.15, 0.85, 15):
        for fx in np.linspace(0.15, 0.85, 15):
            x, y = int(left + fx * width), int(top + fy * height)
            patch = area[y - 10:y + 11, x - 10:x + 11].reshape(-1, 3)
            if patch.size and patch.std(axis=0).max() < 2 and patch.mean() > 30:
                distance = (fx - 0.5) ** 2 + (fy - 0.5) ** 2
                if best is None or distance < best[0]:
                    best = (distance, x, y, patch.mean(axis=0))
    return best and best[1:]


def picture_box(area):
    """The box (left, top, width, height) of what differs from the area's bottom-right
    background, or None."""
    differs = np.abs(area - area[-2, -2]).sum(axis=2) > 30
    rows, columns = np.where(differs.any(axis=1))[0], np.where(differs.any(axis=0))[0]
    if len(rows) < 100 or len(columns) < 100:
        return None
    return columns[0], rows[0], columns[-1] - columns[0] + 1, rows[-1] - rows[0] + 1


def _curve_point(plot, level_in, level_out):
    """The screen point of (input, output) on the gradation plot, 2 pixels inside the control."""
    left, top = plot["x"] + 2, plot["y"] + 2
    width, height = plot["w"] - 4, plot["h"] - 4
    return left + level_in * (width - 1) // 255, top + height - 1 - level_out * (height - 1) // 255


def pull_master_curve(p, level_out, level_from=128):
    """Opens Tools > Gradation below the detail window (or takes the open one) and drags the
    master curve's point at input 128 from level_from to level_out."""
    if p.window(title="Gradation", timeout=1) is None:
        before = {w["winid"] for w in p.windows()}
        p.menu("Tools", "Gradation")
        gradation = harness.wait_for(
            lambda: next((w for w in p.windows() if w["winid"] not in before and "Gradation" in w["title"]), None), 10)
        p.check(gradation is not None, "Tools > Gradation opened no window")
        p.xdotool("windowmove", "--sync", gradation["winid"], 1320, 620)
    p.settled(p.window(title="Gradation"))
    plot = p.find_one("CGradationView")
    start, end = _curve_point(plot, 128, level_from), _curve_point(plot, 128, level_out)
    p.xdotool("mousemove", "--sync", *start)
    p.xdotool("mousedown", 1)
    for i in range(1, 13):
        p.xdotool("mousemove", "--sync", start[0], start[1] + (end[1] - start[1]) * i // 12)
    p.xdotool("mouseup", 1)
