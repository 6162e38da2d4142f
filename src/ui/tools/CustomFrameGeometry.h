// The numbers of the custom frame window, free of widgets: lengths in micrometres and their
// field texts in millimetres (always with a decimal comma), the width a scanner's sensor
// covers at a resolution and back, the frame-length limit of a holder, the split of a frame
// into overlapping parts, and the scale of the frame picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QRect>

// Centimetres to micrometres, truncated; the largest values of the limits add 5 first.
int CentimetresToMicrometres(double centimetres);
int LimitToMicrometres(double centimetres);
// "24", "24,5", "24,05", "24,005", "0,5"; 0 or less is "0".
std::string FormatLength(int micrometres);
// Digits with one decimal point (',' or '.'), other characters skipped, at most three
// decimals read; millimetres to micrometres. An empty text is 0.
int ParseLength(const std::string& text);

// The sensor's pixels across the film times 2.54 over the divisor (a width in cm gives a
// resolution, a resolution gives a width in cm); 0 for a divisor that is not positive.
double CalculateResolution(int pixels, double divisor);
// The resolution of a width in micrometres, rounded (0 for no width).
int ResolutionForWidth(int pixels, int widthMicrometres);
// The width in micrometres at a resolution, truncated (0 for no resolution).
int WidthForResolution(int pixels, int resolution);

// How many parts a frame of that height may be split into: (int)((cm - 0.7) / 1.2 + 0.001).
int SplitCount(int heightMicrometres);
struct SFramePart {
    int offsetUm;
    int heightUm;
};
// n parts overlapping by 7 mm: step (height - 7000) / n, part l at offset + (l - 1) * step,
// each step + 7000 long.
std::vector<SFramePart> PlanSplit(int offsetUm, int heightUm, int count);

// The longest frame of a holder: the type's longest, or for user holders 4096 to 20479
// whose aperture 1 is missing or not an alias, 12.5, 18.5, 24.5 or 28 cm by the holder id.
double HolderFrameLengthLimit(double typeLength, int holderId, bool apertureOneIsAlias);

// The picture's length and width (cm), edge and margin (cm) of a holder type.
struct SPictureSize {
    double length;
    double width;
    double edge;
    double margin;
};
SPictureSize PictureSizeForType(int type);
// The holder length drawn for types 0 to 3: the first of 18, 19, 23, 25, 29 and 33 cm not
// shorter than margin + edge + the end of the last aperture.
double ShownHolderLength(double margin, double edge, double lastApertureEnd);
// Moves a rectangle (not shrinking it) so that it lies inside the bounds.
QRect MoveInside(const QRect& rect, const QRect& bounds);
