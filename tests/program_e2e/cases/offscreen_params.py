"""The off-screen parameter window, shown from the Scanner debug page of the preferences opened
with Alt: after a preview it reads the preview's picture size and state, counts the view's
paints, and its buttons switch the view's flags: without the image flag the view paints its
empty grey image area until the button is pressed again. Chosen with Ctrl and Alt held, the
Preferences item opens the debug value dialog instead, its fields showing the debug values. The
window's map button opens the map file analyser, which resolves an address of a written linker
map to its function, object and lines."""

import os

import numpy as np

import harness
from cases._preferences import open_preferences_with_alt
from cases._scan import type_into_field

PROGRAM = {"devices": "scanner"}

# The empty view's image area (grey 100).
EMPTY_GREY = 100


def _window(p, timeout=10):
    return p.window(cls="COffScreenParamWindow", timeout=timeout)


def _item(p, control):
    return next((c for c in p.find(control) if c.get("window_class") == "COffScreenParamWindow"
                 or c.get("class") == "QLabel" and c["id"] == control), None)


def _text(p, control):
    item = _item(p, control)
    return item and item["text"]


def _preview_area(p, shot):
    view = p.find_one("CPreview")
    return p.pixels(shot, view)


def _grey_share(area):
    """The share of the view's pixels that are the empty image area's grey."""
    return float((np.abs(area - EMPTY_GREY).max(axis=2) <= 3).mean())


def case_the_debug_page_shows_the_window_whose_buttons_switch_the_view(p):
    p.main_window()
    p.wait_out_splash()
    p.preview_film()
    p.check(_window(p, timeout=1) is None, "the off-screen parameter window shows before it was asked for")

    dialog = open_preferences_with_alt(p)
    tabs = harness.wait_for(lambda: next((c for c in p.ask("walk") if c["winid"] == dialog["winid"] and
                                          c["kind"] == "tabs"), None), 5)
    p.check(tabs and "Scanner debug" in tabs["texts"], "the sheet opened with Alt has the pages %s" % (tabs and tabs["texts"]))
    p.click_at(tabs["x"] + 8, tabs["y"] + tabs["h"] // 2)
    for _ in range(tabs["texts"].index("Scanner debug")):
        p.key("Right")
    box = harness.wait_for(lambda: next((c for c in p.ask("walk") if c["winid"] == dialog["winid"] and
                                         "Show off-screen parameters" in (c.get("texts") or [])), None), 5)
    p.check(box is not None, "the Scanner debug page has no off-screen parameter box (%s)" % p.fail_shot("no-box"))
    p.click_at(box["x"] + 8, box["y"] + box["h"] // 2)
    window = _window(p)
    p.check(window is not None, "the box showed no off-screen parameter window (%s)" % p.fail_shot("no-window"))
    p.key("Escape")
    p.check(harness.wait_for(lambda: all(w["winid"] != dialog["winid"] for w in p.windows()), 10),
            "Escape did not close the preferences")
    p.check(_window(p, timeout=2) is not None, "closing the preferences hid the off-screen parameter window")

    state = p.ask("preview")
    shot = p.fail_shot("parameters")
    p.check(_text(p, "1797") == "Yes", "the window reads the image flag %r after a preview (%s)" % (_text(p, "1797"), shot))
    p.check(_text(p, "1814") == "Yes", "the window reads %r for the picture's pixel memory (%s)" % (_text(p, "1814"), shot))
    offscreen = state.get("offscreen") or [0, 0, 0, 0]
    read = [_text(p, c) for c in ("1805", "1807", "1808", "1809", "1810", "1811")]
    wanted = [str(v) for v in (offscreen[2] - offscreen[0], offscreen[3] - offscreen[1], offscreen[0], offscreen[2],
                               offscreen[1], offscreen[3])]
    p.check(offscreen[2] > 0 and read == wanted,
            "the window reads the off-screen rectangle %s, the view has %s (%s)" % (read, offscreen, shot))
    client = state.get("client") or [0, 0]
    p.check([_text(p, "1788"), _text(p, "1789")] == [str(client[0]), str(client[1])],
            "the window reads the client size %s, the view has %s (%s)" % ([_text(p, "1788"), _text(p, "1789")],
                                                                           client, shot))

    view, window = p.find_one("CPreview"), p.find_one("CPreviewWindow")
    left, top = view["x"] - window["x"], view["y"] - window["y"]
    placed = [_text(p, str(c)) for c in range(1829, 1835)]
    wanted = [str(v) for v in (view["w"], view["h"], left, left + view["w"], top, top + view["h"])]
    p.check(placed == wanted, "the window places the view at %s in the preview window, it stands at %s (%s)"
            % (placed, wanted, shot))

    # Invalidate: the view paints again and every blit is counted.
    before = int(_text(p, "1786") or 0)
    p.click_rect(_item(p, "1785"))
    p.check(harness.wait_for(lambda: int(_text(p, "1786") or 0) > before, 10),
            "invalidating the view counted no blit (%s)" % p.fail_shot("no-blit"))

    shown = _preview_area(p, p.screenshot("with-image"))
    p.check(_grey_share(shown) < 0.2, "the view with its picture is mostly empty grey")
    p.click_rect(_item(p, "1799"))
    p.check(harness.wait_for(lambda: _text(p, "1797") == "No", 5), "the image flag button left %r" % _text(p, "1797"))
    empty = None
    for _ in range(20):
        empty = p.screenshot("image-flag-off")
        if _grey_share(_preview_area(p, empty)) > 0.3:
            break
    p.check(_grey_share(_preview_area(p, empty)) > 0.3,
            "without the image flag the view does not paint its empty grey area (%s)" % empty)
    p.click_rect(_item(p, "1799"))
    p.check(harness.wait_for(lambda: _text(p, "1797") == "Yes", 5), "the image flag button left %r" % _text(p, "1797"))
    again = None
    for _ in range(20):
        again = p.screenshot("image-flag-on")
        if _grey_share(_preview_area(p, again)) < 0.2:
            break
    p.check(_grey_share(_preview_area(p, again)) < 0.2, "the picture did not come back (%s)" % again)


def case_preferences_with_ctrl_and_alt_held_opens_the_debug_values_instead(p):
    """File > Preferences chosen with Ctrl and Alt held opens the debug value dialog, not the
    sheet: its fifty fields show the debug values (entry 36 is 1 at load, the others 0)."""
    p.activate(p.main_window())
    before = {w["winid"] for w in p.windows()}
    p.xdotool("keydown", "alt")
    try:
        p.xdotool("key", "f")
        item = harness.wait_for(lambda: p.ask("popup Preferences..."), 10)
        p.check(item is not None, "Alt+F opened no File menu")
        p.xdotool("mousemove", "--sync", item["x"] + item["w"] // 2, item["y"] + item["h"] // 2)
        p.xdotool("keydown", "ctrl")
        try:
            p.xdotool("key", "Return")
            dialog = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] not in before), None), 10)
        finally:
            p.xdotool("keyup", "ctrl")
    finally:
        p.xdotool("keyup", "alt")
    shot = p.fail_shot("debug-values")
    p.check(dialog is not None and dialog["title"] == "Debug values",
            "Ctrl+Alt with Preferences opened %s (%s)" % (dialog and dialog["title"], shot))
    fields = {c["id"]: c["text"] for c in p.ask("controls") if c.get("window") == dialog["title"]
              and c["id"].isdigit() and 1214 <= int(c["id"]) <= 1263}
    p.check(len(fields) == 50, "the dialog shows %d value fields (%s)" % (len(fields), shot))
    p.check(fields.get("1250") == "1" and all(v == "0" for k, v in fields.items() if k != "1250"),
            "the fields show %s (%s)" % (fields, shot))
    p.key("Escape")
    p.check(harness.wait_for(lambda: all(w["winid"] != dialog["winid"] for w in p.windows()), 10),
            "the debug value dialog did not close")


# A linker map as the linker writes one: the load address, the public symbols by value and the
# line numbers of beta.obj, whose lines 12 and 13 lie at offsets 0x100 and 0x110.
MAP = (" Vantrel\n\n Timestamp is 3f0a1b2c\n\n Preferred load address is 10000000\n\n"
       " Start         Length     Name                   Class\n"
       " 0001:00000000 00001000H .text                   CODE\n\n"
       "  Address         Publics by Value              Rva+Base     Lib:Object\n\n"
       " 0001:00000000       ?ALPHA@@YAXXZ              10001000 f   alpha.obj\n"
       " 0001:00000100       ?BETA@@YAXXZ               10001100 f   beta.obj\n"
       " 0001:00000200       ?GAMMA@@YAXXZ              10001200 f   gamma.obj\n"
       "\n entry point at        0001:00000000\n\n"
       "Line numbers for .\\Release\\beta.obj(C:\\src\\beta.cpp) segment .text\n\n"
       "    12 0001:00000100    13 0001:00000110    14 0001:00000120\n\n")


def case_the_windows_map_button_resolves_an_address_to_function_object_and_lines(p):
    """The off-screen parameter window's map button opens the map file analyser; an address
    between two line entries of beta.obj, typed with its 0x prefix, resolves to the function
    and object of the public symbol below it and to the two lines around it."""
    path = os.path.join(p.tmp, "Vantrel.map")
    with open(path, "w") as f:
        f.write(MAP)
    window = _window(p, timeout=5)
    p.check(window is not None, "the off-screen parameter window is not up")
    p.activate(window)
    p.check(harness.wait_for(lambda: (_window(p, timeout=1) or {}).get("active"), 5),
            "the off-screen parameter window did not come to the front")
    before = {w["winid"] for w in p.windows()}
    p.click_rect(_item(p, "1894"))
    dialog = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] not in before), None), 10)
    p.check(dialog is not None and dialog["modal"], "the map button opened no modal dialog")
    type_into_field(p, dialog, "1897", "0x10001108")
    type_into_field(p, dialog, "1905", path)
    p.click_rect(next(c for c in p.find("1001") if c["window"] == dialog["title"]))

    def field(id):
        return next((c["text"] for c in p.find(id) if c["window"] == dialog["title"]), None)
    found = harness.wait_for(lambda: field("1899") or None, 10)
    shot = p.fail_shot("map-analysed")
    p.check((field("1898"), field("1900"), found) == ("BETA.OBJ", "?BETA@@YAXXZ", "12 - 13"),
            "the analyser found %s (%s)" % ((field("1898"), field("1900"), found), shot))
    p.check(field("1897") == "10001108", "the address field reads %r after the analysis" % field("1897"))
    p.key("Escape")
    p.check(harness.wait_for(lambda: all(w["winid"] != dialog["winid"] for w in p.windows()), 10),
            "the map file analyser did not close")
