"""Remote control of the program in scanner mode with the simulated film scanner: camera
requests are answered at once with 113 and put no box on the screen (their texts are counted in
one notice beside the main window that does not block and takes no focus), 50 clients at once
are answered before and after their logon, a scan to raw scan files lands as a file that
tiffinfo reads, and the answers are logged with the sizes that were sent."""

import glob
import os
import re
import subprocess
import threading

import harness
from cases import _remote as remote
from cases import _tqrp as tqrp
from cases._scan import tiffinfo_listing

PROGRAM = {"devices": "scanner"}


def scan_folder(p):
    return os.path.join(p.home, "Remote scans")


def point_scans_to_a_folder(p):
    """The scan-to-file job folder and a resolution of 10 % (a small file), as the scan-to-file
    window stores them in the preferences."""
    os.makedirs(scan_folder(p), exist_ok=True)
    path = os.path.join(p.data, "Vantrel", "Pref.xml")
    with open(path, encoding="utf-8") as prefs:
        text = prefs.read()
    text, count = re.subn(r"(<key>JobFolder</key>\s*<dict>.*?<key>Path</key>\s*)<string\s*/>",
                          lambda m: m.group(1) + "<string>%s</string>" % scan_folder(p), text, flags=re.S)
    p.check(count > 0, "the preferences hold no scan-to-file job folder")
    text, count = re.subn(r"(<key>PPIResize</key>\s*)<integer>\d+</integer>", r"\g<1><integer>10</integer>", text)
    p.check(count > 0, "the preferences hold no scan-to-file resolution")
    with open(path, "w", encoding="utf-8") as prefs:
        prefs.write(text)


def case_settings_switch_the_server_on(p):
    remote.switch_server_on(p, point_scans_to_a_folder)


def notices(p):
    return [w for w in p.windows() if w["id"] == "RemoteNotice"]


NOT_CAMERA = "Vantrel is not in camera mode!."


def x_focus(p):
    """The window that has the X server's keyboard focus and the one the window manager calls
    active, as the X tools say."""
    def query(*args):
        result = subprocess.run(["xdotool"] + list(args), env=p.env, capture_output=True, text=True)
        return result.stdout.strip()
    return query("getwindowfocus"), query("getactivewindow")


def focus_stays_on_the_main_window(p, before, what):
    main = p.main_window()
    p.check(before[0] == str(main["winid"]), "the main window did not have the focus before %s: %s (main %s)"
            % (what, before, main["winid"]))
    p.check(x_focus(p) == before, "the focus moved during %s: %s, before %s" % (what, x_focus(p), before))
    p.check(p.main_window()["active"], "after %s the main window is not the active one" % what)
    focus = p.ask("focus") or {}
    p.check(focus.get("id") not in ("RemoteNoticeText", "RemoteNoticeOk"),
            "after %s the keyboard focus is in the notice: %s" % (what, focus))


def x_frame(p, window):
    """A window's outer frame as the X server has it: its inside and the window manager's
    _NET_FRAME_EXTENTS (left, right, top, bottom) around it."""
    inside = p.placed(window)
    result = subprocess.run(["xprop", "-id", str(window["winid"]), "_NET_FRAME_EXTENTS"], env=p.env,
                            capture_output=True, text=True)
    extents = [int(v) for v in result.stdout.partition("=")[2].split(",") if v.strip().isdigit()]
    if not inside or len(extents) != 4:
        return None
    left, right, top, bottom = extents
    return {"x": inside["x"] - left, "y": inside["y"] - top, "w": inside["w"] + left + right,
            "h": inside["h"] + top + bottom}


def notice_covers_nothing_of_the_main_window(p, notice):
    """The notice's frame on the X server lies outside the main window's frame, within the
    screen. Its inside, for the pixels."""
    main = x_frame(p, p.main_window())
    place = x_frame(p, notice)
    p.check(main and place, "the X server does not frame the main window (%s) or the notice (%s)" % (main, place))
    apart = (place["x"] >= main["x"] + main["w"] or place["x"] + place["w"] <= main["x"] or
             place["y"] >= main["y"] + main["h"] or place["y"] + place["h"] <= main["y"])
    p.check(apart, "the notice's frame %s covers the main window's frame %s" % (place, main))
    width, height = harness.SCREEN
    p.check(place["x"] >= 0 and place["y"] >= 0 and place["x"] + place["w"] <= width and place["y"] + place["h"] <= height,
            "the notice's frame %s leaves the screen" % place)
    return p.placed(notice)


def case_camera_setup_is_refused_at_once_and_blocks_nothing(p):
    p.activate(p.main_window())
    before = x_focus(p)
    for token in (71, 72, 73):
        answer, took = remote.ask(p, p.client, tqrp.Event(5, token), timeout=5)
        p.check(answer["type"] == 6 and answer["token"] == token and answer["code"] == 113,
                "GetCameraSetup in scanner mode was answered %s" % answer)
        p.check(answer["reason"] == NOT_CAMERA, "reason %r" % answer["reason"])
        p.check(answer["mode"] == 4, "the answer's mode is %d, not scanner (4)" % answer["mode"])
        p.check(took < 1.0, "the answer took %.2f s" % took)
    shown = harness.wait_for(lambda: notices(p), 5)
    p.check(shown and len(shown) == 1, "%d notices are shown" % len(shown or []))
    remote.no_box_blocks(p)
    # The repeats are counted on one line.
    text = p.find_one("RemoteNoticeText")
    p.check(text["text"] == NOT_CAMERA + " (3 times)", "the notice reads %r" % text["text"])
    # Drawn once the busy program gets to it, where the window manager has put it by then.
    # The X server's place of it: the program's own idea of its size has been read as 1 x 1
    # while the notice showed whole.
    def drawn():
        now = notices(p)
        place = now and p.placed(now[0])
        path = p.screenshot("notice")
        return path if place and p.pixels(path, place).std() > 5 else None
    shot = harness.wait_for(drawn, 5, interval=0.5)
    now = notices(p)
    p.check(shot, "the notice stays one flat colour (the program has it at %s, the X server at %s)"
            % (now and {k: now[0][k] for k in "xywh"}, now and p.placed(now[0])))
    notice_covers_nothing_of_the_main_window(p, now[0])
    focus_stays_on_the_main_window(p, before, "three refusals")
    # The operator dismisses it with the mouse; the program goes on.
    p.click("RemoteNoticeOk")
    p.check(harness.wait_for(lambda: not notices(p), 5), "the notice stays after OK")


CLIENTS = 50
# Each client: requests before its logon, the logon, more requests, the logoff: 20 in all.
BEFORE_LOGON = [17, 5, 17, 5, 5]
AFTER_LOGON = [5, 17] * 6 + [5]


def run_client(p, client, n, results):
    """Sends the client's 20 requests one after another and keeps what each was answered."""
    got = {}
    try:
        plan = [(etype, b"") for etype in BEFORE_LOGON] + [(1, tqrp.logon_body("load%d" % n))] + \
               [(etype, b"") for etype in AFTER_LOGON] + [(3, b"")]
        for i, (etype, body) in enumerate(plan):
            token = 1000 * n + i
            client.send_event(tqrp.Event(etype, token, body=body))
            answer = client.read_event(20)
            got[token] = (etype, answer)
    except Exception as error:
        got["error"] = repr(error)
    results[n] = got


def wrong_answer(etype, token, answer):
    """What is wrong with the answer to a request of this type, or None."""
    if answer.get("type") != etype + 1 or answer.get("token") != token:
        return "answered %s" % answer
    if etype == 5 and (answer.get("code") != 113 or answer.get("reason") != NOT_CAMERA or answer.get("mode") != 4):
        return "GetCameraSetup answered %s" % answer
    if etype in (1, 3, 17) and answer.get("code") != 0:
        return "answered with code %s" % answer.get("code")
    if etype == 1 and answer.get("nick") != "TQRPVantrel":
        return "logon answered %s" % answer
    return None


def case_fifty_clients_are_all_answered_before_and_after_logon_and_take_no_focus(p):
    """50 clients connected at once (more than 32), each asking 20 requests of which five come
    before its logon: every request is answered as it is asked, the refusals are counted in
    the notice, which takes no focus and covers nothing of the main window."""
    p.activate(p.main_window())
    before = x_focus(p)
    clients = [tqrp.Client(p.port, timeout=20) for _ in range(CLIENTS)]
    results = {}
    threads = [threading.Thread(target=run_client, args=(p, c, n, results)) for n, c in enumerate(clients, 1)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(60)
    for client in clients:
        client.close()
    p.check(len(results) == CLIENTS, "only %d of %d clients finished" % (len(results), CLIENTS))
    failed = {n: got["error"] for n, got in results.items() if "error" in got}
    p.check(not failed, "clients failed: %s" % dict(list(failed.items())[:5]))
    wrong = []
    users = set()
    for n, got in sorted(results.items()):
        p.check(len(got) == 20, "client %d got %d answers" % (n, len(got)))
        ids = {answer.get("user") for _, answer in got.values()}
        p.check(len(ids) == 1, "client %d's answers name the users %s" % (n, ids))
        users |= ids
        for token, (etype, answer) in got.items():
            why = wrong_answer(etype, token, answer)
            if why:
                wrong.append((n, token, etype, why))
    p.check(not wrong, "%d answers are wrong, the first: %s" % (len(wrong), wrong[:3]))
    p.check(len(users) == CLIENTS and max(users) > 32, "the clients were the users %s" % sorted(users))
    # Every refusal counted on the notice's one line.
    refusals = CLIENTS * (BEFORE_LOGON + AFTER_LOGON).count(5)
    expected = "%s (%d times)" % (NOT_CAMERA, refusals)
    shown = harness.wait_for(lambda: notices(p), 5)
    p.check(shown and len(shown) == 1, "%d notices are shown" % len(shown or []))
    text = harness.wait_for(lambda: (lambda t: t if t["text"] == expected else None)(p.find_one("RemoteNoticeText")), 5)
    p.check(text, "the notice reads %r, not %r" % (p.find_one("RemoteNoticeText")["text"], expected))
    place = notice_covers_nothing_of_the_main_window(p, shown[0])
    shot = p.screenshot("notice-after-fifty-clients")
    p.check(p.pixels(shot, place).std() > 5, "the notice is not drawn (%s)" % shot)
    focus_stays_on_the_main_window(p, before, "%d clients" % CLIENTS)
    remote.no_box_blocks(p)
    answer, _ = remote.ask(p, p.client, tqrp.Event(17, 99), 5)
    p.check(answer.get("type") == 18, "a ping after the load was answered %s" % answer)
    p.click("RemoteNoticeOk")
    p.check(harness.wait_for(lambda: not notices(p), 5), "the notice stays after OK")


def scan_files(p):
    return set(glob.glob(os.path.join(scan_folder(p), "**", "*"), recursive=True))


def case_a_scan_to_file_lands_as_a_file_tiffinfo_reads(p):
    answer, took = remote.ask(p, p.client, tqrp.Event(19, 81, body=tqrp.setup_body()), timeout=120)
    p.check(answer["type"] == 20 and answer["token"] == 81, "the scan was answered %s" % answer)
    remote.no_box_blocks(p)
    p.check(answer["code"] == 0 and not answer["reason"],
            "the scan on the simulated scanner failed: %d %r" % (answer["code"], answer["reason"]))
    new = sorted(f for f in scan_files(p) if os.path.isfile(f))
    p.check(len(new) == 1, "not one file appeared in %s for the scan: %s" % (scan_folder(p), new))
    info = tiffinfo_listing(new[0])
    p.check(info.returncode == 0 and "Image Width" in info.stdout, "tiffinfo cannot read %s: %s" % (new[0], info.stderr))


def case_a_request_that_came_during_a_preview_is_answered_when_the_preview_ends(p):
    """A person's preview scan holds the remote requests that arrive meanwhile; once it has
    ended they are carried out, without a further request to push them."""
    p.find_one("2024", timeout=10, enabled=True)
    p.click("2024")
    answer, took = remote.ask(p, p.client, tqrp.Event(5, 71), timeout=60)
    p.check(answer["type"] == 6 and answer["token"] == 71 and answer["code"] == 113,
            "the request sent during the preview was answered %s" % answer)
    p.find_one("2024", timeout=30, enabled=True)
    remote.no_box_blocks(p)
    shot = p.screenshot("after-preview-with-a-request")
    area = p.pixels(shot, p.main_window())
    p.check(area.std() > 5, "the main window is uniform after the preview (%s)" % shot)


def case_logoff_and_the_log(p):
    answer, _ = remote.ask(p, p.client, tqrp.Event(3, 91))
    p.check(answer["type"] == 4 and answer["code"] == 0, "logoff answered %s" % answer)
    remote.log_is_readable(p, [p.client])
