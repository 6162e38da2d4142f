"""A back whose card holds shots: once the back is connected its card browser ("Import")
opens by itself, usable, and lists the card's shots with their previews."""

import harness

PROGRAM = {"devices": "card"}

# The simulated card's shots (testing/SimulatedHardware.h).
CARD_SHOTS = 3


def saturated_runs(area):
    """The column runs of the area that hold strongly coloured pixels (the previews' colour
    bars and wheels), as (first, last) column pairs."""
    spread = area.max(axis=2).astype(int) - area.min(axis=2).astype(int)
    columns = (spread > 120).sum(axis=0) > 10
    runs, start = [], None
    for x, on in enumerate(list(columns) + [False]):
        if on and start is None:
            start = x
        elif not on and start is not None:
            runs.append((start, x - 1))
            start = None
    # Runs closer than a cell's margin belong to one preview.
    merged = []
    for run in runs:
        if merged and run[0] - merged[-1][1] < 8:
            merged[-1] = (merged[-1][0], run[1])
        else:
            merged.append(run)
    return merged


def case_the_card_browser_opens_with_the_cards_shots(p):
    p.main_window()
    browser = p.window(title="Import", timeout=15)
    p.check(browser is not None, "no card browser opened: %s" % [w["title"] for w in p.windows()])
    p.check(browser["enabled"], "the card browser is disabled")

    def previews():
        shot = p.screenshot("card-browser")
        window = p.window(title="Import", timeout=1)
        runs = saturated_runs(p.pixels(shot, window)) if window else []
        return (shot, runs) if len(runs) == CARD_SHOTS else None

    found = harness.wait_for(previews, 10, interval=0.5)
    p.check(found, "the card browser does not show %d previews (%s)" % (CARD_SHOTS, p.screenshot("card-browser")))
    p.find_one(str(CARD_SHOTS), timeout=2)
