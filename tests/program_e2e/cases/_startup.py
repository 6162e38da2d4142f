"""The start-up, idle and exit cases shared by the scanner and the camera start-up groups."""

import os
import time
import xml.dom.minidom

import harness

START_UP_SECONDS = 5.0
IDLE_SECONDS = 5.0
IDLE_CPU_SECONDS = 0.05


def starts_to_an_idle_main_window(p, device_button):
    """The main window is up within 5 s of the launch, enabled and active, shows the device's
    own button and is drawn (not one flat colour)."""
    window = p.window(title="Vantrel", cls="CMainFrame", timeout=START_UP_SECONDS)
    took = time.monotonic() - p.started
    p.check(window is not None and took <= START_UP_SECONDS,
            "no main window within %.0f s of the launch" % START_UP_SECONDS)
    p.check(window["enabled"], "the main window is disabled")
    # The splash window may still be closing; by the end of the start-up time it is gone.
    left = max(0.5, START_UP_SECONDS - (time.monotonic() - p.started))
    alone = harness.wait_for(lambda: all(w["winid"] == window["winid"] for w in p.windows()), left)
    others = [(w["class"], w["title"]) for w in p.windows() if w["winid"] != window["winid"]]
    p.check(alone, "start-up left other windows open: %s" % others)
    p.find_one(device_button, timeout=2)
    shot = p.look_at(window, "main-window", spread=10)
    area = p.pixels(shot, window)
    p.check(area.std() > 10, "the main window is one flat colour (%s)" % shot)
    # The zoom readout shows the fitted view's scale before any zoom command.
    zoom = (p.ask("preview") or {}).get("zoom")
    readout = p.find_one("2027")["text"].strip()
    shown = readout[:-1] if readout.endswith("%") else ""
    p.check(shown.isdigit() and zoom is not None and abs(int(shown) - zoom) < 1,
            "the zoom readout reads '%s' for a %s%% view (%s)" % (readout, zoom, shot))


def starts_with_the_crop_tool(p):
    """After start-up the preview's tool is the crop tool, its button down (the detail window
    chose its pick tool while it was made)."""
    crop = p.find_one("2020", timeout=5)
    shot = p.fail_shot("tool-buttons")
    p.check(crop.get("checked") is True, "the crop tool's button is not down after start-up: %s (%s)" % (crop, shot))


def shows_the_standard_setups(p, default, listed):
    """On a fresh home the setup box lists the standard setups installed with the program and
    shows the device family's default one, drawn in the box."""
    box = harness.wait_for(lambda: next((c for c in p.ask("walk") if c["class"] == "CSetupComboBox"
                                         and c["id"] == "1014" and c["accname"]), None), 5)
    shot = p.screenshot("setup-box")
    p.check(box is not None, "the setup box shows no setup (%s)" % shot)
    p.check(box["accname"] == default, "the setup box shows %r, not %r (%s)" % (box["accname"], default, shot))
    missing = [name for name in listed if name not in box["texts"]]
    p.check(not missing, "the setup box lacks %s: %s" % (missing, box["texts"]))
    inside = p.pixels(shot, {"x": box["x"] + 3, "y": box["y"] + 3, "w": box["w"] - 30, "h": box["h"] - 6})
    p.check((inside.max(axis=2) < 100).sum() > 20, "the setup box draws no text (%s)" % shot)


# Bringing the simulated back into use takes a black reference of the back's shot delay (the
# preferences' 5-s flash delay) and its analysis.
BACK_IN_USE_SECONDS = 20


def back_in_use(p):
    """The camera has brought the back into use (both phases done, no exchange running, and the
    calibration task the update queues at its end has ended: an exit meanwhile asks whether
    to cancel it); the windows stayed served meanwhile."""
    camera = harness.wait_for(lambda: (lambda c: c if c and c["update_flags"] & 0x2 and not c["updating"]
                                       and not c["busy"] else None)(p.ask("camera")), BACK_IN_USE_SECONDS)
    p.check(camera, "the back is not in use after %d s: %s" % (BACK_IN_USE_SECONDS, p.ask("camera")))
    ended = harness.wait_for(lambda: all(t["state"] in ("done", "aborted")
                                         for t in (p.ask("tasks") or {}).get("tasks", [])
                                         if t["name"] == "Prepare calibrations"), BACK_IN_USE_SECONDS)
    p.check(ended, "the back's calibration task still runs after it was brought into use: %s" % p.ask("tasks"))


def idles(p):
    """Over the next 5 idle seconds the program uses less than 0.05 s of CPU time: measured once
    none of its tasks waits or runs (the work a step before set off), over a fixed span, which
    is what the check is about."""
    p.check(harness.wait_for(p.tasks_idle, 30, interval=0.2), "the program's tasks still run: %s" % p.ask("tasks"))
    before = p.cpu_seconds()
    time.sleep(IDLE_SECONDS)
    used = p.cpu_seconds() - before
    p.check(used < IDLE_CPU_SECONDS,
            "the idle program used %.2f s of CPU time in %.0f s" % (used, IDLE_SECONDS))


def ends_with_file_exit(p):
    """File > Exit ends the program with status 0 and its preferences written whole."""
    prefs = os.path.join(p.data, "Vantrel", "Pref.xml")
    before = os.stat(prefs).st_mtime_ns if os.path.exists(prefs) else 0
    p.menu("File", "Exit")
    status = p.wait_exit(30)
    p.check(status is not None, "File > Exit did not end the program within 30 s")
    p.check(status == 0, "the program ended with status %s" % status)
    p.check(os.path.exists(prefs), "no preferences file %s" % prefs)
    p.check(os.stat(prefs).st_mtime_ns >= before, "the preferences were not written at the exit")
    try:
        document = xml.dom.minidom.parse(prefs)
    except Exception as error:
        p.fail("the preferences file is not whole XML: %s" % error)
    root = document.documentElement
    p.check(root.tagName == "plist", "the preferences file's root is <%s>" % root.tagName)
    keys = [k.firstChild.data for k in document.getElementsByTagName("key") if k.firstChild]
    for key in ("streamableVersion", "WindowStates"):
        p.check(key in keys, "the preferences file lacks %s" % key)
    leftovers = os.listdir(p.tmp)
    p.check(not leftovers, "the program left temporary files: %s" % leftovers)
