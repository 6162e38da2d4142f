"""The setups that the setup box shows are the user's choice, kept across starts: taking a
standard setup off the menu in the setup menu window writes the choice into the preferences
(under "ScannerSetupMenu": per category, include and exclude markers before the names), and the
next start builds the setup list from that choice, so the setup box still leaves it out."""

import os
import plistlib

import harness

PROGRAM = {"devices": "scanner"}

INCLUDE = "incl::"
EXCLUDE = "excl::"


def _setup_box(p):
    return next(c for c in p.ask("walk") if c["id"] == "1014" and c["window"] == "Vantrel")


def _open_setup_menu(p):
    p.check(harness.wait_for(lambda: p.main_window()["enabled"], 10), "the main window is disabled")
    # The box is clicked where the X server has the main window: on a loaded machine the window
    # manager places a fresh window after the program has taken its place.
    p.settled(p.main_window())
    box = _setup_box(p)
    before = {w["winid"] for w in p.windows()}
    lines = box["texts"]
    steps = lines.index("Customize...") - lines.index(box["accname"])
    p.open_list(box)
    p.key(*(["Down"] * steps if steps > 0 else ["Up"] * -steps), "Return")
    window = p.window(cls="CSetupMenuWindow", timeout=10)
    p.check(window is not None and window["winid"] not in before,
            "Customize... in the setup box opened no setup menu window (new windows: %s)"
            % [w["class"] for w in p.windows() if w["winid"] not in before])
    # Its controls are read once the window manager has placed it where the program has it.
    return p.settled(window)


def _listed(names, name):
    """Whether a stored category list shows the name: the marker before it decides."""
    state = False
    for item in names:
        if item == INCLUDE:
            state = True
        elif item == EXCLUDE:
            state = False
        elif item == name:
            return state
    return None


def _cancel(p, window):
    p.click_rect(p.controls(window)["2"])
    p.check(harness.wait_for(lambda: all(w["winid"] != window["winid"] for w in p.windows()), 5),
            "Cancel did not close the setup menu window")


def case_the_setup_menu_window_opens_centred_on_the_main_window_and_again_where_it_was_left(p):
    # A fresh home stores no place for the window: it opens over the middle of the main window,
    # not in the screen's corner under its own frame.
    p.main_window(timeout=60)
    window = _open_setup_menu(p)
    main = p.placed(p.main_window())
    inside = p.placed(window)
    shot = p.screenshot("setup-menu-first-opening")
    p.check(inside is not None and main is not None, "no place for the windows (%s)" % shot)
    middle = (inside["x"] + inside["w"] / 2, inside["y"] + inside["h"] / 2)
    main_middle = (main["x"] + main["w"] / 2, main["y"] + main["h"] / 2)
    p.check(abs(middle[0] - main_middle[0]) <= 40 and abs(middle[1] - main_middle[1]) <= 40,
            "the setup menu window's inside %s is not centred on the main window's %s (%s)" % (inside, main, shot))
    # Its title bar is on the screen: the rows above the inside are the frame, not the desktop.
    title = p.pixels(shot, {"x": inside["x"], "y": max(0, inside["y"] - 12), "w": inside["w"], "h": 8})
    desktop = p.pixels(shot, {"x": 0, "y": 0, "w": 8, "h": 8}).mean(axis=(0, 1))
    p.check(inside["y"] >= 12 and abs(title.mean(axis=(0, 1)) - desktop).max() > 20,
            "no title bar above the setup menu window at %s (%s)" % (inside, shot))
    _cancel(p, window)

    # Opened again, it stands where it was left, at the same size.
    again = _open_setup_menu(p)
    inside_again = p.placed(again)
    p.check(inside_again == inside,
            "the setup menu window was left at %s and opens again at %s (%s)"
            % (inside, inside_again, p.fail_shot("setup-menu-second-opening")))
    _cancel(p, again)


def case_a_setup_taken_off_the_menu_stays_off_after_a_restart(p):
    p.main_window(timeout=60)
    window = _open_setup_menu(p)
    controls = p.controls(window)
    lines = controls["2246"]
    row = lines["texts"].index("Negative RGB standard, listed")
    p.click_at(lines["x"] + 60, lines["y"] + 2 + 18 * row + 9)
    p.check(harness.wait_for(lambda: p.controls(window)["2247"]["enabled"], 5), "the include button stays off")
    p.click_rect(controls["2247"])
    p.check(harness.wait_for(lambda: "Negative RGB standard, not listed" in p.controls(window)["2246"]["texts"], 5),
            "the include button left %s" % p.controls(window)["2246"]["texts"])
    p.click_rect(controls["1"])
    p.check(harness.wait_for(lambda: all(w["winid"] != window["winid"] for w in p.windows()), 5),
            "OK did not close the setup menu window")
    # The box is refilled once the window's modal run has returned, a moment after it closed.
    p.check(harness.wait_for(lambda: "Negative RGB standard" not in _setup_box(p)["texts"], 5),
            "the setup box still offers the setup: %s" % _setup_box(p)["texts"])

    p.exit_and_restart()
    p.main_window(timeout=60)
    with open(os.path.join(p.data, "Vantrel", "Pref.xml"), "rb") as f:
        prefs = plistlib.load(f)
    menu = prefs.get("ScannerSetupMenu")
    p.check(isinstance(menu, dict), "the preferences hold no scanner setup menu: %r" % sorted(prefs)[:80])
    negative = menu.get("Standard Negative")
    standard = menu.get("Standard")
    p.check(isinstance(negative, list) and negative[:1] in ([INCLUDE], [EXCLUDE]),
            "the Standard Negative choice is %r (whole menu %r)" % (negative, menu))
    p.check(_listed(negative, "Negative RGB standard") is False, "Standard Negative is stored as %r" % negative)
    p.check(_listed(standard or [], "RGB standard") is True, "Standard is stored as %r" % standard)
    box = harness.wait_for(lambda: _setup_box(p) if p.main_window()["enabled"] else None, 10)
    p.check(box is not None and "RGB standard" in box["texts"] and "Negative RGB standard" not in box["texts"],
            "after the restart the setup box lists %s" % (box and box["texts"]))
