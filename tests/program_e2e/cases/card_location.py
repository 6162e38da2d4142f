"""The card browser's location, as a person sets it in camera mode: Tools > Card Browser asks
for the card's folder first, in a Choose Location dialog that takes input, starts outside the
program's own folder and closes with Escape; a folder picked there opens the card browser with
that folder in its location list."""

import os

import harness

PROGRAM = {"devices": "camera"}


def _dialog(p):
    return next((w for w in p.windows() if w["class"] == "CKSFileDialog"), None)


def _card_browser(p):
    return next((w for w in p.windows() if w["class"] == "CIconWindow"), None)


def _open_choose_location(p, what):
    p.menu("Tools", "Card Browser")
    dialog = harness.wait_for(lambda: _dialog(p), 10)
    shot = p.screenshot("choose-card-location-" + what)
    p.check(dialog, "Tools > Card Browser asked for no location (%s)" % shot)
    p.check(dialog["enabled"] and dialog["modal"] and
            harness.wait_for(lambda: any(w["active"] for w in p.windows() if w["winid"] == dialog["winid"]), 5),
            "Choose Location opened disabled, not modal or not active (%s)" % shot)
    p.check(not p.main_window()["enabled"], "the main window takes input under Choose Location (%s)" % shot)
    start = next(c for c in p.ask("walk") if c.get("winid") == dialog["winid"] and c["id"] == "lookInCombo")
    return dialog, start["texts"][0], shot


def case_choose_card_location_escape_then_a_folder(p):
    p.main_window(timeout=15)
    p.check(harness.wait_for(lambda: all(w["class"] != "CFadingSplash" for w in p.windows()), 10),
            "the start-up splash stayed up")
    dialog, start, shot = _open_choose_location(p, "escape")
    program = os.path.dirname(os.path.realpath(harness.PROGRAM))
    p.check(os.path.realpath(start) != program, "Choose Location starts in the program's folder %s (%s)" % (start, shot))
    p.key("Escape")
    p.check(harness.wait_for(lambda: _dialog(p) is None, 5), "Escape did not close Choose Location")
    p.check(harness.wait_for(lambda: p.main_window()["enabled"], 5), "the main window stayed disabled after Escape")
    # The command that asked has ended once the main window has the focus back.
    p.check(harness.wait_for(lambda: p.main_window()["active"], 10),
            "the main window did not take the focus back after Escape (%s)" % p.fail_shot("after-escape"))
    p.check(_card_browser(p) is None, "a cancelled location opened the card browser")

    # A folder in the one the dialog starts in, first in its list.
    folder = os.path.join(start, "0 Card")
    os.makedirs(folder)
    dialog, start, shot = _open_choose_location(p, "folder")
    files = next(w for w in p.find("treeView") if w["window"] == dialog["title"])

    def name_field():
        return next((w for w in p.find("fileNameEdit") if w["window"] == dialog["title"] and w["visible"]), None)
    # The folder is chosen once the dialog's name field names it. The dialog reads its folder's
    # list after it shows: a click before that lands on no row, and is made again (seconds
    # apart, never a double click that would open the folder).
    for _ in range(3):
        p.click_at(files["x"] + 60, files["y"] + 34)
        chosen = harness.wait_for(lambda: (name_field() or {}).get("text") == "0 Card", 3)
        if chosen:
            break
    p.check(chosen, "a click on the first row did not choose %s: the name field reads %r (%s)"
            % (folder, (name_field() or {}).get("text"), p.fail_shot("folder-clicked")))
    p.click_rect(next(w for w in p.find("Select") if w["window"] == dialog["title"]))
    p.check(harness.wait_for(lambda: _dialog(p) is None, 5), "Select did not close Choose Location")
    browser = harness.wait_for(lambda: _card_browser(p), 10)
    shot = p.screenshot("card-browser")
    p.check(browser and browser["enabled"], "no card browser after a folder was chosen (%s)" % shot)
    combo = next((c for c in p.ask("walk") if c.get("winid") == browser["winid"] and c["kind"] == "combo" and
                  any(t.rstrip("/") == folder for t in c["texts"])), None)
    p.check(combo, "the card browser's location list does not hold %s (%s)" % (folder, shot))
