"""The browser's order and approval filter on three raw files of approval levels 2, 0 and 1
(Alpha, Bravo, Charlie; each level given with the digit keys and read back with tiffinfo before
the copy): sorted by name the grid reads them in name order and the sort button turns it round;
with Approve checked the lower levels come first in both directions; the filter buttons show
only the files of the checked levels, and with none checked every file again; sorted by date a
later scan comes after them."""

import glob
import os
import shutil

import harness
from cases._rawfiles import open_browser as _browser
from cases._scan import scan_to_file_window, type_into_field
from cases.rawfile import _browser_texts, _stored_approval

PROGRAM = {"devices": "scanner"}
# The digit key of each approval level (1 is level 0).
DIGIT = {0: "1", 1: "2", 2: "3"}
LEVELS = {"Alpha.ruv": 2, "Bravo.ruv": 0, "Charlie.ruv": 1}


def _scratchpad(p):
    return os.path.join(p.home, "Scratchpad")


def _control(p, browser, id):
    def title():  # the title the window has now
        return next((w["title"] for w in p.windows() if w["winid"] == browser["winid"]), None)
    control = harness.wait_for(lambda: next((c for c in p.find(id) if c["window"] == title()), None), 5)
    p.check(control is not None, "the browser (%r) shows no control %s: %s (%s)" %
            (title(), id, [c["window"] for c in p.find(id)], p.fail_shot("control-%s" % id)))
    return control


def _grid(p, browser):
    """The file names of the browser's grid in the order it shows them."""
    for control in p.ask("walk"):
        if control.get("winid") == browser["winid"] and control.get("class") == "CIconViewer":
            return control.get("texts") or []
    return None


def _shows(p, browser, names, what):
    shown = harness.wait_for(lambda: _grid(p, browser) == names, 10)
    shot = p.fail_shot(what)
    p.check(shown, "%s: the grid reads %s, not %s (%s)" % (what, _grid(p, browser), names, shot))


def _scan(p):
    """A small scan to a raw file with the Scan to File window; the new file's path."""
    before = set(glob.glob(os.path.join(_scratchpad(p), "*.ruv")))
    type_into_field(p, scan_to_file_window(p), "1007", "10")
    p.connection.settimeout(150)
    p.click("2142")  # Make RUVO scan
    written = lambda: set(glob.glob(os.path.join(_scratchpad(p), "*.ruv"))) - before
    p.check(harness.wait_for(lambda: written() and any(b["enabled"] for b in p.find("2142")), 240, interval=0.5),
            "no raw file was written (%s)" % p.fail_shot("scan"))
    p.connection.settimeout(30)
    window = p.window(title="RUVO Scan", timeout=2)
    if window:
        p.activate(window)
        p.key("Escape")
    return written().pop()


def case_three_files_of_three_approval_levels(p):
    scanned = _scan(p)
    browser = _browser(p)
    p.activate(browser)
    harness.wait_for(lambda: p.window(cls="CIconWindow")["active"], 5)
    p.click_rect(_control(p, browser, "1008"))  # the focus on a button, not on the grid
    p.key("ctrl+a")
    p.check(harness.wait_for(lambda: _browser_texts(p, browser).get("1680") == "1 selected", 5),
            "Ctrl+A did not select the scan (%s)" % p.fail_shot("select"))
    for name, level in LEVELS.items():
        p.check(harness.wait_for(p.tasks_idle, 30), "the browser's tasks still run: %s" % p.ask("tasks"))
        p.key(DIGIT[level])
        p.check(harness.wait_for(lambda: _stored_approval(scanned) == level, 10),
                "the digit %s left the scan at level %d" % (DIGIT[level], _stored_approval(scanned)))
        shutil.copy(scanned, os.path.join(_scratchpad(p), name))
    os.remove(scanned)
    p.check(harness.wait_for(lambda: sorted(_grid(p, browser) or []) == sorted(LEVELS), 15),
            "the browser lists %s (%s)" % (_grid(p, browser), p.fail_shot("listed")))
    for name, level in LEVELS.items():
        p.check(_stored_approval(os.path.join(_scratchpad(p), name)) == level, "%s lost its level" % name)


def _sort_by(p, browser, text):
    """Picks the sort list's entry (Date first, then Name) as a person does: opens the list,
    goes to its top and down to the entry."""
    combo = _control(p, browser, "1018")
    if combo["text"] == text:
        return
    for _ in range(3):
        p.open_list(combo)
        p.key("Home", *(["Down"] if text == "Name" else []), "Return")
        if harness.wait_for(lambda: _control(p, browser, "1018")["text"] == text, 5):
            return
    p.fail("the sort list shows %r, not %s (%s)" % (_control(p, browser, "1018")["text"], text,
                                                     p.screenshot("sort")))


def case_sorted_by_name_the_sort_button_turns_the_order_round(p):
    browser = _browser(p)
    p.activate(browser)
    _sort_by(p, browser, "Name")
    names = sorted(LEVELS)
    if _grid(p, browser) != names:  # a descending order left from before
        p.click_rect(_control(p, browser, "1381"))
    _shows(p, browser, names, "by-name")
    p.click_rect(_control(p, browser, "1381"))
    _shows(p, browser, names[::-1], "by-name-descending")


def case_with_approve_checked_lower_levels_come_first_in_both_directions(p):
    browser = _browser(p)
    p.activate(browser)
    by_level = sorted(LEVELS, key=LEVELS.get)  # Bravo, Charlie, Alpha
    p.click_rect(_control(p, browser, "1020"))  # Approve
    _shows(p, browser, by_level, "approve-descending")
    p.click_rect(_control(p, browser, "1381"))
    _shows(p, browser, by_level, "approve-ascending")
    p.click_rect(_control(p, browser, "1020"))
    _shows(p, browser, sorted(LEVELS), "approve-off")


def case_the_filter_buttons_show_only_the_files_of_the_checked_levels(p):
    browser = _browser(p)
    p.activate(browser)
    p.click_rect(_control(p, browser, "2186"))  # level 1
    _shows(p, browser, ["Charlie.ruv"], "filter-level-1")
    p.click_rect(_control(p, browser, "2185"))  # and level 0
    _shows(p, browser, ["Bravo.ruv", "Charlie.ruv"], "filter-levels-0-1")
    p.click_rect(_control(p, browser, "2186"))
    p.click_rect(_control(p, browser, "2187"))  # levels 0 and 2
    _shows(p, browser, ["Alpha.ruv", "Bravo.ruv"], "filter-levels-0-2")
    p.click_rect(_control(p, browser, "2185"))
    p.click_rect(_control(p, browser, "2187"))
    _shows(p, browser, sorted(LEVELS), "filter-none")


def case_sorted_by_date_a_later_scan_comes_after_the_earlier_ones(p):
    """A later scan, named to come first by name, comes last by date and first when the sort
    button turns the order round (the earlier three share their scan time)."""
    later = os.path.join(_scratchpad(p), "Aaron.ruv")
    os.rename(_scan(p), later)
    browser = _browser(p)
    p.activate(browser)
    p.check(harness.wait_for(lambda: len(_grid(p, browser) or []) == 4, 15),
            "the browser lists %s (%s)" % (_grid(p, browser), p.fail_shot("four")))
    _sort_by(p, browser, "Date")  # ascending, as the case before left it
    shown = harness.wait_for(lambda: (_grid(p, browser) or [""])[-1] == "Aaron.ruv", 10)
    p.check(shown, "by date the later scan is not last: %s (%s)" % (_grid(p, browser), p.fail_shot("by-date")))
    p.click_rect(_control(p, browser, "1381"))
    shown = harness.wait_for(lambda: (_grid(p, browser) or [""])[0] == "Aaron.ruv", 10)
    p.check(shown, "by date descending the later scan is not first: %s (%s)" %
            (_grid(p, browser), p.fail_shot("by-date-descending")))
