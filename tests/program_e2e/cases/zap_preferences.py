"""Delete preferences at exit, as a person uses it: the box in the preferences (opened with Alt held) warns that the
preferences folder will be deleted, File > Exit asks "Zap Vantrel Preferences Folder now?" and,
answered Yes, the program ends with its preferences folder gone and a new start makes a fresh
one."""

import os

import harness
from cases._preferences import open_preferences_with_alt

PROGRAM = {"devices": "scanner"}


def _answer(p, box, text):
    button = next(w for w in p.ask("walk") if w["winid"] == box["winid"] and w["kind"] == "button"
                  and w["texts"] and w["texts"][0].replace("&", "") == text)
    p.click_rect(button)


def _box(p, words, timeout=10):
    return harness.wait_for(lambda: next((b for b in p.message_boxes() if words in b["text"]), None), timeout)


def case_yes_to_the_zap_question_deletes_the_preferences_folder_at_the_exit(p):
    p.main_window()
    folder = os.path.join(p.data, "Vantrel")
    p.check(os.path.isdir(folder), "the start made no preferences folder %s" % folder)
    # The box is one of the sheet's expert controls, which Alt held while it opens brings.
    dialog = open_preferences_with_alt(p)
    box = next(w for w in p.find("1009") if w["window"] == dialog["title"])
    p.click_at(box["x"] + 8, box["y"] + box["h"] // 2)
    warning = _box(p, "will be deleted when the application quits")
    p.check(warning, "ticking Delete preferences at exit gave no warning (%s)" % p.fail_shot("no-warning"))
    p.activate(warning)
    p.key("Return")
    p.click_rect(next(c for c in p.ask("walk") if c["winid"] == dialog["winid"] and c["texts"] == ["OK"]))
    p.check(harness.wait_for(lambda: all(w["winid"] != dialog["winid"] for w in p.windows()), 10),
            "OK did not close the preferences (%s)" % p.fail_shot("prefs-left"))
    p.check(os.path.isdir(folder), "the preferences folder went before the exit")

    p.menu("File", "Exit")
    question = _box(p, "Zap Vantrel Preferences Folder now?", 30)
    p.check(question, "File > Exit asked no zap question (%s)" % p.fail_shot("no-question"))
    shot = p.fail_shot("zap-question")
    _answer(p, question, "Yes")
    p.check(p.wait_exit(30) == 0, "the program did not end with status 0 after Yes (%s)" % shot)
    p.check(not os.path.exists(folder), "the preferences folder %s is still there after Yes" % folder)
    p.restart()
    p.main_window()
    p.check(harness.wait_for(lambda: os.path.isdir(folder), 10), "the next start made no fresh preferences folder")
