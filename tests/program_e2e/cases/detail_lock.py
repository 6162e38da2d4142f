"""A locked detail view keeps its picture while the corrections change, and takes the change up
when it is unlocked: the first view is placed on the film, its lock button pressed, the master
curve pulled down in the Gradation window (the preview darkens, the view stays as it was), and
the lock button released again (the view darkens too)."""

import numpy as np

import harness
from cases._detail import first_view, lock_button, open_detail_window, picture_box, place_first_view, \
    pull_master_curve, steady, view_inside

PROGRAM = {"devices": "scanner"}


def case_a_locked_view_waits_for_its_unlock_to_take_a_curve_change(p):
    p.main_window()
    p.click("2024")  # Preview
    p.check(harness.wait_for(lambda: any(b["enabled"] for b in p.find("2023")), 60), "the preview did not end")
    window = open_detail_window(p)
    preview = p.find_one("CPreview")
    box = picture_box(p.pixels(p.screenshot("lock-preview"), preview))
    p.check(box is not None, "the preview shows no film")

    # The view on the middle of the film.
    view = first_view(p, window)
    place_first_view(p, window, preview["x"] + box[0] + box[2] // 2, preview["y"] + box[1] + box[3] // 2,
                     "lock-place")
    shows = harness.wait_for(lambda: view_inside(p, view, "lock-placed")[0].std() > 3, 30, interval=0.5)
    placed = steady(p, view, "lock-placed")
    p.check(shows and placed.mean() > 40, "the detail view shows no film (%s)" % view_inside(p, view, "lock-placed")[1])

    # Locked: the button stays down and shows the locked picture.
    lock = lock_button(p, window)
    icon_before = view_inside(p, lock, "lock-open")[0]
    p.click_rect(lock)
    p.check(harness.wait_for(lambda: lock_button(p, window).get("checked"), 5),
            "the lock button did not stay down (%s)" % p.fail_shot("lock-not-down"))
    icon_after, shot = view_inside(p, lock, "lock-closed")
    p.check(np.abs(icon_after - icon_before).sum(axis=2).max() > 60,
            "the lock button's picture did not change when it was pressed (%s)" % shot)

    # The curve pulled down: the preview darkens, the locked view keeps its picture.
    bare = p.pixels(p.screenshot("lock-bare"), preview).mean()
    pull_master_curve(p, 30)
    darker = harness.wait_for(lambda: p.pixels(p.screenshot("lock-darker"), preview).mean() < bare - 8, 30)
    p.check(darker, "the curve did not darken the preview (%s)" % p.fail_shot("lock-preview-dark"))
    kept = steady(p, view, "lock-kept")
    p.check(abs(kept.mean() - placed.mean()) < 2,
            "the locked view's level went from %.1f to %.1f with the curve (%s)"
            % (placed.mean(), kept.mean(), view_inside(p, view, "lock-kept")[1]))

    # Unlocked: the view takes the curve up.
    p.click_rect(lock_button(p, window))
    p.check(harness.wait_for(lambda: not lock_button(p, window).get("checked"), 5),
            "the lock button did not come up (%s)" % p.fail_shot("lock-still-down"))
    caught = harness.wait_for(lambda: view_inside(p, view, "lock-unlocked")[0].mean() < placed.mean() - 8, 30,
                              interval=0.5)
    now, shot = view_inside(p, view, "lock-unlocked")
    p.check(caught, "unlocked, the view's level is %.1f, %.1f before the curve (%s)"
            % (now.mean(), placed.mean(), shot))
    icon_open, shot = view_inside(p, lock_button(p, window), "lock-reopened")
    p.check(np.abs(icon_open - icon_before).sum(axis=2).max() < 60,
            "the lock button does not show the open lock again (%s)" % shot)
