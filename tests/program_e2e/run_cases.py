#!/usr/bin/env python3
"""Runs the program's end-to-end case groups (ctest program_e2e): each file of cases/ is a
group that starts the program once (its PROGRAM settings) and runs its case_* functions in the
order they are written; a failed case is reported with its screenshot and the group goes on
with the next case while the program still runs. Arguments name groups to run (default: all).
Groups run two at a time (`VANTREL_E2E_JOBS`, 1 runs them one after another in this process),
each in a process of its own; a group's lines are printed together when it ends.
"""

import importlib.util
import inspect
import os
import resource
import signal
import subprocess
import sys
import time
import traceback

# The source tree stays as it is (no __pycache__ beside the cases).
sys.dont_write_bytecode = True

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import harness  # noqa: E402


def load(path):
    name = os.path.splitext(os.path.basename(path))[0]
    spec = importlib.util.spec_from_file_location("cases_" + name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return name, module


def cases_of(module):
    functions = [f for n, f in vars(module).items() if n.startswith("case_") and inspect.isfunction(f)]
    return sorted(functions, key=lambda f: f.__code__.co_firstlineno)


def program_folder_files():
    """The files of the program's own folder, each with its size and time: a run writes
    nothing there (start-up makes it the working folder, so a relative path lands in it). With
    groups side by side, a write is seen by the groups running at the time."""
    files = {}
    top = os.path.dirname(harness.PROGRAM)
    for root, _, names in os.walk(top):
        for file in names:
            path = os.path.join(root, file)
            try:
                info = os.stat(path)
            except OSError:
                continue
            files[os.path.relpath(path, top)] = (info.st_size, info.st_mtime_ns)
    return files


def processor_seconds():
    return sum(getattr(resource.getrusage(who), field) for who in (resource.RUSAGE_SELF, resource.RUSAGE_CHILDREN)
               for field in ("ru_utime", "ru_stime"))


def run_group(name, module):
    settings = dict(getattr(module, "PROGRAM", {}))
    failures = []
    begun = time.monotonic()
    spent = processor_seconds()
    kept = program_folder_files()
    try:
        program = harness.Program(name, **settings)
    except Exception as error:
        print("FAILED %s: the program did not start: %s" % (name, error))
        return [(name, "start", str(error))]
    try:
        for case in cases_of(module):
            label = "%s.%s" % (name, case.__name__[5:])
            if not program.running() and getattr(case, "needs_program", True):
                failures.append((name, case.__name__, "the program is not running"))
                print("FAILED %s: the program is not running (see %s)" % (label, program.log_path))
                continue
            started = time.monotonic()
            try:
                case(program)
                print("ok     %s (%.1f s)" % (label, time.monotonic() - started))
            except harness.CaseFailure as failure:
                failures.append((name, case.__name__, str(failure)))
                print("FAILED %s: %s" % (label, failure))
            except Exception:
                text = traceback.format_exc()
                try:
                    shot = program.screenshot("failure")
                except Exception:
                    shot = None
                failures.append((name, case.__name__, text))
                print("FAILED %s: %s%s" % (label, text, "  [screenshot: %s]" % shot if shot else ""))
    finally:
        program.stop()
    written = sorted(path for path, seen in program_folder_files().items() if kept.get(path) != seen)
    if written:
        failures.append((name, "program folder", str(written)))
        print("FAILED %s: the run wrote into the program's folder %s: %s" % (
            name, os.path.dirname(harness.PROGRAM), written))
    # The processor time of this group's own process and of everything it started and waited
    # for (the program, its display and window manager): what the group costs a loaded machine.
    used = processor_seconds() - spent
    print("group  %s: %.1f s, %.1f CPU-s, output in %s" % (name, time.monotonic() - begun, used, program.root))
    return failures


# Each group's time in seconds, as measured with two groups side by side: the side-by-side run
# starts the longest groups first, so that its slots end close together instead of one long group
# running alone at the end. A group not listed counts as a short one (it starts after the listed
# ones).
GROUP_SECONDS = {
    "camera_shot": 103, "startup_camera": 102, "card_browser": 57, "camera_diagnostics": 51, "readable": 43,
    "firmware": 40, "scanner": 38, "batch_scan": 38, "rawfile": 30, "exposure_rating": 23, "remote_camera": 23,
    "colour_temperature": 23, "browser_save": 22, "colour_profile": 22, "live_video": 19, "preview_links": 19,
    "card_export": 19, "windows": 18, "black_reference_key": 18, "tool_states": 10, "camera_detail": 17,
    "detail_window": 15, "startup_scanner": 15, "exposure_settings": 15, "correction_windows": 14,
    "modify_parts": 14, "crop_curve": 9, "browser_order": 11, "overlay": 9, "print_sheet": 9, "detail_lock": 8,
    "dust_scan": 8, "view_commands": 8, "navigator": 8, "remote_scanner": 7, "dark_calibration": 6,
    "batch_feeder": 6, "card_files": 6, "curve_feedback": 2, "user_links": 3, "raw_job_folder": 5,
    "service_dialogs": 5, "signal_close": 5, "offscreen_params": 5, "window_places": 5, "scratchpad_install": 4,
    "preview_drawing": 4, "raw_scan_prefs": 4, "preview_zoom": 4, "exit_question": 4, "frame_picture": 4,
    "preview_tools": 4, "tool_window_keys": 4, "crop_mask": 4, "crash_log": 3, "card_location": 3,
    "log_window": 3, "dialog_frames": 3, "setup_choice": 3, "dark_calibration_high": 3, "tool_toggles": 3,
    "focus_calibration": 3, "frame_preferences": 2, "gather_windows": 2, "tools_page": 2, "zap_preferences": 2,
    "damaged_preferences": 2, "event_log": 2, "device_folders": 1,
}


def longest_first(names):
    return sorted(names, key=lambda name: -GROUP_SECONDS.get(name, 0))


def run_side_by_side(names, jobs):
    """Runs each group in a child process of this script, `jobs` at a time; returns the number
    of groups that failed. Each group already has its own display, window manager and home."""
    environment = dict(os.environ, VANTREL_E2E_JOBS="1", PYTHONUNBUFFERED="1")
    waiting = longest_first(names)
    running = {}
    failed = 0
    try:
        failed = wait_for_groups(waiting, running, jobs, environment)
    finally:
        for child in running:
            child.terminate()
        for child in running:
            child.wait()
    return failed


def wait_for_groups(waiting, running, jobs, environment):
    failed = 0
    while waiting or running:
        while waiting and len(running) < jobs:
            name = waiting.pop(0)
            output = open(os.path.join(harness.OUTPUT, ".%s.out" % name), "w+")
            child = subprocess.Popen([sys.executable, os.path.abspath(__file__), name], env=environment,
                                     stdout=output, stderr=subprocess.STDOUT)
            running[child] = (name, output)
        time.sleep(0.2)
        for child in [c for c in running if c.poll() is not None]:
            name, output = running.pop(child)
            output.seek(0)
            text = output.read()
            output.close()
            os.unlink(output.name)
            # The child's own summary line names only itself.
            lines = [line for line in text.splitlines() if not line.startswith("program_e2e:")]
            print("\n".join(lines), flush=True)
            if child.returncode != 0:
                failed += 1
                if not any(line.startswith("FAILED") for line in lines):
                    print("FAILED %s: its run ended with status %s" % (name, child.returncode), flush=True)
    return failed


def main(argv):
    folder = os.path.join(HERE, "cases")
    groups = sorted(f for f in os.listdir(folder) if f.endswith(".py") and not f.startswith("_"))
    wanted = set(argv[1:])
    names = [os.path.splitext(f)[0] for f in groups]
    names = [n for n in names if not wanted or n in wanted]
    jobs = max(1, int(os.environ.get("VANTREL_E2E_JOBS", "2") or 1))
    # A run stopped from outside (ctest's time-out) stops its programs and groups too.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("program_e2e: stopped"))
    begun = time.monotonic()
    if jobs > 1 and len(names) > 1:
        os.makedirs(harness.OUTPUT, exist_ok=True)
        failed = run_side_by_side(names, jobs)
        print("program_e2e: %d groups failed, %.1f s" % (failed, time.monotonic() - begun))
        return 1 if failed else 0
    failures = []
    for name in names:
        name, module = load(os.path.join(folder, name + ".py"))
        failures += run_group(name, module)
    print("program_e2e: %d failed, %.1f s" % (len(failures), time.monotonic() - begun))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
