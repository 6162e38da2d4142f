"""The preview's zoom commands on a previewed film: View > Zoom Out, Zoom In and Actual Size go through the
zoom steps (a zoom within 10 % below a step counts as that step), keep the centre of the view
in place where the picture is larger than the window, and Fit to Window brings the fitted zoom
back with the picture whole in the window again."""

import numpy as np

import harness

PROGRAM = {"devices": "scanner"}

STEPS = [2, 5, 10, 15, 20, 25, 33, 50, 66, 100, 200, 300, 400, 600, 800]


def _next_step(zoom, up):
    """The next zoom (tenths of a percent) from zoom, as a person reads the step list."""
    percent = zoom * 100 / 1000
    if up:
        if percent < 2:
            return 20
        reached = [i for i, s in enumerate(STEPS) if s <= percent * 1.1]
        last = reached[-1] if reached else 0
        return 10 * (STEPS[last + 1] if last + 1 < len(STEPS) else STEPS[-1])
    below = [s for s in STEPS if s < percent * 0.9]
    return 10 * below[-1] if below else zoom


def _state(p):
    return p.ask("preview") or {}


def _zoom_units(state):
    return int(round(state["zoom"] * 10))


def _apply(p, item, state):
    p.menu("View", item)
    changed = harness.wait_for(lambda: (lambda s: s if s.get("zoom") != state.get("zoom") else None)(_state(p)), 10)
    p.check(changed is not None, "View > %s left the zoom at %s %% (%s)" % (item, state.get("zoom"),
                                                                          p.fail_shot(item.replace(" ", "-"))))
    return changed


def _centred_scroll(before, after):
    """Where the view's centre stays put: b (x + hw) / a - hw, clamped to the scroll range."""
    a, b = _zoom_units(before), _zoom_units(after)
    client = after["client"]
    total = after["total"]
    wanted = []
    for axis in (0, 1):
        half = client[axis] // 2
        if total[axis] <= client[axis]:
            wanted.append(0)
            continue
        value = max(b * (before["scroll"][axis] + half) // a - half, 0)
        wanted.append(min(value, total[axis] - client[axis]))
    return wanted


def case_the_zoom_commands_step_keep_the_centre_and_fit_again(p):
    p.main_window()
    p.wait_out_splash()
    p.preview_film()
    fitted = _state(p)
    p.check(fitted.get("zoom") and fitted["total"][0] <= fitted["client"][0] and fitted["total"][1] <= fitted["client"][1],
            "the previewed picture is not fitted into the window: %s" % fitted)

    state = fitted
    for item, up in (("Zoom Out", False), ("Zoom In", True), ("Zoom In", True), ("Zoom In", True),
                     ("Actual Size", None), ("Zoom In", True), ("Zoom Out", False)):
        wanted = 1000 if up is None else _next_step(_zoom_units(state), up)
        after = _apply(p, item, state)
        p.check(_zoom_units(after) == wanted, "View > %s from %s %% went to %s %%, not %s %%" % (
            item, state["zoom"], after["zoom"], wanted / 10))
        image = after["image"]
        p.check(after["total"] == [image[2] - image[0], image[3] - image[1]],
                "at %s %% the scroll size %s is not the zoomed picture %s" % (after["zoom"], after["total"], image))
        p.check(after["scroll"] == _centred_scroll(state, after),
                "View > %s to %s %% scrolled to %s, the kept centre is at %s (from %s to %s)" % (
                    item, after["zoom"], after["scroll"], _centred_scroll(state, after), state, after))
        state = after
    p.check(state["total"][0] > state["client"][0], "the zoomed picture is not wider than the window: %s" % state)
    shot = p.screenshot("zoomed")
    view = p.pixels(shot, p.find_one("CPreview"))
    p.check(view.std() > 20, "the zoomed view shows no picture (%s)" % shot)

    back = _apply(p, "Fit to Window", state)
    shot = p.screenshot("fitted-again")
    p.check(back["zoom"] == fitted["zoom"] and back["scroll"] == [0, 0],
            "View > Fit to Window gave %s, the fitted view had %s (%s)" % (back, fitted, shot))
    readout = p.find_one("2027")["text"].strip()
    p.check(readout == "%d%%" % int(back["zoom"]), "the zoom readout reads %r at %s %% (%s)" % (readout, back["zoom"], shot))
