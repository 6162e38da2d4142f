"""The frame list kept between runs: a start that finds only the older binary frame file
"FramesPref.prf" shows its user frame and its changed menu map in the preview window's frame
box; File > Exit writes the keyed "FramesPref.xml" (the frame manager's save) and the binary
file again (the preferences' save), both holding the user frame, and the next start takes the
frames from the keyed file even with the binary one gone."""

import os
import struct
import xml.dom.minidom

import harness
from cases._startup import ends_with_file_exit

USER_FRAME = "Sleeve 6 x 5.6"
SCANNER_MODELS = 0x0420  # the simulated scanner's models: the rows its frame box lists


def _binary_frames():
    """Version 3, big-endian: frame 3 of the scanner's models hidden from the menus (menu
    map 0), one user frame of type 16 (the scanner's strip type) for those models, no user holders, no physical sizes."""
    out = struct.pack(">B", 3)
    out += struct.pack(">H", 1) + struct.pack(">HHH", 3, SCANNER_MODELS, 0)
    out += struct.pack(">H", 1)
    out += struct.pack(">HHffffhh", 150, 16, 0.0, 6.0, 6.0, 5.6, SCANNER_MODELS, SCANNER_MODELS)
    out += USER_FRAME.encode("ascii") + b"\0"
    out += struct.pack(">H", 0) + struct.pack(">H", 0)
    return out


PRF = _binary_frames()
PROGRAM = {"devices": "scanner", "files": {".local/share/Vantrel/FramesPref.prf": PRF}}


def _folder(p):
    return os.path.join(p.data, "Vantrel")


def _frame_box(p):
    return next((c for c in p.ask("walk") if c["id"] == "1004" and c["window"] == "Vantrel"), None)


def _lines(p):
    box = harness.wait_for(lambda: _frame_box(p), 30)
    return box["texts"] if box else []


def _wait_for_tasks(p):
    running = lambda: [t for t in (p.ask("tasks") or {"tasks": []})["tasks"] if t["state"] in ("waiting", "active")]
    p.check(harness.wait_for(lambda: not running(), 60, interval=0.2),
            "the start's tasks did not end: %s" % running())


def _binary_user_frames(data):
    """(id, type, height, name) of each user frame of a binary frame file."""
    at = 1
    (count,) = struct.unpack_from(">H", data, at)
    at += 2 + 6 * count
    (count,) = struct.unpack_from(">H", data, at)
    at += 2
    frames = []
    for _ in range(count):
        frame, kind, _y, _w6, _w8, height, _model, _menu = struct.unpack_from(">HHffffhh", data, at)
        at += 24
        end = data.index(b"\0", at)
        frames.append((frame, kind, round(height, 3), data[at:end].decode("ascii")))
        at = end + 1
    return frames


def _keyed_frames(path):
    """The "Frames" list of the keyed file as dicts of key: text."""
    document = xml.dom.minidom.parse(path)
    top = document.documentElement.getElementsByTagName("dict")[0]
    children = [n for n in top.childNodes if n.nodeType == n.ELEMENT_NODE]
    keys = [n.firstChild.data for n in children[0::2]]
    frames = children[1::2][keys.index("Frames")]
    result = []
    for entry in (n for n in frames.childNodes if n.nodeType == n.ELEMENT_NODE):
        fields = [n for n in entry.childNodes if n.nodeType == n.ELEMENT_NODE]
        result.append({k.firstChild.data: (v.firstChild.data if v.firstChild else "")
                       for k, v in zip(fields[0::2], fields[1::2])})
    return keys, result


def case_the_binary_file_gives_the_frame_box_its_user_frame_and_menu_maps(p):
    p.main_window(timeout=30)
    lines = _lines(p)
    # The list as a person opens it.
    p.click_rect(_frame_box(p))
    popup = harness.wait_for(lambda: next((w for w in p.windows() if w.get("class") == "QComboBoxPrivateContainer"), None), 5)
    shot = p.fail_shot("frame-box")
    p.key("Escape")
    p.check(popup is not None, "the frame box opened no list (%s)" % shot)
    p.check(USER_FRAME in lines, "the frame box lacks the stored user frame: %s (%s)" % (lines, shot))
    p.check("6 x 7" not in lines, "6 x 7 is listed though its stored menu map hides it: %s" % lines)
    p.check("6 x 6" in lines, "the built-in 6 x 6 is gone: %s" % lines)
    p.check(not os.path.exists(os.path.join(_folder(p), "FramesPref.xml")),
            "a keyed frame file exists before the exit")


def case_the_exit_writes_the_keyed_file_and_the_next_start_reads_it(p):
    _wait_for_tasks(p)
    ends_with_file_exit(p)
    keyed = os.path.join(_folder(p), "FramesPref.xml")
    p.check(os.path.exists(keyed), "File > Exit wrote no %s" % keyed)
    with open(os.path.join(_folder(p), "FramesPref.prf"), "rb") as f:
        p.check(_binary_user_frames(f.read()) == [(150, 16, 5.6, USER_FRAME)],
                "the binary file written at the exit lacks the user frame")
    keys, frames = _keyed_frames(keyed)
    p.check(keys == ["streamableVersion", "Frames", "Holders"], "the keyed file's keys: %s" % keys)
    ids = [int(f["Frame"]) for f in frames]
    p.check(ids == sorted(ids), "the frames are not written in id order: %s" % ids)
    mine = [f for f in frames if f.get("Name") == USER_FRAME]
    p.check(len(mine) == 1 and mine[0]["Frame"] == "150" and float(mine[0]["Height"]) == 5.6 and
            list(mine[0])[:2] == ["streamableVersion", "Name"],
            "the user frame as written: %s" % mine)
    three = [f for f in frames if f["Frame"] == "3" and f["ModelMap"] == str(SCANNER_MODELS)]
    p.check(len(three) == 1 and three[0]["MenuMap"] == "0", "frame 3 of the scanner's models: %s" % three)

    # The keyed file alone now holds the user's frames.
    os.unlink(os.path.join(_folder(p), "FramesPref.prf"))
    p.restart()
    p.main_window(timeout=30)
    lines = _lines(p)
    shot = p.fail_shot("frame-box-after-restart")
    p.check(USER_FRAME in lines and "6 x 7" not in lines,
            "the next start did not take the frames from the keyed file: %s (%s)" % (lines, shot))
