"""The remote-control cases shared by the camera and the scanner groups: the server switched on
from the settings the program writes, a real TCP client on the loopback, and the server's log."""

import configparser
import os
import re
import socket
import threading
import time

import harness
from cases import _tqrp as tqrp
from cases._startup import back_in_use

SECTION = "ServerStartup"
KEYS = ["Top", "Left", "ShowState", "Disclosure0", "Disclosure1", "AutoStart", "PortNo", "Log",
        "ShowDetailed", "LogFilePath"]
SERVER_WINDOW = "TQRP Server"


def user_links(p):
    return os.path.join(p.data, "Vantrel", "UserLinks.ini")


def read_settings(p):
    parser = configparser.ConfigParser(interpolation=None, strict=False)
    parser.optionxform = str
    p.check(parser.read(user_links(p), encoding="utf-8"), "no %s" % user_links(p))
    p.check(parser.has_section(SECTION), "UserLinks.ini has no [%s] section" % SECTION)
    return parser


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def settle(p, timeout=30):
    """Waits for the main window and for the program to go idle (its start-up work done: with
    a camera back, bringing it into use, whose black exposure waits without working)."""
    p.main_window(timeout=timeout)
    if (p.ask("camera") or {}).get("current"):
        back_in_use(p)

    def quiet():
        before = p.cpu_seconds()
        time.sleep(0.5)
        return p.cpu_seconds() - before < 0.05
    p.check(harness.wait_for(quiet, timeout, interval=0), "the program did not go idle within %d s" % timeout)
    # The splash fades out on its own after the start.
    p.check(harness.wait_for(lambda: not [w for w in p.windows() if w["class"] == "CFadingSplash"], timeout),
            "the splash window stays up")


def exit_program(p):
    settle(p)
    p.menu("File", "Exit")
    p.check(p.wait_exit(30) == 0, "File > Exit did not end the program with status 0")


def switch_server_on(p, edit_preferences=None):
    """File > Exit writes the server's settings into UserLinks.ini; they are read back with
    configparser, the server is switched on there (a free port, the log file, the detailed log)
    and the program is started again, which starts the server; the client logs on."""
    exit_program(p)
    parser = read_settings(p)
    section = parser[SECTION]
    p.check([k for k in section.keys() if k in KEYS] == KEYS,
            "the server's keys are not written in their order: %s" % list(section.keys()))
    p.check(section["AutoStart"] == "0" and section["PortNo"] == "6000" and section["ShowState"] == "0",
            "the server's first settings are not the defaults: %s" % dict(section))
    p.port = free_port()
    section["AutoStart"] = "1"
    section["PortNo"] = str(p.port)
    section["Log"] = "1"
    section["ShowDetailed"] = "1"
    with open(user_links(p), "w", encoding="utf-8") as out:
        parser.write(out, space_around_delimiters=False)
    if edit_preferences:
        edit_preferences(p)
    p.restart()
    settle(p)
    p.client = connect(p)
    answer = p.client.logon("e2e")
    p.check(answer.get("type") == 2 and answer.get("code") == 0, "the logon was answered %s" % answer)
    p.check(answer.get("nick") == "TQRPVantrel", "the server's nick name is %r" % answer.get("nick"))


def connect(p, timeout=10):
    client = tqrp.wait_connect(p.port, timeout)
    p.check(client is not None, "the server does not listen on 127.0.0.1:%d" % p.port)
    return client


def ask(p, client, event, timeout=10):
    """Sends the request and returns its answer and how long it took."""
    begun = time.monotonic()
    client.send_event(event)
    try:
        answer = client.read_event(timeout)
    except (TimeoutError, OSError) as error:
        p.fail("request %d (token %d) was not answered within %.0f s: %s" % (event.type, event.token, timeout, error))
    return answer, time.monotonic() - begun


def no_box_blocks(p):
    """No modal window is up and the main window takes input."""
    modal = [w["title"] for w in p.windows() if w["modal"]]
    p.check(not modal, "modal windows are shown: %s" % modal)
    p.check(p.main_window()["enabled"], "the main window is disabled")


def twenty_clients(p):
    """20 clients at once each log on and ask GetCameraSetup 20 times: every answer arrives, in
    order per client, and the program is still responsive afterwards."""
    results = {}

    def run(n):
        got = []
        try:
            client = tqrp.Client(p.port, timeout=30)
            client.logon("load%d" % n)
            for i in range(20):
                client.send_event(tqrp.Event(5, 1000 * n + i))
            for i in range(20):
                answer = client.read_event(30)
                got.append((answer.get("type"), answer.get("token")))
            client.logoff()
            client.close()
        except Exception as error:
            got.append(repr(error))
        results[n] = got

    threads = [threading.Thread(target=run, args=(n,)) for n in range(1, 21)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join(90)
    wrong = {n: got[:3] for n, got in results.items() if got != [(6, 1000 * n + i) for i in range(20)]}
    p.check(len(results) == 20 and not wrong, "answers lost or out of order: %s" % wrong)
    answer, took = ask(p, p.client, tqrp.Event(17, 99), 5)
    p.check(answer.get("type") == 18 and took < 1.0, "a ping after the load took %.2f s: %s" % (took, answer))
    begun = time.monotonic()
    p.main_window(timeout=2)
    p.check(time.monotonic() - begun < 2, "the program did not answer its hook promptly after the load")


NAMES = {2: "eLogonResponse", 4: "eLogoffResponse", 6: "eGetCameraSetupResponse", 10: "eSingleShotResponse",
         18: "ePingResponse", 20: "eScanRuvoResponse"}


def read_log(p):
    path = os.path.join(p.data, "Vantrel", "TQRPServerLog.txt")
    if not os.path.exists(path):
        return None
    with open(path, "rb") as log:
        return log.read()


def logged_sizes(text):
    logged = {}
    for size, name, token in re.findall(r"m_lEventSize +: (\d+)\s+m_nEventVersion +: \d+\s+"
                                        r"m_eEventType +: (\w+)\s+m_nToken +: (\d+)", text):
        logged.setdefault((name, int(token)), set()).add(int(size))
    return logged


def log_is_readable(p, clients):
    """TQRPServerLog.txt is UTF-16LE (no byte order mark) and each answer the clients got is
    logged with the size of the bytes that came (the window writes its log lines from its
    queue, a moment after the answer went out)."""
    answers = [(NAMES[e["type"]], e["token"], e["bytes"]) for c in clients for e in c.received if e.get("type") in NAMES]
    p.check(answers, "no answer to compare with the log")

    def mismatches():
        data = read_log(p)
        if data is None or len(data) % 2:
            return None
        logged = logged_sizes(data.decode("utf-16-le", errors="replace"))
        return [(name, token, size, logged.get((name, token))) for name, token, size in answers
                if logged.get((name, token)) != {size}]
    harness.wait_for(lambda: mismatches() == [], 5)
    data = read_log(p)
    p.check(data is not None, "no server log")
    p.check(len(data) % 2 == 0 and data[:2] != b"\xff\xfe" and data[1:2] == b"\x00",
            "the server log is not UTF-16LE text")
    p.check("* Server started. *" in data.decode("utf-16-le"), "the log lacks the server's start")
    wrong = mismatches()
    p.check(not wrong, "answers (name, token, bytes sent, sizes logged) logged wrongly: %s" % wrong)
