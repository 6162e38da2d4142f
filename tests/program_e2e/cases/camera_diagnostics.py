"""Service > Camera Diagnostics File on the simulated type-3 back: the program writes the back's
hardware test into CameraDiagnostics.txt in its Firmware folder; the file's page list names the
twelve mode pages in their order, each read with result 0, and its lines show what the back's
pages hold (the body page's code by the body's name, the display setup's fields as the page the
back keeps holds them, read here from its bytes)."""

import os
import re
import struct

import harness
from cases._startup import back_in_use

PROGRAM = {"devices": "camera"}

COMMAND = "Camera Diagnostics File"
DIAGNOSIS_SECONDS = 180
PAGES = ("Status (0x21)", "DeviceID (0x20)", "Memory (0x22)", "Capture (0x23)", "EEPROM (0x24)",
         "CameraBody (0x25)", "LiveVideo (0x26)", "Disk (0x27)", "FAT (0x2a)", "DataSelection (0x2b)",
         "LCD (0x28)", "DisplaySetup (0x2c)")


def _report(p):
    return os.path.join(p.data, "Vantrel", "Firmware", "CameraDiagnostics.txt")


def _section(text, header):
    """The field lines that follow a page's header line, up to the next line that does not
    begin with a space."""
    start = text.index(header)
    lines = text[start:].split("\n")[1:]
    fields = []
    for line in lines:
        if not line.startswith(" "):
            break
        fields.append(line)
    return fields


def case_the_diagnostics_file_lists_the_backs_mode_pages(p):
    window = p.main_window()
    back_in_use(p)
    report = _report(p)
    p.check(not os.path.exists(report), "CameraDiagnostics.txt is there before the command")
    p.activate(window)
    title = harness.wait_for(lambda: p.ask("menubar Service"), 10)
    p.check(title, "the menu bar has no Service menu")
    p.click_rect(title)
    entry = harness.wait_for(lambda: p.ask("popup " + COMMAND), 10)
    shot = p.fail_shot("service-menu")
    p.check(entry and entry["enabled"], "Service > %s is missing or disabled for the type-3 back (%s): %s"
            % (COMMAND, shot, entry))
    p.click_rect(entry)

    # The diagnosis runs under the progress window; its last section is the status page, then
    # the back is rebooted and reconnected, and the file is closed: whole once it ends with the
    # reboot after the status page and the back is in use again.
    def finished():
        if not os.path.exists(report) or not back_in_use_now(p):
            return False
        with open(report, "rb") as f:
            written = f.read()
        return b"StatusModePage" in written and written.endswith(b"\r\n\r\nReboot...\r\n")

    if not harness.wait_for(finished, DIAGNOSIS_SECONDS):
        p.fail("no finished CameraDiagnostics.txt within %d s (%s)" % (DIAGNOSIS_SECONDS,
                                                                      p.screenshot("diagnosis")))
    with open(report, "rb") as f:
        data = f.read()
    text = data.replace(b"\r\n", b"\n").decode("latin-1")
    p.check(text.startswith("CameraDiagnostics\nHost Date: "), "the file begins %r" % text[:60])
    listed = text.find("List Mode Pages:\n")
    p.check(listed >= 0, "the file has no page list")
    at = listed
    for page in PAGES:
        found = text.find(page + " 0:\n", at)
        p.check(found > at, "the page list has no '%s 0:' after offset %d" % (page, at))
        at = found

    lcd = _section(text[listed:], "LCD (0x28) 0:")
    p.check(lcd == [" Version: 0", " SamplesPerPixel: 3", " BitsPerPixel: 8", " Width: 128", " Height: 96"],
            "the LCD page dump reads %s" % lcd)
    fat = _section(text[listed:], "FAT (0x2a) 0:")
    p.check(" MaximumFileCount: 100" in fat and " FirstBlock: 1000" in fat and " LastBlock: 90000" in fat,
            "the file table dump reads %s" % fat)
    body = _section(text[listed:], "CameraBody (0x25) 0:")
    p.check(" CameraBody: Torvenmark KLX" in body, "the body page dump reads %s" % body)

    # The capture page as the host last wrote it to the back, read from its bytes.
    capture = bytes.fromhex((p.ask("camera") or {}).get("capture_page") or "")
    p.check(len(capture) >= 42, "the host wrote no capture page to the back (%d bytes)" % len(capture))
    fields = _fields(text[listed:], "Capture (0x23) 0:")
    words = [struct.unpack_from("<H", capture, at)[0] for at in (18, 20, 22, 24)]
    expected = {"ExposureTime": str(struct.unpack_from("<I", capture, 4)[0]),
                "PreDelay": str(struct.unpack_from("<H", capture, 10)[0]),
                "PostDelay": str(struct.unpack_from("<H", capture, 12)[0]),
                "Crop": "%d %d %d %d" % (words[0], words[2], words[1], words[3])}
    wrong = {k: (fields.get(k), v) for k, v in expected.items() if fields.get(k) != v}
    p.check(not wrong, "capture lines differ from the back's page (dump, page): %s" % wrong)

    # The display setup the simulated back starts with: the body's code and the back's ISO 50.
    fields = _fields(text[listed:], "DisplaySetup (0x2c) 0:")
    p.check(fields.get("CameraBody") == "100" and fields.get("ISO") == "50",
            "the display setup dump reads %s" % fields)


def _fields(text, header):
    return dict(re.match(r" (\w+): ?(.*)", line).groups() for line in _section(text, header)
                if re.match(r" \w+:", line))


def back_in_use_now(p):
    camera = p.ask("camera")
    return bool(camera and camera["update_flags"] & 0x2 and not camera["updating"] and not camera["busy"])
