"""The scratchpad folder an installation proposes in UserLinks.ini: the first start takes it
over, creates it, marks the proposal as taken and the image browser watches it; the folder is
what the preferences keep at the exit."""

import configparser
import os

import harness
from cases._rawfiles import open_browser
from cases._startup import ends_with_file_exit

GROUP = "scratchpad_install"
# The folder the program's home will hold; the home lies below the group's output folder.
PROPOSED = os.path.join(harness.OUTPUT, GROUP, "home", "Proposed Scans")

PROGRAM = {"devices": "scanner",
           "files": {".local/share/Vantrel/UserLinks.ini":
                     "[ScratchpadInstall]\nInited=0\nPath=%s\n" % PROPOSED}}


def _install_section(p):
    ini = configparser.ConfigParser(strict=False, interpolation=None)
    ini.optionxform = str
    ini.read(os.path.join(p.data, "Vantrel", "UserLinks.ini"), encoding="utf-8")
    return ini["ScratchpadInstall"] if ini.has_section("ScratchpadInstall") else {}


def _browser_folder(p):
    """The folder the first browser's location box names."""
    browser = open_browser(p)
    return next((c["accname"] for c in p.ask("walk") if c["winid"] == browser["winid"] and c["id"] == "1969"), None)


def case_the_first_start_takes_the_proposed_folder_over(p):
    p.main_window()
    p.check(os.path.isdir(PROPOSED), "the start did not create the proposed folder %s" % PROPOSED)
    p.check(_install_section(p).get("Inited") == "1",
            "the start left the proposal's marker at %r" % _install_section(p).get("Inited"))
    shown = harness.wait_for(lambda: _browser_folder(p), 10)
    shot = p.fail_shot("browser-on-proposed")
    p.check(shown == PROPOSED + "/", "the browser watches %r, not the proposed %s (%s)" % (shown, PROPOSED, shot))


def case_a_later_start_with_kept_preferences_leaves_the_folder(p):
    ends_with_file_exit(p)
    with open(os.path.join(p.data, "Vantrel", "Pref.xml"), encoding="utf-8") as prefs:
        p.check(PROPOSED in prefs.read(), "the preferences written at the exit do not keep %s" % PROPOSED)
    other = os.path.join(p.home, "Other Scans")
    with open(os.path.join(p.data, "Vantrel", "UserLinks.ini"), "w", encoding="utf-8") as ini:
        ini.write("[ScratchpadInstall]\nPath=%s\n" % other)
    p.restart()
    p.main_window()
    shown = harness.wait_for(lambda: _browser_folder(p), 10)
    p.check(shown == PROPOSED + "/", "the second start moved the scratchpad to %r" % shown)
    p.check(not os.path.exists(other), "a proposal without its marker made %s" % other)
    p.check("Inited" not in _install_section(p), "the second start wrote the marker: %s" % dict(_install_section(p)))
