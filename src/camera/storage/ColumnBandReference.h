// The black band of a back's black reference given to its raw shot correction as the column
// reference: one black level per column of the band.
#pragma once

#include <cstdint>

class CRawShotCorrection;
class CXRect;

// The column reference of `correction` from the rows and columns of `rect` (right and bottom
// exclusive) in `band`, rows `stride` samples apart: per column the robust profile of its
// rows (mean of medians of row-triple medians), so single hot samples do not count. The
// rectangle's rows must lie in the band. False, and the reference cleared, without a
// correction or band, for columns outside 0 .. stride or fewer than 15 rows.
bool StoreColumnBand(CRawShotCorrection* correction, const std::uint16_t* band, int stride, const CXRect& rect);
