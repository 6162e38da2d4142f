"""The event log of a start with LogEvent on in QV.ini: the program's log file DAZez.ida, in
the QVLogs folder of its per-user data folder, holds the start-up's hardware and memory reports as
numbered, time-stamped lines in UTF-16 little-endian without a byte-order mark, read back here
with iconv. With every trace category on and the debug description window shown at start, the
window lists trace lines with their time, tick and delta; once its "Log file" box is ticked the
traced messages also go to the log file, each as it stands without the window's time header."""

import os
import re
import subprocess

import harness

# Every trace category but the local server's (bit 17), whose lines keep a tick of their own.
PROGRAM = {"devices": "scanner",
           "files": {".local/share/Vantrel/QV.ini":
                     "[Debug]\r\nLogEvent=1\r\nShowLogMessageDialog=1\r\nDebugMessageLevels=-131073\r\n"}}

TRACE_LINE = re.compile(r"^(\d\d):(\d\d):(\d\d):(\d+) \(d (\d+)\) (.*)$")


def _log_path(p):
    return os.path.join(p.data, "Vantrel", "QVLogs", "DAZez.ida")


def _log_text(p):
    # Bytes, not text: the line ends are part of what is checked.
    return subprocess.run(["iconv", "-f", "UTF-16LE", "-t", "UTF-8", _log_path(p)], capture_output=True,
                          check=True).stdout.decode("utf-8")


def case_start_up_reports_are_numbered_lines_of_the_log_file(p):
    p.main_window()
    harness.wait_for(lambda: os.path.exists(_log_path(p)) and "Memory footprint info:" in _log_text(p), 30)
    with open(_log_path(p), "rb") as f:
        raw = f.read()
    p.check(raw[:2] not in (b"\xff\xfe", b"\xfe\xff"), "the log file starts with a byte-order mark")
    p.check(len(raw) % 2 == 0 and raw[1] == 0, "the log file is not UTF-16LE: %r" % raw[:16])
    text = _log_text(p)
    numbered = re.findall(r"(?m)^(\d+)\.(\d\d):(\d\d):(\d\d) ([^\r\n]*)", text)
    p.check(len(numbered) >= 2, "fewer than two numbered lines in the log file:\n%s" % text[:2000])
    numbers = [int(n[0]) for n in numbered]
    p.check(numbers == list(range(numbers[0], numbers[0] + len(numbers))),
            "the line numbers do not count up one by one: %s" % numbers)
    p.check(all(int(h) < 24 and int(m) < 60 and int(s) < 61 for _, h, m, s, _ in numbered),
            "a line's time is not hours:minutes:seconds: %s" % numbered[:3])
    messages = [n[4] for n in numbered]
    p.check("Hardware information:" in messages, "no hardware report line: %s" % messages)
    p.check("Memory footprint info:" in messages, "no memory report line: %s" % messages)
    p.check(messages.index("Hardware information:") < messages.index("Memory footprint info:"),
            "the memory report comes before the hardware report: %s" % messages)
    p.check(re.search(r"Number of Processors: [1-9]", text) is not None,
            "the hardware report names no processor count:\n%s" % text[:2000])
    p.check("\r\n" in text, "the log lines end without a carriage return and line feed")


def _window_lines(p):
    edits = [w for w in p.find("1875") if w.get("window") == "Debug description"]
    return edits[0]["text"].split("\n") if edits else []


def case_traces_reach_the_window_and_with_log_file_ticked_the_log_file(p):
    p.main_window()
    p.check(harness.wait_for(lambda: p.window(title="Debug description", timeout=1), 20) is not None,
            "the debug description window is not shown at start")
    p.check(harness.wait_for(lambda: any(TRACE_LINE.match(l) for l in _window_lines(p)), 20),
            "no trace line in the debug description window:\n%s" % "\n".join(_window_lines(p)[:20]))
    traced = [TRACE_LINE.match(l) for l in _window_lines(p) if TRACE_LINE.match(l)]
    p.check(all(int(m.group(1)) < 24 and int(m.group(2)) < 60 for m in traced), "a trace line's time is wrong")
    # The delta counts from the tick taken after the previous line was handed on.
    for first, second in zip(traced, traced[1:]):
        ticks = int(second.group(4)) - int(first.group(4))
        p.check(0 <= int(second.group(5)) <= ticks, "a delta beyond its ticks: %s / %s" % (first.group(0), second.group(0)))
    before = _log_text(p)
    box = p.find_one("2135")
    p.check(box.get("checked") is False, "the Log file box is ticked before it was clicked")
    p.click("2135")
    p.check(harness.wait_for(lambda: p.find_one("2135").get("checked") is True, 10), "the Log file box stays clear")
    shown = len(_window_lines(p))
    p.menu("Help")
    p.key("Escape")
    p.click("Preview")

    def copied():
        added = re.findall(r"(?m)^\d+\.\d\d:\d\d:\d\d ([^\r\n]*)", _log_text(p)[len(before):])
        later = [m.group(6) for m in map(TRACE_LINE.match, _window_lines(p)[shown:]) if m]
        return bool(added) and any(message in added for message in later if message.strip())
    found = harness.wait_for(copied, 30)
    added = _log_text(p)[len(before):]
    p.check(found, "no traced message of the window reached the log file as it stands:\nlog:\n%s\nwindow:\n%s"
            % (added[:1500], "\n".join(_window_lines(p)[shown:shown + 10])))
    p.check(re.search(TRACE_LINE.pattern, added.replace("\r\n", "\n"), re.M) is None,
            "the log file copy holds the window's time header:\n%s" % added[:1500])
