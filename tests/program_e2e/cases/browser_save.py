"""The browser's File > Save Selected on two raw scan files: the main window's key runs from the
browser, the format list reads what it saves, the destination chooser starts in the pictures
folder, one TIFF is written per selected file (tiffinfo) and every source, a read-only one too,
keeps its mode, times and bytes (os.stat), saving again asks about exactly those
targets and overwrites them, and the menu still opens after; "One layered file" writes one
document (read with struct and exiftool) whose layers are the two scans over the first as its
composite, which holds the pixels of the TIFF saved from it; then Open shows the selected
file's properties, whose typed by-line and added keyword exiftool reads from the file, and Load
shows it in the preview; Modify's rename gives the selected file the typed name and number
on the disk, in the grid and in the main window's title, and a second Modify still finds the
selection; a slide show started with Ctrl+Shift
and Next shows the picture centred on a black screen; the chooser's folder is remembered in
UserLinks.ini from one run to the next."""

import configparser
import glob
import hashlib
import json
import os
import re
import shutil
import struct
import subprocess

import numpy as np

import harness
from cases._scan import choose_save_type, scan_to_file_window, tiffinfo_listing, type_into_field
from cases._rawfiles import open_browser as _browser
from cases._readable import painted_faults

PROGRAM = {"devices": "scanner"}
# Where the program keeps the folders its dialogs last chose, by location.
LOCATIONS = "BrowserDialogLocationsSection"
# The format list's first entry.
IMAGES = "Images (TIFF or JPEG)"


def _pictures(p):
    return os.path.join(p.home, "Pictures")


def _tiffs(p):
    return sorted(glob.glob(os.path.join(_pictures(p), "*.tif")))


def _new_window(p, before, cls, timeout=15):
    return harness.wait_for(lambda: next((w for w in p.windows() if w["winid"] not in before and w["class"] == cls),
                                         None), timeout)


def _save_selected(p):
    """File > Save Selected in the browser, the format dialog's Save, the chooser's Choose."""
    browser = _browser(p)
    before = {w["winid"] for w in p.windows()}
    p.menu("File", "Save Selected...", window=browser)
    dialog = _new_window(p, before, "CSaveThumbnails")
    p.check(dialog is not None, "Save Selected opened no save dialog (%s)" % p.fail_shot("save-dialog"))
    formats = p.find_one("1696")
    if formats["text"] != IMAGES:
        _choose_format(p, 0, IMAGES)
    p.click("1258")  # Save
    chooser = _new_window(p, before, "CKSFileDialog")
    p.check(chooser is not None, "no destination chooser opened (%s)" % p.fail_shot("chooser"))
    return dialog, formats, chooser


def _choose_format(p, index, text):
    """Picks the format list's entry at index as a person does: opens the list, goes to its
    top and down to the entry."""
    for _ in range(3):
        p.open_list(p.find_one("1696", enabled=True))
        p.key("Home", *(["Down"] * index), "Return")
        if harness.wait_for(lambda: p.find_one("1696")["text"] == text, 5):
            break
    p.check(p.find_one("1696")["text"] == text,
            "the format list shows %r, not %r (%s)" % (p.find_one("1696")["text"], text, p.fail_shot("format")))


def _cancel(p, dialog):
    """The dialog's own Cancel (id 2; the browser's image count reads "2" too)."""
    button = next(c for c in p.find("2") if c["winid"] == dialog["winid"] and c["id"] == "2")
    p.click_rect(button)
    p.check(harness.wait_for(lambda: all(w["winid"] != dialog["winid"] for w in p.windows()), 10),
            "Cancel left %s open" % dialog["title"])


def _source_state(path):
    """A file's mode, modification and change times (ns) and a digest of its bytes."""
    info = os.stat(path)
    with open(path, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()[:16]
    return (oct(info.st_mode & 0o7777), info.st_mtime_ns, info.st_ctime_ns, digest)


def _readable_tiff(path):
    info = tiffinfo_listing(path)
    # The IPTC block's older twin (34152) is a tag libtiff does not know: it warns, and reads on.
    complaints = [line for line in info.stderr.splitlines()
                  if line.strip() and "Unknown field with tag 34152" not in line]
    return info.returncode == 0 and "Image Width:" in info.stdout and not complaints


def case_the_main_windows_key_runs_from_the_browser(p):
    p.main_window()
    browser = _browser(p)
    p.check(not any(b["enabled"] for b in p.find("2023")), "Scan is enabled before any preview")
    p.activate(browser)
    p.key("ctrl+n")  # the main window's Preview
    p.check(harness.wait_for(lambda: any(b["enabled"] for b in p.find("2023")), 90),
            "Ctrl+N in the active browser ran no preview (%s)" % p.fail_shot("ctrl-n-in-browser"))


def case_save_selected_writes_one_tiff_per_selected_file(p):
    # The scan's resolution in % of the frame's largest: a small file.
    type_into_field(p, scan_to_file_window(p), "1007", "10")
    p.connection.settimeout(150)
    p.click("2142")  # Make RUVO scan
    scratchpad = os.path.join(p.home, "Scratchpad")
    p.check(harness.wait_for(lambda: glob.glob(os.path.join(scratchpad, "*.ruv")) and
                             any(b["enabled"] for b in p.find("2142")), 240, interval=0.5),
            "no raw file was written (%s)" % p.fail_shot("scan-to-file"))
    p.connection.settimeout(30)
    window = p.window(title="RUVO Scan", timeout=2)
    if window:
        p.activate(window)
        p.key("Escape")
    first = glob.glob(os.path.join(scratchpad, "*.ruv"))[0]
    shutil.copy(first, os.path.join(scratchpad, "Second.ruv"))
    # The pictures folder as the desktop names it: where a chooser without a remembered
    # folder starts.
    os.makedirs(_pictures(p))
    with open(os.path.join(p.config, "user-dirs.dirs"), "w") as dirs:
        dirs.write('XDG_PICTURES_DIR="$HOME/Pictures"\n')

    browser = _browser(p)
    viewer = harness.wait_for(lambda: next((w for w in p.find("CIconViewer") if w["winid"] == browser["winid"]),
                                           None), 10)
    shown = harness.wait_for(lambda: p.find_one("1678")["text"].strip() == "2", 20)
    p.check(shown, "the browser does not count two files (%s)" % p.fail_shot("two-files"))
    # The two cells sit side by side at the viewer's top left.
    p.xdotool("mousemove", "--sync", viewer["x"] + 40, viewer["y"] + 40)
    p.xdotool("click", 1)
    p.xdotool("mousemove", "--sync", viewer["x"] + 135, viewer["y"] + 40)
    p.xdotool("keydown", "ctrl", "click", "1", "keyup", "ctrl")

    # A read-only source, and what each source is before the save: the save reads them only.
    os.chmod(os.path.join(scratchpad, "Second.ruv"), 0o444)
    sources = {path: _source_state(path) for path in glob.glob(os.path.join(scratchpad, "*.ruv"))}

    _, formats, chooser = _save_selected(p)
    p.check(formats["text"] == IMAGES, "the format list starts on %r" % formats["text"])
    # The common folder chooser reads as the program's own windows do.
    shot, faults = painted_faults(p, "chooser", {chooser["winid"]})
    p.check(not faults, "the folder chooser: %s (%s)" % ("; ".join(faults), shot))
    look_in = p.find_one("lookInCombo")["text"]
    p.check(os.path.realpath(look_in) == os.path.realpath(_pictures(p)),
            "the chooser starts in %s, not in the pictures folder" % look_in)
    p.click("Choose")
    done = harness.wait_for(lambda: len(_tiffs(p)) == 2 and all(_readable_tiff(t) for t in _tiffs(p)), 60,
                            interval=0.5)
    p.check(done, "Save Selected wrote %s for two selected files (%s)" % (_tiffs(p), p.fail_shot("saved")))
    names = sorted(os.path.basename(t) for t in _tiffs(p))
    p.check(names == ["Image 001.tif", "Second.tif"], "the TIFFs are named %s" % names)
    changed = {os.path.basename(path): (before, _source_state(path)) for path, before in sources.items()
               if _source_state(path) != before}
    p.check(not changed, "the save changed its sources (mode, mtime ns, ctime ns, bytes): %s" % changed)
    # Writable again: opening a read-only file in the preview asks first, which is not this case's.
    os.chmod(os.path.join(scratchpad, "Second.ruv"), 0o644)


def case_the_format_list_reads_what_it_saves(p):
    browser = _browser(p)
    before = {w["winid"] for w in p.windows()}
    p.menu("File", "Save Selected...", window=browser)
    dialog = _new_window(p, before, "CSaveThumbnails")
    p.check(dialog is not None, "Save Selected opened no save dialog")
    shot, faults = painted_faults(p, "format-dialog", {dialog["winid"]})
    p.check(not faults, "the save dialog: %s (%s)" % ("; ".join(faults), shot))
    texts = next(item["texts"] for item in p.ask("walk") if item["id"] == "1696")
    p.check(texts == ["Images (TIFF or JPEG)", "Preview images", "One layered file", "DNG files"],
            "the format list reads %s" % texts)
    _cancel(p, dialog)


def case_saving_again_asks_about_the_existing_targets_and_overwrites_them(p):
    # The files' times are set back a minute: a rewrite shows in the modification time on any
    # file system's time steps, without waiting for the clock to pass one.
    written = {}
    for path in _tiffs(p):
        earlier = os.stat(path).st_mtime - 60
        os.utime(path, (earlier, earlier))
        written[path] = os.path.getmtime(path)
    before = {w["winid"] for w in p.windows()}
    _save_selected(p)
    p.click("Choose")
    duplicates = _new_window(p, before, "CDuplicateFiles")
    p.check(duplicates is not None, "saving onto existing files asked nothing (%s)" % p.fail_shot("duplicates-asked"))
    shot, faults = painted_faults(p, "duplicates", {duplicates["winid"]})
    rows = [text for item in p.ask("walk") if item["winid"] == duplicates["winid"] and item["kind"] == "list"
            for text in item["texts"]]
    listed = sorted(row.split("\t")[-1] for row in rows)
    p.check(listed == sorted(written), "the duplicate files dialog lists %s (%s)" % (listed, shot))
    p.check(not faults, "the duplicate files dialog: %s (%s)" % ("; ".join(faults), shot))
    p.click("Save")
    rewritten = harness.wait_for(lambda: all(os.path.getmtime(path) > seen for path, seen in written.items()) and
                                 all(_readable_tiff(path) for path in written), 60, interval=0.5)
    p.check(rewritten, "the checked files were not overwritten (%s)" % p.fail_shot("overwritten"))
    # The browser's menu still opens.
    browser = _browser(p)
    before = {w["winid"] for w in p.windows()}
    p.menu("File", "Save Selected...", window=browser)
    dialog = _new_window(p, before, "CSaveThumbnails")
    p.check(dialog is not None, "the browser's File menu no longer opens (%s)" % p.fail_shot("menu-after"))
    _cancel(p, dialog)


def _stored_preview(path):
    """A raw file's own 8-bit preview (its second directory), read with PIL."""
    from PIL import Image
    image = Image.open(path)
    image.seek(1)
    return image.convert("RGB")


def _tiff_image(path):
    """Width, length, bits, samples, x resolution and the single strip's bytes of a TIFF the
    program wrote (one uncompressed strip), read with struct."""
    with open(path, "rb") as f:
        data = f.read()
    order = ">" if data[:2] == b"MM" else "<"
    ifd = struct.unpack(order + "I", data[4:8])[0]
    entries = {}
    for i in range(struct.unpack(order + "H", data[ifd:ifd + 2])[0]):
        tag, kind, count, raw = struct.unpack(order + "HHI4s", data[ifd + 2 + 12 * i:ifd + 14 + 12 * i])
        size = {3: 2, 4: 4, 5: 8}.get(kind, 1) * count
        at = struct.unpack(order + "I", raw)[0] if size > 4 else None
        body = data[at:at + size] if at is not None else raw[:size]
        if kind == 3:
            entries[tag] = struct.unpack(order + "%dH" % count, body)
        elif kind in (4, 5):
            entries[tag] = struct.unpack(order + "%dI" % (count * (2 if kind == 5 else 1)), body)
    width, length, bits, samples = entries[256][0], entries[257][0], entries[258][0], entries[277][0]
    strip = entries[273][0]
    pixels = data[strip:strip + width * length * samples * bits // 8]
    return width, length, bits, samples, entries[282][0] / entries[282][1], order, pixels


def _layered_document(path):
    """The sections of a layered document, read with struct by its published layout; raises
    when a length does not lead to the next section."""
    with open(path, "rb") as f:
        data = f.read()
    signature, version, channels, rows, columns, depth, mode = struct.unpack(">4sH6xHIIHH", data[:26])
    doc = {"signature": signature, "version": version, "channels": channels, "rows": rows,
           "columns": columns, "depth": depth, "mode": mode, "size": len(data)}
    at = 26
    doc["colour_data"] = struct.unpack(">I", data[at:at + 4])[0]
    at += 4 + doc["colour_data"]
    resources_length = struct.unpack(">I", data[at:at + 4])[0]
    resources, r, end = {}, at + 4, at + 4 + resources_length
    while r < end:
        sig, rid, name_length = struct.unpack(">4sHB", data[r:r + 7])
        r += 6 + ((name_length + 2) & ~1)
        size = struct.unpack(">I", data[r:r + 4])[0]
        resources[rid] = data[r + 4:r + 4 + size]
        r += 4 + ((size + 1) & ~1)
    doc["resources"] = resources
    at = end
    section_length, info_length, count = struct.unpack(">IIh", data[at:at + 10])
    doc["layer_section_end"] = at + 4 + section_length
    doc["layer_info_end"] = at + 8 + info_length
    r = at + 10
    plane = rows * columns * depth // 8
    layers = []
    for _ in range(count):
        top, left, bottom, right, n = struct.unpack(">iiiiH", data[r:r + 18])
        r += 18
        ids = []
        for _ in range(n):
            cid, clen = struct.unpack(">hI", data[r:r + 6])
            ids.append((cid, clen))
            r += 6
        blend, opacity = data[r:r + 8], data[r + 8]
        extra = struct.unpack(">I", data[r + 12:r + 16])[0]
        record_end = r + 16 + extra
        mask, ranges = struct.unpack(">II", data[r + 16:r + 24])
        name_at = r + 24 + ranges
        name = data[name_at + 1:name_at + 1 + data[name_at]].decode("latin-1")
        layers.append({"rect": (top, left, bottom, right), "channels": ids, "blend": blend, "opacity": opacity,
                       "mask": mask, "ranges": data[r + 24:r + 24 + ranges], "name": name,
                       "name_bytes": record_end - name_at})
        r = record_end
    for layer in layers:
        planes = []
        for cid, clen in layer["channels"]:
            compression = struct.unpack(">H", data[r:r + 2])[0]
            planes.append((cid, compression, data[r + 2:r + clen]))
            r += clen
        layer["planes"] = planes
    doc["layers"] = layers
    r += (r - at - 8) % 2  # the layer info is padded to an even length
    doc["global_mask"] = struct.unpack(">I", data[r:r + 4])[0]
    doc["composite_at"] = r + 4
    doc["composite_compression"] = struct.unpack(">H", data[r + 4:r + 6])[0]
    doc["composite"] = [data[r + 6 + c * plane:r + 6 + (c + 1) * plane] for c in range(channels)]
    doc["composite_end"] = r + 6 + channels * plane
    return doc


def _planes_of(pixels, samples, bits, order):
    """A chunky strip's channels, each as big-endian sample bytes."""
    step = bits // 8
    planes = []
    for c in range(samples):
        plane = bytearray()
        for i in range(c * step, len(pixels), samples * step):
            sample = pixels[i:i + step]
            plane += sample if step == 1 or order == ">" else sample[::-1]
        planes.append(bytes(plane))
    return planes


def case_preview_images_as_jpeg_write_each_selected_files_stored_preview(p):
    """Save Selected with "Preview images" and the chooser's JPEG type (the quality question
    answered) writes, for each selected raw file, its stored 8-bit preview as "<name>.jpg" in
    the chosen folder: a JPEG as wide as the preview cut to a multiple of 4, as high, holding
    the preview's picture."""
    import numpy as np
    from PIL import Image
    browser = _browser(p)
    p.activate(browser)
    viewer = harness.wait_for(lambda: next((w for w in p.find("CIconViewer") if w["winid"] == browser["winid"]),
                                           None), 10)
    p.xdotool("mousemove", "--sync", viewer["x"] + 40, viewer["y"] + 40)
    p.xdotool("click", 1)
    p.xdotool("mousemove", "--sync", viewer["x"] + 135, viewer["y"] + 40)
    p.xdotool("keydown", "ctrl", "click", "1", "keyup", "ctrl")
    before = {w["winid"] for w in p.windows()}
    p.menu("File", "Save Selected...", window=browser)
    dialog = _new_window(p, before, "CSaveThumbnails")
    p.check(dialog is not None, "Save Selected opened no save dialog (%s)" % p.fail_shot("preview-save-dialog"))
    _choose_format(p, 1, "Preview images")
    p.click("1258")  # Save
    chooser = _new_window(p, before, "CKSFileDialog")
    p.check(chooser is not None, "no destination chooser opened (%s)" % p.fail_shot("preview-chooser"))
    choose_save_type(p, "JPEG Files (*.jpg)")
    p.click("Choose")
    scratchpad = os.path.join(p.home, "Scratchpad")
    sources = sorted(glob.glob(os.path.join(scratchpad, "*.ruv")))
    targets = [os.path.join(_pictures(p), os.path.splitext(os.path.basename(s))[0] + ".jpg") for s in sources]

    def written():
        p.answer("JPEG Quality")
        try:
            return all(Image.open(t).format == "JPEG" for t in targets)
        except OSError:
            return False
    p.check(len(sources) == 2 and harness.wait_for(written, 60, interval=0.5),
            "Save Selected wrote no preview JPEGs %s (%s)" % (targets, p.fail_shot("preview-jpegs")))
    for source, target in zip(sources, targets):
        preview = _stored_preview(source)
        jpeg = Image.open(target).convert("RGB")
        p.check(jpeg.size == (preview.width // 4 * 4, preview.height),
                "%s is %s, its preview %s" % (os.path.basename(target), jpeg.size, preview.size))
        a = np.asarray(jpeg, dtype=np.float64)
        b = np.asarray(preview.crop((0, 0, jpeg.width, jpeg.height)), dtype=np.float64)
        p.check(np.abs(a - b).mean() < 8 and a.std() > 5,
                "%s does not hold its file's preview (mean difference %.1f)" %
                (os.path.basename(target), np.abs(a - b).mean()))

    # The TIFF type again: the previews go out as "<name>_prv.tif", and the chooser is back on
    # TIFF for the cases after this one.
    before = {w["winid"] for w in p.windows()}
    p.menu("File", "Save Selected...", window=browser)
    p.check(_new_window(p, before, "CSaveThumbnails") is not None, "Save Selected opened no save dialog")
    _choose_format(p, 1, "Preview images")
    p.click("1258")  # Save
    p.check(_new_window(p, before, "CKSFileDialog") is not None, "no destination chooser opened")
    choose_save_type(p, "TIFF Files (*.tif)")
    p.click("Choose")
    previews = [t[:-len(".jpg")] + "_prv.tif" for t in targets]
    p.check(harness.wait_for(lambda: all(os.path.exists(t) and _readable_tiff(t) for t in previews), 60,
                             interval=0.5),
            "the TIFF type wrote no preview TIFFs %s (%s)" % (previews, p.fail_shot("preview-tiffs")))
    for path in targets + previews:
        os.remove(path)


def case_one_layered_file_holds_both_selected_scans_as_layers_over_the_first(p):
    """The format dialog's "One layered file" with both scans selected: one document whose two
    layers are named after the sources, the second with its transparency channel, and whose
    composite is the first scan, as the TIFF saved from it shows."""
    browser = _browser(p)
    before = {w["winid"] for w in p.windows()}
    p.menu("File", "Save Selected...", window=browser)
    dialog = _new_window(p, before, "CSaveThumbnails")
    p.check(dialog is not None, "Save Selected opened no save dialog (%s)" % p.fail_shot("layered-dialog"))
    _choose_format(p, 2, "One layered file")
    p.click("1258")  # Save
    chooser = _new_window(p, before, "CKSFileDialog")
    p.check(chooser is not None, "no file chooser opened for the layered file (%s)" % p.fail_shot("layered-chooser"))
    p.enter_in_file_dialog(chooser, "Layers.psd")
    target = os.path.join(_pictures(p), "Layers.psd")

    def written():
        try:
            doc = _layered_document(target)
        except (OSError, struct.error, IndexError, KeyError):
            return None
        return doc if doc["composite_end"] == doc["size"] and len(doc["layers"]) == 2 else None
    doc = harness.wait_for(written, 90, interval=0.5)
    p.check(doc, "no whole layered file %s (%s; %s)" % (target, os.listdir(_pictures(p)), p.fail_shot("layered")))
    # A layer is its whole source (the raw file's main image); the TIFF saved from the same
    # scan before is its framed part, from the top left, at the same output settings.
    columns, rows = _tiff_image(os.path.join(p.home, "Scratchpad", "Image 001.ruv"))[:2]
    width, length, bits, samples, resolution, order, pixels = _tiff_image(os.path.join(_pictures(p), "Image 001.tif"))
    header = (doc["signature"], doc["version"], doc["channels"], doc["rows"], doc["columns"], doc["depth"], doc["mode"])
    p.check(header == (b"8BPS", 1, samples, rows, columns, bits, 3),
            "the document's header is %s; the source is %d x %d, its saved TIFF %d x %d bits" %
            (header, columns, rows, samples, bits))
    p.check(doc["colour_data"] == 0 and doc["global_mask"] == 0 and doc["layer_section_end"] == doc["composite_at"]
            and doc["layer_info_end"] == doc["composite_at"] - 4,
            "the section lengths do not lead from one section to the next: %s" %
            {k: doc[k] for k in ("colour_data", "global_mask", "layer_info_end", "layer_section_end", "composite_at")})
    # ResolutionInfo: the TIFF's resolution as 16.16 fixed point, pixels per inch, sizes in cm.
    info = doc["resources"].get(1005, b"")
    expected = struct.pack(">IHHIHH", int(resolution * 65536 + 0.5), 1, 2, int(resolution * 65536 + 0.5), 1, 2)
    p.check(info == expected, "the resolution resource is %r, the TIFF's resolution %s" % (info, resolution))
    names = [layer["name"] for layer in doc["layers"]]
    p.check(sorted(names) == ["Image 001.ruv", "Second.ruv"], "the layers are named %s" % names)
    plane = rows * columns * bits // 8
    for index, layer in enumerate(doc["layers"]):
        ids = [cid for cid, _ in layer["channels"]]
        p.check(ids == ([-1] if index else []) + list(range(samples)) and
                all(clen == 2 + plane for _, clen in layer["channels"]),
                "layer %d has the channels %s" % (index, layer["channels"]))
        p.check(layer["rect"] == (0, 0, rows, columns) and layer["blend"] == b"8BIMnorm" and layer["opacity"] == 255
                and layer["mask"] == 0 and layer["ranges"] == bytes([0, 0, 255, 255]) * 10
                and layer["name_bytes"] == (len(layer["name"]) + 4) // 4 * 4,
                "layer %d's record: %s" % (index, {k: v for k, v in layer.items() if k != "planes"}))
        p.check(all(compression == 0 for _, compression, _ in layer["planes"]), "layer %d is compressed" % index)
    p.check(doc["layers"][1]["planes"][0][2] == b"\xff" * plane, "the second layer's transparency is not all 255")
    first = [data for _, _, data in doc["layers"][0]["planes"]]
    p.check(doc["composite_compression"] == 0 and doc["composite"] == first, "the composite is not the first layer")
    # Both sources are the same scan: the second layer's colours are the first's.
    p.check([data for _, _, data in doc["layers"][1]["planes"][1:]] == first, "the second layer is not the same scan")
    scan = _planes_of(pixels, samples, bits, order)
    step = bits // 8
    differing = [(c, y) for c in range(samples) for y in range(min(length, rows))
                 if first[c][y * columns * step:(y * columns + width) * step] != scan[c][y * width * step:(y + 1) * width * step]]
    p.check(width <= columns and length <= rows and not differing and len(set(first[1])) > 8,
            "the first layer differs from Image 001.tif (%d x %d) in %d rows, first %s" %
            (width, length, len(differing), differing[:3]))
    listed = json.loads(subprocess.run(["exiftool", "-j", "-n", "-ImageWidth", "-ImageHeight", "-NumChannels",
                                        "-BitDepth", "-ColorMode", "-XResolution", target],
                                       capture_output=True, text=True).stdout or "[{}]")[0]
    read = tuple(listed.get(k) for k in ("ImageWidth", "ImageHeight", "NumChannels", "BitDepth", "ColorMode"))
    p.check(read == (columns, rows, samples, bits, 3) and abs(listed.get("XResolution", 0) - resolution) < 0.01,
            "exiftool reads %s from the layered file" % listed)
    # The later cases count what the pictures folder holds.
    os.remove(target)


def case_open_shows_the_selected_files_properties_and_load_shows_it_in_the_preview(p):
    browser = _browser(p)
    p.activate(browser)
    viewer = next(w for w in p.find("CIconViewer") if w["winid"] == browser["winid"])
    p.xdotool("mousemove", "--sync", viewer["x"] + 135, viewer["y"] + 40)  # Second.ruv alone
    p.xdotool("click", 1)
    open_button = next(b for b in p.find("1825") if b["winid"] == browser["winid"])
    p.check(harness.wait_for(lambda: next(b for b in p.find("1825") if b["winid"] == browser["winid"])["enabled"], 5),
            "Open is disabled with a file selected (%s)" % p.fail_shot("open-disabled"))
    p.click_rect(open_button)
    info = p.window(title="Properties - Second.ruv", timeout=10)
    p.check(info is not None, "Open showed no properties of Second.ruv (%s)" % p.fail_shot("open"))
    shot, faults = painted_faults(p, "properties", {info["winid"]})
    p.check(not faults, "the properties window: %s (%s)" % ("; ".join(faults), shot))
    # The thumbnail grid draws its cells itself; a screen reader meets each by its file name.
    grid = next(w for w in p.ask("walk") if w["winid"] == browser["winid"] and w["class"] == "CIconViewer")
    p.check(grid["kind"] == "list" and sorted(grid["texts"]) == ["Image 001.ruv", "Second.ruv"],
            "the thumbnail grid reads as %s %s" % (grid["kind"], grid["texts"]))
    browser = _browser(p)
    p.activate(browser)  # over the properties window
    load = next(b for b in p.find("1006") if b["winid"] == browser["winid"])
    p.click_rect(load)
    p.check(harness.wait_for(lambda: p.main_window()["title"].endswith("Second.ruv"), 20),
            "Load did not open Second.ruv in the preview (title %r, %s)" %
            (p.main_window()["title"], p.fail_shot("loaded")))
    preview = p.find_one("CPreview")

    def drawn():
        shot = p.screenshot("loaded")
        return shot if p.pixels(shot, preview).std() > 20 else None
    p.check(harness.wait_for(drawn, 20, interval=0.5), "the preview of the loaded file is uniform")


def case_the_properties_window_writes_the_typed_by_line_and_keyword_into_the_file(p):
    """The by-line is stored when the field is left, a keyword when the Add button's question is
    answered; exiftool reads both back from the file."""
    info = p.window(title="Properties - Second.ruv", timeout=10)
    p.check(info is not None, "the properties of Second.ruv are not open (%s)" % p.fail_shot("iptc-window"))
    p.activate(info)
    type_into_field(p, info, "1662", "Anna Berg")
    add = next(b for b in p.find("1674") if b["window"] == info["title"])
    before = {w["winid"] for w in p.windows()}
    p.click_rect(add)
    ask = _new_window(p, before, "CGetText", timeout=10)
    p.check(ask is not None, "Add opened no question for the keyword (%s)" % p.fail_shot("iptc-add"))
    p.type_text("harbour")
    p.key("Return")
    p.check(harness.wait_for(lambda: all(w["winid"] != ask["winid"] for w in p.windows()), 10),
            "the keyword question stayed open (%s)" % p.fail_shot("iptc-asked"))
    path = os.path.join(p.home, "Scratchpad", "Second.ruv")

    def stored():
        out = subprocess.run(["exiftool", "-s", "-IPTC:By-line", "-IPTC:Keywords", path],
                             capture_output=True, text=True).stdout
        return out if "Anna Berg" in out and "harbour" in out else None
    found = harness.wait_for(stored, 10)
    p.check(found is not None, "exiftool reads no typed by-line and keyword from %s (%s)" % (path, p.fail_shot("iptc")))
    p.check(re.search(r"^By-line\s+: Anna Berg$", found, re.M) and re.search(r"^Keywords\s+: harbour$", found, re.M),
            "exiftool reads %r" % found)
    p.screenshot("iptc-stored")
    # F10 turns to the history page, whose settings list draws the file's one setting as the
    # current one, with its name, date and whole megabytes.
    p.activate(info)
    p.key("F10")

    def settings():
        return next((w for w in p.ask("walk") if w["winid"] == info["winid"] and w["id"] == "1675"), None)
    history = harness.wait_for(settings, 5)
    shot = p.fail_shot("history-page")
    p.check(history is not None and len(history["texts"]) == 1 and history["texts"][0].endswith(" MB, current"),
            "the history page lists %s (%s)" % (history and history["texts"], shot))


def _dialog_control(p, dialog, id):
    return next(c for c in p.find(id) if c["window"] == dialog["title"])


def case_modify_writes_the_typed_copyright_and_keyword_into_the_selected_file(p):
    """The browser's Modify on the selected Second.ruv with the IPTC group chosen: the typed
    copyright and the added keyword are in the file as exiftool reads it, the keyword in place of
    the file's own (keep existing keywords left unchecked)."""
    browser = _browser(p)
    p.activate(browser)
    before = {w["winid"] for w in p.windows()}
    p.click_rect(next(b for b in p.find("Modify") if b["winid"] == browser["winid"]))
    dialog = _new_window(p, before, "CNewModifySelectedDialog")
    p.check(dialog is not None, "Modify opened no dialog (%s)" % p.fail_shot("modify"))
    p.click_rect(_dialog_control(p, dialog, "1690"))  # opens the IPTC group
    change = harness.wait_for(lambda: next((c for c in p.find("1014") if c["window"] == dialog["title"]), None), 5)
    p.check(change is not None, "the IPTC group shows no check box (%s)" % p.fail_shot("modify-iptc"))
    p.click_rect(change)
    p.check(harness.wait_for(lambda: _dialog_control(p, dialog, "1663")["enabled"], 5),
            "checking Change IPTC left the copyright disabled (%s)" % p.fail_shot("modify-checked"))
    type_into_field(p, dialog, "1663", "(c) Harbour Press")
    asked = {w["winid"] for w in p.windows()}
    p.click_rect(_dialog_control(p, dialog, "1864"))
    ask = _new_window(p, asked, "CGetText", timeout=10)
    p.check(ask is not None, "Add opened no question for the keyword (%s)" % p.fail_shot("modify-add"))
    p.type_text("pier")
    p.key("Return")
    p.check(harness.wait_for(lambda: all(w["winid"] != ask["winid"] for w in p.windows()), 10),
            "the keyword question stayed open (%s)" % p.fail_shot("modify-asked"))
    p.screenshot("modify-filled")
    # OK by its id: the approval button of level 1 and the count read "1" too.
    p.click_rect(next(c for c in p.find("1") if c["window"] == dialog["title"] and c["id"] == "1"))
    p.check(harness.wait_for(lambda: all(w["winid"] != dialog["winid"] for w in p.windows()), 20),
            "OK left the dialog open (%s)" % p.fail_shot("modify-ok"))
    path = os.path.join(p.home, "Scratchpad", "Second.ruv")

    def stored():
        out = subprocess.run(["exiftool", "-s", "-IPTC:CopyrightNotice", "-IPTC:Keywords", path],
                             capture_output=True, text=True).stdout
        return out if "Harbour Press" in out else None
    found = harness.wait_for(stored, 20)
    p.check(found is not None, "exiftool reads no typed copyright from %s (%s)" % (path, p.fail_shot("modified")))
    p.check(re.search(r"^CopyrightNotice\s+: \(c\) Harbour Press$", found, re.M) and
            re.search(r"^Keywords\s+: pier$", found, re.M), "exiftool reads %r" % found)


def _grid_names(p, browser):
    """The file names the browser's grid reads out (None without the grid)."""
    for control in p.ask("walk"):
        if control.get("winid") == browser["winid"] and control.get("class") == "CIconViewer":
            return control.get("texts") or []
    return None


def case_modify_renames_the_selected_file_with_the_typed_name_and_number(p):
    """The browser's Modify with the rename group chosen: the selected Second.ruv is renamed on
    the disk to the typed name and running number, and the grid lists it under that name; a
    rename back on the disk brings the old name back for the cases that follow."""
    browser = _browser(p)
    p.activate(browser)
    folder = os.path.join(p.home, "Scratchpad")
    old, new = os.path.join(folder, "Second.ruv"), os.path.join(folder, "Quay 0005.ruv")
    p.check(os.path.exists(old), "Second.ruv is not in %s: %s" % (folder, sorted(os.listdir(folder))))
    before = {w["winid"] for w in p.windows()}
    p.click_rect(next(b for b in p.find("Modify") if b["winid"] == browser["winid"]))
    dialog = _new_window(p, before, "CNewModifySelectedDialog")
    p.check(dialog is not None, "Modify opened no dialog (%s)" % p.fail_shot("rename"))
    p.click_rect(_dialog_control(p, dialog, "1687"))  # opens the rename group
    p.check(harness.wait_for(lambda: any(c["visible"] for c in p.find("1821") if c["window"] == dialog["title"]), 5),
            "the rename group shows no name field (%s)" % p.fail_shot("rename-group"))
    # The dialog grows and moves as the group opens: the check box is clicked where it settled,
    # on its box (the short caption leaves the middle of the control empty).
    dialog = p.settled(dialog)
    check = _dialog_control(p, dialog, "1011")
    p.click_at(check["x"] + 8, check["y"] + check["h"] // 2)
    p.check(harness.wait_for(lambda: _dialog_control(p, dialog, "1821")["enabled"], 5),
            "checking Rename left the name field disabled (%s)" % p.fail_shot("rename-checked"))
    type_into_field(p, dialog, "1821", "Quay")
    type_into_field(p, dialog, "1823", "5")
    p.screenshot("rename-filled")
    p.click_rect(next(c for c in p.find("1") if c["window"] == dialog["title"] and c["id"] == "1"))
    p.check(harness.wait_for(lambda: all(w["winid"] != dialog["winid"] for w in p.windows()), 20),
            "OK left the dialog open (%s)" % p.fail_shot("rename-ok"))
    p.check(harness.wait_for(lambda: os.path.exists(new) and not os.path.exists(old), 20),
            "after the rename the folder holds %s (%s)" % (sorted(os.listdir(folder)), p.fail_shot("renamed")))
    listed = harness.wait_for(lambda: any("Quay 0005" in n for n in (_grid_names(p, browser) or [])), 10)
    p.check(listed, "the grid reads %s after the rename (%s)" % (_grid_names(p, browser), p.fail_shot("renamed-grid")))
    # The renamed file is the one the preview shows: the main window is titled with its new path.
    titled = harness.wait_for(lambda: p.main_window()["title"] == "Vantrel - " + new, 10)
    p.check(titled, "after the rename the main window is titled %r (%s)" % (p.main_window()["title"],
                                                                           p.fail_shot("renamed-title")))
    os.rename(new, old)
    back = harness.wait_for(lambda: any("Second" in n for n in (_grid_names(p, browser) or [])) and
                            not any("Quay" in n for n in (_grid_names(p, browser) or [])), 20)
    p.check(back, "after the rename back the grid reads %s (%s)" % (_grid_names(p, browser),
                                                                    p.fail_shot("renamed-back")))


def _slide_show_picture(shot, controller):
    """The full-screen ground's colour at the corners, and the box of what is drawn on it (the
    controller's place left out), or None when nothing is."""
    import numpy as np
    from PIL import Image
    screen = np.asarray(Image.open(shot).convert("RGB"), dtype=np.int32)
    if controller:
        screen[controller["y"]:controller["y"] + controller["h"], controller["x"]:controller["x"] + controller["w"]] = 0
    drawn = screen.sum(axis=2) > 30
    rows, columns = np.flatnonzero(drawn.any(axis=1)), np.flatnonzero(drawn.any(axis=0))
    if not len(rows):
        return screen, None
    return screen, (columns[0], rows[0], columns[-1] + 1, rows[-1] + 1)


def case_a_slide_show_shows_the_picture_centred_on_black_without_the_frames_overlays(p):
    main = p.main_window()
    # The browser and the properties window float over the main window's buttons.
    aside = [w for w in p.windows() if w["winid"] != main["winid"]]
    for window in aside:
        p.xdotool("windowmove", window["winid"], 1320, 560)
    p.activate(main)
    step = next(b for b in p.find("32924") if b["window"] == main["title"])
    p.check(step["enabled"], "Next is disabled (%s)" % p.fail_shot("slide-next"))
    p.xdotool("mousemove", "--sync", step["x"] + step["w"] // 2, step["y"] + step["h"] // 2)
    p.xdotool("keydown", "ctrl+shift", "click", "1", "keyup", "ctrl+shift")
    box = harness.wait_for(lambda: next((b for b in p.message_boxes() if "slide show" in b["text"]), None), 10)
    p.check(box is not None, "Ctrl+Shift with Next at %s asked nothing (%s)" % (step, p.fail_shot("slide-question")))
    # The question is an information box: it shows an icon beside its text.
    icon = [w for w in p.find("qt_msgboxex_icon_label") if w["window"] == box["title"] and w.get("visible", True)]
    p.check(icon, "the slide show question shows no icon (%s)" % p.fail_shot("slide-question-icon"))
    button = next(w for w in p.ask("walk") if w["winid"] == box["winid"] and w["kind"] == "button"
                  and w["texts"] and w["texts"][0].replace("&", "") == "Yes")
    p.click_rect(button)
    controller = p.window(cls="CSlideShowController", timeout=15)
    p.check(controller is not None, "Yes started no slide show (%s)" % p.fail_shot("slide-started"))
    width, height = harness.SCREEN

    # The show's first step opens the next image. Until it is drawn the screen passes through
    # the view's earlier states: the picture it left, fitted to the main window, and the grey
    # box that stands for an image being opened; the checks below are on the drawn picture.
    def shown():
        shot = p.screenshot("slide-show")
        controller = p.window(cls="CSlideShowController", timeout=2)
        image = (p.ask("preview") or {}).get("image") or [0, 0, 0, 0]
        screen, drawn = _slide_show_picture(shot, controller)
        if not controller or "#" not in controller["title"] or not drawn:
            return None
        left, top, right, bottom = drawn
        sized = abs((right - left) - (image[2] - image[0])) <= 3 and abs((bottom - top) - (image[3] - image[1])) <= 3
        box = screen[top:bottom, left:right].reshape(-1, 3)
        coloured = box[box.sum(axis=1) > 30]
        return (shot, screen, drawn) if sized and right - left > 100 and bottom - top > 100 and coloured.std() > 10 else None
    seen = harness.wait_for(shown, 20, interval=0.5)
    p.check(seen is not None, "the slide show shows no picture of the view's size (%s, %s)" %
            (p.ask("preview"), p.fail_shot("slide-show")))
    shot, screen, (left, top, right, bottom) = seen
    # The ground: black all round, no white of the ordinary view.
    for x, y in ((2, 2), (width - 3, 2), (2, height - 3), (width - 3, height - 3)):
        p.check(screen[y, x].max() <= 10, "the ground at (%d, %d) is %s, not black (%s)" % (x, y, screen[y, x], shot))
    # The picture is centred on the screen.
    p.check(abs((left + right) - width) <= 3 and abs((top + bottom) - height) <= 3,
            "the picture %s is not centred on the %dx%d screen (%s)" % ((left, top, right, bottom), width, height, shot))
    picture = screen[top:bottom, left:right]
    p.check(picture.std() > 10, "the picture is uniform (%s)" % shot)
    # The controller's Next steps and pauses the show: the title counts on, Pause is down and
    # Start up; Start runs it again.
    controller = p.window(cls="CSlideShowController", timeout=2)

    def button(control):
        title = p.window(cls="CSlideShowController", timeout=2)["title"]
        return next(b for b in p.find(control) if b["window"] == title)
    before = controller["title"]
    p.click_rect(button("32924"))
    stepped = harness.wait_for(lambda: p.window(cls="CSlideShowController", timeout=2)["title"] != before, 10)
    shot = p.screenshot("slide-next-paused")
    p.check(stepped, "the controller's Next left the title at %s (%s)" % (before, shot))
    p.check(button("2138")["checked"] and not button("2139")["checked"],
            "after Next the show is not paused: Pause %s, Start %s (%s)" % (
                button("2138")["checked"], button("2139")["checked"], shot))
    p.click_rect(button("2139"))
    p.check(harness.wait_for(lambda: not button("2138")["checked"], 5),
            "Start left Pause down (%s)" % p.fail_shot("slide-restarted"))
    controller = p.window(cls="CSlideShowController", timeout=2)
    stop = next(b for b in p.find("32927") if b["window"] == controller["title"])
    p.click_rect(stop)
    p.check(harness.wait_for(lambda: p.window(cls="CSlideShowController", timeout=1) is None, 10),
            "Stop left the slide show running (%s)" % p.fail_shot("slide-stopped"))
    p.check(p.main_window(timeout=10) is not None, "the main window did not come back")
    for window in aside:
        p.xdotool("windowmove", window["winid"], window["x"], window["y"])


def _partials(folder):
    return sorted(name for name in os.listdir(folder) if ".vantrel-partial-" in name)


def _private_temp_folders(p):
    return {name for name in os.listdir(p.tmp) if re.fullmatch(r"vantrel-[A-Za-z0-9]{6}", name)}


def _task_window(p):
    return next((w for w in p.windows() if w["title"].startswith("Task list")), None)


def case_removing_held_saves_in_the_task_window_leaves_the_old_files_and_no_partial(p):
    """Both raw files saved again onto the TIFFs the earlier cases wrote, the saves held
    waiting: the task window lists them; a click on one row, Ctrl+A and Delete remove both, and
    with them the partial files beside the targets; the old TIFFs keep their bytes and inode,
    and letting the tasks go afterwards writes nothing."""
    kept = {path: open(path, "rb").read() for path in _tiffs(p)}
    p.check(len(kept) == 2, "the earlier cases left %s" % sorted(kept))
    inodes = {path: os.stat(path).st_ino for path in kept}
    browser = _browser(p)
    p.activate(browser)
    viewer = next(w for w in p.find("CIconViewer") if w["winid"] == browser["winid"])
    p.xdotool("mousemove", "--sync", viewer["x"] + 40, viewer["y"] + 40)
    p.xdotool("click", 1)
    p.xdotool("mousemove", "--sync", viewer["x"] + 135, viewer["y"] + 40)
    p.xdotool("keydown", "ctrl", "click", "1", "keyup", "ctrl")
    p.check(p.ask("tasks hold")["held"], "the driver hook did not hold the saves")
    before = {w["winid"] for w in p.windows()}
    _save_selected(p)
    p.click("Choose")
    duplicates = _new_window(p, before, "CDuplicateFiles")
    p.check(duplicates is not None, "saving onto existing files asked nothing (%s)" % p.fail_shot("remove-duplicates"))
    p.click("Save")
    queued = harness.wait_for(lambda: len(_partials(_pictures(p))) == 2, 20, interval=0.2)
    p.check(queued, "two held saves made %s: %s" % (_partials(_pictures(p)), p.ask("tasks")))

    if not _task_window(p):
        p.menu("Tools", "Task Window")
    window = harness.wait_for(lambda: _task_window(p), 5)
    p.check(window is not None, "Tools > Task Window opened no window")
    p.activate(window)
    # By the window's class: its title follows the number of active tasks.
    lists = harness.wait_for(lambda: [w for w in p.find("1043") if w["window_class"] == "CTaskWindow"], 5)
    p.check(lists, "the task window shows no task list (%s)" % p.fail_shot("no-task-list"))
    rows = lists[0]
    def label():
        return next((w["text"] for w in p.find("2134") if w["window_class"] == "CTaskWindow"), None)
    counted = harness.wait_for(lambda: label() == "Unfinished 2", 10, interval=0.2)
    shot = p.screenshot("held-saves-listed")
    p.check(counted, "with two saves held the task window's label reads %r (%s)" % (label(), shot))
    p.check(_task_window(p)["title"] == "Task list (Number of active tasks are 2)",
            "the task window is titled %r (%s)" % (_task_window(p)["title"], shot))
    # Once a save is at work its progress bar runs from under the Remove button, its percentage
    # ("100%" at most, within 40 pixels) left of it: the row's file name, on the row's first line
    # right of the thumbnail, ends before them.
    remove = next((w for w in p.find("1970") if w["window_class"] == "CTaskWindow"), None)
    p.check(remove is not None, "the task window has no Remove button (%s)" % shot)
    line = p.pixels(shot, {"x": rows["x"] + 72, "y": rows["y"] + 3, "w": rows["w"] - 112, "h": 16}).astype(int)
    ink = np.flatnonzero((line.max(2) < 110).any(0))
    p.check(ink.size > 0, "the first task row shows no file name (%s)" % shot)
    p.check(rows["x"] + 72 + ink[-1] + 40 <= remove["x"] + 2,
            "the first task row's name ends at x %d, under the progress bar's percentage (the bar starts at %d, %s)"
            % (rows["x"] + 72 + ink[-1], remove["x"] + 2, shot))
    # The first row, then every row with Ctrl+A (which needs a selection), then Delete.
    p.click_at(rows["x"] + 60, rows["y"] + 18)
    p.key("ctrl+a")
    p.key("Delete")
    # Every export row goes, finished or waiting; the readers' tasks are never listed.
    removed = harness.wait_for(lambda: not [t for t in p.ask("tasks")["tasks"] if t["server"] == 4], 10,
                               interval=0.2)
    shot = p.screenshot("held-saves-removed")
    p.check(removed, "Delete in the task list left %s (%s)" % (p.ask("tasks"), shot))
    p.check(harness.wait_for(lambda: not _partials(_pictures(p)), 10, interval=0.2),
            "the removed saves left %s beside their targets (%s)" % (_partials(_pictures(p)), shot))
    p.ask("tasks release")
    for path, old in kept.items():
        with open(path, "rb") as now:
            p.check(now.read() == old, "removing its held save changed %s" % path)
        p.check(os.stat(path).st_ino == inodes[path], "%s was replaced by a removed save" % path)
        p.check(_readable_tiff(path), "tiffinfo cannot read %s after the removal" % path)
    p.check(sorted(glob.glob(os.path.join(_pictures(p), "*"))) == sorted(kept),
            "the removed saves left %s" % glob.glob(os.path.join(_pictures(p), "*")))
    p.key("ctrl+w")


def case_a_killed_batch_save_leaves_no_file_under_a_target_name_and_the_next_start_clears_up(p):
    """It kills the program and starts it again. Both raw files saved again onto the TIFFs the
    earlier cases wrote, the saves held waiting (they bring back the task window that Ctrl+W
    closed), then kill -9: the old TIFFs are as they were, byte for byte, and only hidden
    temporaries stand beside them; the next start removes those and the killed run's private
    temporary folder."""
    kept = {path: open(path, "rb").read() for path in _tiffs(p)}
    p.check(len(kept) == 2, "the earlier cases left %s" % sorted(kept))
    # The same bytes would be written again: the file's identity tells a kept file from a
    # replaced one.
    inodes = {path: os.stat(path).st_ino for path in kept}
    p.check(harness.wait_for(lambda: not _task_window(p), 10),
            "Ctrl+W left the task window open (%s)" % p.fail_shot("task-window-left"))
    browser = _browser(p)
    p.activate(browser)
    viewer = next(w for w in p.find("CIconViewer") if w["winid"] == browser["winid"])
    p.xdotool("mousemove", "--sync", viewer["x"] + 40, viewer["y"] + 40)
    p.xdotool("click", 1)
    p.xdotool("mousemove", "--sync", viewer["x"] + 135, viewer["y"] + 40)
    p.xdotool("keydown", "ctrl", "click", "1", "keyup", "ctrl")
    p.check(p.ask("tasks hold")["held"], "the driver hook did not hold the saves")
    before = {w["winid"] for w in p.windows()}
    _save_selected(p)
    p.click("Choose")
    duplicates = _new_window(p, before, "CDuplicateFiles")
    p.check(duplicates is not None, "saving onto existing files asked nothing (%s)" % p.fail_shot("kill-duplicates"))
    p.click("Save")
    queued = harness.wait_for(lambda: len(_partials(_pictures(p))) == 2, 20, interval=0.2)
    shot = p.fail_shot("saves-held")
    p.check(queued, "two held saves made %s beside their targets: %s (%s)"
            % (_partials(_pictures(p)), p.ask("tasks"), shot))
    # Queued saves bring the task window back, which the case before closed with Ctrl+W.
    p.check(harness.wait_for(lambda: _task_window(p), 10),
            "the queued saves did not bring up the task window (%s)" % p.fail_shot("saves-held-no-task-window"))
    killed_folders = _private_temp_folders(p)
    p.check(killed_folders, "the run made no private temporary folder in %s" % p.tmp)

    p.process.kill()
    p.check(p.wait_exit(30) is not None, "kill -9 did not end the program")
    for path, old in kept.items():
        with open(path, "rb") as now:
            p.check(now.read() == old, "kill -9 during the batch save changed %s" % path)
        p.check(os.stat(path).st_ino == inodes[path], "%s was replaced by a save that never ended" % path)
        p.check(_readable_tiff(path), "tiffinfo cannot read %s after the kill" % path)
    p.check(sorted(glob.glob(os.path.join(_pictures(p), "*"))) == sorted(kept),
            "the killed save left %s under other names" % glob.glob(os.path.join(_pictures(p), "*")))

    p.restart()
    p.main_window()
    cleared = harness.wait_for(lambda: not _partials(_pictures(p)), 20, interval=0.2)
    p.check(cleared, "the next start left %s" % _partials(_pictures(p)))
    left = killed_folders & _private_temp_folders(p)
    p.check(not left, "the next start left the killed run's temporary folders %s in %s" % (sorted(left), p.tmp))
    for path, old in kept.items():
        with open(path, "rb") as now:
            p.check(now.read() == old, "the next start changed %s" % path)
    p.screenshot("restarted")


def _user_links(p):
    return os.path.join(p.data, "Vantrel", "UserLinks.ini")


def _remembered_folders(p):
    """The [BrowserDialogLocationsSection] of UserLinks.ini as configparser reads it."""
    parser = configparser.ConfigParser(interpolation=None, strict=False)
    parser.optionxform = str
    parser.read(_user_links(p), encoding="utf-8")
    return parser


def case_the_destination_folder_is_remembered_from_one_run_to_the_next(p):
    """After the earlier cases: a destination folder stored under the batch save's location
    (14) in UserLinks.ini is where the next start's Save Selected chooser opens, and File >
    Exit writes the remembered folders back into the file."""
    # The start before may still be at work (on a loaded machine it was): an exit then asks
    # whether to cancel the running tasks first.
    p.check(harness.wait_for(p.tasks_idle, 60, interval=0.2), "tasks still run a minute after the start: %s" % p.ask("tasks"))
    p.menu("File", "Exit")
    p.check(p.wait_exit(30) == 0, "File > Exit did not end the program with status 0")
    elsewhere = os.path.join(p.home, "Elsewhere")
    os.makedirs(elsewhere, exist_ok=True)
    parser = _remembered_folders(p)
    if not parser.has_section(LOCATIONS):
        parser.add_section(LOCATIONS)
    parser[LOCATIONS]["14"] = elsewhere + "/"
    with open(_user_links(p), "w", encoding="utf-8") as out:
        parser.write(out, space_around_delimiters=False)
    # With the pictures folder named, the next start's scratchpad lies inside it: the raw
    # files go along.
    moved = os.path.join(_pictures(p), "Scratchpad")
    os.makedirs(moved, exist_ok=True)
    for raw in glob.glob(os.path.join(p.home, "Scratchpad", "*.ruv")):
        shutil.copy(raw, moved)

    p.restart()
    p.main_window()
    browser = _browser(p)
    viewer = harness.wait_for(lambda: next((w for w in p.find("CIconViewer") if w["winid"] == browser["winid"]),
                                           None), 10)
    p.check(harness.wait_for(lambda: p.find_one("1678")["text"].strip() == "2", 20),
            "the browser does not count two files after the start (%s)" % p.fail_shot("remembered-start"))
    p.xdotool("mousemove", "--sync", viewer["x"] + 40, viewer["y"] + 40)
    p.xdotool("click", 1)
    _, _, chooser = _save_selected(p)
    look_in = p.find_one("lookInCombo")["text"]
    shot = p.fail_shot("remembered-chooser")
    p.check(os.path.realpath(look_in) == os.path.realpath(elsewhere),
            "the chooser starts in %s, not in the remembered %s (%s)" % (look_in, elsewhere, shot))
    p.activate(chooser)
    p.key("Escape")
    p.check(harness.wait_for(lambda: all(w["winid"] != chooser["winid"] for w in p.windows()), 10),
            "Escape left the chooser open (%s)" % p.fail_shot("chooser-left"))

    # The running program's copy is what the exit writes: the key taken out of the file
    # meanwhile comes back.
    parser = _remembered_folders(p)
    parser.remove_option(LOCATIONS, "14")
    with open(_user_links(p), "w", encoding="utf-8") as out:
        parser.write(out, space_around_delimiters=False)
    p.menu("File", "Exit")
    p.check(p.wait_exit(30) == 0, "File > Exit did not end the program with status 0")
    stored = _remembered_folders(p)
    value = stored.get(LOCATIONS, "14", fallback=None)
    p.check(value is not None and os.path.realpath(value) == os.path.realpath(elsewhere),
            "after the exit UserLinks.ini remembers %r under 14, not %s" % (value, elsewhere))
    p.restart()
    p.main_window()
