"""The Tools menu's window toggles as a person uses them: Tools > Task Window on a task window
that is up but not the active window brings it to the front instead of hiding it; Tools > Browser shows the
browser in front, and chosen again from the main window's menu brings it forward again; the
browser's Image menu offers the raw image items, off while no camera capture is selected."""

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
    shot = p.fail_shot("task-window-raised")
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
            p.fail_shot("browser-shown"))
    # The menu makes the main window the active one: the browser is no longer in front, so
    # the item brings it forward again rather than hiding it.
    p.menu("Tools", "Browser")
    again = harness.wait_for(lambda: _active_browser(p), 5)
    p.check(again is not None and again["winid"] == browser["winid"],
            "Tools > Browser chosen again did not bring the same browser to the front (%s)" %
            p.fail_shot("browser-again"))


def case_the_browsers_raw_image_items_are_off_without_a_camera_capture(p):
    browser = _active_browser(p) or harness.wait_for(lambda: _active_browser(p), 5)
    p.check(browser is not None, "no active browser for its menu")
    p.activate(browser)
    title = harness.wait_for(lambda: p.ask("windowmenubar %d Image" % browser["winid"]), 10)
    p.check(bool(title), "the browser's menu bar has no Image menu")
    p.click_rect(title)
    items = {}
    for text in ("Preprocess Small Raw Images", "Unprocess Images", "Modify Selected Images..."):
        items[text] = harness.wait_for(lambda: p.ask("popup " + text), 10)
    shot = p.fail_shot("browser-image-menu")
    p.key("Escape")
    for text in ("Preprocess Small Raw Images", "Unprocess Images"):
        p.check(items[text] is not None, "the browser's Image menu has no %s (%s)" % (text, shot))
        # No camera capture is selected in the scanner's folder: nothing to preprocess or restore.
        p.check(not items[text]["enabled"], "%s is on without a camera capture (%s)" % (text, shot))


def _browser_toggle(p):
    return next(iter(p.find("32936")), None)


def _toggle_look(p, label):
    """A screenshot with the pointer off the browser toggle, and the toggle's pixels in it."""
    main = p.main_window()
    p.xdotool("mousemove", str(main["x"] + 5), str(main["y"] + main["h"] - 5))
    button = _browser_toggle(p)
    shot = p.screenshot(label)
    return shot, p.pixels(shot, button).astype(int)


def case_the_browser_toggle_shows_the_browser_then_hides_it(p):
    # Start from the main window in front: the browser is behind it or hidden, the toggle up.
    p.activate(p.main_window())
    p.check(harness.wait_for(lambda: p.main_window()["active"], 5), "the main window did not become active")
    up = harness.wait_for(lambda: (lambda b: b if b and b.get("checked") is False else None)(_browser_toggle(p)), 5)
    p.check(up is not None, "the browser toggle is down while the browser is not in front: %s" % _browser_toggle(p))
    up_shot, up_look = _toggle_look(p, "browser-toggle-up")
    p.click("32936")
    browser = harness.wait_for(lambda: _active_browser(p), 5)
    p.check(browser is not None, "the browser toggle did not bring the browser to the front (%s)" %
            p.fail_shot("browser-toggle-shown"))
    down = harness.wait_for(lambda: (lambda b: b if b and b.get("checked") else None)(_browser_toggle(p)), 5)
    down_shot, down_look = _toggle_look(p, "browser-toggle-down")
    p.check(down is not None, "the browser toggle is not down with the browser in front (%s)" % down_shot)
    # The two states look different: the pressed toggle is drawn sunken, on a darker face.
    p.check(up_look.shape == down_look.shape and down_look.mean() < up_look.mean() - 10,
            "the browser toggle does not look pressed when down (%.1f up, %.1f down; %s, %s)" %
            (up_look.mean(), down_look.mean(), up_shot, down_shot))
    # With the browser in front the toggle hides it, and the toggle comes up again.
    p.click("32936")
    p.check(harness.wait_for(lambda: not _browser_up(p), 5),
            "the browser toggle did not hide the browser in front (%s)" % p.fail_shot("browser-toggle-hid"))
    up = harness.wait_for(lambda: (lambda b: b if b and b.get("checked") is False else None)(_browser_toggle(p)), 5)
    p.check(up is not None, "the browser toggle stayed down with the browser hidden (%s)" %
            p.fail_shot("browser-toggle-after"))


def case_the_tool_window_toggles_stay_down_while_their_window_is_open(p):
    # The colour info and histogram toggles: down with their window open, up again once it is closed.
    for toggle in ("32940", "2016"):
        def state():
            return next(iter(p.find(toggle)), {}).get("checked")
        p.check(state() is False, "toggle %s is down before its window opened" % toggle)
        p.click(toggle)
        p.check(harness.wait_for(lambda: state() is True, 5),
                "toggle %s is not down with its window open (%s)" % (toggle, p.fail_shot("toggle-%s-open" % toggle)))
        p.click(toggle)
        p.check(harness.wait_for(lambda: state() is False, 5),
                "toggle %s stayed down with its window closed (%s)" % (toggle, p.fail_shot("toggle-%s-closed" % toggle)))
