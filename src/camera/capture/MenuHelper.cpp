#include "camera/capture/MenuHelper.h"

long double CRationalMenuHelper::ToNumber(unsigned long value) const {
    const unsigned numerator = static_cast<unsigned>((value >> 16) & 0xFFFFu);
    const unsigned denominator = static_cast<unsigned>(value & 0xFFFFu);
    if (denominator == 0)
        return -100000000.0L;
    return static_cast<long double>(numerator) / static_cast<long double>(denominator);
}
