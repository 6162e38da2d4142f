"""The Tools menu's window toggles as a person uses them: Tools > Task Window on a task window
that is up but not the active window brings it to the front instead of hiding it; Tools > Browser shows the
browser in front, and chosen again from the main window's menu brings it forward again."""

import subprocess

import harness

PROGRAM = {"devices": "scanner"}


def _viewable(p, winid):
    """Whether the X server shows the window (it and its ancestors mapped)."""
    info = subprocess.run(["xwininfo", "-id", str(winid)], env=p.env, capture_output=True, text=True).stdout
    return "Map State: IsViewable" in info


def _titled(p, title):
    return next((w for w in p.windows() if w["title"].startswith(title)), None)


def _start(p):
    p.main_window(timeout=15)
    gone = harness.wait_for(lambda: all(w["class"] != "CFadingSplash" for w in p.windows()), 10)
    p.check(gone, "the start-up splash stayed up")


def case_task_window_item_raises_a_task_window_behind_the_main_window(p):
    _start(p)
    p.menu("Tools", "Task Window")
    task = harness.wait_for(lambda: _titled(p, "Task list"), 5)
    p.check(task is not None and _viewable(p, task["winid"]), "Tools > Task Window opened no window")
    # The main window in front: the task window is up but not the active window.
    main = p.main_window()
    p.activate(main)
    p.check(harness.wait_for(lambda: p.main_window()["active"], 5), "the main window did not become active")
    p.menu("Tools", "Task Window")
    task = harness.wait_for(lambda: (lambda w: w if w and w["active"] else None)(_titled(p, "Task list")), 5)
    shot = p.screenshot("task-window-raised")
    p.check(task is not None and _viewable(p, task["winid"]),
            "Tools > Task Window on a window behind did not bring it to the front (%s)" % shot)


def _browser_up(p):
    return any(w["class"] == "CIconWindow" and _viewable(p, w["winid"]) for w in p.windows())


def _active_browser(p):
    return next((w for w in p.windows() if w["class"] == "CIconWindow" and w["active"] and _viewable(p, w["winid"])),
                None)


def case_browser_item_shows_the_browser_in_front_and_again_keeps_it_in_front(p):
    p.menu("Tools", "Browser")
    browser = harness.wait_for(lambda: _active_browser(p), 5)
    p.check(browser is not None, "Tools > Browser did not show the browser as the active window (%s)" %
            p.screenshot("browser-shown"))
    # The menu makes the main window the active one: the browser is no longer in front, so
    # the item brings it forward again rather than hiding it.
    p.menu("Tools", "Browser")
    again = harness.wait_for(lambda: _active_browser(p), 5)
    p.check(again is not None and again["winid"] == browser["winid"],
            "Tools > Browser chosen again did not bring the same browser to the front (%s)" %
            p.screenshot("browser-again"))
