#include "raw/corrections/BadColumnPixel.h"

void CorrectBadColumnPixel(int, int, int, std::uint16_t*, int, int, int) {}
