"""The parts a person may carry over with Image > Modify Selected Images... follow the kinds of
the images to modify: on a camera shot the camera's parts (lens, white balance, exposure, the
shot's dust) are offered with the parts of every image, and the film parts (film type, film
tone) stay disabled and unchecked."""

import harness
from cases._startup import back_in_use
from cases.camera_shot import choose_single_shot, shoot

PROGRAM = {"devices": "camera"}

ADD_SETTINGS_BOX = "1815"
ADD_SETTINGS_DISCLOSURE = "1686"
# Part boxes by the kinds of images they apply to.
CAMERA_PARTS = {"2256": "lens", "2169": "white balance", "2162": "exposure", "2257": "shot dust"}
FILM_PARTS = {"2258": "film type", "2167": "film tone"}
COMMON_PARTS = {"2172": "sliders", "2165": "curves", "2161": "mode", "2171": "crop"}


def case_a_camera_shot_offers_the_camera_parts_and_not_the_film_parts(p):
    main = p.main_window()
    back_in_use(p)
    p.activate(main)
    choose_single_shot(p)
    p.find_one("2024", timeout=10, enabled=True)

    def click_capture():
        """the Capture button"""
        p.click("2024")

    shoot(p, click_capture, "Image 001.ruv")
    p.activate(p.main_window())
    before = {w["winid"] for w in p.windows()}
    p.menu("Image", "Modify Selected Images...")
    dialog = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] not in before
                                            and w["class"] == "CNewModifySelectedDialog"), None), 10)
    if dialog is None:
        p.fail("Image > Modify Selected Images... opened no dialog (%s)" % p.screenshot("no-modify"))
    found = lambda: {w["id"]: w for w in p.find(ADD_SETTINGS_BOX) + [x for i in CAMERA_PARTS.keys() | FILM_PARTS.keys()
                                                                       | COMMON_PARTS.keys() for x in p.find(i)]
                     if w.get("window_class") == "CNewModifySelectedDialog"}
    box = harness.wait_for(lambda: found().get(ADD_SETTINGS_BOX), 5)
    if box is None:
        p.fail("the dialog shows no add-settings box (%s)" % p.screenshot("no-add-settings"))
    # The part boxes are in the add-settings group: its arrow opens it.
    if "2172" not in found():
        p.click_rect(next(w for w in p.find(ADD_SETTINGS_DISCLOSURE)
                          if w.get("window_class") == "CNewModifySelectedDialog"))
    if not harness.wait_for(lambda: "2172" in found(), 5):
        p.fail("the add-settings group shows no part boxes (%s)" % p.screenshot("no-parts"))
    box = found()[ADD_SETTINGS_BOX]
    if not box["checked"]:
        p.click_rect(box)
    if not harness.wait_for(lambda: found()[ADD_SETTINGS_BOX]["checked"], 5):
        p.fail("the add-settings box stays clear (%s)" % p.screenshot("add-settings-clear"))
    shot = p.screenshot("modify-parts")
    boxes = found()
    missing = sorted((CAMERA_PARTS.keys() | FILM_PARTS.keys() | COMMON_PARTS.keys()) - boxes.keys())
    p.check(not missing, "the dialog shows no part boxes %s (%s)" % (missing, shot))
    # Opened, the group shows every part box's text whole, and the groups below stay clear of it.
    shown = [w for w in p.ask("walk") if w.get("winid") == dialog["winid"] and w.get("visible", True)]
    clipped = [w["texts"] for w in shown if w.get("clipped")]
    p.check(not clipped, "the opened add-settings group cuts these texts: %s (%s)" % (clipped, shot))
    rename = next((w for w in shown if w["id"] == "1011"), None)
    lowest = max(boxes[i]["y"] + boxes[i]["h"] for i in boxes if i != ADD_SETTINGS_BOX)
    p.check(rename is not None and rename["y"] >= lowest, "the rename header %s overlaps the part boxes, "
            "whose lowest ends at %s (%s)" % (rename and (rename["y"], rename["h"]), lowest, shot))
    for parts, offered in ((CAMERA_PARTS, True), (COMMON_PARTS, True), (FILM_PARTS, False)):
        for id_, name in parts.items():
            p.check(boxes[id_]["enabled"] == offered, "the %s box is %s on a camera shot (%s)"
                    % (name, "enabled" if boxes[id_]["enabled"] else "disabled", shot))
            if not offered:
                p.check(not boxes[id_]["checked"], "the disabled %s box is checked (%s)" % (name, shot))
    # With the rename and IPTC groups opened too, every text of the dialog still reads whole.
    in_dialog = lambda id_: next((w for w in p.find(id_) if w.get("window_class") == "CNewModifySelectedDialog"), None)
    for arrow, body in (("1687", "1821"), ("1690", "1662")):
        if in_dialog(body) is None:
            p.click_rect(in_dialog(arrow))
        if harness.wait_for(lambda: in_dialog(body), 5) is None:
            p.fail("the arrow %s opened no group (%s)" % (arrow, p.screenshot("group-%s" % arrow)))
    shot = p.screenshot("modify-all-open")
    clipped = [w["texts"] for w in p.ask("walk") if w.get("winid") == dialog["winid"] and w.get("clipped")]
    p.check(not clipped, "the dialog with every group open cuts these texts: %s (%s)" % (clipped, shot))
    p.activate(dialog)
    p.key("Escape")
