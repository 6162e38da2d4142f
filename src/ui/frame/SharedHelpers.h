// Small numeric helpers of the editing controls and correction windows, and the read access
// to the local server program's path.
#pragma once

#include <string>
#include <string_view>

#include "core/Rounding.h"

// The smaller of the two; for equal values the second (so MinDouble(0.0, -0.0) is -0.0).
double MinDouble(double a, double b);
// The larger of the two; for equal values the second.
double MaxDouble(double a, double b);
// The value raised to the minimum when below it, then lowered to the maximum when above it:
// a maximum below the minimum wins.
double Clamp(double value, double minimum, double maximum);

// RoundToInt (the nearest int, halves away from zero) is the core's.

// The word stops of the edits' Ctrl+Right and Ctrl+Left in a text of length n; a space is
// the only separator. Next: the position itself when the text is empty or the position is at
// or past n; n from n - 1; else the last space of the first run of spaces after the
// position (n when there is none, n - 1 when the run reaches the end).
int CEditCaretNextWord(int position, std::u16string_view text);
// Previous: the position when it is 0 or less; 0 from 1; else one past the last space among
// the first position - 1 characters, 0 when there is none.
int CEditCaretPreviousWord(int position, std::u16string_view text);

// A copy of the local server program's path kept by the process's local server manager;
// empty when there is no manager.
std::string GetLocalServerPath();
