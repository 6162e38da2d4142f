"""The preferences sheet opened with Alt held, which adds its expert pages (shared by the groups
that work on those pages)."""

import harness


def open_preferences_with_alt(p):
    """Alt held while the sheet opens adds its expert pages. Held down from the keyboard: Alt+F
    opens the File menu and Alt+R, its Preferences item's letter, chooses the item (the window
    manager takes Alt with a click, and a lone Alt press closes an open menu)."""
    p.activate(p.main_window())
    before = {w["winid"] for w in p.windows()}
    p.xdotool("keydown", "alt")
    try:
        p.xdotool("key", "f")
        p.check(harness.wait_for(lambda: p.ask("popup Preferences..."), 10), "Alt+F opened no File menu")
        p.xdotool("key", "r")
        dialog = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] not in before), None), 10)
    finally:
        p.xdotool("keyup", "alt")
    p.check(dialog is not None, "Alt+F, Alt+R opened no dialog")
    return dialog
