"""A locked detail view keeps its picture while the corrections change, and takes the change up
when it is unlocked: the first view is placed on the film, its lock button pressed, the master
curve pulled down in the Gradation window (the preview darkens, the view stays as it was), and
the lock button released again (the view darkens too)."""

import time

import numpy as np

import harness

PROGRAM = {"devices": "scanner"}


def _view(p, window):
    return next(c for c in p.ask("walk") if c["winid"] == window["winid"] and c["id"] == "1699")


def _lock(p, window):
    return next(c for c in p.find("1713") if c["window"] == window["title"])


def _inside(p, rect, name):
    """The screenshot's pixels of the control, its frame left out, and the screenshot."""
    shot = p.screenshot(name)
    return p.pixels(shot, rect)[4:-4, 4:-4], shot


def _curve_point(view, level_in, level_out):
    """The screen point of (input, output) on the gradation plot, 2 pixels inside the control."""
    left, top = view["x"] + 2, view["y"] + 2
    width, height = view["w"] - 4, view["h"] - 4
    return left + level_in * (width - 1) // 255, top + height - 1 - level_out * (height - 1) // 255


def _open(p, menu, title):
    before = {w["winid"] for w in p.windows()}
    p.menu("Tools", menu)
    window = harness.wait_for(
        lambda: next((w for w in p.windows() if w["winid"] not in before and title in w["title"]), None), 10)
    p.check(window is not None, "Tools > %s opened no window" % menu)
    return window


def _steady(p, rect, name, timeout=30):
    """The control's pixels once two looks a second apart agree."""
    seen = [None]

    def still():
        now, _ = _inside(p, rect, name)
        same = seen[0] is not None and np.abs(now - seen[0]).max() < 2
        seen[0] = now
        if not same:
            time.sleep(1)
        return same
    harness.wait_for(still, timeout, interval=0.2)
    return seen[0]


def case_a_locked_view_waits_for_its_unlock_to_take_a_curve_change(p):
    p.main_window()
    p.click("2024")  # Preview
    p.check(harness.wait_for(lambda: any(b["enabled"] for b in p.find("2023")), 60), "the preview did not end")
    window = _open(p, "Detail Window", "Detail views")
    p.xdotool("windowmove", "--sync", window["winid"], 1320, 120)
    window = p.settled(p.window(title="Detail views"))
    preview = p.find_one("CPreview")
    area = p.pixels(p.screenshot("lock-preview"), preview)
    differs = np.abs(area - area[-2, -2]).sum(axis=2) > 30
    rows, columns = np.where(differs.any(axis=1))[0], np.where(differs.any(axis=0))[0]
    p.check(len(rows) > 100 and len(columns) > 100, "the preview shows no film")

    # The view on the middle of the film.
    view = _view(p, window)
    p.click_rect(view)
    x = preview["x"] + (columns[0] + columns[-1]) // 2
    y = preview["y"] + (rows[0] + rows[-1]) // 2
    p.xdotool("mousemove", "--sync", x - 1, y)
    p.xdotool("mousemove", "--sync", x, y)
    time.sleep(0.3)
    p.click_at(x, y)
    p.xdotool("mousemove", "--sync", window["x"] + window["w"] // 2, window["y"] + 8)
    shows = harness.wait_for(lambda: _inside(p, view, "lock-placed")[0].std() > 3, 30, interval=0.5)
    placed = _steady(p, view, "lock-placed")
    p.check(shows and placed.mean() > 40, "the detail view shows no film (%s)" % _inside(p, view, "lock-placed")[1])

    # Locked: the button stays down and shows the locked picture.
    lock = _lock(p, window)
    icon_before = _inside(p, lock, "lock-open")[0]
    p.click_rect(lock)
    p.check(harness.wait_for(lambda: _lock(p, window).get("checked"), 5),
            "the lock button did not stay down (%s)" % p.screenshot("lock-not-down"))
    icon_after, shot = _inside(p, lock, "lock-closed")
    p.check(np.abs(icon_after - icon_before).sum(axis=2).max() > 60,
            "the lock button's picture did not change when it was pressed (%s)" % shot)

    # The curve pulled down: the preview darkens, the locked view keeps its picture.
    gradation = _open(p, "Gradation", "Gradation")
    p.xdotool("windowmove", "--sync", gradation["winid"], 1320, 620)
    p.settled(p.window(title="Gradation"))
    bare = p.pixels(p.screenshot("lock-bare"), preview).mean()
    plot = p.find_one("CGradationView")
    start, end = _curve_point(plot, 128, 128), _curve_point(plot, 128, 30)
    p.xdotool("mousemove", "--sync", *start)
    p.xdotool("mousedown", 1)
    for i in range(1, 13):
        p.xdotool("mousemove", "--sync", start[0], start[1] + (end[1] - start[1]) * i // 12)
    p.xdotool("mouseup", 1)
    darker = harness.wait_for(lambda: p.pixels(p.screenshot("lock-darker"), preview).mean() < bare - 8, 30)
    p.check(darker, "the curve did not darken the preview (%s)" % p.screenshot("lock-preview-dark"))
    kept = _steady(p, view, "lock-kept")
    p.check(abs(kept.mean() - placed.mean()) < 2,
            "the locked view's level went from %.1f to %.1f with the curve (%s)"
            % (placed.mean(), kept.mean(), _inside(p, view, "lock-kept")[1]))

    # Unlocked: the view takes the curve up.
    p.click_rect(_lock(p, window))
    p.check(harness.wait_for(lambda: not _lock(p, window).get("checked"), 5),
            "the lock button did not come up (%s)" % p.screenshot("lock-still-down"))
    caught = harness.wait_for(lambda: _inside(p, view, "lock-unlocked")[0].mean() < placed.mean() - 8, 30,
                              interval=0.5)
    now, shot = _inside(p, view, "lock-unlocked")
    p.check(caught, "unlocked, the view's level is %.1f, %.1f before the curve (%s)"
            % (now.mean(), placed.mean(), shot))
    icon_open, shot = _inside(p, _lock(p, window), "lock-reopened")
    p.check(np.abs(icon_open - icon_before).sum(axis=2).max() < 60,
            "the lock button does not show the open lock again (%s)" % shot)
