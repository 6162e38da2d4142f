"""Remote control of the program in camera mode with the simulated camera back: the server
switched on from the settings the program writes, logon, the camera setup as the protocol lays
it out, a shot answered with its outcome and its raw file, a progress request left unanswered
without blocking the connection, captures refused while the operator's preferences dialog
disables capturing, 20 clients at once, the server window reached from the menu, logoff, the
log, a start on a taken port logged with the system's reason, bytes that are no event logged
with their count, and the settings and the shown
server window kept across a restart."""

import datetime
import errno
import glob
import os
import socket

import harness
from cases import _remote as remote
from cases import _tqrp as tqrp

PROGRAM = {"devices": "camera"}


def case_settings_switch_the_server_on(p):
    remote.switch_server_on(p)


def case_camera_setup_fields(p):
    answer, took = remote.ask(p, p.client, tqrp.Event(5, 31))
    p.check(answer["type"] == 6 and answer["token"] == 31 and answer["code"] == 0,
            "GetCameraSetup was answered %s" % answer)
    p.check(answer["mode"] == 2, "the answer's mode is %d, not camera (2)" % answer["mode"])
    # The decoder read every field and list the counts announce, and nothing follows them.
    p.check(answer["rest"] == 0 and answer["bytes"] == answer["size"],
            "%d bytes follow the setup's last list (%d sent, %d announced)" % (answer["rest"], answer["bytes"],
                                                                               answer["size"]))
    p.check(answer["iso"].isdigit() and int(answer["iso"]) % 100 == 0, "current ISO %r is not ISO x 100" % answer["iso"])
    # The ISO values offered: ISO times 100 as the current ISO and a set ISO are, then the
    # ISO as the operator's menu shows it.
    p.check(answer["isos"], "no ISO values are offered")
    for entry in answer["isos"]:
        value, _, label = entry.partition("!")
        p.check(value.isdigit() and label.isdigit() and int(value) == int(label) * 100,
                "the ISO entry %r is not ISO x 100 and its label" % entry)
    p.check(answer["iso"] in [e.partition("!")[0] for e in answer["isos"]],
            "the current ISO %s is not among those offered %s" % (answer["iso"], answer["isos"]))
    # The serial text is made from the back information the connection read from the
    # simulated type-3 back's EEPROM page (serial 1234567).
    p.check(answer["serial"] == "KZ01234567", "the back's serial text is %r, not KZ01234567" % answer["serial"])
    back_clock_is_the_date(p, answer["date"], datetime.datetime.now(), "as it was started")
    p.check(all("!" in t for t in answer["capture_types"]), "capture types %s" % answer["capture_types"])
    p.check(took < 1.0, "GetCameraSetup took %.2f s" % took)


def back_clock_is_the_date(p, text, expected, what):
    """The back's clock "%u:%u:%u:%u:%u:%u" (year, month, day, hour, minute, second) reads the
    expected date, to the minute or so it took to ask."""
    fields = text.split(":")
    p.check(len(fields) == 6 and all(f.isdigit() for f in fields), "the back's date %r" % text)
    try:
        clock = datetime.datetime(*(int(f) for f in fields))
    except ValueError:
        p.fail("the back's date %r is no date" % text)
    p.check(abs((clock - expected).total_seconds()) < 120, "the back's clock reads %s, not %s (%s)"
            % (clock, expected.replace(microsecond=0), what))


def case_the_back_clock_is_set_and_read_back(p):
    """PutCameraSetup sets the back's clock from its date; GetCameraSetup reads it back running
    from there; the clock is then set back to now."""
    wanted = datetime.datetime(2031, 7, 14, 9, 30, 5)
    answer, _ = remote.ask(p, p.client, tqrp.Event(7, 35, body=tqrp.setup_body(date="2031:7:14:9:30:5")))
    p.check(answer["type"] == 8 and answer["code"] == 0, "PutCameraSetup with a date was answered %s" % answer)
    answer, _ = remote.ask(p, p.client, tqrp.Event(5, 36))
    back_clock_is_the_date(p, answer["date"], wanted, "after it was set")
    now = datetime.datetime.now()
    answer, _ = remote.ask(p, p.client, tqrp.Event(7, 37, body=tqrp.setup_body(date=now.strftime("%Y:%m:%d:%H:%M:%S"))))
    p.check(answer["type"] == 8 and answer["code"] == 0, "PutCameraSetup with a date was answered %s" % answer)
    answer, _ = remote.ask(p, p.client, tqrp.Event(5, 38))
    back_clock_is_the_date(p, answer["date"], now, "after it was set back")


def raw_files(p):
    return set(glob.glob(os.path.join(p.home, "**", "*.ruv"), recursive=True))


def case_a_shot_is_answered_with_its_outcome(p):
    before = raw_files(p)
    # A single shot: the operator's capture type (live video, into a temporary file) gives
    # way to the single shot the request asks for.
    answer, took = remote.ask(p, p.client, tqrp.Event(9, 41, body=tqrp.setup_body()), timeout=90)
    p.check(answer["type"] == 10 and answer["token"] == 41, "the shot was answered %s" % answer)
    remote.no_box_blocks(p)
    p.check(answer["code"] == 0, "the shot on the simulated back was refused: %d %r" % (answer["code"], answer["reason"]))
    new = raw_files(p) - before
    p.check(len(new) == 1, "the shot was answered as taken, but raw files %s appeared" % sorted(new))
    shot = new.pop()
    p.check(os.path.dirname(shot).endswith("Scratchpad"), "the shot went to %s, not the capture folder" % shot)
    with open(shot, "rb") as f:
        p.check(f.read(4) == b"MM\x00\x2a", "the shot's raw file is no big-endian TIFF")
    p.check(os.path.getsize(shot) > 4080 * 4080 * 2, "the shot's raw file is small: %d bytes" % os.path.getsize(shot))
    p.check(p.find_one("1004")["text"] == "Single shot", "the capture type shown is %r" % p.find_one("1004")["text"])


def case_a_progress_request_is_left_unanswered_and_blocks_nothing(p):
    # Progress requests are forwarded and never answered (no job reports progress): a
    # client does not wait for one, and the connection goes on answering.
    p.client.send_event(tqrp.Event(21, 45, body=tqrp.s16("shot")))
    answer, took = remote.ask(p, p.client, tqrp.Event(17, 46))
    p.check(answer["type"] == 18 and answer["token"] == 46, "the ping after a progress request was answered %s" % answer)
    p.check(took < 1.0, "the ping after a progress request took %.2f s" % took)
    answer, took = remote.ask(p, p.client, tqrp.Event(5, 47))
    p.check(answer["type"] == 6 and answer["token"] == 47 and answer["code"] == 0, "the setup was answered %s" % answer)


def case_captures_are_refused_while_the_preferences_disable_capturing(p):
    p.menu("File", "Preferences...")
    dialog = p.window(title="Preferences", timeout=10)
    p.check(dialog is not None and dialog["modal"], "File > Preferences opened no modal dialog")
    try:
        p.check(not p.main_window()["enabled"], "the main window takes input under the preferences")
        answer, took = remote.ask(p, p.client, tqrp.Event(9, 51, body=tqrp.setup_body()), timeout=5)
        p.check(answer["type"] == 10 and answer["token"] == 51 and answer["code"] == 113,
                "the shot under the preferences was answered %s" % answer)
        p.check(answer["reason"] == "Image capturing is diabled in Vantrel!.", "reason %r" % answer["reason"])
        p.check(took < 1.0, "the refusal took %.2f s" % took)
        # The camera setup is not a capture: it is answered as usual.
        answer, took = remote.ask(p, p.client, tqrp.Event(5, 52), timeout=5)
        p.check(answer["type"] == 6 and answer["code"] == 0 and took < 1.0, "the setup was answered %s" % answer)
    finally:
        p.activate(dialog)
        p.key("Escape")
    p.check(harness.wait_for(lambda: p.window(title="Preferences", timeout=0) is None, 5),
            "the preferences did not close")


def case_twenty_clients_at_once(p):
    remote.twenty_clients(p)


def case_the_server_window_from_the_menu(p):
    p.check(p.window(title=remote.SERVER_WINDOW, timeout=0.1) is None, "the server window shows before it is asked for")
    p.menu("Tools", "Remote Control Server")
    window = p.window(title=remote.SERVER_WINDOW, timeout=5)
    p.check(window is not None and window["enabled"], "the server window did not open enabled")
    p.find_one("Stop Server", timeout=5)
    shot = p.screenshot("server-window")
    p.check(p.pixels(shot, window).std() > 10, "the server window is one flat colour (%s)" % shot)
    # Each section's title beside its arrow; no control of the window over another.
    for arrow, title in (("1686", "Server settings"), ("1687", "Server messages")):
        a, t = p.find_one(arrow), p.find_one(title)
        p.check(abs((a["y"] + a["h"] // 2) - (t["y"] + t["h"] // 2)) <= 1 and t["x"] > a["x"],
                "the title %r is not beside its arrow (%s)" % (title, shot))
    controls = [c for c in p.ask("walk") if c["winid"] == window["winid"] and c["class"] != window["class"]]

    def overlap(a, b):
        return (a["x"] < b["x"] + b["w"] and b["x"] < a["x"] + a["w"] and
                a["y"] < b["y"] + b["h"] and b["y"] < a["y"] + a["h"])

    over = [(a["texts"], b["texts"]) for i, a in enumerate(controls) for b in controls[i + 1:] if overlap(a, b)]
    p.check(not over, "controls of the server window lie over each other: %s (%s)" % (over, shot))


def case_logoff(p):
    answer, _ = remote.ask(p, p.client, tqrp.Event(3, 61))
    p.check(answer["type"] == 4 and answer["token"] == 61 and answer["code"] == 0, "logoff answered %s" % answer)


def case_the_log_holds_what_was_sent(p):
    remote.log_is_readable(p, [p.client])


def log_view(p):
    window = p.window(title=remote.SERVER_WINDOW, timeout=5)
    views = [w for w in p.find("1002") if w["window"] == window["title"]]
    return views[0]["text"] if views else ""


def case_a_start_on_a_taken_port_logs_the_systems_reason(p):
    """The server stopped, another program listening on its port: Start Server logs the
    failure with the reason the system gives for the port; with the port free it starts."""
    # The log view is in the window's second section, closed at first.
    if not log_view(p):
        p.click("1687")
        p.check(harness.wait_for(lambda: [w for w in p.find("1002")], 5), "the server's log view does not open")
    p.click("Stop Server")
    p.find_one("Start Server", timeout=5)
    holder = socket.socket()
    holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        holder.bind(("127.0.0.1", p.port))
        holder.listen(1)
        p.click("Start Server")
        line = "* Server could not be started! (port %d: %s) *" % (p.port, os.strerror(errno.EADDRINUSE))
        p.check(harness.wait_for(lambda: line in log_view(p), 5), "the log lacks %r: %r" % (line, log_view(p)[-300:]))
        p.screenshot("start-on-a-taken-port")
        p.find_one("Start Server", timeout=5)
    finally:
        holder.close()
    p.click("Start Server")
    p.find_one("Stop Server", timeout=5)
    p.check(log_view(p).rstrip().endswith("* Server started. *"), "the restart is not logged: %r" % log_view(p)[-200:])


def case_bytes_that_are_no_event_are_logged_and_the_client_served_on(p):
    """A real client sends a buffer too short for an event and a header of type 29: the server
    window logs each with its byte count, answers neither, and answers the client's ping after."""
    client = remote.connect(p)
    try:
        for image, count in ((b"\x11" * 10, 10), (tqrp.Event(29, 5).image(), 19)):
            client.sock.sendall(tqrp.frame(2, image))
            line = "Received some data (bytes: %d) - but could'nt parse it!" % count
            p.check(harness.wait_for(lambda: line in log_view(p), 5),
                    "the log lacks %r: %r" % (line, log_view(p)[-300:]))
        answer, _ = remote.ask(p, client, tqrp.Event(17, 71))
        p.check(answer.get("type") == 18 and answer.get("token") == 71,
                "the ping after the junk was answered %s" % answer)
        p.screenshot("bytes-that-are-no-event")
        # The log file holds both lines too, as the transport said.
        text = (remote.read_log(p) or b"").decode("utf-16-le", errors="replace")
        for count in (10, 19):
            line = "Received message via Sockets*\r\nReceived some data (bytes: %d) - but could'nt parse it!" % count
            p.check(line in text, "TQRPServerLog.txt lacks %r" % line)
    finally:
        client.close()


def case_settings_and_the_server_window_are_kept_across_a_restart(p):
    # The server window stays above the main window: it is moved off the menu bar first.
    window = p.window(title=remote.SERVER_WINDOW, timeout=5)
    p.check(window is not None, "the server window is not shown")
    p.xdotool("windowmove", "--sync", window["winid"], 1100, 600)
    remote.exit_program(p)
    section = remote.read_settings(p)[remote.SECTION]
    p.check(section["AutoStart"] == "1" and section["PortNo"] == str(p.port), "settings now %s" % dict(section))
    p.check(section["ShowState"] == "5", "the shown server window was saved with show state %s" % section["ShowState"])
    p.restart()
    remote.settle(p)
    window = p.window(title=remote.SERVER_WINDOW, timeout=5)
    p.check(window is not None and window["enabled"], "the server window saved as shown is not shown at start-up")
    client = remote.connect(p)
    answer = client.logon("again")
    p.check(answer.get("code") == 0, "the logon after the restart was answered %s" % answer)
    client.close()
