"""The end-to-end harness: the real program (build/bin/vantrel) on its simulated devices under
Xvfb with openbox, driven as a person drives it.

A Program owns one run: a fresh home with XDG folders under build/testhome/program_e2e/<name>/,
its own X server (-displayfd, never a fixed display), a window manager and the program in
simulated mode with the driver hook open on a private socket. The hook tells where things are
(windows, controls by id or text, menu items); the harness then acts with the real mouse and
keyboard (xdotool) and looks with screenshots (imagemagick's import) and independent readers.
"""

import json
import os
import re
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import time

import numpy as np
from PIL import Image, ImageGrab

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.environ.get("VANTREL_BUILD_DIR", os.path.join(os.path.dirname(os.path.dirname(HERE)), "build"))
PROGRAM = os.path.join(BUILD, "bin", "vantrel")
FILM = os.path.join(BUILD, "bin", "Simulated", "Film.tif")
# Runs side by side each name an output folder of their own.
OUTPUT = os.environ.get("VANTREL_E2E_OUTPUT", os.path.join(BUILD, "testhome", "program_e2e"))
SCREEN = (1600, 1000)
# The walk over AT-SPI runs in this python (with Debian's python3-pyatspi).
SYSTEM_PYTHON = sys.executable
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


class CaseFailure(AssertionError):
    """A failed check; names the screenshot taken when it failed."""


def wait_for(predicate, timeout, interval=0.05):
    """Polls predicate until it answers something true; that answer, or None after timeout."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            return None
        time.sleep(interval)


class Program:
    def __init__(self, name, devices="1", film=None, env=None, args=(), files=None, atspi=False):
        self.name = name
        self.root = os.path.join(OUTPUT, name)
        shutil.rmtree(self.root, ignore_errors=True)
        self.home = os.path.join(self.root, "home")
        self.config = os.path.join(self.home, ".config")
        self.data = os.path.join(self.home, ".local", "share")
        self.cache = os.path.join(self.home, ".cache")
        self.tmp = os.path.join(self.root, "tmp")
        # The runtime folder and socket live under a short private path: a socket path has
        # at most 107 bytes, whatever the depth of the build folder.
        self.run = subprocess.check_output(["mktemp", "-d", "/tmp/vantrel-e2e-XXXXXXXX"], text=True).strip()
        for folder in (self.config, self.data, self.cache, self.tmp):
            os.makedirs(folder)
        # Files the home holds before the first start (path below the home: text or bytes).
        for path, text in (files or {}).items():
            os.makedirs(os.path.dirname(os.path.join(self.home, path)), exist_ok=True)
            with open(os.path.join(self.home, path), "wb" if isinstance(text, bytes) else "w") as f:
                f.write(text)
        os.chmod(self.run, 0o700)
        # The desktop's opener is a stand-in that notes what it was asked to open: each call
        # as its argument count and then its arguments, a line each (opened()).
        self.opener_log = os.path.join(self.root, "opened.txt")
        opener_bin = os.path.join(self.root, "bin")
        os.makedirs(opener_bin)
        with open(os.path.join(opener_bin, "xdg-open"), "w") as f:
            f.write("#!/bin/sh\nprintf '%%s\\n' \"$#\" \"$@\" >> %s\n" % shlex.quote(self.opener_log))
        os.chmod(os.path.join(opener_bin, "xdg-open"), 0o755)
        self.socket_path = os.path.join(self.run, "driver")
        self.shots = 0
        # The pixels of the last few screenshots, by path (see screenshot).
        self._looks = {}
        # The looks a failed check takes, by the path its message names (fail_shot).
        self._deferred = set()
        self.xvfb = self.wm = self.process = self.bus = None
        self.atspi_enabled = atspi
        self.connection = None
        self.log_path = os.path.join(self.root, "program.log")
        self.started = None
        self._settings = (devices, film, dict(env or {}), list(args))
        try:
            self._start_display()
            if atspi:
                self._start_accessibility_bus()
            self._start_program(*self._settings)
        except BaseException:
            self.stop()
            raise

    # --- start and stop ---
    def _start_display(self):
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "%dx%dx24" % SCREEN, "-nolisten", "tcp"],
            pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=open(os.path.join(self.root, "xvfb.log"), "w"))
        os.close(write)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read, 16)
            if not chunk:
                break
            number += chunk
        os.close(read)
        if not number.strip():
            raise RuntimeError("Xvfb did not report a display")
        self.display = ":" + number.decode().strip()
        self.env = {
            "PATH": os.path.join(self.root, "bin") + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
            "DISPLAY": self.display,
            "HOME": self.home,
            "XDG_CONFIG_HOME": self.config,
            "XDG_DATA_HOME": self.data,
            "XDG_CACHE_HOME": self.cache,
            "XDG_RUNTIME_DIR": self.run,
            "TMPDIR": self.tmp,
            "LANG": "C.UTF-8",
            "LC_ALL": "C.UTF-8",
            "QT_QPA_PLATFORM": "xcb",
        }
        # The window manager owns the screen once it has set its check window on the root; on a
        # machine loaded by a parallel test run that has taken more than 10 s. Now and then it has
        # ended at once with status 1 and nothing on its output: it is started again then (twice
        # at most), and each such end is reported.
        wm_log = open(os.path.join(self.root, "openbox.log"), "w")
        for attempt in range(3):
            self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env, stdout=wm_log, stderr=wm_log)
            taken = wait_for(lambda: self.wm.poll() is not None or
                             "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self._xprop_root(), 40)
            if not taken or self.wm.poll() is None or attempt == 2:
                break
            print("NOTE %s: openbox ended with status %s before it took display %s; started again"
                  % (self.name, self.wm.poll(), self.display), flush=True)
        if self.wm.poll() is not None or "_NET_SUPPORTING_WM_CHECK(WINDOW)" not in self._xprop_root():
            # What it was doing: still running or gone with which status, and what the root
            # window told.
            raise RuntimeError("openbox did not take display %s (openbox %s, Xvfb %s; xprop: %r)"
                               % (self.display, self.wm.poll(), self.xvfb.poll(), self._xprop_root(errors=True)))

    def _start_accessibility_bus(self):
        """A session bus of the run's own, with the accessibility bus started on it before the
        program, which then offers its windows to screen readers (atspi())."""
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], env=self.env,
                                    stdout=subprocess.PIPE, stderr=open(os.path.join(self.root, "dbus.log"), "w"),
                                    text=True)
        address = self.bus.stdout.readline().strip()
        if not address:
            raise RuntimeError("the session bus did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        self.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        started = subprocess.run(["dbus-send", "--session", "--dest=org.a11y.Bus", "--print-reply", "/org/a11y/bus",
                                  "org.a11y.Bus.GetAddress"], env=self.env, capture_output=True, text=True, timeout=30)
        if started.returncode != 0:
            raise RuntimeError("the accessibility bus did not start: %s" % started.stderr.strip())

    def atspi(self, title=None):
        """The program's showing objects as a screen reader meets them over AT-SPI (see
        atspi_walk.py): window title, role, name, focusable, enabled and the parent's role;
        with title, those of the windows of that title only."""
        if not self.atspi_enabled:
            self.fail("the group runs without the accessibility bus (PROGRAM atspi=True)")
        walked = subprocess.run([SYSTEM_PYTHON, os.path.join(HERE, "atspi_walk.py"), str(self.pid)] +
                                ([title] if title is not None else []), env=self.env,
                                capture_output=True, text=True, timeout=120)
        if walked.returncode != 0:
            self.fail("the AT-SPI walk failed: %s" % walked.stderr.strip()[-2000:])
        return json.loads(walked.stdout)

    def _xprop_root(self, errors=False):
        result = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                                capture_output=True, text=True)
        return result.stdout + (result.stderr if errors else "")

    def _start_program(self, devices, film, env, args):
        environment = dict(self.env)
        environment["VANTREL_SIMULATED_DEVICES"] = devices
        environment["VANTREL_DRIVER_SOCKET"] = self.socket_path
        if film:
            environment["VANTREL_SIMULATED_FILM"] = film
        environment.update(env)
        self.log = open(self.log_path, "a")
        self.started = time.monotonic()
        self.process = subprocess.Popen([PROGRAM] + args, env=environment, stdout=self.log, stderr=subprocess.STDOUT,
                                        cwd=self.home)
        self.pid = self.process.pid

    def stop(self):
        """Ends whatever still runs of this run: the program (SIGTERM, then SIGKILL), the window
        manager and the X server."""
        if self.connection:
            self.connection.close()
            self.connection = None
        for child in (self.process, self.wm, self.bus, self.xvfb):
            if child and child.poll() is None:
                child.send_signal(signal.SIGTERM)
                try:
                    child.wait(10)
                except subprocess.TimeoutExpired:
                    child.kill()
                    child.wait()
        shutil.rmtree(self.run, ignore_errors=True)

    def restart(self):
        """Starts the program again in the same home, with the same settings, once it ended."""
        if self.running():
            self.fail("the program still runs; it cannot be started again")
        if self.connection:
            self.connection.close()
            self.connection = None
        if os.path.exists(self.socket_path):
            os.unlink(self.socket_path)
        self.log.close()
        self._start_program(*self._settings)

    def exit_and_restart(self):
        """File > Exit, which ends the program with status 0, then a new start in the same home
        with the same settings (what the program stored at its exit is what it starts with).
        The program's tasks (a start's device and folder readers) are let finish first: Exit
        while one runs asks whether to cancel it, which is not what these cases are about."""
        wait_for(self.tasks_idle, 60, interval=0.2)
        self.menu("File", "Exit")
        status = self.wait_exit(30)
        self.check(status == 0, "File > Exit did not end the program with status 0 (status %s)" % status)
        self.restart()

    def wait_exit(self, timeout):
        """The program's exit status, or None when it still runs after timeout."""
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def running(self):
        return self.process.poll() is None

    # --- the driver hook ---
    def ask(self, request):
        """One hook request; its parsed JSON answer."""
        if self.connection is None:
            def connect():
                if not os.path.exists(self.socket_path):
                    return None
                s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                try:
                    s.connect(self.socket_path)
                except OSError:
                    s.close()
                    return None
                return s
            self.connection = wait_for(connect, 30)
            if self.connection is None:
                self.fail("the program's driver hook did not open")
            self.connection.settimeout(30)
            self.reader = self.connection.makefile("rb")
        self.connection.sendall(request.encode() + b"\n")
        line = self.reader.readline()
        if not line:
            self.connection = None
            self.fail("the program closed the driver hook during '%s'" % request)
        return json.loads(line)

    def windows(self):
        return self.ask("windows")

    def switcher_rows(self):
        """The rows of the Ctrl+Tab window switcher while it shows, else None."""
        lists = [c for c in self.ask("walk") if c["class"] == "CEnumOpenAppWindowsView"]
        return lists[0]["texts"] if lists else None

    def window(self, title=None, cls=None, timeout=10):
        """The first visible top-level window with this title (or part of it) or class."""
        def found():
            for w in self.windows():
                if (title is None or title in w["title"]) and (cls is None or w["class"] == cls):
                    return w
            return None
        return wait_for(found, timeout)

    def new_window(self, before, timeout=10):
        """The first top-level window whose X id is not among before (a set of ids), once it
        shows; None after timeout."""
        return wait_for(lambda: next((w for w in self.windows() if w["winid"] not in before), None), timeout)

    def controls(self, window):
        """The controls of a top-level window (a windows() entry) by their ids."""
        return {c["id"]: c for c in self.ask("walk") if c.get("winid") == window["winid"] and c["id"]}

    def tasks_idle(self):
        """True when none of the program's tasks waits or runs: a file that a reader task holds
        (a refresh, a file the folder watch saw) takes no approval or rename until it is done."""
        tasks = (self.ask("tasks") or {}).get("tasks", [])
        return not any(t["state"] in ("waiting", "active") for t in tasks)

    def find(self, text):
        """Visible widgets whose control id, accessible name, text, title or class is text."""
        return self.ask("find " + text)

    def find_one(self, text, timeout=10, enabled=None):
        def found():
            for widget in self.find(text):
                if enabled is None or widget["enabled"] == enabled:
                    return widget
            return None
        widget = wait_for(found, timeout)
        if widget is None:
            self.fail("no %scontrol '%s' is shown" % ("enabled " if enabled else "", text))
        return widget

    # --- mouse and keyboard ---
    def xdotool(self, *args):
        args = [str(a) for a in args]
        # "mousemove --sync" waits for the pointer to move, which it never does when it is
        # already there (a second click on the same place, a hover where a click was): it
        # stalled for 15 s then. A move to the pointer's own place is left without the wait.
        if len(args) == 4 and args[:2] == ["mousemove", "--sync"] and self.pointer() == (int(args[2]), int(args[3])):
            del args[1]
        subprocess.run(["xdotool"] + args, env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def pointer(self):
        """Where the pointer is on the screen: (x, y)."""
        here = subprocess.run(["xdotool", "getmouselocation", "--shell"], env=self.env, capture_output=True,
                              text=True).stdout
        at = dict(line.split("=", 1) for line in here.split() if "=" in line)
        return int(at.get("X", -1)), int(at.get("Y", -1))

    def click_at(self, x, y, button=1, press_only=False):
        """Clicks at the screen point (with press_only, presses the button there and holds it)."""
        if self.pointer() != (int(x), int(y)):
            self.xdotool("mousemove", "--sync", int(x), int(y))
        self.xdotool("mousedown" if press_only else "click", button)

    def click_rect(self, rect, button=1):
        self.click_at(rect["x"] + rect["w"] // 2, rect["y"] + rect["h"] // 2, button)

    def open_list(self, combo, timeout=10):
        """Clicks a combo box (a find() or walk() entry) and waits until its list shows with the
        keyboard focus in it, so that the keys that pick an item reach the list: pressed before,
        they reach the closed box, which takes the next or previous item on each. The focus
        entry of the open list.

        The list opens on the press over the box, the current item under the pointer; a
        release the program takes more than a double-click time after the list opened (a
        loaded machine) picks that item and closes the list again. The press and the release
        are each waited for until the program has taken them; a list closed by the release is
        opened again from the keyboard (F4 in the box, which holds the focus then)."""
        def focus_with(buttons):
            focus = self.ask("focus")
            return focus if focus and focus.get("buttons") == buttons else None

        def in_list(focus):
            return bool(focus) and focus.get("window_class") == "QComboBoxPrivateContainer"
        self.click_at(combo["x"] + combo["w"] // 2, combo["y"] + combo["h"] // 2, press_only=True)
        pressed = wait_for(lambda: focus_with(1), timeout)
        self.xdotool("mouseup", 1)
        focus = wait_for(lambda: focus_with(0), timeout)
        if pressed and focus and not in_list(focus) and all(focus.get(k) == combo.get(k) for k in ("x", "y", "w", "h")):
            self.key("F4")
            focus = wait_for(lambda: (lambda f: f if in_list(f) else None)(self.ask("focus")), timeout)
        if not in_list(focus):
            self.fail("the list of the box %r did not open (press taken: %s, focus then: %s; %s)"
                      % (combo.get("id"), bool(pressed), focus, self.fail_shot("no-list")))
        return focus

    def popup_shown(self, timeout=10):
        """Waits until a popup menu shows (a menu bar title or a control clicked open); its
        windows() entry, None after timeout. The items a person reads in it are those of the
        moment it opened: it is read once it is up."""
        return wait_for(lambda: next((w for w in self.windows() if w["class"] == "QMenu"), None), timeout)

    def popup_closed(self, timeout=10):
        """Waits until no popup menu shows; whether none does."""
        return bool(wait_for(lambda: not any(w["class"] == "QMenu" for w in self.windows()), timeout))

    def hover(self, x, y, found, timeout=10):
        """Rests the pointer at x, y until found() answers (a tip, say): the toolkit shows a tip
        a moment after the pointer moved over a control and stopped; when none comes within 2 s
        the pointer moves 3 pixels and rests again. found()'s answer, None after timeout."""
        deadline = time.monotonic() + timeout
        # A move is what starts the toolkit's tip: a pointer already there moves aside first.
        step = 1 if self.pointer() == (int(x), int(y)) else 0
        while True:
            self.xdotool("mousemove", "--sync", int(x) + 3 * (step % 2), int(y))
            step += 1
            value = wait_for(found, max(0.0, min(2.0, deadline - time.monotonic())))
            if value or time.monotonic() >= deadline:
                return value

    def click(self, text, timeout=10):
        """Clicks the middle of the enabled control with this id, name or text."""
        widget = self.find_one(text, timeout, enabled=True)
        self.click_rect(widget)
        return widget

    def key(self, *keys):
        self.xdotool("key", "--clearmodifiers", *keys)

    def active_window(self):
        """The window manager's active window (_NET_ACTIVE_WINDOW of the root): its X id, or None."""
        root = subprocess.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"], env=self.env, capture_output=True,
                              text=True).stdout
        found = re.search(r"window id # (0x[0-9a-f]+)", root)
        return int(found.group(1), 16) if found else None

    def alt_f4(self, gone, timeout=30):
        """Presses Alt+F4, with which the window manager closes its active window, and waits
        until gone() answers; that answer, None after timeout. Under load a press was seen to
        be lost on its way to the window manager: the window still open and active 30 s later,
        and a second press closed it at once. So while gone() has not answered for 3 s and the
        window manager's active window is still the one the press went to, it presses again."""
        target = self.active_window()
        self.key("alt+F4")
        deadline = time.monotonic() + timeout
        while True:
            value = wait_for(gone, max(0.0, min(3.0, deadline - time.monotonic())))
            if value or time.monotonic() >= deadline:
                return value
            if target is not None and self.active_window() == target:
                self.key("alt+F4")

    def type_text(self, text):
        # "--" ends the options: a text may start with a minus.
        self.xdotool("type", "--delay", 10, "--", text)

    def type_into(self, field, text, tries=3):
        """Clicks the control that field() finds (a find() entry, or None while it is not
        there), types text over what it holds and waits until it holds text. A window that is
        still settling (its focus not yet on the control, a value proposed anew) can lose the
        typed keys: the text is typed again, tries times at most. Returns whether it holds it."""
        for _ in range(tries):
            box = wait_for(field, 10)
            if box is None:
                return False
            self.click_rect(box)
            self.key("ctrl+a")
            self.type_text(text)
            if wait_for(lambda: (field() or {}).get("text") == text, 3, interval=0.2):
                return True
        return False

    def enter_in_file_dialog(self, dialog, text):
        """Types text over the name field of the file dialog (a windows() entry) and presses
        Return."""
        def field():
            return next((w for w in self.find("fileNameEdit") if w["window"] == dialog["title"] and w["visible"]),
                        None)
        if wait_for(field, 10) is None:
            self.fail("the file dialog %s shows no name field" % dialog["title"])
        self.type_into(field, text)
        self.key("Return")

    def activate(self, window):
        """Brings a window (a windows() entry) to the front and gives it the focus, as a click
        on its title bar does."""
        self.xdotool("windowactivate", "--sync", window["winid"])

    def answer(self, title, button="OK"):
        """When a window titled title shows (a question the program may or may not ask), clicks
        its button once the window manager has placed it and waits until the window has gone.
        Whether one showed. Called from a wait's test, it answers the question whenever it
        comes: under load it can come later than any fixed wait for it."""
        window = self.window(title=title, timeout=0)
        if window is None:
            return False
        self.settled(window)
        target = next((w for w in self.ask("walk") if w["window"] == title and w["texts"] == [button]), None)
        if target is not None:
            self.click_rect(target)
            wait_for(lambda: self.window(title=title, timeout=0) is None, 10)
        return True

    def main_window(self, timeout=10):
        window = self.window(cls="CMainFrame", timeout=timeout)
        if window is None:
            self.fail("the main window is not shown")
        return window

    def menu(self, *path, window=None):
        """Opens the menu bar title path[0] of the main window (or of the given window) with the
        mouse and clicks through the items."""
        target = window or self.main_window()
        self.activate(target)
        request = "menubar " if window is None else "windowmenubar %d " % window["winid"]
        title = wait_for(lambda: self.ask(request + path[0]), 10)
        if not title:
            self.fail("the menu bar has no '%s'" % path[0])
        self.click_rect(title)
        for item in path[1:]:
            entry = wait_for(lambda: self.ask("popup " + item), 10)
            if not entry:
                self.key("Escape")
                self.fail("menu %s has no item '%s'" % (path[0], item))
            if not entry["enabled"]:
                self.key("Escape")
                self.fail("menu item %s is disabled" % " > ".join(path))
            self.click_rect(entry)

    def menu_items(self, title, window=None):
        """The texts of the items of a menu bar title's menu, of the main window or of the given
        window, as the program holds them now (without opening the menu)."""
        menus = self.ask("menus %d" % (window["winid"] if window else 0)) or []
        return [item["text"] for menu in menus if menu["text"] == title for item in menu["items"]]

    def message_boxes(self):
        """The program's message boxes now shown, each with its text."""
        boxes = []
        for window in self.windows():
            if window["class"] == "QMessageBox":
                # A box owned by a window of the program is reached twice (as a window and
                # below its owner): each label once.
                labels = {(w["winid"], w["x"], w["y"], w["text"]) for w in self.find("qt_msgbox_label")
                          if w.get("winid", window["winid"]) == window["winid"] and w["window"] == window["title"]}
                texts = [text for _, _, _, text in sorted(labels, key=lambda label: (label[2], label[1]))]
                boxes.append(dict(window, text=" ".join(texts)))
        return boxes

    def dismiss_known_boxes(self, marker, issue):
        """Presses OK on message boxes whose text holds marker: a known fault that another issue
        mends. Each one is reported on the output, so that it is not forgotten; answers how
        many were pressed away."""
        pressed = 0
        for box in self.message_boxes():
            if marker in box["text"]:
                print("KNOWN FAULT (%s): message box '%s'" % (issue, box["text"].replace("\n", " ")))
                self.activate(box)
                self.key("Return")
                pressed += 1
        return pressed

    def opened(self):
        """What the program asked the desktop's opener to open: a list of argument lists."""
        try:
            with open(self.opener_log) as f:
                lines = f.read().split("\n")
        except FileNotFoundError:
            return []
        calls = []
        while lines and lines[0]:
            count = int(lines[0])
            calls.append(lines[1:1 + count])
            lines = lines[1 + count:]
        return calls

    # --- looking ---
    LOOKS_KEPT = 4

    def screenshot(self, label):
        """The screen as a PNG beside the run's output; its path."""
        return self._grab(self._shot_path(label))

    def fail_shot(self, label):
        """The path of a look at the screen that is taken only when a check fails and names
        this path in its message: a check's message names its look, and while the check
        passes no X grab or PNG write is made for it. The look shows the screen at the
        failure."""
        path = self._shot_path(label)
        self._deferred.add(path)
        return path

    def _shot_path(self, label):
        self.shots += 1
        return os.path.join(self.root, "%02d-%s.png" % (self.shots, label))

    def _grab(self, path, keep=True):
        """Writes the screen to path; with keep, its pixels stay at hand for pixels(path)."""
        # Read from the X server in this process and written with light compression: a look is
        # taken every few tenths of a second in many waits, and a separate screen grabber with
        # a full PNG encode, decoded again at once, took most of the harness's processor time.
        image = self._screen_image()
        if image is None:
            subprocess.run(["import", "-window", "root", path], env=self.env, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            return path
        image.save(path, compress_level=1)
        if keep:
            self._looks[path] = np.asarray(image)
            while len(self._looks) > self.LOOKS_KEPT:
                del self._looks[next(iter(self._looks))]
        return path

    def look_at(self, window, label, spread=5, timeout=10):
        """A screenshot once the window (a windows() entry) shows more than one flat colour
        (the spread of its pixels above spread): a window the program has just shown is
        painted a moment later, on a loaded machine after the next look. The last look's path
        when it stays flat, for the check that follows to report."""
        looks = []

        def painted():
            looks.append(self.screenshot(label))
            # A top-level window is cut where the X server has it at this look (the program's
            # idea of its place lags behind the window manager's under load), and the entry
            # keeps that place for the checks that read the look after.
            if "window" not in window:
                window.update(self.placed(window) or {})
            return self.pixels(looks[-1], window).std() > spread
        wait_for(painted, timeout, interval=0.2)
        return looks[-1]

    def steady_look(self, rect, label, timeout=10):
        """A screenshot once the rect (a window or control entry) shows the same pixels at two
        looks in a row: a change the program has made (a scrolled list, a redrawn view) is
        painted a moment later. The last look's path when it keeps changing."""
        looks = []

        def steady():
            looks.append(self.screenshot(label))
            return len(looks) > 1 and np.array_equal(self.pixels(looks[-1], rect), self.pixels(looks[-2], rect))
        wait_for(steady, timeout, interval=0.1)
        return looks[-1]

    def placed(self, window):
        """Where the X server has a window's inside (a windows() entry) now: the program's own
        idea of its place can lag behind what the window manager did under load."""
        result = subprocess.run(["xwininfo", "-id", str(window["winid"])], env=self.env, capture_output=True, text=True)
        fields = {}
        for line in result.stdout.splitlines():
            name, _, value = line.strip().partition(":")
            fields[name] = value.strip()
        keys = ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")
        if result.returncode != 0 or not all(k in fields for k in keys):
            return None
        x, y, w, h = (int(fields[k]) for k in keys)
        return {"x": x, "y": y, "w": w, "h": h}

    def settled(self, window, timeout=30):
        """Waits until the window manager has taken the window on (WM_STATE set), the X server
        has its inside at the very place and size the program laid it out at (a window read
        before it was mapped and sized is 1 x 1 there, and fits inside any frame), that inside
        lies within the frame the program reports, and all of it is the same at two looks in a
        row. The window's fresh windows() entry. The wait ends as soon as it holds; its limit
        is for a machine under heavy load, where a fresh tool window was seen to take more than
        10 s to be placed."""
        seen = []

        def agreed():
            now = next((w for w in self.windows() if w["winid"] == window["winid"]), None)
            inside = now and self.placed(now)
            managed = now and "WM_STATE(WM_STATE)" in subprocess.run(
                ["xprop", "-id", str(now["winid"]), "WM_STATE"], env=self.env, capture_output=True, text=True).stdout
            laid_out = now and next(({k: w[k] for k in ("x", "y", "w", "h")} for w in self.ask("walk")
                                     if w["kind"] == "window" and w["winid"] == now["winid"]), None)
            within = inside and now["x"] <= inside["x"] and now["y"] <= inside["y"] and \
                inside["x"] + inside["w"] <= now["x"] + now["w"] and inside["y"] + inside["h"] <= now["y"] + now["h"]
            seen.append((bool(managed and within and inside == laid_out), now and (now["x"], now["y"], now["w"], now["h"]),
                         inside, laid_out))
            return now if len(seen) > 1 and seen[-1][0] and seen[-1] == seen[-2] else None
        now = wait_for(agreed, timeout, interval=0.1)
        if now is None:
            self.fail("window %r was not placed where the program has it (placed, frame, X inside, program's "
                      "inside): %s" % (window["title"], seen[-1:]))
        return now

    def pixels(self, path, rect=None):
        """The screenshot as an RGB array (height, width, 3), cut to rect when given."""
        image = self._looks.get(path)
        if image is None:
            image = np.asarray(Image.open(path).convert("RGB"))
        if rect:
            image = image[rect["y"]:rect["y"] + rect["h"], rect["x"]:rect["x"] + rect["w"]]
        return image.astype(np.float64)

    def cpu_seconds(self):
        """User and system CPU time the program used so far (from /proc/<pid>/stat)."""
        with open("/proc/%d/stat" % self.pid) as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS

    def fail(self, message):
        """Fails the case with message and a look at the screen: the looks of fail_shot
        that the message names, else one of its own."""
        named = sorted(path for path in self._deferred if path in message)
        shot = None
        try:
            if self.xvfb and self.xvfb.poll() is None:
                for path in named:
                    self._deferred.discard(path)
                    self._grab(path, keep=False)
                if not named:
                    shot = self.screenshot("failure")
        except Exception:
            pass
        raise CaseFailure(message + ("  [screenshot: %s]" % shot if shot else ""))

    def check(self, condition, message):
        if not condition:
            self.fail(message)

    # The start-up picture: the fading splash, or the about box a start shows in its place.
    SPLASH = ("CFadingSplash", "CAboutDlgSplash")

    def wait_out_splash(self, timeout=10):
        """Waits until the start-up picture has closed on its 2-second timer (a picture judged
        before would be judged with it over it); fails the case when it stays. The X server
        leaves a closed window's pixels on the screen until the windows under it paint there,
        which a busy program did after a look taken at once (thumbnails judged on the picture's
        remains): when the picture was seen up, the wait goes on until most of its place shows
        something else (where the picture closed before it was painted, that wait ends at its
        limit without a failure)."""
        seen = {}

        def closed():
            up = [w for w in self.windows() if w["class"] in self.SPLASH or w["id"] in self.SPLASH]
            if up:
                rect = self.placed(up[0]) or up[0]
                look = self._screen(rect)
                if look is not None and look.size:
                    seen["rect"], seen["look"] = rect, look
            return not up

        self.check(wait_for(closed, timeout, interval=0.2), "the start-up picture is still up")
        if seen:
            def repainted():
                look = self._screen(seen["rect"])
                return look is None or look.shape != seen["look"].shape or \
                    np.all(look == seen["look"], axis=2).mean() < 0.5
            wait_for(repainted, timeout, interval=0.1)

    def _screen_image(self):
        """The screen as an RGB image, read from the X server in this process; None where it
        cannot be read so."""
        try:
            image = ImageGrab.grab(xdisplay=self.display)
        except OSError:
            return None
        return image.convert("RGB") if image is not None else None

    def _screen(self, rect):
        """The screen's pixels in rect (a window or control entry) as they are now, kept
        nowhere; None where the X server cannot be read in this process."""
        image = self._screen_image()
        if image is None:
            return None
        pixels = np.asarray(image)
        return pixels[max(rect["y"], 0):rect["y"] + rect["h"], max(rect["x"], 0):rect["x"] + rect["w"]]

    def preview_film(self, timeout=60):
        """Clicks Preview and waits until the preview has ended: the final scan button is enabled."""
        self.click("2024")
        self.check(wait_for(lambda: any(b["enabled"] for b in self.find("2023")), timeout),
                   "the preview did not end within %d s" % timeout)
