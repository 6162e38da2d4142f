#!/usr/bin/env python3
"""Runs the program's end-to-end case groups (ctest program_e2e): each file of cases/ is a
group that starts the program once (its PROGRAM settings) and runs its case_* functions in the
order they are written; a failed case is reported with its screenshot and the group goes on
with the next case while the program still runs. Arguments name groups to run (default: all).
"""

import importlib.util
import inspect
import os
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
    nothing there (start-up makes it the working folder, so a relative path lands in it)."""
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


def run_group(name, module):
    settings = dict(getattr(module, "PROGRAM", {}))
    failures = []
    begun = time.monotonic()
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
    print("group  %s: %.1f s, output in %s" % (name, time.monotonic() - begun, program.root))
    return failures


def main(argv):
    folder = os.path.join(HERE, "cases")
    groups = sorted(f for f in os.listdir(folder) if f.endswith(".py") and not f.startswith("_"))
    wanted = set(argv[1:])
    failures = []
    begun = time.monotonic()
    for file in groups:
        name, module = load(os.path.join(folder, file))
        if wanted and name not in wanted:
            continue
        failures += run_group(name, module)
    print("program_e2e: %d failed, %.1f s" % (len(failures), time.monotonic() - begun))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
