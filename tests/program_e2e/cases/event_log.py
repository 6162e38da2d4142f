"""The event log of a start with LogEvent on in QV.ini: the program's log file DAZez.ida, in
the QVLogs folder of its per-user data folder, holds the start-up's hardware and memory reports as
numbered, time-stamped lines in UTF-16 little-endian without a byte-order mark, read back here
with iconv."""

import os
import re
import subprocess

import harness

PROGRAM = {"devices": "scanner", "files": {".local/share/Vantrel/QV.ini": "[Debug]\r\nLogEvent=1\r\n"}}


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
