"""The Tools page of the preferences sheet, which only Alt held while the sheet opens brings, in
the real program: its button removes the preloaded-library list from UserLinks.ini and keeps
the file's other sections; its check combo opens on the automatic check's state; and OK writes
the threaded-detail choice into UserLinks.ini."""

import configparser
import os

import harness
from cases._preferences import open_preferences_with_alt

PROGRAM = {"devices": "scanner",
           "files": {".local/share/Vantrel/UserLinks.ini":
                     "[PreloadDLLS]\n/nowhere/libgone.so=1\n[KeptByTheTools]\nvalue=7\n"}}


def _ini(p):
    ini = configparser.ConfigParser(strict=False, interpolation=None)
    ini.optionxform = str
    ini.read(os.path.join(p.data, "Vantrel", "UserLinks.ini"), encoding="utf-8")
    return ini


def _tools_page(p, dialog):
    """Brings the Tools page up; its controls by id."""
    tabs = harness.wait_for(lambda: next((c for c in p.ask("walk") if c["winid"] == dialog["winid"] and
                                          c["kind"] == "tabs"), None), 5)
    p.check(tabs and "Tools" in tabs["texts"], "the sheet opened with Alt has the pages %s" % (tabs and tabs["texts"]))
    p.click_at(tabs["x"] + 8, tabs["y"] + tabs["h"] // 2)
    for _ in range(tabs["texts"].index("Tools")):
        p.key("Right")
    page = lambda: {c["id"]: c for c in p.ask("walk") if c["winid"] == dialog["winid"] and c["id"]}
    p.check(harness.wait_for(lambda: "2113" in page(), 5), "the Tools page did not open (%s)" % p.fail_shot("no-tools"))
    return page


def case_the_tools_page_removes_the_preload_list_and_ok_keeps_the_threaded_detail_choice(p):
    p.main_window()
    p.check(_ini(p).has_section("PreloadDLLS"), "the prepared UserLinks.ini has no preload list")
    dialog = open_preferences_with_alt(p)
    page = _tools_page(p, dialog)
    shot = p.fail_shot("tools-page")
    combo = page()["2210"]
    p.check("Off" in combo["texts"], "the check combo opens reading %r, not the automatic check's Off (%s)" % (
        combo["texts"], shot))

    p.click_rect(page()["2113"])
    p.check(harness.wait_for(lambda: not _ini(p).has_section("PreloadDLLS"), 5),
            "the button left the preload list in UserLinks.ini: %s" % _ini(p).sections())
    p.check(_ini(p).has_section("KeptByTheTools") and _ini(p)["KeptByTheTools"].get("value") == "7",
            "removing the preload list lost the file's other sections: %s" % _ini(p).sections())

    threaded = lambda: next(w for w in p.find("2213") if w["window"] == "Preferences")
    was = threaded()["checked"]
    # On its box: the row beyond the label does not take the click.
    box = threaded()
    p.click_at(box["x"] + 8, box["y"] + box["h"] // 2)
    p.check(harness.wait_for(lambda: threaded()["checked"] != was, 5), "the threaded detail box did not change")
    p.click_rect(next(c for c in p.ask("walk") if c["winid"] == dialog["winid"] and c["texts"] == ["OK"]))
    p.check(harness.wait_for(lambda: all(w["winid"] != dialog["winid"] for w in p.windows()), 10),
            "OK did not close the preferences (%s)" % p.fail_shot("tools-ok"))
    stored = harness.wait_for(lambda: _ini(p).has_section("DetailWindow") and
                              _ini(p)["DetailWindow"].get("kThreadedDetailKey"), 5)
    p.check(stored == ("0" if was else "1"), "after OK UserLinks.ini holds the threaded detail choice %r, not %r" % (
        stored, "0" if was else "1"))


def _choose_check(p, dialog, page, text):
    """Picks an entry of the library check combo as a person does: opens it and types it."""
    p.open_list(page()["2210"])
    p.type_text(text)
    p.key("Return")
    p.check(harness.wait_for(lambda: page()["2210"]["accname"] == text, 5),
            "the check combo reads %r, not %r (%s)" % (page()["2210"]["accname"], text, p.fail_shot("check-combo")))


def _close_with_escape(p, dialog):
    p.key("Escape")
    p.check(harness.wait_for(lambda: all(w["winid"] != dialog["winid"] for w in p.windows()), 10),
            "Escape does not close the preferences opened with Alt")


def case_the_automatic_check_chosen_on_the_page_holds_without_ok_and_opens_the_page_again(p):
    """The check combo acts at once: an interval chosen and the sheet cancelled, the page opens
    again on that interval; Off chosen, it opens on Off."""
    for chosen in ("Every minute", "Off"):
        dialog = open_preferences_with_alt(p)
        page = _tools_page(p, dialog)
        _choose_check(p, dialog, page, chosen)
        _close_with_escape(p, dialog)
        dialog = open_preferences_with_alt(p)
        page = _tools_page(p, dialog)
        shot = p.fail_shot("check-again")
        p.check(page()["2210"]["accname"] == chosen, "after %r and Cancel the page opens on %r (%s)" % (
            chosen, page()["2210"]["accname"], shot))
        _close_with_escape(p, dialog)
