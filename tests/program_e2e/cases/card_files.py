"""A type-5 back whose card holds TIFF shot files: once the back is connected its card browser
("Import") lists the shot files, each with its own thumbnail of the film's picture, and not the
card's text file."""

import harness
from cases.card_browser import import_window, preview_bars, saturated_runs

PROGRAM = {"devices": "card5"}

# The simulated card's shot files (testing/SimulatedHardware.cpp): R0000001.TIF on, a text file
# NOTES.TXT between the first two. Only the first carries an image number: the other two take
# their ids from the back's clock and are read within one tick of it, and each is still its own
# shot in the list.
CARD_SHOTS = 3


def case_the_card_browser_lists_the_cards_shot_files(p):
    p.main_window()
    browser = p.window(title="Import", timeout=15)
    p.check(browser is not None, "no card browser opened: %s" % [w["title"] for w in p.windows()])

    def thumbnails():
        shot = p.screenshot("card-files")
        window = import_window(p)
        runs = saturated_runs(p.pixels(shot, window)) if window else []
        return (shot, runs) if len(runs) == CARD_SHOTS else None

    # The wait ends as soon as they show; on a loaded machine the card's files took over 15 s.
    found = harness.wait_for(thumbnails, 60, interval=0.5)
    p.check(found, "the card browser does not show %d thumbnails (%s)" % (CARD_SHOTS, p.screenshot("card-files")))
    shot, runs = found
    # Each thumbnail is the file's own: the film's picture as it stands, a light neutral white
    # bar, then yellow, cyan, green, magenta, red and blue bars.
    area = p.pixels(shot, import_window(p))
    lit = [(0, 1), (1, 2), (1,), (0, 2), (0,), (2,)]
    for run in runs:
        white, *bars = preview_bars(area, run)
        p.check(white.max() - white.min() < 16 and white.min() > 200,
                "a thumbnail's white bar is %s, not the film's white (%s)" % (white.round(), shot))
        for bar, channels in zip(bars, lit):
            dark = [c for c in range(3) if c not in channels]
            p.check(min(bar[c] for c in channels) > 150 and max(bar[c] for c in dark) < 80,
                    "a thumbnail's bars read %s, not the film's (%s)" % ([b.round().tolist() for b in bars], shot))
    # The list counts the shot files alone.
    p.find_one(str(CARD_SHOTS), timeout=2)
