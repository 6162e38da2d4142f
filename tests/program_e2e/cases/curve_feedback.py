"""The preview follows a gradation curve while its point is still held: a point of the master
curve pressed and dragged down in the Gradation window darkens the shown preview before the
button is let go (the real-time feedback, with monitor feedback off: the preview's own pixels),
and a point dragged back to the diagonal gives the picture back."""

import numpy as np

import harness

PROGRAM = {"devices": "scanner"}


def _preview_pixels(p, name):
    shot = p.screenshot(name)
    return p.pixels(shot, p.find_one("CPreview")).astype(float), shot


def _curve_point(view, level_in, level_out):
    """The screen point of (input, output) on the plot, which lies 2 pixels inside the control."""
    left, top = view["x"] + 2, view["y"] + 2
    width, height = view["w"] - 4, view["h"] - 4
    bottom = top + height
    return left + level_in * (width - 1) // 255, bottom - 1 - level_out * (height - 1) // 255


def case_a_held_curve_point_darkens_the_preview_at_once(p):
    p.main_window()
    p.click("2024")  # Preview
    done = harness.wait_for(lambda: any(b["enabled"] for b in p.find("2023")), 60)
    p.check(done, "the preview did not end within 60 s")
    before = {w["winid"] for w in p.windows()}
    p.menu("Tools", "Gradation")
    window = harness.wait_for(
        lambda: next((w for w in p.windows() if w["winid"] not in before and "Gradation" in w["title"]), None), 10)
    p.check(window is not None, "Tools > Gradation opened no window")
    # Its plot is read once the window manager has placed the window where the program has it.
    p.settled(window)
    bare, shot = _preview_pixels(p, "feedback-before")
    p.check(bare.mean() < 250, "the preview shows no picture (%s)" % shot)
    view = p.find_one("CGradationView")
    start = _curve_point(view, 128, 128)
    end = _curve_point(view, 128, 40)
    p.xdotool("mousemove", "--sync", *start)
    p.xdotool("mousedown", 1)
    for i in range(1, 13):
        p.xdotool("mousemove", "--sync", start[0], start[1] + (end[1] - start[1]) * i // 12)
    # Still held: only the real-time feedback can have changed the preview.
    darker = harness.wait_for(lambda: _preview_pixels(p, "feedback-held")[0].mean() < bare.mean() - 8 or None, 5)
    held, shot = _preview_pixels(p, "feedback-held-last")
    p.check(darker, "with the curve point held at 40 the preview's mean level is %.1f, %.1f before (%s)"
            % (held.mean(), bare.mean(), shot))
    # Back on the diagonal, still held: the picture as it was.
    for i in range(1, 13):
        p.xdotool("mousemove", "--sync", start[0], end[1] + (start[1] - end[1]) * i // 12)
    back = harness.wait_for(lambda: abs(_preview_pixels(p, "feedback-back")[0].mean() - bare.mean()) < 2 or None, 5)
    now, shot = _preview_pixels(p, "feedback-back-last")
    p.xdotool("mouseup", 1)
    p.check(back, "with the curve point held back on the diagonal the preview's mean level is %.1f, %.1f before (%s)"
            % (now.mean(), bare.mean(), shot))
