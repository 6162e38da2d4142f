"""The preferences' Scan to file page as a person uses it: the byline, copyright and default
approval level typed and chosen there are what the sheet shows when it opens again, and Save
now writes them into the preferences file, where xml.dom reads them back."""

import os
import xml.dom.minidom

import harness

PROGRAM = {"devices": "scanner"}

BYLINE = "Studio Nord"
COPYRIGHT = "(c) 2026 Studio Nord, all rights reserved"


def _open_page(p):
    """The preferences sheet on its Scan to file page, and a lookup of the sheet's controls."""
    before = {w["winid"] for w in p.windows()}
    p.menu("File", "Preferences...")
    sheet = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] not in before), None), 10)
    p.check(sheet is not None, "File > Preferences... opened no sheet")
    sheet = p.settled(sheet)
    tabs = harness.wait_for(lambda: next((c for c in p.ask("walk") if c["winid"] == sheet["winid"] and
                                          c["kind"] == "tabs"), None), 5)
    if tabs is None or "Scan to file" not in tabs["texts"]:
        p.fail("the sheet has the pages %s (%s)" % (tabs and tabs["texts"], p.screenshot("no-scan-to-file")))
    p.click_at(tabs["x"] + 8, tabs["y"] + tabs["h"] // 2)
    for _ in range(tabs["texts"].index("Scan to file")):
        p.key("Right")
    # The band has a check box 1006 of its own: the page's fields are told apart by their kind.
    controls = lambda: {(c["id"] if c["kind"] != "field" else "field " + c["id"]): c for c in p.ask("walk")
                        if c["winid"] == sheet["winid"] and c["id"]}
    page = harness.wait_for(lambda: (lambda c: c if "field 1662" in c and "1239" in c else None)(controls()), 5)
    if page is None:
        p.fail("the Scan to file page did not open (%s)" % p.screenshot("no-page"))
    return sheet, controls


def _type_into(p, field, text):
    p.click_rect(field)
    p.key("ctrl+a")
    p.type_text(text)


def _band_button(p, sheet, control, text):
    return harness.wait_for(lambda: next((c for c in p.find(control) if c["window"] == sheet["title"] and
                                          c["visible"] and c["text"] == text), None), 10)


def _closed(p, sheet):
    return harness.wait_for(lambda: all(w["winid"] != sheet["winid"] for w in p.windows()), 10)


def case_the_scan_to_file_page_keeps_what_was_typed_and_save_now_stores_it(p):
    p.main_window(timeout=15)
    p.wait_out_splash()
    sheet, controls = _open_page(p)
    page = controls()
    _type_into(p, page["field 1662"], BYLINE)
    _type_into(p, page["field 1006"], COPYRIGHT)
    # The approval level: the second level, chosen from the box's list with the keyboard.
    p.open_list(page["1239"])
    p.key("Down")
    p.key("Return")
    shot = p.screenshot("scan-to-file-typed")
    ok = _band_button(p, sheet, "1", "OK")
    p.check(ok is not None, "the sheet shows no OK button (%s)" % shot)
    p.click_rect(ok)
    if not _closed(p, sheet):
        p.fail("OK did not close the preferences (%s)" % p.screenshot("ok-open"))

    sheet, controls = _open_page(p)
    page = controls()
    shot = p.look_at(sheet, "scan-to-file-again")
    shown = (page["field 1662"]["texts"][0], page["field 1006"]["texts"][0])
    p.check(shown == (BYLINE, COPYRIGHT), "the page opens again with %r (%s)" % (shown, shot))
    level = page["1239"]
    p.check(p.pixels(shot, page["field 1662"]).std() > 5, "the byline field is one flat colour (%s)" % shot)

    prefs = os.path.join(p.data, "Vantrel", "Pref.xml")
    save = _band_button(p, sheet, "1016", "Save now")
    p.check(save is not None and save["enabled"], "the sheet shows no Save now button (%s)" % shot)
    p.click_rect(save)
    box = harness.wait_for(lambda: next((b for b in p.message_boxes() if "Saving preferences done" in b["text"]), None), 10)
    if box is None:
        p.fail("Save now said nothing: %s (%s)" % (p.message_boxes(), p.screenshot("save-now")))
    document = xml.dom.minidom.parse(prefs)
    stored = {}
    for key in document.getElementsByTagName("key"):
        name = key.firstChild.data if key.firstChild else ""
        value = key.nextSibling
        while value is not None and value.nodeType != value.ELEMENT_NODE:
            value = value.nextSibling
        if name in ("Byline", "Copyright", "DefaultApprovalLevel") and value is not None:
            stored[name] = value.firstChild.data if value.firstChild else ""
    p.check(stored == {"Byline": BYLINE, "Copyright": COPYRIGHT, "DefaultApprovalLevel": "1"},
            "the preferences file holds %r (level box %s)" % (stored, level))
    p.activate(box)
    p.key("Return")
    p.check(harness.wait_for(lambda: not p.message_boxes(), 10), "the box stayed open")
    p.activate(sheet)
    p.key("Escape")
    p.check(_closed(p, sheet), "Escape does not close the preferences")
