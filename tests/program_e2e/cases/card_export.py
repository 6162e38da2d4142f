"""A back whose card holds shots, worked from its card browser ("Import"): Transfer with Ctrl and
Shift held copies the selected shot from the card into a chosen folder (a file with its card
header, and the folder's index file), and the browser shows the back's own card afterwards; its
name filter leaves the shots whose names hold the text, in any case, and its approval filter the
shots given that level; a
selected shot deleted in the browser, or loaded into the capture folder with "Delete from card
after transfer", goes from the back's card itself."""

import glob
import os
import struct

import harness
from cases.card_browser import CARD_SHOTS, import_window, open_load_images, saturated_runs

PROGRAM = {"devices": "card"}

# The simulated card (testing/SimulatedHardware.cpp): shots with file ids 21 on, of 4134 x 4128
# 16-bit samples, each with a preview of 255 x 255 in its small record (from byte 312).
FIRST_SHOT_ID = 21
SHOT_SIZE = (4134, 4128)
PREVIEW_SIDE, PREVIEW_AT = 255, 312


def shown_previews(p):
    """The screenshot and the number of shot previews the card browser shows."""
    shot = p.screenshot("card-export")
    window = import_window(p)
    return shot, len(saturated_runs(p.pixels(shot, window))) if window else 0


def wait_previews(p, count, timeout):
    found = harness.wait_for(lambda: (lambda s: s if s[1] == count else None)(shown_previews(p)), timeout,
                             interval=0.5)
    return found or shown_previews(p)


def dialog_control(p, dialog, control):
    return next(c for c in p.ask("walk") if c.get("winid") == dialog["winid"] and c["id"] == control)


def select_shot(p, index):
    """Clicks preview `index` of the card browser: that shot alone is selected."""
    # A reader task still at work on the card (a read again, a copy's end) restores the
    # selection it found when it is done: the click waits for it.
    harness.wait_for(p.tasks_idle, 20, interval=0.2)
    shot = p.screenshot("card-select")
    window = import_window(p)
    area = p.pixels(shot, window)
    first, last = saturated_runs(area)[index]
    spread = area.max(axis=2).astype(int) - area.min(axis=2).astype(int)
    rows = [y for y in range(area.shape[0]) if (spread[y, first:last + 1] > 120).mean() > 0.5]
    p.activate(next(w for w in p.windows() if w["title"] == "Import"))
    # A key the program still holds (let go while its window was blocked by a question or
    # dialog) would make the click add to the selection, or a delete skip its question.
    focus = p.ask("focus") or {}
    p.check(not focus.get("held") and not focus.get("modifiers"),
            "the program holds keys before the click on preview %d (%s; %s)" %
            (index, {k: focus.get(k) for k in ("held", "modifiers", "window")}, p.fail_shot("card-modifiers")))
    p.click_at(window["x"] + (first + last) // 2, window["y"] + rows[len(rows) // 2])
    harness.wait_for(p.tasks_idle, 20, interval=0.2)


def case_the_name_filter_shows_the_shots_whose_name_holds_its_text_in_any_case(p):
    """Text typed into the card browser's name filter (control 1014), in lower case, leaves the
    one shot whose name holds it in upper case; an emptied filter shows the whole card again."""
    p.main_window(timeout=15)
    # The card browser may open under the start-up picture: it is counted once that closed.
    p.wait_out_splash()
    shot, count = wait_previews(p, CARD_SHOTS, 60)
    p.check(count == CARD_SHOTS, "the card browser shows %d previews, not %d (%s)" % (count, CARD_SHOTS, shot))
    browser = p.window(title="Import", timeout=5)

    def field():
        return next((c for c in p.find("1014") if c["window"] == "Import"), None)

    def filter_by(text):
        p.activate(browser)
        if text:
            p.check(p.type_into(field, text), "the name filter holds %r, not %r" % ((field() or {}).get("text"), text))
        else:
            p.click_rect(field())
            p.key("ctrl+a", "BackSpace")
        # The filter applies when the field loses the focus.
        p.key("Tab")

    filter_by("ot0002")
    shot, count = wait_previews(p, 1, 15)
    p.check(count == 1, "the filter \"ot0002\" leaves %d previews, not SHOT0002's one (%s)" % (count, shot))
    # The window's count: shown (listed).
    p.check(any(c["window"] == "Import" for c in p.find("1 (%d)" % CARD_SHOTS)),
            "the card browser does not count 1 of %d shown (%s)" % (CARD_SHOTS, shot))
    filter_by("")
    shot, count = wait_previews(p, CARD_SHOTS, 15)
    p.check(count == CARD_SHOTS, "the emptied filter shows %d previews, not %d (%s)" % (count, CARD_SHOTS, shot))


def case_a_level_set_on_a_shot_is_what_the_approval_filter_shows(p):
    """"Set approval level 1" on one selected shot, then "Show only approval level 1": only that
    shot is shown; the filter switched off again shows the whole card."""
    select_shot(p, 0)
    browser = p.window(title="Import", timeout=5)

    def press(control):
        button = next(c for c in p.ask("walk") if c.get("winid") == browser["winid"] and c["id"] == control)
        p.activate(browser)
        p.click_rect(button)

    press("2183")
    press("2186")
    shot, count = wait_previews(p, 1, 15)
    p.check(count == 1, "Show only approval level 1 leaves %d previews, not the one shot set to it (%s)" %
            (count, shot))
    p.check(any(c["window"] == "Import" for c in p.find("1 (%d)" % CARD_SHOTS)),
            "the card browser does not count 1 of %d shown (%s)" % (CARD_SHOTS, shot))
    press("2186")
    shot, count = wait_previews(p, CARD_SHOTS, 15)
    p.check(count == CARD_SHOTS, "without the approval filter the browser shows %d previews, not %d (%s)" %
            (count, CARD_SHOTS, shot))


def case_the_selected_shot_is_copied_into_a_folder_with_ctrl_and_shift_held(p):
    """Transfer with Ctrl and Shift held, on one selected shot of the card: OK asks for a folder
    and the shot, with its card header, and the folder's index file are written there; nothing
    else of the card is copied, and the browser shows the back's card again afterwards."""
    p.main_window(timeout=15)
    shot, count = wait_previews(p, CARD_SHOTS, 60)
    p.check(count == CARD_SHOTS, "the card browser shows %d previews, not %d (%s)" % (count, CARD_SHOTS, shot))
    folder = os.path.join(p.home, "Card copy")
    os.makedirs(folder)
    select_shot(p, 0)
    transfer = next(c for c in p.find("Transfer") if c["window"] == "Import")
    before = {w["winid"] for w in p.windows()}
    p.xdotool("mousemove", "--sync", transfer["x"] + transfer["w"] // 2, transfer["y"] + transfer["h"] // 2)
    p.xdotool("keydown", "ctrl+shift")
    try:
        p.xdotool("click", "1")
        dialog = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] not in before and
                                                w["title"] == "Load Images"), None), 10)
    finally:
        p.xdotool("keyup", "ctrl+shift")
    p.check(dialog is not None, "Transfer opened no Load Images dialog (%s)" % p.fail_shot("load-images"))
    # The one selected shot is counted.
    counted = lambda: (dialog_control(p, dialog, "1678")["texts"] or [""])[0].strip()
    p.check(harness.wait_for(lambda: counted() == "1", 5),
            "Load Images counts %r shots, not the one selected (%s)" % (counted(), p.fail_shot("export-count")))
    before = {w["winid"] for w in p.windows()}
    p.click_rect(next(c for c in p.find("1") if c["window"] == "Load Images" and c["class"] == "QPushButton"))
    chooser = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] not in before and
                                             w["class"] == "CKSFileDialog"), None), 10)
    p.check(chooser is not None, "OK asked for no destination folder (%s)" % p.fail_shot("export-folder"))
    p.enter_in_file_dialog(chooser, folder)

    index_files = lambda: glob.glob(os.path.join(folder, "fat*.ibb"))

    def index_ended():
        # The index is opened first and gets each file's lines once that file has its name;
        # its closing blank line comes after the last one.
        files = index_files()
        if not files:
            return False
        with open(files[0], "rb") as f:
            return f.read().endswith(b"\r\n\r\n")
    done = harness.wait_for(lambda: index_ended() and not any(w["class"] == "CKSFileDialog" or
                                                              w["title"] == "Load Images" for w in p.windows()),
                            60, interval=0.5)
    shot = p.screenshot("card-exported")
    p.check(done, "the export wrote %s (%s)" % (sorted(os.listdir(folder)), shot))

    # One file per record of the card: "im" + back id + file id in hexadecimal, ".ibi" for a
    # shot and ".ibc" for a calibration record, each with its 64-byte card header.
    records = {}
    for path in glob.glob(os.path.join(folder, "im*")):
        with open(path, "rb") as f:
            data = f.read()
        p.check(len(data) >= 64, "%s holds only %d bytes" % (path, len(data)))
        for order in (">", "<"):
            file_id, back_id, small_at, large_at, small, large, serial = struct.unpack(order + "7I", data[:28])
            if os.path.basename(path) == "im%08x%08x.%s" % (back_id, file_id, "ibc" if file_id >= 0xFFFF0000
                                                            else "ibi"):
                break
        else:
            p.fail("%s is not named after its header's ids %s" % (path, data[:8].hex()))
        p.check(data[28:64] == bytes(36), "%s: the header's reserved bytes are not zero" % path)
        p.check(len(data) == 64 + small + large, "%s holds %d bytes, not its header's 64 + %d + %d" %
                (path, len(data), small, large))
        p.check(serial == back_id, "%s names the exporting back %d, not the card's %d" % (path, serial, back_id))
        # A shot's small record with its preview (1680 bytes and 3 bytes a preview pixel), then
        # its raw samples, both as the card holds them.
        p.check((small, large) == (1680 + 3 * PREVIEW_SIDE * PREVIEW_SIDE, 2 * SHOT_SIZE[0] * SHOT_SIZE[1]),
                "%s: parts of %d and %d bytes, not the shot's small record and raw data" % (path, small, large))
        preview = data[64 + PREVIEW_AT:64 + PREVIEW_AT + 3 * PREVIEW_SIDE * PREVIEW_SIDE]
        p.check(len(set(preview)) > 8 and len(set(data[64 + small::997])) > 8,
                "%s: the preview or the raw data copied are blank" % path)
        records[file_id] = (back_id, os.path.basename(path), large)
    p.check(list(records) == [FIRST_SHOT_ID], "the folder holds records %s, not the selected shot's %#x" %
            (sorted(hex(i) for i in records), FIRST_SHOT_ID))

    # The index file names the back and lists every exported file by name and full path.
    back_id = next(iter(records.values()))[0]
    index = index_files()
    p.check(index == [os.path.join(folder, "fat%08x.ibb" % back_id)], "the index file is %s" % index)
    with open(index[0], "rb") as f:
        lines = f.read().decode("latin-1").split("\r\n")
    p.check(lines[0] == "DEVICE=%d" % back_id and lines[1] == "PATH=%s" % index[0] and lines[-2:] == ["", ""],
            "the index file starts %r and ends %r" % (lines[:2], lines[-2:]))
    names = sorted(line[5:] for line in lines if line.startswith("NAME="))
    paths = sorted(line[9:] for line in lines if line.startswith("FULLPATH="))
    p.check(names == sorted(r[1] for r in records.values()) and paths == [os.path.join(folder, n) for n in names],
            "the index lists %s / %s" % (names, paths))

    # The directory went back to the back: the browser still shows the card's shots.
    shot, count = wait_previews(p, CARD_SHOTS, 30)
    p.check(count == CARD_SHOTS, "after the export the card browser shows %d previews, not the card's %d (%s)" %
            (count, CARD_SHOTS, shot))
    p.check(not any(w["title"] == "Vantrel message" for w in p.windows()), "the export left a message (%s)" % shot)


def read_card_again(p):
    """Chooses the card's place in the card browser's location list again: the browser reads
    the card from the back anew."""
    browser = p.window(title="Import", timeout=5)
    combo = next(c for c in p.ask("walk") if c.get("winid") == browser["winid"] and c["id"] == "1969")
    before = {w["winid"] for w in p.windows()}
    p.activate(browser)
    p.click_rect(combo)
    harness.wait_for(lambda: any(w["winid"] not in before for w in p.windows()), 5)
    p.key("Return")


def case_a_shot_deleted_in_the_card_browser_goes_from_the_backs_card(p):
    """Delete on one selected shot of the card browser, confirmed twice (the list of files to
    delete, then "permanently"): the browser shows the other shots, and so does the card read
    again from the back."""
    select_shot(p, 1)
    before = {w["winid"] for w in p.windows()}
    p.key("Delete")
    asked = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] not in before), None), 10)
    shot = p.screenshot("delete-asked")
    p.check(asked and asked["title"] == "Delete Files Permanently", "Delete asked %s (%s)" % (asked, shot))
    # Clicked where the window manager has put the question (under load it moves the window
    # after the program laid it out).
    asked = p.settled(asked)
    before = {w["winid"] for w in p.windows()}
    p.click_rect(next(c for c in p.ask("walk") if c.get("winid") == asked["winid"] and c["id"] == "1"))
    # A permanent delete is asked once more.
    sure = harness.wait_for(lambda: next((b for b in p.message_boxes() if b["winid"] not in before and
                                          "permanently delete" in b["text"]), None), 10)
    p.check(sure, "OK asked nothing more (%s)" % p.fail_shot("delete-sure"))
    sure = p.settled(sure)
    p.click_rect(next(w for w in p.ask("walk") if w.get("winid") == sure["winid"] and w["kind"] == "button" and
                      w["texts"] and w["texts"][0].replace("&", "") == "OK"))
    p.check(harness.wait_for(lambda: all(w["winid"] not in (asked["winid"], sure["winid"]) for w in p.windows()), 10),
            "the delete question stayed (%s)" % p.fail_shot("delete-stayed"))
    shot, count = wait_previews(p, CARD_SHOTS - 1, 20)
    p.check(count == CARD_SHOTS - 1, "after the delete the card browser shows %d previews, not %d (%s)" %
            (count, CARD_SHOTS - 1, shot))
    # The card read again from the back lists the two others: the back itself deleted the shot.
    read_card_again(p)
    shot, count = wait_previews(p, CARD_SHOTS, 5)
    p.check(count == CARD_SHOTS - 1, "the card read again shows %d shots, not %d: the back kept the deleted one (%s)"
            % (count, CARD_SHOTS - 1, shot))


def case_a_shot_loaded_with_delete_from_card_is_in_the_capture_folder_and_off_the_card(p):
    """Transfer on one selected shot with "Delete from card after transfer" checked: the shot
    lands in the capture folder under its card name, leaves the card browser, and the card read
    again from the back no longer holds it."""
    shot, count = wait_previews(p, CARD_SHOTS - 1, 20)
    p.check(count == CARD_SHOTS - 1, "the card browser shows %d previews, not %d (%s)" % (count, CARD_SHOTS - 1, shot))
    # The last shot of the card: SHOT0003 (SHOT0002 was deleted).
    select_shot(p, 1)
    dialog = open_load_images(p)
    counted = lambda: (dialog_control(p, dialog, "1678")["texts"] or [""])[0].strip()
    p.check(harness.wait_for(lambda: counted() == "1", 5),
            "Load Images counts %r shots, not the one selected (%s)" % (counted(), p.fail_shot("load-count")))
    p.click_rect(dialog_control(p, dialog, "1852"))
    p.click_rect(next(c for c in p.find("1") if c["window"] == "Load Images" and c["class"] == "QPushButton"))
    target = os.path.join(p.home, "Scratchpad", "SHOT 0003.ruv")
    loaded = harness.wait_for(lambda: os.path.exists(target) and not any(w["title"] == "Load Images"
                                                                       for w in p.windows()), 60, interval=0.5)
    shot, count = wait_previews(p, CARD_SHOTS - 2, 20)
    p.check(loaded, "the transfer wrote %s (%s)" % (sorted(os.listdir(os.path.dirname(target))), shot))
    p.check(count == CARD_SHOTS - 2, "after the transfer the card browser shows %d previews, not %d (%s)" %
            (count, CARD_SHOTS - 2, shot))
    read_card_again(p)
    shot, count = wait_previews(p, CARD_SHOTS - 1, 5)
    p.check(count == CARD_SHOTS - 2, "the card read again shows %d shots, not %d: the back kept the loaded one (%s)"
            % (count, CARD_SHOTS - 2, shot))
