#include "settings/DebugValueText.h"

#include <cmath>

std::u16string FormatDebugNumber(double value) {
    // A key file can hold "inf" or "nan"; they have no digits to show.
    if (!std::isfinite(value))
        return u"0";
    double a = std::fabs(value) + 5e-11;
    int integerDigits = 1;
    double scale = 1.0;
    while (a / scale >= 10.0) {
        scale *= 10.0;
        ++integerDigits;
    }
    double d = a / scale;

    std::u16string text;
    if (value < 0)
        text.push_back(u'-');
    for (int i = 0; i < integerDigits + 10; ++i) {
        int digit = static_cast<int>(d);
        if (digit > 9)
            digit = 9;
        text.push_back(static_cast<char16_t>(u'0' + digit));
        d = (d - digit) * 10.0;
        if (i == integerDigits - 1)
            text.push_back(u',');
    }
    while (text.back() == u'0')
        text.pop_back();
    if (text.back() == u',')
        text.pop_back();
    return text;
}

double ParseDebugNumber(const std::u16string& text) {
    long long accumulator = 0;
    long long divisor = 1;
    int fractionalDigits = 0;
    bool sawDigit = false, sawSeparator = false, negative = false;
    for (char16_t c : text) {
        if (c >= u'0' && c <= u'9') {
            // Digits beyond what fits are dropped; such a text reads as 0 anyway.
            if (accumulator < 100000000000000000LL)
                accumulator = accumulator * 10 + (c - u'0');
            sawDigit = true;
            if (sawSeparator) {
                ++fractionalDigits;
                if (fractionalDigits <= 9)
                    divisor *= 10;
            }
        } else if (c == u'-') {
            if (!sawDigit)
                negative = !negative;
        } else if (c == u',' || c == u'.') {
            sawSeparator = true;
        }
    }
    if (!sawDigit)
        return 0.0;
    double result = static_cast<double>(accumulator);
    if (sawSeparator)
        result = fractionalDigits < 10 ? result / static_cast<double>(divisor) : 0.0;
    return negative ? -result : result;
}
