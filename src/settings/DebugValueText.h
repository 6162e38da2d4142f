// Decimal texts of debug key values, as the debug console shows and reads them: a
// comma as decimal separator when written, a comma or a full stop when read.
#pragma once

#include <string>

std::u16string FormatDebugNumber(double value);
double ParseDebugNumber(const std::u16string& text);
