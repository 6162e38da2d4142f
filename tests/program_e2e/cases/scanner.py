"""The simulated film scanner on the real program: a preview shows the film's picture, and a
final scan writes the TIFF that the output fields describe."""

import os
import subprocess

import numpy as np
from PIL import Image

import harness

PROGRAM = {"devices": "scanner"}


def _film(p):
    return np.asarray(Image.open(harness.FILM).convert("RGB"), dtype=np.float64)


def _frame_area(p, shot, preview):
    """The part of the preview control that the scanned frame covers: the preview's own
    background (its bottom-right corner) left out around it."""
    area = p.pixels(shot, preview)
    background = area[-2, -2]
    differs = np.abs(area - background).sum(axis=2) > 30
    rows = np.where(differs.any(axis=1))[0]
    columns = np.where(differs.any(axis=0))[0]
    p.check(len(rows) > 20 and len(columns) > 20, "the preview shows no picture (%s)" % shot)
    return area[rows[0]:rows[-1] + 1, columns[0]:columns[-1] + 1]


def case_preview_shows_the_film(p):
    p.main_window()
    p.click("Preview")
    done = harness.wait_for(lambda: p.find("Preview done."), 60)
    p.check(done, "the preview did not end within 60 s")
    preview = p.find_one("CPreview")
    shot = p.screenshot("preview")
    frame = _frame_area(p, shot, preview)
    film = _film(p)
    # The same picture: its mean within 10 %, not uniform, and laid out alike (a coarse grid
    # of the two correlates).
    film_mean, shown_mean = film.mean(), frame.mean()
    p.check(abs(shown_mean - film_mean) <= 0.1 * film_mean,
            "the preview's mean %.1f is not within 10 %% of the film's %.1f (%s)" % (shown_mean, film_mean, shot))
    p.check(frame.std() > 20, "the preview is uniform (%s)" % shot)
    grid = (16, 16)
    small_film = np.asarray(Image.fromarray(film.astype(np.uint8)).resize(grid, Image.BILINEAR), dtype=np.float64)
    small_shown = np.asarray(Image.fromarray(frame.astype(np.uint8)).resize(grid, Image.BILINEAR), dtype=np.float64)
    correlation = np.corrcoef(small_film.ravel(), small_shown.ravel())[0, 1]
    p.check(correlation > 0.8, "the preview does not show the film's picture (correlation %.2f, %s)" % (correlation, shot))
