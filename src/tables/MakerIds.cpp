#include "tables/MakerIds.h"

#include <algorithm>

namespace {

// The blanks that the system's trim removes: space and the C whitespace controls.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

std::string GetInquiryVendorText(std::span<const std::uint8_t> inquiry) {
    if (inquiry.size() <= kInquiryVendorOffset) {
        return {};
    }
    const std::size_t available = std::min(kInquiryVendorLength, inquiry.size() - kInquiryVendorOffset);
    std::string text;
    for (std::size_t i = 0; i < available; ++i) {
        const std::uint8_t byte = inquiry[kInquiryVendorOffset + i];
        if (byte == 0) {
            break;
        }
        text.push_back(static_cast<char>(byte));
    }
    return text;
}

bool IsSupportedMakerId(std::string_view vendorText) {
    std::size_t first = 0;
    std::size_t last = vendorText.size();
    while (first < last && IsBlank(vendorText[first])) {
        ++first;
    }
    while (last > first && IsBlank(vendorText[last - 1])) {
        --last;
    }
    if (first == last) {
        return false;
    }
    std::string upper(vendorText.substr(first, last - first));
    // ASCII only: the vendor field is ASCII by definition, other bytes stay as they are
    // and simply match no id.
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return std::find(kDeviceMakerIds.begin(), kDeviceMakerIds.end(), upper) != kDeviceMakerIds.end();
}

bool IsSupportedMakerInquiry(std::span<const std::uint8_t> inquiry) {
    return IsSupportedMakerId(GetInquiryVendorText(inquiry));
}
