"""Readable controls: every visible control of the program's windows says what it is, as a
person sees it and as a screen reader reads it (Qt's accessibility); no text is a catalogue
key or a lookup failure, and none is cut off by a control too small for it."""

import re

import numpy as np

import harness

# What a text shows when the program looked a text up and found none.
KEY_PATTERNS = [
    re.compile(r"not found in message file", re.I),
    re.compile(r"Unknown message \(Id:", re.I),
    re.compile(r"^\s*[A-Za-z]+\(\d+\)\s*$"),     # a section name and a number
    re.compile(r"^\s*(IDS|IDC|IDD|IDB)_\w+\s*$"),  # a resource symbol
    re.compile(r"^[A-Z][a-z]+(?:[A-Z][a-z]+)+$"),  # an internal name run together (a picture's)
    re.compile(r"<D!>|<!-!>"),                       # a choice list's own item markers
]


def is_key(text):
    return any(pattern.search(text) for pattern in KEY_PATTERNS)


def _shows_something(p, shot, item):
    """The control's inside (its frame left out) draws a picture or a text: some pixels stand
    out from their row's usual colour (a themed button's background is a top-to-bottom
    gradient, the same along each row)."""
    inset = 3
    rect = {"x": item["x"] + inset, "y": item["y"] + inset, "w": item["w"] - 2 * inset, "h": item["h"] - 2 * inset}
    if rect["w"] < 4 or rect["h"] < 4:
        return True
    area = p.pixels(shot, rect)
    background = np.median(area, axis=1, keepdims=True)
    # A disabled button draws its picture or text faded.
    contrast = 20 if item["enabled"] else 10
    standing_out = (np.abs(area - background).max(axis=2) > contrast).sum()
    return standing_out >= 8


def unreadable_controls(p, shot, windows=None, swatches=(), with_items=False):
    """The faults of the visible controls of the given windows (winids; default all): a list
    of texts, one per fault, each naming the window, the control's class and id. Buttons of
    the classes in swatches show a colour, so they need only a name. With with_items, each
    fault comes as (text, the walk's entry of the control)."""
    faults = []

    for item in p.ask("walk"):
        def fault(text, item=item):
            faults.append((text, item) if with_items else text)
        if windows is not None and item["winid"] not in windows:
            continue
        where = "%s: %s %s" % (item["window"] or "(untitled window)", item["class"], item["id"] or "")
        texts = [t for t in item["texts"] if t.strip()]
        for text in texts + [item["accname"], item["accdesc"], item["tooltip"]]:
            if text and is_key(text):
                fault("%s shows a catalogue key or lookup failure: %r" % (where, text))
        if item.get("clipped"):
            fault("%s shows its text cut off: %r" % (where, texts[0] if texts else ""))
        kind = item["kind"]
        said = item["accname"].strip() or item["accdesc"].strip()
        if kind == "window" and not texts and not said:
            fault("%s has no title" % where)
        elif kind == "button":
            if not said:
                fault("%s is a button a screen reader reads nothing of (no text, name or tool tip)" % where)
            elif item["class"] not in swatches and not _shows_something(p, shot, item):
                fault("%s is a blank button (no picture, no text)" % where)
        elif kind == "field" and not said:
            fault("%s is a field without a label or name" % where)
    for control in nameless_controls(p, windows):
        text = control["text"] + " has no accessible name"
        faults.append((text, control) if with_items else text)
    return faults


def painted_faults(p, label, windows, timeout=5, **options):
    """unreadable_controls of a look at the screen, looked at again until it finds none or
    timeout passes: a window just shown is painted a moment later, its buttons blank until
    then. The last look and its faults."""
    seen = []

    def clear():
        shot = p.screenshot(label)
        seen.append((shot, unreadable_controls(p, shot, windows, **options)))
        return not seen[-1][1]
    harness.wait_for(clear, timeout, interval=0.2)
    return seen[-1]


def nameless_controls(p, windows=None):
    """The visible controls and items (list rows, tabs, a grid's pictures) of the given windows
    (winids; default all) that a screen reader reads no name of, walked through Qt's
    accessibility in the program: one text each, naming the window, class, id and role."""
    return [c for c in p.ask("nameless") if windows is None or c["winid"] in windows]


# What a screen reader meets as a control: each needs a name. Static texts, pictures, panes
# and fillers that take no focus are what a person reads or passes over.
ATSPI_CONTROLS = {"push button", "toggle button", "check box", "radio button", "combo box", "text", "entry",
                  "password text", "spin button", "slider", "list", "table", "tree", "tree table",
                  "page tab list", "progress bar", "menu item", "check menu item", "radio menu item", "link",
                  "list item", "page tab", "tree item"}


def atspi_nameless(p, title):
    """The showing controls and items of the window with the title (as window managers and screen
    readers name it) that the AT-SPI walk of the real program finds without a name; a combo box's
    own text field is the combo box's part."""
    faults = []
    for item in p.atspi(title):
        if item["window"] != title or item["name"].strip():
            continue
        if item["parent"] == "combo box":
            continue
        if item["role"] in ATSPI_CONTROLS or (item["focusable"] and item["enabled"] and
                                              item["role"] not in ("frame", "dialog", "window", "label")):
            faults.append("%s: %s (%s) has no name over AT-SPI" % (title, item["role"],
                                                                  "focusable" if item["focusable"] else "not focusable"))
    return faults


def menu_texts(tree):
    """Every item text of a menu tree (the hook's menus answer)."""
    for entry in tree or []:
        yield entry["text"]
        for text in menu_texts(entry.get("items")):
            yield text
