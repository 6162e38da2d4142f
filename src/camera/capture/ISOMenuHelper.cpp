#include "camera/capture/ISOMenuHelper.h"

#include <cstdio>

CISOMenuHelper::CISOMenuHelper(unsigned long minimum, unsigned long maximum) {
    if (minimum == 0) {
        AddItem("N/A", 0);
        return;
    }
    for (unsigned long iso = minimum; iso <= maximum;) {
        char caption[24];
        std::snprintf(caption, sizeof caption, "%lu", iso);
        AddItem(caption, iso);
        // The next doubling would pass the maximum (or wrap): the list ends here.
        if (iso > maximum / 2)
            break;
        iso *= 2;
    }
}
