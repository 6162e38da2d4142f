"""The devices folder as a person leaves it: Tools > Devices... lists a device for each scanner
("S <serial>") and camera ("C <name>") folder of the devices folder itself, and none for a
folder of another name or for a folder inside a device's own folder."""

import harness

PROGRAM = {"devices": "scanner", "files": {
    ".local/share/Vantrel/Devices/S 424242/notes.txt": "a scanner used before",
    ".local/share/Vantrel/Devices/S 424242/C 99/notes.txt": "a folder inside a device's folder",
    ".local/share/Vantrel/Devices/C KZ31337/notes.txt": "a back used before",
    ".local/share/Vantrel/Devices/Backup/notes.txt": "no device folder",
}}


def case_the_device_list_offers_the_devices_folders_own_device_folders(p):
    p.main_window()
    before = {w["winid"] for w in p.windows()}
    p.menu("Tools", "Devices...")
    dialog = harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] not in before), None), 10)
    p.check(dialog is not None, "Tools > Devices... opened no dialog")
    p.settled(dialog)
    shot = p.fail_shot("device-list")
    texts = [t for c in p.ask("walk") if c["winid"] == dialog["winid"] for t in (c["texts"] or [])]
    # A folder device is not connected: its line starts "NC", then the model and the name.
    offline = [t for t in texts if t.startswith("NC ")]
    p.check(offline == ["NC Calvex KZ31337", "NC Sindral 424242"],
            "the device list offers %s for the devices folder (%s)" % (offline, shot))
    p.check(not any("99" in t.split()[-1:] or "Backup" in t for t in offline),
            "a folder that is no device folder of its own was offered (%s)" % shot)
    p.key("Escape")
    p.check(harness.wait_for(lambda: all(w["winid"] != dialog["winid"] for w in p.windows()), 10),
            "Escape does not close the device list")
