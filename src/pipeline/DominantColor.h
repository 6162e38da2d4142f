// The colour row (0 red, 1 green, 2 blue, 3 cyan, 4 magenta, 5 yellow) a picked colour
// belongs to, as the selective colour correction orders its rows.
#pragma once

// Scores: red r - max(g, b), green g - max(r, b), blue b - max(r, g), cyan min(g, b) - r,
// magenta min(r, b) - g, yellow min(r, g) - b; the first of the largest positive scores in
// that order, red when none is positive. Any consistent scale (8- or 16-bit values).
int ClassifyDominantColor(int red, int green, int blue);
