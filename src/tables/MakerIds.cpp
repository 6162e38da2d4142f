#include "tables/MakerIds.h"

#include <algorithm>

#include "platform/StringConversions.h"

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
    // The system's trim removes blanks only; devices pad the vendor field with blanks.
    std::string upper(vendorText);
    TrimSpaces(upper);
    if (upper.empty()) {
        return false;
    }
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
