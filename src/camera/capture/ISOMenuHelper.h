// CISOMenuHelper: the ISO menu of a camera, from its lowest speed doubling up to its highest.
#pragma once

#include "camera/capture/MenuHelper.h"

class CISOMenuHelper : public CMenuHelper<unsigned long> {
public:
    // Items for the minimum and each doubling of it that does not exceed the maximum,
    // captioned with the number; a minimum of 0 gives the single item "N/A" valued 0.
    CISOMenuHelper(unsigned long minimum, unsigned long maximum);
};
